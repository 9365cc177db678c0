// Importing a stack of the older card-stack format: the three forms such a
// file comes in (the bare data fork, a MacBinary file, a BinHex 4.0 text),
// the status text of the import, and the text conversions from the older
// character set.
#include "objects/obj_oldstack.h"

#include "commands/cmd_globalprops.h"
#include "foundation/fnd_stream.h"
#include "foundation/fnd_unicode.h"
#include "objects/obj_oldstackbytes.h"
#include "script/scr_workvalue.h"

#include <algorithm>
#include <cassert>
#include <strings.h>
#include <cstring>
#include <new>

uint32_t KXoldstackhighestid;

namespace {

const size_t kFirstRead = 2048;
const size_t kMacBinaryHeader = 128;
// BinHex text never decodes to more than this.
const size_t kMaxDecoded = size_t(256) << 20;
const char kBinHexAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

bool IsStackType(const uint8_t *type)
{
    return memcmp(type, "STAK", 4) == 0;
}

// Reads the stack blocks, then the resource fork when there is one.
int ReadForks(KXOldStack &context, const uint8_t *data, size_t dataSize, const uint8_t *fork, size_t forkSize,
              bool strict)
{
    if (KXOldStackReadBlocks(context, data, dataSize, strict) != KXoldstackdone)
        return KXoldstackfailed;
    if (forkSize == 0)
        return KXoldstackdone;
    return KXOldStackReadResources(context, fork, forkSize);
}

int ReadMacBinary(KXOldStack &context, const uint8_t *bytes, size_t size)
{
    KXOldStackBytes file{bytes, size};
    uint8_t nameLength;
    uint32_t dataLength, forkLength;
    if (!IsStackType(bytes + 65) || !file.U8(1, &nameLength) || !file.U32(83, &dataLength) ||
        !file.U32(87, &forkLength))
        return KXoldstackfailed;
    context.name.assign(reinterpret_cast<const char *>(bytes + 2), std::min<size_t>(nameLength, 63));
    size_t forkAt = (size_t(dataLength) + 255) & ~size_t(127);
    if (!file.Has(kMacBinaryHeader, dataLength) || !file.Has(forkAt, forkLength))
        return KXoldstackfailed;
    return ReadForks(context, bytes + kMacBinaryHeader, dataLength, bytes + forkAt, forkLength, false);
}

// The 6-bit value of a BinHex character; -1 for one outside the alphabet.
int BinHexValue(uint8_t c)
{
    static int8_t table[256];
    static bool made = false;
    if (!made) {
        memset(table, -1, sizeof table);
        for (int i = 0; kBinHexAlphabet[i] != '\0'; i++)
            table[uint8_t(kBinHexAlphabet[i])] = int8_t(i);
        made = true;
    }
    return table[c];
}

// Undoes the run-length coding into out: 0x90 and n after a byte stand for
// n copies of it, 0x90 and 0 for 0x90 itself.
bool AppendUnpacked(std::vector<uint8_t> &out, uint8_t byte, bool *marker, int *last)
{
    if (*marker) {
        *marker = false;
        if (byte == 0) {
            out.push_back(0x90);
            *last = 0x90;
            return true;
        }
        if (*last < 0)
            return false;
        if (out.size() + byte > kMaxDecoded)
            return false;
        out.insert(out.end(), size_t(byte) - 1, uint8_t(*last));
        return true;
    }
    if (byte == 0x90) {
        *marker = true;
        return true;
    }
    if (out.size() >= kMaxDecoded)
        return false;
    out.push_back(byte);
    *last = byte;
    return true;
}

// Decodes the text after the opening colon up to the closing one.
bool DecodeBinHex(const uint8_t *text, size_t size, std::vector<uint8_t> &out)
{
    uint32_t bits = 0;
    int count = 0, last = -1;
    bool marker = false;
    for (size_t i = 0; i < size; i++) {
        uint8_t c = text[i];
        if (c == '\r' || c == '\n')
            continue;
        if (c == ':')
            return true;
        int value = BinHexValue(c);
        if (value < 0)
            return false;
        bits = bits << 6 | uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            if (!AppendUnpacked(out, uint8_t(bits >> count), &marker, &last))
                return false;
            bits &= (1u << count) - 1;
        }
    }
    // Text without its closing colon is cut short.
    return false;
}

// The position of "BinHex" (any case) within the first 255 bytes.
bool FindBinHexColon(const uint8_t *bytes, size_t size, size_t *colon)
{
    size_t window = std::min<size_t>(size, 255);
    for (size_t i = 0; i + 6 <= window; i++)
        if (strncasecmp(reinterpret_cast<const char *>(bytes + i), "BinHex", 6) == 0) {
            const void *found = memchr(bytes + i + 6, ':', size - i - 6);
            if (found == nullptr)
                return false;
            *colon = size_t(static_cast<const uint8_t *>(found) - bytes);
            return true;
        }
    return false;
}

int ReadBinHex(KXOldStack &context, const uint8_t *bytes, size_t size)
{
    size_t colon;
    std::vector<uint8_t> decoded;
    if (!FindBinHexColon(bytes, size, &colon) || !DecodeBinHex(bytes + colon + 1, size - colon - 1, decoded))
        return KXoldstackfailed;
    KXOldStackBytes file{decoded.data(), decoded.size()};
    uint8_t nameLength;
    if (!file.U8(0, &nameLength) || !file.Has(1, size_t(nameLength) + 1 + 20))
        return KXoldstackfailed;
    size_t at = 1 + nameLength + 1;
    uint32_t dataLength, forkLength;
    if (!IsStackType(decoded.data() + at) || !file.U32(at + 10, &dataLength) || !file.U32(at + 14, &forkLength))
        return KXoldstackfailed;
    context.name.assign(reinterpret_cast<const char *>(decoded.data() + 1), nameLength);
    size_t dataAt = at + 20;
    if (!file.Has(dataAt, dataLength) || !file.Has(dataAt + dataLength, 2) ||
        !file.Has(dataAt + dataLength + 2, forkLength))
        return KXoldstackfailed;
    return ReadForks(context, decoded.data() + dataAt, dataLength, decoded.data() + dataAt + dataLength + 2,
                     forkLength, true);
}

// Each byte through the table, carriage returns as line feeds.
void ToNative(std::string &text)
{
    if (text.empty())
        return;
    KXTextMacRomanToNative(&text[0], uint32_t(text.size()));
    for (char &c : text)
        if (c == '\r')
            c = '\n';
}

}  // namespace

void KXOldStackStatusAdd(const std::string &line)
{
    KXhcimportstat += line;
    KXhcimportstat += '\n';
}

std::string KXOldStackTextToNative(const std::string &text)
{
    std::string out = text;
    ToNative(out);
    return out;
}

std::string KXOldStackScriptToNative(const std::string &text)
{
    // The comparison signs of the older character set are spelled out
    // before the table would turn them into other characters.
    std::string spelled;
    spelled.reserve(text.size());
    for (char c : text) {
        switch (uint8_t(c)) {
        case 0xAD:
            spelled += "<>";
            break;
        case 0xB2:
            spelled += "<=";
            break;
        case 0xB3:
            spelled += ">=";
            break;
        case 0xC2:
            spelled += '\\';
            break;
        default:
            spelled += c;
            break;
        }
    }
    ToNative(spelled);
    return spelled;
}

uint16_t KXOldStackStyleToTextStyle(uint16_t style)
{
    if (style == 0xFFFF)
        return 85;
    uint16_t converted = (style & 0x100) != 0 ? 87 : 85;
    if (style & 0x200)
        converted += 0x100;
    if (style & 0x400)
        converted += 0x1000;
    if (style & 0x8000)
        converted += 0x4000;
    return converted;
}

int KXOldStackReadBytes(KXOldStack &context, const uint8_t *bytes, size_t size)
{
    if (size < kFirstRead)
        return KXoldstackfailed;
    if (IsStackType(bytes + 4))
        return KXOldStackReadBlocks(context, bytes, size, false);
    if (bytes[0] != 0 || bytes[74] != 0 || bytes[82] != 0)
        return ReadBinHex(context, bytes, size);
    return ReadMacBinary(context, bytes, size);
}

int KXOldStackImport(const char *path, KXStream *stream, KXStack **out)
{
    *out = nullptr;
    KXoldstackhighestid = 0;
    KXhcimportstat.clear();
    KXOldStackStatusAdd(std::string("Loading stack ") + (path != nullptr ? path : "") + "...");
    KXWorkValue bytes;
    if (KXStreamReadRest(stream, &bytes) != KX_STREAM_DONE)
        return KXoldstackfailed;
    KXStringRef text = bytes.GetText();
    KXOldStack context;
    context.name = path != nullptr ? path : "";
    if (KXOldStackReadBytes(context, reinterpret_cast<const uint8_t *>(text.data), text.length) != KXoldstackdone)
        return KXoldstackfailed;
    return KXOldStackBuild(context, out);
}
