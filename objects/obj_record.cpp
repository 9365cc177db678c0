/*
 * Writes and reads the record that is common to every stored object: id, name, flags, font,
 * script, colours, patterns, rectangle, optional properties and an extension section. Save derives
 * the flag words from the object's state, and Load takes the fields in the same order, so the two
 * must change together. The extension section holds the script and a tagged set of rarer parts;
 * its length is patched in after it is written. Font attributes travel as a font table index,
 * resolved once the own-attribute bits are known. A few globals carry the file version, save
 * origin and pending load work.
 */
#include "objects/obj_record.h"

#include "media/med_effects.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "foundation/fnd_unicode.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_handler.h"
#include "script/scr_parentscript.h"
#include "text/txt_fonttable.h"
#include "services/svc_stream.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

// The numeric version that Save writes for: below 2700 the extended request, the blend level and
// the check byte are dropped, and below 5500 tool tips are converted from UTF-8. Load goes by the
// version string it is handed instead, so 5500 here corresponds to "5.5" there.
uint32_t KXstackfileversion = 5500;
// Added to the position Save writes, leaving the object's own rect unchanged: an x of 30 with an
// origin of 100 is stored as 130. Load does not subtract it.
KXPoint KXsaveorigin = {0, 0};
// Load leaves a stack's font index here because the font table it refers to has not been read at
// that point. It holds one index, so it must be used before another stack record is loaded.
uint16_t KXpendingfontindex = 0;
// Set to 1 by LoadExtended whenever an object gains a parent script reference; nothing here sets
// it back.
uint8_t KXpendingparentscripts = 0;

namespace {

// Scripts this long or longer do not fit a 2-byte length prefix with its
// NUL and go in the long form.
const size_t kLongScript = 65535;

uint32_t BitCount(uint32_t bits)
{
    uint32_t count = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit and zero gives 0. For
    // 0x16 the values go 0x16, 0x14, 0x10, 0, which counts 3.
    for (; bits != 0; bits &= bits - 1)
        count++;
    return count;
}

// Bytes each colour entry takes at least: three components and the length
// of an absent name.
const uint64_t kColorEntryMinimum = 8;

// Whether a colour count agrees with the colour mask: one entry per slot
// bit, or, for an image, its run-length palette, which may hold more
// colours than the seven slots its mask sets.
bool ColorsAgree(const KXObject *object, uint16_t mask, uint32_t count)
{
    // The low byte of the mask has a bit per colour slot and the high byte a bit per pattern slot.
    // A mask of 0x0305 therefore needs two colours here, and the callers check its two patterns
    // separately.
    if (count == BitCount(mask & 0xFFu))
        return true;
    // The whole mask is compared, so a palette of more than seven colours goes only with 0x007F,
    // which leaves no room for pattern bits. An image with 200 colours and mask 0x017F is refused.
    return object->GetType() == KXobjecttypeimage && count > 7 && mask == KXRecordPaletteMask(count);
}

void ReportMissing(const char *what, const KXObject *object)
{
    fprintf(stderr, "Object: ERROR %s not available for %s\n", what, KXNameGetCString(object->GetName()));
}

// Some but not all own text attributes while the object or its owner uses
// text attributes: readers must be told which ones are the object's own.
bool NeedsFontFlags(const KXObject *object)
{
    // With all three attributes its own, an object needs no extra byte, since Load assumes full
    // ownership when a record has a font index. Any smaller set has to be written out, or the
    // inherited attributes would come back as the object's own. Apart from that early exit the
    // test matches HasFontAttrs.
    uint8_t own = object->fontFlags & KXobjectfontownmask;
    if (own == KXobjectfontownmask)
        return false;
    return own != 0 || (object->fontFlags & KXobjectfontunicodemark) != 0 || object->textHeight != 0 ||
           (object->owner != nullptr && (object->owner->fontFlags & KXobjectfontunicodemark) != 0);
}

// Writes a 32-bit value at an earlier position of the stream and comes
// back to where it was.
int PatchUInt32(KXStream *stream, int64_t position, uint32_t value)
{
    uint8_t bytes[4];
    KXWriteBE32(bytes, value);
    uint32_t length;
    // A stream that reports a patchable length is changed in place and its position does not move.
    // Other streams must be able to seek, and the end is remembered first so that later writes
    // continue after the section.
    if (KXStreamGetPatchableLength(stream, &length)) {
        // The sum is made in 64 bits so it cannot wrap, and all four bytes must already exist: the
        // patch replaces a placeholder and does not extend the stream.
        if (position < 0 || uint64_t(position) + 4 > length)
            return KX_STREAM_ERROR;
        return KXStreamPatchBytes(stream, uint32_t(position), bytes, 4);
    }
    int64_t end = KXStreamTell(stream);
    int status = KXStreamSeekAbsolute(stream, position);
    if (status == KX_STREAM_DONE)
        status = KXStreamWrite(bytes, 1, 4, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamSeekAbsolute(stream, end);
    return status;
}

void ReleaseColorsAndPatterns(KXObject *object)
{
    // colorCount bounds the names to free, so it must not be set before the name array is
    // allocated and cleared. Resetting the counts and pointers below makes a second call harmless
    // and lets Load start from an empty state.
    for (uint16_t i = 0; object->colorNames != nullptr && i < object->colorCount; i++)
        KXCStringFree(object->colorNames[i]);
    KXMemoryDeleteArray(object->colorNames);
    KXMemoryDeleteArray(object->colors);
    KXMemoryDeleteArray(object->patterns);
    object->colorNames = nullptr;
    object->colors = nullptr;
    object->patterns = nullptr;
    object->colorCount = 0;
    object->patternCount = 0;
    object->colorMask = 0;
}

int64_t WritePosition(KXStream *stream)
{
    uint32_t length;
    // For a patchable stream the length is the place where the next byte lands, and it is the same
    // scale PatchUInt32 expects. A negative result from the other kind is caught by Save before
    // patching.
    return KXStreamGetPatchableLength(stream, &length) ? int64_t(length) : KXStreamTell(stream);
}

}  // namespace

void KXRecordColorsRelease(KXObject *object)
{
    ReleaseColorsAndPatterns(object);
}

int KXVersionCompare(const char *a, const char *b)
{
    // Only the first three characters count, so "5.5.1" equals "5.5" and a bug-fix release reads
    // like its main version. The result has the sign convention of strncmp.
    return std::strncmp(a, b, 3);
}

uint16_t KXRecordPaletteMask(uint32_t count)
{
    // One low bit per colour, stopping at seven slots: 3 colours give 0x07, while 7 or 200 give
    // 0x7F. The cap also keeps the shift small for large counts.
    return uint16_t((1u << std::min<uint32_t>(count, 7)) - 1);
}

uint8_t KXRecordCheckByte(uint32_t id, uint32_t flagword)
{
    // Selected bits of the id and flag word are folded to one byte by XOR. With id 0x0102 and a
    // flag word of 0 the mask leaves 0x0102, and 0x01 ^ 0x02 gives 3. Save must pass the same id
    // and flag word it wrote to the record.
    uint32_t v = (id ^ flagword) & 0x2D5A4B96u;
    return uint8_t(v ^ (v >> 8) ^ (v >> 16) ^ (v >> 24));
}

int KXRecordTextRead(char **text, KXStream *stream, const char *version)
{
    char *read;
    int status = KXStreamReadCString(&read, stream, 2);
    if (status != KX_STREAM_DONE)
        return status;
    // Text before 5.5 is stored as Windows-1252 and becomes UTF-8 here. The buffer read is freed
    // whether or not the conversion works, and the caller's pointer is set only on success. A null
    // text stays null.
    if (read != nullptr && KXVersionCompare(version, "5.5") < 0) {
        char *utf8;
        bool converted = KXCStringFromWindows1252(read, &utf8);
        KXMemoryDeallocate(read);
        if (!converted)
            return KX_STREAM_ERROR;
        read = utf8;
    }
    *text = read;
    return KX_STREAM_DONE;
}

int KXRecordTextWrite(const char *text, KXStream *stream, uint32_t version)
{
    // The mirror of the test in KXRecordTextRead. Text with no Windows-1252 form that the
    // converter refuses makes the save fail with KX_STREAM_ERROR.
    if (version >= 5500 || text == nullptr)
        return KXStreamWriteCString(text, stream, 2);
    char *native;
    if (!KXCStringToWindows1252(text, &native))
        return KX_STREAM_ERROR;
    int status = KXStreamWriteCString(native, stream, 2);
    KXMemoryDeallocate(native);
    return status;
}

int KXRecordSectionOpen(KXObjectInputStream &stream, uint32_t length, uint32_t *tag, uint32_t *size,
                        uint32_t *headersize)
{
    int status = stream.ReadTag(tag, size, headersize);
    if (status != KX_STREAM_DONE)
        return status;
    // The addition is done in 64 bits: a stored size of 0xFFFFFFFF plus its header would wrap in
    // 32 bits and pass. Callers rely on this check when they subtract both numbers from length.
    if (uint64_t(*size) + *headersize > length)
        return KX_STREAM_ERROR;
    // Marks the start of the record's contents, which the callers' later SkipToRecordEnd(size) is
    // measured from, so it has to come right after the tag and before any part is read.
    stream.BeginRecord();
    return KX_STREAM_DONE;
}

// ---- text attributes ------------------------------------------------------------

bool KXTextAttrsCopy(const KXTextAttrs *source, KXTextAttrs **copy)
{
    // No attributes is a valid source and yields a null copy with success. On false, which means
    // memory ran out, the caller's pointer is not set.
    if (source == nullptr) {
        *copy = nullptr;
        return true;
    }
    KXTextAttrs *made = new (std::nothrow) KXTextAttrs;
    if (made == nullptr)
        return false;
    // The copy takes its own reference to the font name, which KXTextAttrsFree gives back, so the
    // two structures can be freed in either order.
    made->textFont = source->textFont != nullptr ? KXNameRetain(source->textFont) : nullptr;
    made->textStyle = source->textStyle;
    made->textSize = source->textSize;
    *copy = made;
    return true;
}

void KXTextAttrsFree(KXTextAttrs *attrs)
{
    if (attrs == nullptr)
        return;
    if (attrs->textFont != nullptr)
        KXNameRelease(attrs->textFont);
    delete attrs;
}

namespace {

// Whether the object is the default stack or one of its owners.
bool OnDefaultStackChain(const KXObject *object)
{
    // This test is what ends the inheritance in GetFontAttrs. The topmost owner of the default
    // stack has no owner itself, and without the test it would ask the default stack again and
    // recurse for ever.
    for (const KXObject *chain = KXdefaultstack; chain != nullptr; chain = chain->owner)
        if (chain == object)
            return true;
    return false;
}

}  // namespace

bool KXObject::HasFontAttrs()
{
    // Decides whether the record carries a font index and text height. It is true for an object
    // with no own attribute when its height is set or the unicode mark applies to it or its owner.
    return (fontFlags & (KXobjectfontownmask | KXobjectfontunicodemark)) != 0 || textHeight != 0 ||
           (owner != nullptr && (owner->fontFlags & KXobjectfontunicodemark) != 0);
}

void KXObject::GetFontAttrs(KXName **font, uint16_t *size, uint16_t *style)
{
    *font = nullptr;
    *size = 0;
    *style = 0;
    uint8_t own = fontFlags & KXobjectfontownmask;
    // What the object does not set comes from its owner, or from the
    // default stack for an object without one; the home object, and any
    // object the default stack itself asks, ask no one.
    KXObject *asked = owner;
    if (asked == nullptr && this != KXdispatcher && !OnDefaultStackChain(this))
        asked = KXdefaultstack;
    // The inherited values are fetched first and the object's own are laid over them. With an
    // inherited font, size 12 and style 1, an object that owns only size 14 ends with that font,
    // 14 and 1. An object owning all three skips the walk.
    if (own != KXobjectfontownmask && asked != nullptr)
        asked->GetFontAttrs(font, size, style);
    if (textAttrs == nullptr)
        return;
    // The name is handed out without a new reference, so a caller that keeps it beyond the life of
    // the attributes must retain it.
    if ((own & KXobjectfontownfont) != 0)
        *font = textAttrs->textFont;
    if ((own & KXobjectfontownsize) != 0)
        *size = textAttrs->textSize;
    if ((own & KXobjectfontownstyle) != 0)
        *style = textAttrs->textStyle;
}

bool KXObject::SetTextAttrsAll(const char *fontName, uint16_t size, uint16_t style)
{
    if (textAttrs == nullptr) {
        textAttrs = new (std::nothrow) KXTextAttrs;
        if (textAttrs == nullptr)
            return false;
    }
    KXName *interned = nullptr;
    // The new name is made before the present one is released, so a failure here leaves the font,
    // size, style and ownership bits as they were. An empty or null name means the object has no
    // font of its own.
    if (fontName != nullptr && fontName[0] != '\0' && !KXNameCreate(fontName, &interned))
        return false;
    if (textAttrs->textFont != nullptr)
        KXNameRelease(textAttrs->textFont);
    textAttrs->textFont = interned;
    textAttrs->textSize = size;
    textAttrs->textStyle = style;
    // Ownership follows from the values: a null font, zero size or zero style counts as not set. A
    // call with no font, size 12 and style 0 leaves just the size bit, whatever bits were set
    // before.
    fontFlags = uint8_t((fontFlags & ~KXobjectfontownmask) | (interned != nullptr ? KXobjectfontownfont : 0) |
                        (size != 0 ? KXobjectfontownsize : 0) | (style != 0 ? KXobjectfontownstyle : 0));
    return true;
}

bool KXObject::SetFontFromIndex(uint16_t index)
{
    KXName *entryName;
    uint16_t entryStyle, entrySize;
    bool unicode;
    KXFontTableGetEntry(index, &entryName, &entryStyle, &entrySize, &unicode);
    if (textAttrs == nullptr) {
        textAttrs = new (std::nothrow) KXTextAttrs;
        if (textAttrs == nullptr)
            return false;
    }
    // Only attributes already marked as the object's own are taken from the entry; the others keep
    // coming from the owner. The ownership bits must therefore be final before this is called,
    // which is why Load calls it after the extension section.
    if ((fontFlags & KXobjectfontownfont) != 0) {
        // The entry's name is retained before the present one is released, as both may be the same
        // name and the release could otherwise drop its last reference.
        KXName *kept = entryName != nullptr && !KXNameIsEmpty(entryName) ? KXNameRetain(entryName) : nullptr;
        if (textAttrs->textFont != nullptr)
            KXNameRelease(textAttrs->textFont);
        textAttrs->textFont = kept;
    }
    if ((fontFlags & KXobjectfontownsize) != 0)
        textAttrs->textSize = entrySize;
    if ((fontFlags & KXobjectfontownstyle) != 0)
        textAttrs->textStyle = entryStyle;
    if (unicode)
        fontFlags |= KXobjectfontunicode;
    return true;
}

bool KXObject::GetFontIndex(uint16_t *index)
{
    KXName *fontName;
    uint16_t size, style;
    GetFontAttrs(&fontName, &size, &style);
    bool unicode = (fontFlags & KXobjectfontunicodemark) != 0;
    *index = KXFontTableFindOrAdd(fontName, style, size, unicode, true);
    // A table that could not grow answers another entry.
    if (*index >= KXFontTableGetCount())
        return false;
    const KXFontTableEntry *entry = KXFontTableGetEntryUnchecked(*index);
    // Every attribute is compared, because an index inside the table can still belong to a
    // different font. The entry's size also carries the unicode bit, so that bit is put into the
    // expected size before comparing. A mismatch makes Save fail instead of storing the wrong
    // font.
    return entry->name == fontName && entry->style == style &&
           entry->size == uint16_t((size & ~KXfonttableunicode) | (unicode ? KXfonttableunicode : 0));
}

// ---- writing ------------------------------------------------------------------------

int KXObject::Save(KXStream *stream, uint32_t part, bool extended)
{
    uint32_t version = KXstackfileversion;
    bool fontext = NeedsFontFlags(this);
    // Anything that can be stored only in the extension section forces one, even if the caller did
    // not ask for it or the version is below 2700.
    bool ext = (version >= 2700 && extended) || HasNestedCustomArrays() || parentScript != nullptr || fontext ||
               GetRecordLayerMode() != 0 || HasRecordEffects();
    bool fontrec = HasFontAttrs();
    size_t scriptlength = script != nullptr ? std::strlen(script) : 0;
    // The length prefix counts the NUL: 65534 characters make 65535 and still fit two bytes, while
    // 65535 characters do not. An extension section carries the script itself, so it also rules
    // out the short form.
    bool longscript = ext || scriptlength >= kLongScript;

    // A non-zero part stores the id as 0. The check byte at the end of the record is computed from
    // the same 0.
    int status = KXStreamWriteUInt32(part != 0 ? 0 : id, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteName(name, stream, 2);
    if (status != KX_STREAM_DONE)
        return status;

    uint16_t patternword = uint16_t(patternCount & KXrecordpatterncountmask);
    if (ext)
        patternword |= KXrecordextension;
    if (longscript)
        patternword |= KXrecordlongscript;

    // The font and script bits are rebuilt from what is really written, since Load reads those
    // fields whenever their bits are set. A bit without its field would shift everything after it.
    uint32_t flagword = flags & ~(KXrecordflagfont | KXrecordflagscript);
    if (fontrec)
        flagword |= KXrecordflagfont;
    bool shortscript = (flags & KXrecordflagscript) != 0 && !longscript;
    if (shortscript)
        flagword |= KXrecordflagscript;
    status = KXStreamWriteUInt32(flagword, stream);
    if (status == KX_STREAM_DONE && fontrec) {
        uint16_t index;
        // The lookup may add an entry to the font table, so saving an object can change the table.
        if (!GetFontIndex(&index))
            return KX_STREAM_ERROR;
        status = KXStreamWriteUInt16(index, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(textHeight, stream);
    }
    // A short script's length is known to fit its two-byte prefix.
    if (status == KX_STREAM_DONE && shortscript)
        status = KXStreamWriteString(KXStringRef(script, uint32_t(scriptlength)), stream, 2, true);

    // Colours and patterns: only the slots the mask sets (an image's palette
    // may hold more colours).
    assert(ColorsAgree(this, colorMask, colorCount) && patternCount == BitCount(colorMask >> 8));
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(colorMask, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(colorCount, stream);
    for (uint16_t i = 0; status == KX_STREAM_DONE && i < colorCount; i++) {
        status = KXStreamWriteColor(colors[i], stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteCString(colorNames != nullptr ? colorNames[i] : nullptr, stream, 2);
    }
    if (status != KX_STREAM_DONE)
        return status;

    // From here to the write below, each bit announces an optional field, so the word must be
    // complete before it goes out. Load leaves a field untouched when its bit is clear, so the
    // values tested here (border 2, shadow 4, ink 3, blend level 100) must match the defaults of a
    // new object.
    if (propertySets != nullptr)
        patternword |= KXrecordcustomproperties;
    if (borderWidth != 2)
        patternword |= KXrecordborderwidth;
    if (shadowOffset != 4)
        patternword |= KXrecordshadowoffset;
    if (toolTip != nullptr)
        patternword |= KXrecordtooltip;
    if (altId != 0)
        patternword |= KXrecordaltid;
    if (ink != 3)
        patternword |= KXrecordink;
    if (version >= 2700 && blendLevel != 100)
        patternword |= KXrecordblendlevel;
    // This bit and the next are the whole stored value; no field follows for them.
    if ((extraFlags & KXobjectextracantselect) != 0)
        patternword |= KXrecordcantselect;
    if ((extraFlags & KXobjectextranofocusborder) != 0)
        patternword |= KXrecordnofocusborder;
    status = KXStreamWriteUInt16(patternword, stream);
    for (uint16_t i = 0; status == KX_STREAM_DONE && i < patternCount; i++)
        status = KXStreamWriteUInt32(patterns[i].id, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteInt16(int16_t(rect.x + KXsaveorigin.x), stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteInt16(int16_t(rect.y + KXsaveorigin.y), stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(rect.width, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(rect.height, stream);

    if (status == KX_STREAM_DONE && (patternword & KXrecordcustomproperties) != 0)
        status = SaveDefaultCustomProperties(stream);
    if (status == KX_STREAM_DONE && (patternword & KXrecordborderwidth) != 0)
        status = KXStreamWriteUInt8(borderWidth, stream);
    if (status == KX_STREAM_DONE && (patternword & KXrecordshadowoffset) != 0)
        status = KXStreamWriteInt8(shadowOffset, stream);
    if (status == KX_STREAM_DONE && (patternword & KXrecordtooltip) != 0)
        status = KXRecordTextWrite(toolTip, stream, version);
    if (status == KX_STREAM_DONE && (patternword & KXrecordaltid) != 0)
        status = KXStreamWriteUInt16(altId, stream);
    if (status == KX_STREAM_DONE && (patternword & KXrecordink) != 0)
        // Old formats know inks below 25; an image stands for its blend ink
        // with a byte of bit 7 set, which is written as it is.
        status = KXStreamWriteUInt8(version < 2700 && ink >= 25 && (ink & 0x80) == 0 ? 3 : ink, stream);
    if (status != KX_STREAM_DONE)
        return status;

    if (ext) {
        // The length goes in front once the section is written.
        int64_t start = WritePosition(stream);
        // Holds the place of the length. If it starts at 1000 and the section ends at 1250, the
        // stored length is 1250 - 1000 - 4 = 246, which includes the script, the parts and the
        // closing zero byte.
        status = KXStreamWriteUInt32(0, stream);
        if (status != KX_STREAM_DONE)
            return status;
        KXObjectOutputStream section(stream);
        status = section.WriteCString(script);
        if (status == KX_STREAM_DONE)
            status = SaveExtended(section, part);
        // The section stream has to hand over what it still holds before the zero byte is written
        // directly to the underlying stream, or the terminator could land ahead of the parts.
        if (status == KX_STREAM_DONE)
            status = section.Flush();
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt8(0, stream);
        if (status != KX_STREAM_DONE)
            return status;
        int64_t end = WritePosition(stream);
        if (start < 0 || end < start + 4 || uint64_t(end - start - 4) > 0xFFFFFFFFu)
            return KX_STREAM_ERROR;
        status = PatchUInt32(stream, start, uint32_t(end - start - 4));
    } else if (longscript) {
        status = KXStreamWriteCString(script, stream, 4);
    }
    if (status != KX_STREAM_DONE || version < 2700)
        return status;
    if ((patternword & KXrecordblendlevel) != 0)
        status = KXStreamWriteUInt8(blendLevel, stream);
    // From 2700 on this byte closes the record, and Load expects it for versions from "2.7". It
    // uses the flag word as written, not the object's flags.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt8(KXRecordCheckByte(part != 0 ? 0 : id, flagword), stream);
    return status;
}

int KXObject::SaveExtended(KXObjectOutputStream &stream, uint32_t)
{
    // The parts are measured first because the tag with their bits and total size precedes them.
    // Each size added here must equal the bytes written below, and the write order must match
    // LoadExtended, since no part has a length of its own in the tag.
    uint8_t parts = 0;
    uint64_t size = 0;
    uint64_t nested = MeasureCustomProperties();
    if (nested != 0) {
        parts |= KXextensionnestedarrays;
        size += nested + 4;
    }
    const KXName *behaviorStack = nullptr;
    uint32_t behaviorId = 0;
    if (parentScript != nullptr) {
        behaviorId = parentScript->GetParentScript()->GetObjectId();
        behaviorStack = parentScript->GetParentScript()->GetStackName();
        parts |= KXextensionparentscript;
        // The eight bytes are the two leading ones, the four of the id, and the NUL of each
        // string. A stack name of 5 characters gives 13; a missing one is written as an empty
        // string.
        size += 8 + (behaviorStack != nullptr ? behaviorStack->length : 0);
    }
    KXBitmapEffects **effects = GetRecordEffects();
    if (effects != nullptr && *effects != nullptr) {
        parts |= KXextensionbitmapeffects;
        size += KXBitmapEffectsGetPickledSize(*effects);
    }
    uint8_t layerMode = GetRecordLayerMode();
    if (layerMode != 0) {
        parts |= KXextensionlayermode;
        size += 1;
    }
    bool fontext = NeedsFontFlags(this);
    if (fontext) {
        parts |= KXextensionfontflags;
        size += 1;
    }
    // With no parts not even a tag is written. The reader recognises this by the length left for
    // it being zero.
    if (parts == 0)
        return KX_STREAM_DONE;
    if (size >= 0x80000000u)
        return KX_STREAM_ERROR;
    int status = stream.WriteTag(parts, uint32_t(size));
    if (status == KX_STREAM_DONE && (parts & KXextensionnestedarrays) != 0)
        status = SaveNestedCustomProperties(stream);
    if (status == KX_STREAM_DONE && (parts & KXextensionparentscript) != 0) {
        status = stream.WriteUInt8(1);
        if (status == KX_STREAM_DONE)
            status = stream.WriteUInt8(0x80);
        if (status == KX_STREAM_DONE)
            status = stream.WriteUInt32(behaviorId);
        if (status == KX_STREAM_DONE)
            status = stream.WriteCString(behaviorStack != nullptr ? KXNameGetCString(behaviorStack) : "");
        if (status == KX_STREAM_DONE)
            status = stream.WriteCString("");
    }
    if (status == KX_STREAM_DONE && (parts & KXextensionbitmapeffects) != 0)
        status = KXBitmapEffectsPickle(*effects, stream);
    if (status == KX_STREAM_DONE && layerMode != 0)
        status = stream.WriteUInt8(layerMode);
    if (status == KX_STREAM_DONE && fontext)
        status = stream.WriteUInt8(fontFlags & KXobjectfontownmask);
    return status;
}

int KXObject::SaveNoExtension(KXObjectOutputStream &stream, uint32_t part)
{
    return SaveClassHeader(stream, part, 0);
}

int KXObject::SaveClassHeader(KXObjectOutputStream &stream, uint32_t part, uint32_t classFlags)
{
    // The class tag has size 0: the class stores only flag bits and no data of its own. The common
    // parts follow under a second tag.
    int status = stream.WriteTag(classFlags, 0);
    if (status == KX_STREAM_DONE)
        status = KXObject::SaveExtended(stream, part);
    return status;
}

// ---- reading ------------------------------------------------------------------------

namespace {

// Takes a script read from a record. An empty script is no script, as the
// writer stores it; the script flag follows.
void AdoptScript(KXObject *object, char *text)
{
    // Takes ownership of the text and frees an empty one at once, so script is either null or has
    // at least one character. The flag set below is what Save tests before it writes a short
    // script.
    if (text != nullptr && text[0] == '\0') {
        KXMemoryDeallocate(text);
        text = nullptr;
    }
    KXCStringFree(object->script);
    object->script = text;
    if (text != nullptr)
        object->flags |= KXrecordflagscript;
    else
        object->flags &= ~KXrecordflagscript;
}

}  // namespace

int KXObject::Load(KXStream *stream, const char *version)
{
    int status = KXStreamReadUInt32(&id, stream);
    if (status != KX_STREAM_DONE)
        return status;
    KXName *readName;
    status = KXStreamReadName(&readName, stream, 2);
    if (status != KX_STREAM_DONE)
        return status;
    KXNameRelease(name);
    name = readName;
    status = KXStreamReadUInt32(&flags, stream);
    if (status != KX_STREAM_DONE)
        return status;

    bool haveIndex = false;
    uint16_t fontIndex = 0;
    if ((flags & KXrecordflagfont) != 0) {
        // Assumes at first that the object owns font, size and style. The font flags byte of the
        // extension section narrows this later if the record has one.
        fontFlags |= KXobjectfontownmask;
        if (KXVersionCompare(version, "1.3") <= 0) {
            char *fontName = nullptr;
            uint16_t size = 0, style = 0;
            status = KXStreamReadCString(&fontName, stream, 2);
            if (status == KX_STREAM_DONE)
                status = KXStreamReadUInt16(&textHeight, stream);
            if (status == KX_STREAM_DONE)
                status = KXStreamReadUInt16(&size, stream);
            if (status == KX_STREAM_DONE)
                status = KXStreamReadUInt16(&style, stream);
            // The inline name reads as a font table entry does.
            bool unicode = false;
            // The stored name may be longer than the name proper; the call returns how much to
            // keep and sets the unicode answer, and the text is cut there before it is made into a
            // name.
            if (status == KX_STREAM_DONE && fontName != nullptr)
                fontName[KXFontTableStoredNameLength(fontName, &unicode)] = '\0';
            if (status == KX_STREAM_DONE && !SetTextAttrsAll(fontName, size, style))
                status = KX_STREAM_ERROR;
            if (status == KX_STREAM_DONE && unicode)
                fontFlags |= KXobjectfontunicode;
            KXMemoryDeallocate(fontName);
        } else {
            haveIndex = true;
            status = KXStreamReadUInt16(&fontIndex, stream);
            if (status == KX_STREAM_DONE)
                status = KXStreamReadUInt16(&textHeight, stream);
        }
        if (status != KX_STREAM_DONE)
            return status;
    } else if (owner != nullptr && (owner->fontFlags & KXobjectfontunicode) != 0) {
        fontFlags |= KXobjectfontunicode;
    }

    if ((flags & KXrecordflagscript) != 0) {
        char *text;
        status = KXStreamReadCString(&text, stream, 2);
        if (status != KX_STREAM_DONE)
            return status;
        AdoptScript(this, text);
    }

    // Colours: the count must match the slots the mask sets (or be an
    // image's palette, which has at least as many entries as slots), so that
    // no slot lookup reads past the arrays; and the entries must fit in what
    // the stream still holds before they are allocated.
    uint16_t mask, count;
    status = KXStreamReadUInt16(&mask, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt16(&count, stream);
    if (status != KX_STREAM_DONE)
        return status;
    if (!ColorsAgree(this, mask, count))
        return KX_STREAM_ERROR;
    uint64_t left;
    // The product is 64-bit and cannot overflow: 100 colours need at least 800 remaining bytes.
    // Streams that cannot tell what remains skip this test and fail while reading.
    if (KXStreamGetRemaining(stream, &left) && count * kColorEntryMinimum > left)
        return KX_STREAM_SHORT;
    // The pattern bits join the mask once the pattern count agrees with
    // them, so a failed record never leaves slots without entries.
    ReleaseColorsAndPatterns(this);
    colorMask = mask & 0xFF;
    if (count != 0) {
        if (!KXMemoryNewArray(count, &colors))
            return KX_STREAM_ERROR;
        if (!KXMemoryNewArray(count, &colorNames)) {
            KXMemoryDeleteArray(colors);
            colors = nullptr;
            return KX_STREAM_ERROR;
        }
        // All entries are cleared and the count set before the first is read, so that a record
        // ending early leaves null names that can still be freed.
        for (uint16_t i = 0; i < count; i++) {
            colors[i] = KXColor{0, 0, 0, 0};
            colorNames[i] = nullptr;
        }
        colorCount = count;
        for (uint16_t i = 0; i < count; i++) {
            status = KXStreamReadColor(&colors[i], stream);
            if (status == KX_STREAM_DONE)
                status = KXStreamReadCString(&colorNames[i], stream, 2);
            if (status != KX_STREAM_DONE)
                return status;
        }
    }

    uint16_t patternword;
    status = KXStreamReadUInt16(&patternword, stream);
    if (status != KX_STREAM_DONE)
        return status;
    uint16_t patterncount = patternword & KXrecordpatterncountmask;
    // The high byte of the mask must have exactly one bit per pattern: a mask of 0x0305 requires a
    // count of 2.
    if (patterncount != BitCount(uint32_t(mask) >> 8))
        return KX_STREAM_ERROR;
    if (patterncount != 0) {
        if (!KXMemoryNewArray(patterncount, &patterns))
            return KX_STREAM_ERROR;
        for (uint16_t i = 0; i < patterncount; i++)
            patterns[i] = KXObjectPattern{0, nullptr};
        patternCount = patterncount;
    }
    colorMask = mask;
    for (uint16_t i = 0; i < patterncount; i++) {
        status = KXStreamReadUInt32(&patterns[i].id, stream);
        if (status != KX_STREAM_DONE)
            return status;
    }

    status = KXStreamReadInt16(&rect.x, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadInt16(&rect.y, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt16(&rect.width, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt16(&rect.height, stream);

    if (status == KX_STREAM_DONE && (patternword & KXrecordcustomproperties) != 0)
        status = LoadDefaultCustomProperties(stream);
    if (status == KX_STREAM_DONE && (patternword & KXrecordborderwidth) != 0)
        status = KXStreamReadUInt8(&borderWidth, stream);
    if (status == KX_STREAM_DONE && (patternword & KXrecordshadowoffset) != 0)
        status = KXStreamReadInt8(&shadowOffset, stream);
    if (status == KX_STREAM_DONE && (patternword & KXrecordtooltip) != 0) {
        char *text;
        status = KXRecordTextRead(&text, stream, version);
        if (status == KX_STREAM_DONE) {
            // The present tip is freed only after the new one has been read and converted, so a
            // failure leaves it in place.
            KXCStringFree(toolTip);
            toolTip = text;
        }
    }
    if (status == KX_STREAM_DONE && (patternword & KXrecordaltid) != 0)
        status = KXStreamReadUInt16(&altId, stream);
    if (status == KX_STREAM_DONE && (patternword & KXrecordink) != 0)
        status = KXStreamReadUInt8(&ink, stream);
    if (status != KX_STREAM_DONE)
        return status;
    if ((patternword & KXrecordcantselect) != 0)
        extraFlags |= KXobjectextracantselect;
    if ((patternword & KXrecordnofocusborder) != 0)
        extraFlags |= KXobjectextranofocusborder;

    if ((patternword & KXrecordextension) != 0) {
        uint32_t length;
        status = KXStreamReadUInt32(&length, stream);
        if (status != KX_STREAM_DONE)
            return status;
        // The section reads at most length bytes, taken from the stream as
        // they are needed, so a length larger than the file only ends early.
        KXObjectInputStream section(stream, length);
        char *text = nullptr;
        status = section.ReadCString(&text);
        if (status != KX_STREAM_DONE)
            return status;
        // The script's bytes with its NUL, counted before any conversion so that it matches what
        // was taken from the section. A null text still used one byte.
        uint64_t used = (text != nullptr ? std::strlen(text) : 0) + 1;
        if (text != nullptr && KXreadmacroman != 0)
            KXTextMacRomanToNative(text, uint32_t(used - 1));
        AdoptScript(this, text);
        // One byte is kept back for the terminator. With a length of 246 and a script of 100
        // characters, 101 are used and 144 remain for the parts; when only the terminator remains
        // there are no parts to load.
        if (length > used + 1)
            status = LoadExtended(section, version, uint32_t(length - used - 1));
        uint8_t terminator = 0;
        if (status == KX_STREAM_DONE)
            status = section.ReadUInt8(&terminator);
        if (status == KX_STREAM_DONE && terminator != 0)
            status = KX_STREAM_ERROR;
        // Consumes what is left of the section, so that the blend level and check byte are read
        // from the right place.
        if (status == KX_STREAM_DONE)
            status = section.SkipAll();
        if (status != KX_STREAM_DONE)
            return status;
    } else if ((patternword & KXrecordlongscript) != 0) {
        char *text;
        status = KXStreamReadCString(&text, stream, 4);
        if (status != KX_STREAM_DONE)
            return status;
        AdoptScript(this, text);
    }

    if ((patternword & KXrecordblendlevel) != 0)
        status = KXStreamReadUInt8(&blendLevel, stream);
    if (status == KX_STREAM_DONE && KXVersionCompare(version, "2.7") >= 0) {
        uint8_t check;
        status = KXStreamReadUInt8(&check, stream);
    }
    if (status != KX_STREAM_DONE)
        return status;

    // The index waits until here because the extension section may have changed which attributes
    // are the object's own. For other objects the font bit is then cleared, as Save works it out
    // afresh; a stack keeps it along with the pending index.
    if (haveIndex) {
        if (GetType() == KXobjecttypestack) {
            // The stack's font table follows its record.
            KXpendingfontindex = fontIndex;
        } else {
            flags &= ~KXrecordflagfont;
            if (!SetFontFromIndex(fontIndex))
                return KX_STREAM_ERROR;
        }
    } else {
        flags &= ~KXrecordflagfont;
    }
    return KX_STREAM_DONE;
}

int KXObject::LoadExtended(KXObjectInputStream &stream, const char *, uint32_t length)
{
    if (length == 0)
        return KX_STREAM_DONE;
    uint32_t parts, size, headersize;
    int status = KXRecordSectionOpen(stream, length, &parts, &size, &headersize);
    if (status != KX_STREAM_DONE)
        return status;
    // The parts have no lengths of their own, so they must be read in the order SaveExtended
    // writes them, and each must take exactly its bytes for the next to be found.
    if ((parts & KXextensionnestedarrays) != 0) {
        status = LoadNestedCustomProperties(stream);
        if (status != KX_STREAM_DONE)
            return status;
    }
    if ((parts & KXextensionparentscript) != 0) {
        uint16_t skipped;
        uint32_t controlId;
        KXName *stackName = nullptr;
        char *ignored = nullptr;
        // Takes the two single bytes the writer puts in front of the id; their values are not
        // used.
        status = stream.ReadUInt16(&skipped);
        if (status == KX_STREAM_DONE)
            status = stream.ReadUInt32(&controlId);
        if (status == KX_STREAM_DONE)
            status = stream.ReadName(&stackName);
        if (status == KX_STREAM_DONE)
            status = stream.ReadCString(&ignored);
        KXMemoryDeallocate(ignored);
        if (status != KX_STREAM_DONE) {
            // The name may have been read before a later field failed, in which case the reference
            // is still held here and must be given back.
            if (stackName != nullptr)
                KXNameRelease(stackName);
            return status;
        }
        KXParentScriptUse *use = KXParentScriptUse::Acquire(this, controlId, stackName);
        KXNameRelease(stackName);
        if (use == nullptr)
            return KX_STREAM_ERROR;
        // The previous use is released only once the new one has been acquired, so a failed
        // Acquire leaves the object with its present parent script.
        if (parentScript != nullptr)
            parentScript->Release();
        parentScript = use;
        KXCallEpochAdvance();
        KXpendingparentscripts = 1;
    }
    if ((parts & KXextensionbitmapeffects) != 0) {
        // Null means this kind of object has nowhere to keep effects. Their bytes could not be
        // interpreted as anything else, so the whole record is refused.
        KXBitmapEffects **effects = GetRecordEffects();
        if (effects == nullptr) {
            ReportMissing("reading bitmap effects", this);
            return KX_STREAM_ERROR;
        }
        status = KXBitmapEffectsUnpickle(effects, stream);
        if (status != KX_STREAM_DONE)
            return status;
    }
    if ((parts & KXextensionlayermode) != 0) {
        // Controls keep the requested mode; other objects have none.
        uint8_t mode;
        status = stream.ReadUInt8(&mode);
        if (status != KX_STREAM_DONE)
            return status;
        SetRecordLayerMode(mode);
    }
    if ((parts & KXextensionfontflags) != 0) {
        // The byte holds the own-attribute bits only. The unicode mark is
        // kept in the font table entry; taken from here it would be lost
        // on the next save by the objects that do not restore it from the
        // entry, and a rewrite would differ.
        uint8_t stored;
        status = stream.ReadUInt8(&stored);
        if (status != KX_STREAM_DONE)
            return status;
        fontFlags = uint8_t(stored & KXobjectfontownmask);
    }
    // Moves to the end given in the tag whatever was read, so bytes belonging to part bits not
    // handled here are passed over.
    return stream.SkipToRecordEnd(size);
}

int KXObject::LoadNoExtension(KXObjectInputStream &stream, const char *version, uint32_t length)
{
    uint32_t classFlags;
    return LoadClassHeader(stream, version, length, &classFlags);
}

int KXObject::LoadClassHeader(KXObjectInputStream &stream, const char *version, uint32_t length,
                              uint32_t *classFlags)
{
    *classFlags = 0;
    if (length == 0)
        return KX_STREAM_DONE;
    uint32_t size, headersize;
    int status = KXRecordSectionOpen(stream, length, classFlags, &size, &headersize);
    // Data the class stored under its own tag is skipped, as a class using this form has only
    // flags.
    if (status == KX_STREAM_DONE)
        status = stream.SkipToRecordEnd(size);
    if (status != KX_STREAM_DONE)
        return status;
    // The common parts get what remains: a length of 40 with a 5-byte header and 10 bytes of class
    // data leaves 25. KXRecordSectionOpen has checked that the sum fits, so the subtraction cannot
    // wrap, and a result of 0 means there are no parts.
    return KXObject::LoadExtended(stream, version, length - headersize - size);
}
