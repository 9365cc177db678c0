/*
 * Writes and reads stack files in two forms: a binary one with header, stack records and end tag,
 * and a text one that holds just a name and a script. Binary reading goes in steps, from the
 * header through the body's first tag to the stack with its substacks, and the version found in
 * the header is passed along to the loading code. The text form is turned into native text with
 * plain line feeds before it is tokenized. In either form the caller gets a stack only on success;
 * one that fails halfway is deleted.
 */
#include "objects/obj_stackfile.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_stream.h"
#include "installer/ins_modehooks.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "foundation/fnd_unicode.h"
#include "script/scr_tokenizer.h"
#include "text/txt_fonttable.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

const char KXstackfileprologue[] = "#!/bin/sh\n# Tarnwick 2.4 stack\n# The following is not ASCII text,\n"
                                   "# so now would be a good time to q out of more\f\nexec kx $0 \"$@\"\n";

namespace {

// Exactly n bytes: KX_STREAM_SHORT when the data ends first.
int ReadBytes(char *buffer, uint32_t n, KXStream *stream)
{
    // The count goes in as the number wanted and comes back as the number read, so a partial read
    // has to be told apart here.
    uint32_t count = n;
    int status = KXStreamRead(buffer, 1, &count, stream);
    if (status == KX_STREAM_DONE && count != n)
        status = KX_STREAM_SHORT;
    return status;
}

const char kMagic[] = "SABR";
const char kMarker[] = "\n# Tarnwick ";

bool IsVersionChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool KXStackFileVersionFromMagic(const char magic[4], char *version)
{
    for (int i = 0; i < 4; i++)
        if (!IsVersionChar(magic[i]))
            return false;
    char *out = version;
    *out++ = magic[0];
    *out++ = '.';
    *out++ = magic[1];
    if (magic[2] != '0' || magic[3] != '0') {
        *out++ = '.';
        *out++ = magic[2];
        if (magic[3] != '0') {
            *out++ = '.';
            *out++ = magic[3];
        }
    }
    *out = '\0';
    return true;
}

int KXStackFileWriteHeader(KXStream *stream, uint32_t format)
{
    int status;
    if (format >= 5500) {
        status = KXStreamWrite("SABR5500", 1, 8, stream);
    } else if (format >= 2700) {
        status = KXStreamWrite("SABR2700", 1, 8, stream);
    } else {
        // Zeroed first, so that the text is followed by NUL padding up to the fixed size the
        // reader expects.
        char prologue[KXstackfileprologuesize] = {};
        std::memcpy(prologue, KXstackfileprologue, sizeof KXstackfileprologue - 1);
        status = KXStreamWrite(prologue, 1, sizeof prologue, stream);
    }
    // Four bytes end each header: the character set flag, a second byte, and a 16-bit zero that
    // the reader takes as an empty string with a two-byte length.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt8(0, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt8(2, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(0, stream);
    return status;
}

int KXStackFileReadHeader(KXStream *stream, char *version, uint8_t *charset)
{
    // Eight bytes are enough to tell the two header forms apart. Only the older form reads on to
    // the full prologue size, so a short file of the newer form is not refused for its length.
    char start[KXstackfileprologuesize + 1] = {};
    int status = ReadBytes(start, 8, stream);
    if (status != KX_STREAM_DONE)
        return status == KX_STREAM_SHORT ? KXstackfileheadershort : KXstackfileheaderbad;
    if (std::memcmp(start, kMagic, 4) == 0) {
        if (!KXStackFileVersionFromMagic(start + 4, version))
            return KXstackfileheaderbad;
    } else {
        status = ReadBytes(start + 8, KXstackfileprologuesize - 8, stream);
        if (status != KX_STREAM_DONE)
            return status == KX_STREAM_SHORT ? KXstackfileheadershort : KXstackfileheaderbad;
        // The prologue is text padded with NUL bytes; the marker must be
        // whole inside it, with three version characters after it.
        const char *found = nullptr;
        const size_t markerlength = sizeof kMarker - 1;
        for (size_t i = 0; i + markerlength + 3 <= KXstackfileprologuesize; i++)
            if (std::memcmp(start + i, kMarker, markerlength) == 0) {
                found = start + i;
                break;
            }
        if (found == nullptr)
            return KXstackfileheaderbad;
        // The marker begins with a line feed. A carriage return in front of it shows that the
        // file's line ends were converted on the way, which gets a result of its own.
        if (found > start && found[-1] == '\r')
            return KXstackfileheadertextmode;
        std::memcpy(version, found + markerlength, 3);
        version[3] = '\0';
    }
    uint8_t second;
    status = KXStreamReadUInt8(charset, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt8(&second, stream);
    // The second byte and the string are read only to move the stream past them, and the string is
    // released whether or not reading went well.
    char *dropped = nullptr;
    if (status == KX_STREAM_DONE)
        status = KXStreamReadCString(&dropped, stream, 2);
    KXMemoryDeallocate(dropped);
    return status;
}

int KXStackFileWrite(KXStream *stream, KXStack *stack)
{
    // The font table is shared state: it is emptied before saving so that nothing from earlier
    // work enters the file, and afterwards so that nothing stays behind.
    KXFontTableClear();
    int status = KXStackFileWriteHeader(stream, KXstackfileversion);
    if (status == KX_STREAM_DONE)
        status = stack->Save(stream, 0, true);
    // KXStackFileReadStack accepts a file only if this tag follows the last substack.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt8(KXrecordtagend, stream);
    KXFontTableClear();
    return status;
}

int KXStackFileRead(KXStream *stream, KXStack **stack)
{
    *stack = nullptr;
    char version[KXstackfileversionsize];
    uint8_t charset;
    int status = KXStackFileReadHeader(stream, version, &charset);
    if (status == KXstackfileheadertextmode)
        status = KX_STREAM_ERROR;
    if (status != KX_STREAM_DONE)
        return status;
    return KXStackFileReadBody(stream, version, charset, stack);
}

int KXStackFileReadBody(KXStream *stream, const char *version, uint8_t charset, KXStack **stack)
{
    *stack = nullptr;
    uint8_t tag;
    int status = KXStreamReadUInt8(&tag, stream);
    if (status != KX_STREAM_DONE)
        return status;
    if (tag != KXrecordtagstack)
        return KX_STREAM_ERROR;
    // The flag is global and affects the whole load, so the earlier value is put back after
    // success and failure alike.
    uint8_t savedmacroman = KXreadmacroman;
    KXreadmacroman = charset != 0 ? 1 : 0;
    status = KXStackFileReadStack(stream, version, stack);
    KXreadmacroman = savedmacroman;
    return status;
}

int KXStackFileReadStack(KXStream *stream, const char *version, KXStack **stack)
{
    *stack = nullptr;
    KXStack *made;
    if (!KXModeCreateStack(&made))
        return KX_STREAM_ERROR;
    // The stack's own tag was consumed by the caller, so loading starts with it preset. Each load
    // call leaves the next tag here, and after the substacks that must be the end tag.
    uint8_t tag = KXrecordtagstack;
    KXFontTableClear();
    int status = made->LoadStack(stream, version, tag);
    if (status == KX_STREAM_DONE)
        status = made->LoadSubstacks(stream, version, tag);
    if (status == KX_STREAM_DONE && tag != KXrecordtagend)
        status = KX_STREAM_ERROR;
    KXFontTableClear();
    if (status != KX_STREAM_DONE) {
        // The half-loaded stack is still owned here; *stack remains null for the caller.
        delete made;
        return status;
    }
    *stack = made;
    return KX_STREAM_DONE;
}

// ---- script-only stack files ------------------------------------------------------

int KXStackFileWriteScriptOnly(KXStream *stream, KXStack *stack)
{
    // The first line is the word script and the quoted name, the same line
    // KXStackFileReadScriptOnly demands. The script follows unchanged.
    std::string text = "script \"";
    text += KXNameGetCString(stack->GetName());
    text += "\"\n";
    if (stack->script != nullptr)
        text += stack->script;
    char *utf8;
    if (!KXCStringFromWindows1252(text.c_str(), &utf8))
        return KX_STREAM_ERROR;
    // The UTF-8 mark comes first, so that ScriptOnlyText picks the right decoding on the way back.
    // Each line feed is written as a carriage return and line feed, which the reader joins again.
    std::string out = "\xEF\xBB\xBF";
    for (const char *p = utf8; *p != '\0'; p++) {
        if (*p == '\n')
            out += '\r';
        out += *p;
    }
    KXMemoryDeallocate(utf8);
    return KXStreamWrite(out.data(), 1, out.size(), stream);
}

namespace {

// The file's text as native text: the mark chooses the encoding.
bool ScriptOnlyText(const char *bytes, uint32_t length, std::string *native)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(bytes);
    // The bytes FE FF mean big-endian UTF-16, FF FE little-endian. Units start after the mark, and
    // an odd last byte is ignored: of 7 bytes, 2 are the mark, 4 make two units and 1 is left out.
    if (length >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
        bool big = b[0] == 0xFE;
        std::vector<uint16_t> units;
        units.reserve(length / 2);
        // Straight to native text: a NUL becomes a space, as it does in the
        // other encodings, and a lone surrogate is a character the code
        // page lacks.
        for (uint32_t i = 2; i + 1 < length; i += 2) {
            uint16_t unit = uint16_t(big ? KXReadBE16(b + i) : KXReadLE16(b + i));
            units.push_back(unit != 0 ? unit : uint16_t(' '));
        }
        char *text;
        if (!KXUnicodeToWindows1252(units.data(), uint32_t(units.size()), &text))
            return false;
        native->assign(text);
        KXMemoryDeallocate(text);
        return true;
    }
    if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        std::string utf8(bytes + 3, length - 3);
        // A NUL inside would end the conversion: it becomes a space first.
        for (char &c : utf8)
            if (c == '\0')
                c = ' ';
        char *text;
        if (!KXCStringToWindows1252(utf8.c_str(), &text))
            return false;
        native->assign(text);
        KXMemoryDeallocate(text);
        return true;
    }
    // Without a mark the bytes are taken as native text already. NULs can remain here and are
    // replaced by the caller.
    native->assign(bytes, length);
    return true;
}

}  // namespace

// Returns 0 on success and 2 for any failure. The bytes need no closing NUL, since the length
// bounds every access.
int KXStackFileReadScriptOnly(const char *bytes, uint32_t length, KXStack **stack)
{
    *stack = nullptr;
    std::string raw;
    if (!ScriptOnlyText(bytes, length, &raw))
        return 2;
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); i++) {
        char c = raw[i];
        // A pair of carriage return and line feed, or a lone carriage return, becomes one line
        // feed, so the search for the end of the first line works for each style.
        if (c == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                i++;
            c = '\n';
        } else if (c == '\0') {
            c = ' ';
        }
        text += c;
    }
    KXTokenizer tokens(nullptr, nullptr, text.c_str());
    uint8_t kind;
    if (tokens.NextSkippingLines(&kind) != KXtokenread || std::strcmp(tokens.GetTokenBuffer(), "script") != 0)
        return 2;
    if (tokens.Next(&kind) != KXtokenread || kind != KXclassquote)
        return 2;
    KXStringRef quoted = tokens.GetTokenText();
    // The quoted text is a pointer with a length; the copy supplies the closing NUL that SetName's
    // C string needs.
    std::string name(quoted.data, quoted.length);
    int end = tokens.Next(&kind);
    if (end != KXtokenendofline && end != KXtokenendofscript)
        return 2;
    // The script is everything after the first line feed. If the text ends with the name line, the
    // pointer goes to the closing NUL and the script is empty.
    const char *rest = std::strchr(tokens.GetPosition(), '\n');
    const char *script = rest != nullptr ? rest + 1 : text.c_str() + text.size();
    KXStack *made;
    if (!KXModeCreateStack(&made))
        return 2;
    if (!made->SetName(name.c_str()) || !made->InitScriptOnly(script)) {
        delete made;
        return 2;
    }
    *stack = made;
    return 0;
}
