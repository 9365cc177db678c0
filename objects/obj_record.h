// The common object record: what every object writes after its class's tag
// byte in a stack file or an object block (identity, name, flags, text
// attributes, script, colours, patterns, rectangle, the optional fields
// announced by the pattern word, and the extension record written through
// an object stream), the base extension record, and the own text
// attributes the record carries. The record operations are members of
// KXObject; their bodies live in obj_record.cpp.
#ifndef KX_OBJECTS_RECORD_H
#define KX_OBJECTS_RECORD_H

#include "foundation/fnd_geometry.h"
#include "foundation/fnd_names.h"

#include <cstdint>

class KXStream;
class KXObject;
class KXObjectInputStream;

// An object's own text font, style and size; fontFlags says which of them
// the object sets (bit 0 font, bit 1 style, bit 2 size).
class KXTextAttrs {
public:
    KXName *textFont = nullptr;  // one reference, or null
    uint16_t textStyle = 0;
    uint16_t textSize = 0;
};

// A copy of the attributes (null for null); false when memory runs out.
bool KXTextAttrsCopy(const KXTextAttrs *source, KXTextAttrs **copy);
void KXTextAttrsFree(KXTextAttrs *attrs);

// Feature bits of the pattern word; its low four bits are the pattern count.
enum : uint16_t {
    KXrecordpatterncountmask = 0x000F,
    KXrecordextension = 0x0010,
    KXrecordblendlevel = 0x0020,
    KXrecordnofocusborder = 0x0040,
    KXrecordreserved = 0x0080,
    KXrecordlongscript = 0x0100,
    KXrecordcantselect = 0x0200,
    KXrecordink = 0x0400,
    KXrecordaltid = 0x0800,
    KXrecordtooltip = 0x1000,
    KXrecordshadowoffset = 0x2000,
    KXrecordborderwidth = 0x4000,
    KXrecordcustomproperties = 0x8000,
};

// Bits of the flag word as the record writes it.
enum : uint32_t {
    KXrecordflagfont = 0x08,
    KXrecordflagscript = 0x10,
};

// Flag bits of the base extension record's header.
enum : uint8_t {
    KXextensionnestedarrays = 0x01,
    KXextensionparentscript = 0x02,
    KXextensionbitmapeffects = 0x04,
    KXextensionlayermode = 0x08,
    KXextensionfontflags = 0x10,
};

// Bits of extraFlags the pattern word carries.
enum : uint8_t {
    KXobjectextracantselect = 0x01,
    KXobjectextranofocusborder = 0x04,
};

// The numeric format being written: 2400 to 5500 (the stackFileVersion
// global property); default 5500.
extern uint32_t KXstackfileversion;
// Added to the left and top of every rectangle written (the scroll of the
// group being written).
extern KXPoint KXsaveorigin;
// The font index a stack's record names; its font table is read later.
extern uint16_t KXpendingfontindex;
// Set when a record named a behavior: the loader resolves them afterwards.
extern uint8_t KXpendingparentscripts;

// Compares two version texts over their first three characters, as the
// file formats do (ordered bytes, never numbers).
int KXVersionCompare(const char *a, const char *b);

// Frees an object's colours, colour names and patterns and clears their
// counts and mask.
void KXRecordColorsRelease(KXObject *object);

// The colour mask an image's control record carries for its run-length
// palette: one slot bit per colour up to seven, whatever the count.
uint16_t KXRecordPaletteMask(uint32_t count);

// The check byte written after a record from format 2700 on: readers never
// test it.
uint8_t KXRecordCheckByte(uint32_t id, uint32_t flagword);

// A text field kept in the native character set before format 5.5 and in
// UTF-8 from it on: read answers it in UTF-8 (null for an empty field),
// write puts it in the character set of the format being written.
int KXRecordTextRead(char **text, KXStream *stream, const char *version);
int KXRecordTextWrite(const char *text, KXStream *stream, uint32_t version);

// Opens a class's own record at the head of an extension section of length
// bytes: reads its tag, size and header size and checks that it fits.
int KXRecordSectionOpen(KXObjectInputStream &stream, uint32_t length, uint32_t *tag, uint32_t *size,
                        uint32_t *headersize);

#endif
