// The text transformations of the script functions base64Encode,
// base64Decode, urlEncode, urlDecode, wordOffset, lineOffset and
// itemOffset, over the text of a working value: each replaces the value's
// text (its form becomes text) and answers false, the value unchanged,
// when memory runs out or the result would exceed 4 GB.
#ifndef KX_SCRIPT_TEXTCODEC_H
#define KX_SCRIPT_TEXTCODEC_H

#include "foundation/fnd_memory.h"

class KXWorkValue;

bool KXBase64Encode(KXWorkValue &w);
bool KXBase64Decode(KXWorkValue &w);
bool KXURLEncode(KXWorkValue &w);
bool KXURLDecode(KXWorkValue &w);
// The value's text is the needle; the value becomes the number of the
// word (selector ">"), line ("<") or item (any other) of container in
// which it occurs, 0 when none, by the value's caseSensitive setting and
// delimiters.
void KXChunkOffsetFind(KXWorkValue &w, const KXStringRef &container, bool wholeMatches, char selector);

#endif
