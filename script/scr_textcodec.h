// The text transformations of the script functions base64Encode,
// base64Decode, urlEncode and urlDecode, over the text of a working value:
// each replaces the value's text (its form becomes text) and answers
// false, the value unchanged, when memory runs out or the result would
// exceed 4 GB.
#ifndef KX_SCRIPT_TEXTCODEC_H
#define KX_SCRIPT_TEXTCODEC_H

class KXWorkValue;

bool KXBase64Encode(KXWorkValue &w);
bool KXBase64Decode(KXWorkValue &w);
bool KXURLEncode(KXWorkValue &w);
bool KXURLDecode(KXWorkValue &w);

#endif
