#include "script/scr_messagebox.h"

#include "installer/ins_modehooks.h"
#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"
#include "text/txt_field.h"

#include <cstdio>
#include <cstring>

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
        bool ended = text.length == 0 || text.data[text.length - 1] == '\n';
        // A short line goes out with its line feed in one write, as one
        // line of a log or a pipe should.
        char line[1024];
        if (!ended && text.length < sizeof line) {
            std::memcpy(line, text.data, text.length);
            line[text.length] = '\n';
            KXStandardOutputWrite(line, text.length + 1);
            return;
        }
        KXStandardOutputWrite(text.data, text.length);
        if (!ended)
            KXStandardOutputWrite("\n", 1);
        return;
    }
    w.GrabText();
    if (KXModeMessageBoxPut(w))
        return;
    if (KXmessageboxstack == nullptr && KXdispatcher != nullptr) {
        KXStringRef name;
        name.SetCString("Message Box");
        KXmessageboxstack = KXdispatcher->FindStack(name);
    }
    KXStack *box = KXmessageboxstack;
    if (box == nullptr)
        return;
    // Stacks here have no windows of their own: the box is shown as any
    // shown stack is, and stays shown once it is.
    KXStackOpenOwnStyle(box);
    KXCard *card = static_cast<KXCard *>(box->currentCard);
    KXControl *first =
        card != nullptr ? card->GetChild(KXchunkfirst, nullptr, KXobjecttypefield, KXscopenone) : nullptr;
    if (first == nullptr)
        return;
    static_cast<KXField *>(first)->SetText(0, w.GetText());
}
