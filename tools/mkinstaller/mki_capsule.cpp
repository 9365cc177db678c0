/*
 * Builds a capsule in memory and packs it for an executable. Sections gather in one byte string,
 * which is then deflated with a zero tail and wrapped in plain or split form. A checksum covers
 * only what was added before it, so it belongs last.
 */
#include "tools/mkinstaller/mki_capsule.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_md5.h"

#include <zlib.h>

namespace {

void AppendBigEndian32(std::string *out, uint32_t value)
{
    uint8_t field[4];
    KXWriteBE32(field, value);
    out->append(reinterpret_cast<const char *>(field), 4);
}

void AppendLittleEndian32(std::string *out, uint32_t value)
{
    out->push_back(char(value));
    out->push_back(char(value >> 8));
    out->push_back(char(value >> 16));
    out->push_back(char(value >> 24));
}

}  // namespace

void KXCapsuleWriter::AddSection(uint32_t type, const std::string &data)
{
    uint32_t length = uint32_t(data.size());
    // Type 2 with 16 bytes gives the single word 0x02000010; type 0x80 sets bit 31 and puts its
    // high bits in a second word.
    bool extended = type > 0x7F || length > 0xFFFFFF;
    AppendBigEndian32(&bytes, (extended ? 0x80000000u : 0) | (type & 0x7F) << 24 | (length & 0xFFFFFF));
    if (extended)
        AppendBigEndian32(&bytes, (type >> 7) << 8 | (length >> 24));
    bytes += data;
    bytes.append((4 - data.size() % 4) % 4, '\0');
}

void KXCapsuleWriter::AddChecksum()
{
    KXMD5Context context;
    KXMD5Init(&context);
    KXMD5Update(&context, bytes.data(), bytes.size());
    uint8_t digest[16];
    KXMD5Final(&context, digest);
    AddSection(2, std::string(reinterpret_cast<char *>(digest), 16));
}

bool KXCapsuleCompress(const std::string &capsule, uint32_t minimum, std::string *compressed)
{
    z_stream z = {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound leaves room for the whole stream, so one call with Z_FINISH must end it.
    compressed->assign(deflateBound(&z, uLong(capsule.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(capsule.data()));
    z.avail_in = uInt(capsule.size());
    z.next_out = reinterpret_cast<Bytef *>(&(*compressed)[0]);
    z.avail_out = uInt(compressed->size());
    int answer = deflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    deflateEnd(&z);
    if (answer != Z_STREAM_END)
        return false;
    compressed->resize(produced);
    // The reader never hands its last 4 bytes to the inflater.
    size_t whole = (produced + 4 + 3) & ~size_t(3);
    // Without a larger minimum, 10 bytes grow to 16 and 12 also to 16, so 4 to 7 zeros follow.
    if (whole < minimum)
        whole = (size_t(minimum) + 3) & ~size_t(3);
    compressed->append(whole - produced, '\0');
    return true;
}

bool KXCapsuleSectionPlain(const std::string &compressed, std::string *section)
{
    // Keeps bit 31 of the length word clear, since that bit marks the split form.
    if (compressed.size() > 0x7FFFFFFFu - 4)
        return false;
    section->clear();
    AppendLittleEndian32(section, uint32_t(compressed.size() + 4));
    *section += compressed;
    return true;
}

bool KXCapsuleSectionSplit(const std::string &compressed, std::string *section, std::string *dat)
{
    const size_t first = 2044, last = 2048;
    if (compressed.size() < first + last)
        return false;
    section->clear();
    AppendLittleEndian32(section, 0x80000000u);
    section->append(compressed, 0, first);
    section->append(compressed, compressed.size() - last, last);
    // The middle: 5,000 bytes leave 908 here, and exactly 4,092 leave none.
    dat->assign(compressed, first, compressed.size() - first - last);
    return true;
}
