#include "script/scr_messagebox.h"

#include "installer/ins_modehooks.h"
#include "objects/obj_dispatch.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"

#include <cstdio>

KXStack *KXmessageboxstack = nullptr;

// Writes all bytes to the standard output stream.
static void KXStandardOutputWrite(const char *bytes, size_t length)
{
    if (length == 0)
        return;
    if (KXstdoutstream != nullptr) {
        KXStreamWriteRaw(bytes, 1, length, KXstdoutstream);
        return;
    }
    fwrite(bytes, 1, length, stdout);
    fflush(stdout);
}

void KXMessageBoxPut(KXWorkValue &w)
{
    if (KXnoui != 0) {
        KXStringRef text = w.GetText();
        KXStandardOutputWrite(text.data, text.length);
        if (text.length != 0 && text.data[text.length - 1] != '\n')
            KXStandardOutputWrite("\n", 1);
        return;
    }
    w.GrabText();
    if (KXModeMessageBoxPut(w))
        return;
    // With a user interface the value goes to the first field of the
    // "Message Box" stack's current card, found once; showing that stack
    // and setting a field's text come with stack windows and fields.
    if (KXmessageboxstack == nullptr && KXdispatcher != nullptr) {
        KXStringRef name;
        name.SetCString("Message Box");
        KXmessageboxstack = KXdispatcher->FindStack(name);
    }
}
