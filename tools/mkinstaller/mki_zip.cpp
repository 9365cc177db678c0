/*
 * Packs a folder into a zip archive written straight to a seekable stream, and checks the entry
 * names of finished archives. The folder is first walked into a sorted list, so a bad name or
 * unreadable folder fails before anything is written. Each entry's data then goes out behind a
 * provisional header that is rewritten once sizes and CRC are known, and the central directory
 * follows from the same list. Offsets count from where the stream stood at the start, so the
 * archive may follow other data. The name rule is shared by writing and checking.
 */
#include "tools/mkinstaller/mki_zip.h"

#include "installer/ins_payload.h"

#include <zlib.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

namespace {

const size_t kPiece = 1 << 20;
// Sizes and offsets are 32-bit fields, and the value 0xFFFFFFFF itself signals Zip64, so the
// checks use >= to refuse it too.
const uint32_t kLimit = 0xFFFFFFFFu;

// Filled in stages: the folder walk sets name, path, mode and time, writing the entry sets offset
// and method, and deflating sets the CRC and sizes. The central record is right only after all of
// them.
struct ZipEntry {
    std::string name;
    std::string path;
    uint32_t mode;
    uint16_t time, date;
    uint16_t method;
    uint32_t crc, compressed, size;
    uint32_t offset;
};

// Zip fields are little-endian; bits above the low 16 are dropped.
void Put16(std::string *out, uint32_t v)
{
    out->push_back(char(v));
    out->push_back(char(v >> 8));
}

void Put32(std::string *out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Every regular file under the folder, names relative to the top one.
bool Collect(const std::string &top, const std::string &relative, std::vector<ZipEntry> *entries,
             std::string *error)
{
    std::string folder = relative.empty() ? top : top + "/" + relative;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        *error = "cannot read folder " + folder;
        return false;
    }
    std::vector<std::string> names;
    while (dirent *item = readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Closed before descending, so that only one folder is open at a time however deep the tree
    // is.
    closedir(dir);
    // readdir gives no fixed order; sorting by bytes makes the entry order depend on the names
    // alone.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string inner = relative.empty() ? name : relative + "/" + name;
        std::string path = top + "/" + inner;
        struct stat info;
        // stat follows symbolic links, so a link is packed as the file or folder it points to, and
        // a dangling one fails the walk.
        if (stat(path.c_str(), &info) != 0) {
            *error = "cannot read " + path;
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            // Folders get no entry of their own, so an empty one leaves no trace in the archive.
            if (!Collect(top, inner, entries, error))
                return false;
        } else if (S_ISREG(info.st_mode)) {
            // The name length is a 16-bit field. The size is tested again on the bytes actually
            // read, as the file may grow before then.
            if (uint64_t(info.st_size) >= kLimit || inner.size() > 0xFFFF) {
                *error = "too large for the archive: " + path;
                return false;
            }
            if (!KXZipNameCheck(inner, error))
                return false;
            ZipEntry entry = {};
            entry.name = inner;
            entry.path = path;
            entry.mode = info.st_mode;
            struct tm when;
            localtime_r(&info.st_mtime, &when);
            // DOS dates start at 1980; an earlier year is raised to it while month and day stay.
            int year = when.tm_year + 1900 < 1980 ? 1980 : when.tm_year + 1900;
            // Seconds are kept in steps of two: 13:45:31 becomes 13, 45 and 15, packed as 0x6DAF.
            entry.time = uint16_t(when.tm_hour << 11 | when.tm_min << 5 | when.tm_sec / 2);
            entry.date = uint16_t((year - 1980) << 9 | (when.tm_mon + 1) << 5 | when.tm_mday);
            entries->push_back(entry);
        }
    }
    return true;
}

// The fields local headers and central records share: flags, method, time,
// date, CRC-32, both sizes, name length and an empty extra field.
void PutEntryFields(std::string *h, const ZipEntry &e)
{
    // No flag bits: in particular no data descriptor follows the data, so the local header itself
    // must end up with the true CRC and sizes.
    Put16(h, 0);
    Put16(h, e.method);
    Put16(h, e.time);
    Put16(h, e.date);
    Put32(h, e.crc);
    Put32(h, e.compressed);
    Put32(h, e.size);
    Put16(h, uint32_t(e.name.size()));
    Put16(h, 0);
}

// Its length depends only on the name (30 bytes plus the name), which lets the final header
// overwrite the provisional one exactly.
std::string LocalHeader(const ZipEntry &e)
{
    std::string h;
    Put32(&h, 0x04034b50);
    Put16(&h, 20);
    PutEntryFields(&h, e);
    return h + e.name;
}

// Made by version 2.0 on Unix, with the file's mode in the external
// attributes.
std::string CentralRecord(const ZipEntry &e)
{
    std::string h;
    Put32(&h, 0x02014b50);
    Put16(&h, 3 << 8 | 20);
    Put16(&h, 20);
    PutEntryFields(&h, e);
    Put16(&h, 0);
    Put16(&h, 0);
    Put16(&h, 0);
    // The upper half holds the Unix mode: a regular file with permissions 0644 has mode 0x81A4 and
    // gives 0x81A40000.
    Put32(&h, (e.mode & 0xFFFF) << 16);
    Put32(&h, e.offset);
    return h + e.name;
}

bool WriteAll(FILE *out, const void *bytes, size_t n)
{
    return n == 0 || fwrite(bytes, 1, n, out) == n;
}

// Deflates the file into the output, counting its CRC and sizes; false
// when reading or writing fails.
bool Deflate(ZipEntry *e, FILE *out, std::string *error)
{
    FILE *in = fopen(e->path.c_str(), "rb");
    if (in == nullptr) {
        *error = "cannot read " + e->path;
        return false;
    }
    z_stream z = {};
    bool ok = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    std::vector<unsigned char> input(kPiece), output(kPiece);
    uLong crc = crc32(0, nullptr, 0);
    uint64_t size = 0, compressed = 0;
    int answer = Z_OK;
    while (ok && answer != Z_STREAM_END) {
        size_t got = fread(input.data(), 1, kPiece, in);
        if (ferror(in))
            ok = false;
        // A short read means the end of the file. A file of exactly 1 MiB takes a second read of 0
        // bytes, which then finishes the stream.
        bool last = got < kPiece;
        crc = crc32(crc, input.data(), uInt(got));
        size += got;
        z.next_in = input.data();
        z.avail_in = uInt(got);
        // A full output buffer may mean that more is pending, so deflate is called again until it
        // leaves room.
        do {
            z.next_out = output.data();
            z.avail_out = uInt(kPiece);
            answer = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            size_t made = kPiece - z.avail_out;
            compressed += made;
            // Z_BUF_ERROR is no failure here: it comes back when the previous call filled the
            // buffer exactly and nothing was left to do.
            if (answer == Z_STREAM_ERROR || !WriteAll(out, output.data(), made))
                ok = false;
        } while (ok && z.avail_out == 0);
        if (!last && answer == Z_STREAM_END)
            ok = false;
    }
    deflateEnd(&z);
    fclose(in);
    if (!ok || size >= kLimit || compressed >= kLimit) {
        *error = "cannot compress " + e->path;
        return false;
    }
    // Set only on success, and from the bytes read rather than from the size stat gave.
    e->crc = uint32_t(crc);
    e->size = uint32_t(size);
    e->compressed = uint32_t(compressed);
    return true;
}

// Copies the file into the output as it is.
bool Store(ZipEntry *e, FILE *out, std::string *error)
{
    FILE *in = fopen(e->path.c_str(), "rb");
    if (in == nullptr) {
        *error = "cannot read " + e->path;
        return false;
    }
    std::vector<unsigned char> input(kPiece);
    bool ok = true;
    size_t got;
    while (ok && (got = fread(input.data(), 1, kPiece, in)) > 0)
        ok = WriteAll(out, input.data(), got);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
    ok = ok && !ferror(in);
    fclose(in);
    // Stored data has equal sizes. The CRC from the deflating pass stays, as it is taken over the
    // uncompressed bytes.
    e->compressed = e->size;
    if (!ok)
        *error = "cannot copy " + e->path;
    return ok;
}

// One entry: a provisional local header, the data, then the header again
// with the sizes; an entry that deflating does not shrink is stored.
bool WriteEntry(ZipEntry *e, FILE *out, long base, std::string *error)
{
    long start = ftell(out);
    if (start < 0 || uint64_t(start - base) >= kLimit) {
        *error = "the archive passes 4 GiB";
        return false;
    }
    // With 5,000 bytes ahead of the archive, the first entry starts at 5,000 and records offset 0.
    e->offset = uint32_t(start - base);
    e->method = 8;
    std::string header = LocalHeader(*e);
    if (!WriteAll(out, header.data(), header.size()) || !Deflate(e, out, error))
        return false;
    // Equal size counts as no gain. An empty file always ends up here, since even an empty deflate
    // stream takes some bytes.
    if (e->compressed >= e->size) {
        e->method = 0;
        // Back to just after the header, so that the plain copy overwrites the deflated data.
        if (fseek(out, start + long(header.size()), SEEK_SET) != 0 || !Store(e, out, error))
            return false;
    }
    // Taken before the header is rewritten: it is the place to return to, and for a stored entry
    // the length to cut the file to.
    long end = ftell(out);
    // A stored entry is shorter than the deflated attempt it replaced.
    if (e->method == 0 && (fflush(out) != 0 || ftruncate(fileno(out), end) != 0)) {
        *error = "cannot write the archive";
        return false;
    }
    header = LocalHeader(*e);
    // The last seek matters to the next entry, which takes the current position as its start.
    if (end < 0 || fseek(out, start, SEEK_SET) != 0 || !WriteAll(out, header.data(), header.size()) ||
        fseek(out, end, SEEK_SET) != 0) {
        *error = "cannot write the archive";
        return false;
    }
    return true;
}

// The name with each control character and backslash written as \xHH.
std::string Printable(const std::string &name)
{
    std::string out;
    for (unsigned char c : name) {
        // The backslash is escaped as well, so an escape in the message can't be confused with the
        // same characters in a name.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Checks each name the archive lists, stopping at the first that fails.
bool CheckListedName(void *context, const char *name)
{
    return KXZipNameCheck(name, static_cast<std::string *>(context));
}

}  // namespace

// Accepts only relative paths whose parts are all real names, and sets the error only on refusal.
// "docs/a.txt" and "docs/" pass; "/etc", "a//b", "a/../b" and the empty name do not.
bool KXZipNameCheck(const std::string &name, std::string *error)
{
    // Read as unsigned, so bytes from 0x80 up, as in UTF-8 names, are not taken for control
    // characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            *error = "the entry name " + Printable(name) + " holds a control character or a backslash";
            return false;
        }
    }
    std::string path = name;
    // One trailing slash, the mark of a folder entry, is allowed; a second one leaves an empty
    // part and fails.
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            *error = "the entry name " + Printable(name) + " is not a path inside the target folder";
            return false;
        }
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

bool KXZipCheckArchive(const std::string &zip, std::string *error)
{
    KXPayloadArchive *archive = nullptr;
    // The size is tested first because the open call takes a 32-bit length, and the cast would cut
    // a larger one.
    if (zip.size() > 0xFFFFFFFFu ||
        !KXPayloadArchiveOpen(reinterpret_cast<const uint8_t *>(zip.data()), uint32_t(zip.size()), &archive)) {
        switch (KXPayloadArchiveGetError()) {
        case KXpayloaderrorcount:
            *error = "the payload's entry count disagrees with its central directory";
            break;
        case KXpayloaderrorduplicate:
            *error = "the payload holds two entries of the same name";
            break;
        case KXpayloaderrorname:
            *error = "the payload holds an entry name that is empty or has a NUL or a line feed";
            break;
        default:
            *error = "the payload is not a zip archive the installer reads";
            break;
        }
        return false;
    }
    // The error string travels as the callback's context, so the name check fills in the message
    // itself.
    bool ok = KXPayloadArchiveForEach(archive, CheckListedName, error);
    KXPayloadArchiveFree(archive);
    return ok;
}

bool KXZipWriteFolder(const std::string &folder, FILE *out, std::string *error)
{
    std::vector<ZipEntry> entries;
    if (!Collect(folder, "", &entries, error))
        return false;
    // The end record counts entries in 16 bits.
    if (entries.size() > 0xFFFF) {
        *error = "more than 65,535 files";
        return false;
    }
    long base = ftell(out);
    if (base < 0) {
        *error = "cannot write the archive";
        return false;
    }
    // Entries are changed in place, as the central records below need the offset, method, CRC and
    // sizes found here.
    for (ZipEntry &entry : entries)
        if (!WriteEntry(&entry, out, base, error))
            return false;
    long directory = ftell(out);
    std::string central;
    for (const ZipEntry &entry : entries)
        central += CentralRecord(entry);
    // Bounding the sum also keeps the directory's own offset and size within their 32-bit fields.
    if (directory < 0 || uint64_t(directory - base) + central.size() >= kLimit) {
        *error = "the archive passes 4 GiB";
        return false;
    }
    // The end record: two disk numbers of 0, the entry count for this disk and in total, the
    // directory's size and offset, and an empty comment.
    std::string end;
    Put32(&end, 0x06054b50);
    Put16(&end, 0);
    Put16(&end, 0);
    Put16(&end, uint32_t(entries.size()));
    Put16(&end, uint32_t(entries.size()));
    Put32(&end, uint32_t(central.size()));
    Put32(&end, uint32_t(directory - base));
    Put16(&end, 0);
    if (!WriteAll(out, central.data(), central.size()) || !WriteAll(out, end.data(), end.size())) {
        *error = "cannot write the archive";
        return false;
    }
    return true;
}
