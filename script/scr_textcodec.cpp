#include "script/scr_textcodec.h"

#include "foundation/fnd_textcodec.h"
#include "script/scr_workvalue.h"

#include <new>

namespace {

// Takes a new block of size bytes, lets write fill it, and makes it the
// value's text.
template <typename Writer> bool ReplaceText(KXWorkValue &w, uint32_t size, Writer write)
{
    char *block = new (std::nothrow) char[size == 0 ? 1 : size];
    if (block == nullptr)
        return false;
    uint32_t length = write(block);
    w.AdoptBuffer(block, length);
    return true;
}

// The value as text: an array counts as empty.
bool AsText(KXWorkValue &w)
{
    if (w.form == KXformarray)
        w.Clear();
    return w.EnsureText();
}

// The value's text made its own, for decoding in place.
bool OwnText(KXWorkValue &w, KXStringRef *text)
{
    if (!AsText(w))
        return false;
    w.GrabText();
    if (w.GetText().length != 0 && !w.OwnsText())
        return false;
    *text = w.GetText();
    return true;
}

}  // namespace

bool KXBase64Encode(KXWorkValue &w)
{
    if (!AsText(w))
        return false;
    KXStringRef in = w.GetText();
    uint32_t size;
    if (!KXBase64EncodedSize(in.length, &size))
        return false;
    return ReplaceText(w, size, [&](char *out) {
        KXBase64EncodeTo(in, out);
        return size;
    });
}

bool KXBase64Decode(KXWorkValue &w)
{
    KXStringRef text;
    if (!OwnText(w, &text))
        return false;
    uint32_t n = KXBase64DecodeTo(text, const_cast<char *>(text.data));
    w.Substring(0, n);
    return true;
}

bool KXURLEncode(KXWorkValue &w)
{
    if (!AsText(w))
        return false;
    KXStringRef in = w.GetText();
    uint32_t size;
    if (!KXURLEncodedSize(in, &size))
        return false;
    return ReplaceText(w, size, [&](char *out) {
        KXURLEncodeTo(in, out);
        return size;
    });
}

bool KXURLDecode(KXWorkValue &w)
{
    KXStringRef text;
    if (!OwnText(w, &text))
        return false;
    uint32_t n = KXURLDecodeTo(text, const_cast<char *>(text.data));
    w.Substring(0, n);
    return true;
}

