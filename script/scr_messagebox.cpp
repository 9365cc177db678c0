#include "script/scr_messagebox.h"

#include "objects/runtime/rt_globals.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"

#include <cstdio>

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
    // With a user interface the value goes to the message box stack, which
    // does not exist before stacks do.
    w.GrabText();
}
