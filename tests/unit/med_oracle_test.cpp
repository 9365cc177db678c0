// The image readers and writers against independent implementations made
// at test time: Pillow (tests/support/image_oracle.py) and the netpbm tools
// write files that the engine decodes, compared pixel for pixel with what
// Pillow decodes from the same files (animated GIF frames as Pillow
// composes them; JPEG within 2 per channel, both sides using libjpeg with
// their own settings); files the engine writes are decoded by Pillow and
// compared with the pixels they were written from.
#include "media/med_bmp.h"
#include "media/med_gif.h"
#include "media/med_loader.h"
#include "media/med_netpbm.h"
#include "media/med_png.h"
#include "tests/support/image_stream.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef KX_IMAGE_ORACLE
#error "KX_IMAGE_ORACLE names tests/support/image_oracle.py"
#endif

namespace {

using kxtest::Bytes;

// Frames of one picture as 0xAARRGGBB words, row by row.
struct Frames {
    // One size serves the whole picture, and each entry in frames holds width * height words.
    uint32_t width = 0, height = 0;
    std::vector<std::vector<uint32_t>> frames;
};

Bytes ReadAll(const std::string &path)
{
    // Binary mode keeps pixel bytes that look like line ends unchanged. A file that can't be
    // opened gives an empty result, which ReadDump refuses because it finds no newline.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &path, const Bytes &bytes)
{
    // The stream is flushed and closed when the function returns, so a program started afterwards
    // sees the whole file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A dump written by the oracle: "width height frames\n" and RGBA bytes.
bool ReadDump(const std::string &path, Frames *out)
{
    // Only the first newline ends the header, as the same byte value may occur among the pixels.
    // Frames are appended to out, which therefore has to start empty.
    Bytes bytes = ReadAll(path);
    auto end = std::find(bytes.begin(), bytes.end(), uint8_t('\n'));
    if (end == bytes.end())
        return false;
    std::string header(bytes.begin(), end);
    uint32_t count = 0;
    if (std::sscanf(header.c_str(), "%u %u %u", &out->width, &out->height, &count) != 3)
        return false;
    size_t at = size_t(end - bytes.begin()) + 1, pixels = size_t(out->width) * out->height;
    // The size must match exactly, which keeps the loops below inside the buffer. A header of 2 3
    // 1 calls for 2 * 3 * 4 = 24 bytes after the newline.
    if (bytes.size() != at + size_t(count) * pixels * 4)
        return false;
    for (uint32_t f = 0; f < count; f++) {
        // Turns RGBA bytes into one word: 10 20 30 FF becomes 0xFF102030. The position runs on
        // from frame to frame because the frames follow one another without a gap.
        std::vector<uint32_t> words(pixels);
        for (size_t i = 0; i < pixels; i++, at += 4)
            words[i] = uint32_t(bytes[at + 3]) << 24 | uint32_t(bytes[at]) << 16 | uint32_t(bytes[at + 1]) << 8 |
                       bytes[at + 2];
        out->frames.push_back(words);
    }
    return true;
}

// Every frame the engine's loader for the sniffed format gives.
bool EngineFrames(const Bytes &bytes, Frames *out)
{
    KXStream *stream = kxtest::OpenBytes(bytes);
    KXImageLoader *loader = nullptr;
    KXImageFrame *frames = nullptr;
    uint32_t count = 0;
    // The calls are chained so that frames are asked for only when a loader was made. The frames
    // taken belong to this function, which is why they can still be used after the loader is
    // deleted and are destroyed further down.
    bool ok = KXImageLoader::Create(stream, &loader) && loader->TakeFrames(&frames, &count) && count > 0;
    delete loader;
    KXStreamClose(&stream);
    if (!ok)
        return false;
    // The first frame gives the size for the whole picture.
    out->width = frames[0].bitmap->width;
    out->height = frames[0].bitmap->height;
    for (uint32_t i = 0; i < count; i++)
        out->frames.push_back(kxtest::Words(frames[i].bitmap));
    KXImageFramesDestroy(frames, count);
    return true;
}

// Equal within the tolerance per channel; two fully transparent pixels are
// equal whatever colour they carry.
void ExpectSame(const Frames &engine, const Frames &oracle, int tolerance, const std::string &what)
{
    // The sizes and the frame count are settled first because the loops below use the same indexes
    // on both sides. A failed ASSERT leaves only this function; the caller goes on.
    ASSERT_EQ(engine.width, oracle.width) << what;
    ASSERT_EQ(engine.height, oracle.height) << what;
    ASSERT_EQ(engine.frames.size(), oracle.frames.size()) << what;
    for (size_t f = 0; f < engine.frames.size(); f++) {
        // Keeping the largest difference and its place gives one message per frame instead of one
        // per pixel. Among equal differences the first pixel is the one reported.
        int worst = 0;
        size_t where = 0;
        for (size_t i = 0; i < engine.frames[f].size(); i++) {
            uint32_t a = engine.frames[f][i], b = oracle.frames[f][i];
            if ((a >> 24) == 0 && (b >> 24) == 0)
                continue;
            // Goes through blue, green, red and alpha, so a difference in alpha counts as much as
            // one in colour.
            for (int shift = 0; shift < 32; shift += 8) {
                int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                if (d > worst)
                    worst = d, where = i;
            }
        }
        // The switch to hexadecimal comes after the frame and pixel numbers, which are therefore
        // printed in decimal.
        EXPECT_LE(worst, tolerance) << what << " frame " << f << " pixel " << where << ": engine " << std::hex
                                    << engine.frames[f][where] << " oracle " << oracle.frames[f][where];
    }
}

class ImageOracleTest : public ::testing::Test {
protected:
    // A new folder is filled for each test, so files written by one test can't reach another. If
    // an ASSERT fails here, googletest skips the test body but still calls TearDown.
    void SetUp() override
    {
        folder = kxtest::ScratchFolderMake("kx-image-oracle-");
        ASSERT_FALSE(folder.empty());
        // The script path is a string literal from the build and joins the pieces around it; the
        // quotes keep paths with spaces in one argument.
        ASSERT_EQ(Run("/usr/bin/python3 '" KX_IMAGE_ORACLE "' make '" + folder + "'"), 0)
            << "the oracle needs python3-pil";
    }
    void TearDown() override { kxtest::ScratchFolderRemove(folder); }
    // The result is 0 only when the command ran and reported success, and that is what the callers
    // test for.
    int Run(const std::string &command) { return std::system(command.c_str()); }
    std::string Path(const std::string &name) { return folder + "/" + name; }
    // The engine's decoding of a file against Pillow's dump of another (or
    // the same) file.
    void Compare(const std::string &file, const std::string &dump, int tolerance)
    {
        // The ASSERTs end only this comparison, so a loop over several files carries on with the
        // next one.
        Frames engine, oracle;
        ASSERT_TRUE(EngineFrames(ReadAll(Path(file)), &engine)) << file;
        ASSERT_TRUE(ReadDump(Path(dump), &oracle)) << dump;
        ExpectSame(engine, oracle, tolerance, file);
    }
    std::string folder;
};

TEST_F(ImageOracleTest, FilesPillowWroteDecodeAsPillowDecodesThem)
{
    std::ifstream manifest(Path("manifest"));
    std::string name;
    int seen = 0;
    while (std::getline(manifest, name)) {
        // The length test comes first because size() - 4 would wrap round for a shorter name. Only
        // JPEG gets the tolerance of 2; the other formats must match exactly.
        bool jpeg = name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
        Compare(name, name + ".rgba", jpeg ? 2 : 0);
        seen++;
    }
    // Without the count a missing or empty manifest would pass with nothing compared. The number
    // has to change together with the list of files the script makes.
    EXPECT_EQ(seen, 17);
}

TEST_F(ImageOracleTest, FilesNetpbmWroteDecodeAsTheSourceReads)
{
    struct Case {
        // Commands run inside the scratch folder, so plain file names are enough. The output is
        // compared with the dump of the source picture, not with a dump of the converted file.
        const char *command;  // writes out from a Pillow-made source
        const char *out;
        const char *source;
        bool inverted;  // netpbm's set XBM bits are black; here, as in Pillow, white
    };
    const Case cases[] = {
        {"pnmtoxwd rgb.ppm", "pseudo.xwd", "rgb.ppm", false},
        {"pnmtoxwd -directcolor rgb.ppm", "direct.xwd", "rgb.ppm", false},
        {"pnmtoxwd mono.pbm", "mono.xwd", "mono.pbm", false},
        {"ppmtoxpm -hexonly rgb.ppm", "rgb.xpm", "rgb.ppm", false},
        {"pbmtoxbm mono.pbm", "mono-netpbm.xbm", "mono.pbm", true},
        {"ppmtobmp -bpp=8 rgb.ppm", "rgb8.bmp", "rgb.ppm", false},
        {"ppmtobmp -bpp=24 rgb.ppm", "rgb24.bmp", "rgb.ppm", false},
        {"pnmtoplainpnm rgb.ppm", "plain.ppm", "rgb.ppm", false},
        {"pnmtoplainpnm gray.pgm", "plain.pgm", "gray.pgm", false},
        {"pnmtoplainpnm mono.pbm", "plain.pbm", "mono.pbm", false},
        {"pnmtopng rgb.ppm", "netpbm.png", "rgb.ppm", false},
        {"pamtogif rgb.ppm", "netpbm.gif", "rgb.ppm", false},
    };
    for (const Case &c : cases) {
        // Messages from the tools are thrown away; a missing tool shows up only as a result other
        // than 0.
        std::string command = "cd '" + folder + "' && " + c.command + " > " + c.out + " 2> /dev/null";
        ASSERT_EQ(Run(command), 0) << c.command << " (the oracle needs netpbm)";
        Frames engine, oracle;
        ASSERT_TRUE(EngineFrames(ReadAll(Path(c.out)), &engine)) << c.out;
        ASSERT_TRUE(ReadDump(Path(std::string(c.source) + ".rgba"), &oracle)) << c.source;
        // Flipping the colour bits swaps black and white, 0xFF000000 and 0xFFFFFFFF, and leaves
        // alpha alone. The dump is read again for each case, so the change doesn't carry over to
        // others using the same source.
        if (c.inverted)
            for (uint32_t &word : oracle.frames[0])
                word ^= 0x00FFFFFF;
        ExpectSame(engine, oracle, 0, c.out);
    }
}

TEST_F(ImageOracleTest, FilesTheEngineWritesDecodeInPillowAsWritten)
{
    Frames rgba, rgb, few;
    // These dumps serve twice, as the pixels given to the writers and as the result expected back.
    ASSERT_TRUE(ReadDump(Path("rgba.png.rgba"), &rgba));
    ASSERT_TRUE(ReadDump(Path("rgb.png.rgba"), &rgb));
    ASSERT_TRUE(ReadDump(Path("palette.png.rgba"), &few));
    // A plain function pointer lets the writers share one table. The lambdas fill in the extra
    // arguments of some exporters and must capture nothing, or they wouldn't convert to this type.
    typedef bool (*Writer)(KXBitmap *, KXStream *, uint32_t *);
    struct Case {
        const char *name;
        const Frames *source;
        Writer write;
    };
    const Case cases[] = {
        {"engine.png", &rgba, [](KXBitmap *b, KXStream *s, uint32_t *n) { return KXImageExportPng(b, nullptr, s, n); }},
        {"engine-rgb.png", &rgb,
         [](KXBitmap *b, KXStream *s, uint32_t *n) { return KXImageExportPng(b, nullptr, s, n); }},
        // Few colours and one fully transparent one: kept exactly.
        {"engine.gif", &few, [](KXBitmap *b, KXStream *s, uint32_t *n) { return KXImageExportGif(b, s, false, n); }},
        {"engine.bmp", &rgb, [](KXBitmap *b, KXStream *s, uint32_t *n) { return KXImageExportBmp(b, s, n); }},
        {"engine.ppm", &rgb, [](KXBitmap *b, KXStream *s, uint32_t *n) { return KXImageExportPpm(b, s, n); }},
    };
    for (const Case &c : cases) {
        // Only the first frame is written, as the sources are still pictures.
        KXBitmap *bitmap = kxtest::MakeBitmap(c.source->width, c.source->height, c.source->frames[0]);
        KXStream *stream = KXStreamCreateMemoryWriter();
        uint32_t written = 0;
        ASSERT_TRUE(c.write(bitmap, stream, &written)) << c.name;
        Bytes bytes = kxtest::TakeWritten(&stream);
        KXBitmapDestroy(bitmap);
        // The count a writer reports has to agree with the bytes that reached the stream.
        EXPECT_EQ(written, bytes.size()) << c.name;
        WriteAll(Path(c.name), bytes);
        std::string dump = Path(std::string(c.name) + ".rgba");
        ASSERT_EQ(Run("/usr/bin/python3 '" KX_IMAGE_ORACLE "' decode '" + Path(c.name) + "' '" + dump + "'"), 0)
            << c.name;
        Frames decoded;
        ASSERT_TRUE(ReadDump(dump, &decoded)) << c.name;
        // Pillow's reading is passed in the place of the engine here, so in a failure message the
        // word engine stands before the decoded pixel and oracle before the source pixel.
        ExpectSame(decoded, *c.source, 0, c.name);
    }
}

}  // namespace
