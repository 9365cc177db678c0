// The stack file: its header in each format (the "SABR" magic with four
// version characters, or the older 255-byte text prologue), the
// character-set byte, the main stack record with its objects and
// substacks, and the end byte.
//
// The format written follows KXstackfileversion: 5500 and above
// "SABR5500" (read as "5.5"), 2700 to 5499 "SABR2700" ("2.7"), below 2700
// the text prologue ("2.4").
#ifndef KX_OBJECTS_STACKFILE_H
#define KX_OBJECTS_STACKFILE_H

#include "services/svc_stream.h"

#include <cstdint>

class KXStack;

// Size of the legacy text prologue and of the text at its start.
const uint32_t KXstackfileprologuesize = 255;
extern const char KXstackfileprologue[];
// Room for the longest version text, "a.b.c.d", and its NUL.
const uint32_t KXstackfileversionsize = 8;

// Outcomes of reading a header, besides the stream statuses.
enum KXStackFileHeaderResult : int {
    KXstackfileheaderok = KX_STREAM_DONE,
    KXstackfileheaderbad = KX_STREAM_ERROR,   // not a stack file, or a read error
    KXstackfileheadershort = KX_STREAM_SHORT, // the data ended early
    KXstackfileheadertextmode = 4,   // line ends were changed by a text-mode transfer
};

// The header written for a format: "SABR5500", "SABR2700" or the prologue,
// then the character-set byte 0, the byte 2 and an empty string.
int KXStackFileWriteHeader(KXStream *stream, uint32_t format);
// Reads the header; the version text goes to version (at least
// KXstackfileversionsize bytes) and the character-set byte to charset.
int KXStackFileReadHeader(KXStream *stream, char *version, uint8_t *charset);
// The version text of the four characters after "SABR": false when one
// of them is not an ASCII digit or letter.
bool KXStackFileVersionFromMagic(const char magic[4], char *version);

// Writes the whole file of a main stack: header, the stack record with its
// objects and substacks, the end byte 0. Stream status.
int KXStackFileWrite(KXStream *stream, KXStack *stack);
// Reads a whole file into a new main stack (the caller owns it). Stream
// status; on failure nothing is handed out.
int KXStackFileRead(KXStream *stream, KXStack **stack);
// The same after the header: from the stack's tag byte to the end byte.
int KXStackFileReadBody(KXStream *stream, const char *version, uint8_t charset, KXStack **stack);
// The stack record after its tag byte 3, its substacks and the end byte
// (object blocks hold a stack this way too); the character set is the
// caller's.
int KXStackFileReadStack(KXStream *stream, const char *version, KXStack **stack);

// Script-only stack files: UTF-8 text with a byte-order mark, a first line
// script "name", then the stack's script, lines ended by CR LF.
int KXStackFileWriteScriptOnly(KXStream *stream, KXStack *stack);
// Reads one from its bytes (a byte-order mark selects UTF-8 or UTF-16 in
// either order; none is native text) into a new stack the caller owns; 2
// when the first line is not script and a quoted name.
int KXStackFileReadScriptOnly(const char *bytes, uint32_t length, KXStack **stack);

#endif
