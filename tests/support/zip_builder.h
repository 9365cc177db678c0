// Test-side builder of zip archives, written from the format (local file
// headers, central directory records, end of central directory record),
// with raw deflate from zlib. Every field can be overridden so that tests
// can make the archive lie about itself.
#ifndef KX_TESTS_SUPPORT_ZIP_BUILDER_H
#define KX_TESTS_SUPPORT_ZIP_BUILDER_H

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kxtest {

struct ZipEntry {
    ZipEntry() = default;
    ZipEntry(std::string name, std::string data, uint16_t method = 8)
        : name(std::move(name)), data(std::move(data)), method(method)
    {
    }

    std::string name;
    std::string data;
    uint16_t method = 8;  // 0 stored, 8 deflated (others are written stored)
    // Overrides of what the directory record claims.
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressedSize;
    std::optional<uint32_t> uncompressedSize;
    std::optional<uint32_t> localOffset;
    std::string localExtra;
    std::string directoryExtra;
    std::string comment;
};

struct ZipOptions {
    ZipOptions() = default;
    explicit ZipOptions(std::string comment, std::string trailing = "", std::string leading = "")
        : comment(std::move(comment)), trailing(std::move(trailing)), leading(std::move(leading))
    {
    }

    std::string comment;
    std::string trailing;  // bytes after the end record
    std::string leading;   // bytes before the first local header
    std::optional<uint16_t> entriesThisDisk;
    std::optional<uint16_t> entriesTotal;
    std::optional<uint32_t> directoryOffset;
    std::optional<uint32_t> directorySize;
    // The large-archive form: a zip64 end record and its locator before the
    // end record, whose counts then read 0xFFFF (its size and offset stay
    // as they are unless overridden). The count of the zip64 record can be
    // made to lie.
    bool zip64 = false;
    std::optional<uint64_t> zip64Entries;
};

inline void ZipPut16(std::string *out, uint32_t v)
{
    out->push_back(char(v & 0xFF));
    out->push_back(char((v >> 8) & 0xFF));
}

inline void ZipPut32(std::string *out, uint32_t v)
{
    ZipPut16(out, v & 0xFFFF);
    ZipPut16(out, v >> 16);
}

inline void ZipPut64(std::string *out, uint64_t v)
{
    ZipPut32(out, uint32_t(v));
    ZipPut32(out, uint32_t(v >> 32));
}

// Raw deflate (no zlib header) of the data.
inline std::string ZipDeflateRaw(const std::string &data, int level = 6)
{
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, uLong(data.size())) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(&out[0]);
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline uint32_t ZipCrc(const std::string &data)
{
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
}

// The whole archive.
inline std::string ZipBuild(const std::vector<ZipEntry> &entries, const ZipOptions &options = ZipOptions())
{
    std::string out = options.leading;
    std::string directory;
    for (const ZipEntry &e : entries) {
        std::string body = e.method == 8 ? ZipDeflateRaw(e.data) : e.data;
        uint32_t crc = e.crc.value_or(ZipCrc(e.data));
        uint32_t compressed = e.compressedSize.value_or(uint32_t(body.size()));
        uint32_t uncompressed = e.uncompressedSize.value_or(uint32_t(e.data.size()));
        uint32_t offset = e.localOffset.value_or(uint32_t(out.size()));
        out += std::string("PK\x03\x04", 4);
        ZipPut16(&out, 20);        // version needed
        ZipPut16(&out, 0);         // flags
        ZipPut16(&out, e.method);
        ZipPut16(&out, 0);         // time
        ZipPut16(&out, 0x21);      // date
        ZipPut32(&out, crc);
        ZipPut32(&out, compressed);
        ZipPut32(&out, uncompressed);
        ZipPut16(&out, uint32_t(e.name.size()));
        ZipPut16(&out, uint32_t(e.localExtra.size()));
        out += e.name + e.localExtra + body;

        directory += std::string("PK\x01\x02", 4);
        ZipPut16(&directory, 0x031E);  // made by
        ZipPut16(&directory, 20);
        ZipPut16(&directory, 0);
        ZipPut16(&directory, e.method);
        ZipPut16(&directory, 0);
        ZipPut16(&directory, 0x21);
        ZipPut32(&directory, crc);
        ZipPut32(&directory, compressed);
        ZipPut32(&directory, uncompressed);
        ZipPut16(&directory, uint32_t(e.name.size()));
        ZipPut16(&directory, uint32_t(e.directoryExtra.size()));
        ZipPut16(&directory, uint32_t(e.comment.size()));
        ZipPut16(&directory, 0);   // disk
        ZipPut16(&directory, 0);   // internal attributes
        ZipPut32(&directory, 0);   // external attributes
        ZipPut32(&directory, offset);
        directory += e.name + e.directoryExtra + e.comment;
    }
    const uint64_t directoryStart = out.size();
    uint32_t directoryOffset = options.directoryOffset.value_or(uint32_t(directoryStart));
    out += directory;
    // Without the large-archive form a count above 65,535 wraps, as a
    // careless writer's would.
    uint16_t count = uint16_t(entries.size());
    if (options.zip64) {
        const uint64_t record = out.size();
        const uint64_t largeCount = options.zip64Entries.value_or(entries.size());
        out += std::string("PK\x06\x06", 4);
        ZipPut64(&out, 44);  // the bytes after this field
        ZipPut16(&out, 0x032D);
        ZipPut16(&out, 45);
        ZipPut32(&out, 0);  // this disk
        ZipPut32(&out, 0);  // the directory's disk
        ZipPut64(&out, largeCount);
        ZipPut64(&out, largeCount);
        ZipPut64(&out, directory.size());
        ZipPut64(&out, directoryStart);
        out += std::string("PK\x06\x07", 4);
        ZipPut32(&out, 0);
        ZipPut64(&out, record);
        ZipPut32(&out, 1);
        count = 0xFFFF;
    }
    out += std::string("PK\x05\x06", 4);
    ZipPut16(&out, 0);
    ZipPut16(&out, 0);
    ZipPut16(&out, options.entriesThisDisk.value_or(count));
    ZipPut16(&out, options.entriesTotal.value_or(count));
    ZipPut32(&out, options.directorySize.value_or(uint32_t(directory.size())));
    ZipPut32(&out, directoryOffset);
    ZipPut16(&out, uint32_t(options.comment.size()));
    out += options.comment + options.trailing;
    return out;
}

}  // namespace kxtest

#endif
