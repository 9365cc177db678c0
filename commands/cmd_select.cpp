// The select command.
#include "commands/cmd_select.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "commands/cmd_objectdelete.h"
#include "objects/obj_card.h"
#include "objects/obj_selection.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "text/txt_field.h"

#include <new>

namespace {

const int16_t kStatementSelect = 107;

}  // namespace

KXSelect::~KXSelect()
{
    // The vector holds plain pointers, so its chunks have to be released explicitly.
    KXStatementTargetsDelete(&targets);
}

// Accepts an optional "the", then "empty", "text" or a preposition with or without "text", then
// the targets. "select before text of field 1" sets preposition and text and leaves one target.
int KXSelect::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.SkipKeyword(KXrowfactor, KXtypethe, 0) == KXtokenerror)
        return 0;
    bool failed;
    // At the end of the line failed is false and the error is added here; after a failed read only
    // 0 is returned.
    if (!KXCommandTokenFollows(t, &failed)) {
        if (!failed)
            KXParseErrorAdd(t, KXerrorselectnothing);
        return 0;
    }
    int r = KXCommandTextSkip(t, "text");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        text = true;
    } else {
        r = KXCommandTextSkip(t, "empty");
        if (r == KXwordfailed)
            return 0;
        // Leaves targets empty, which is how Exec recognises "select empty".
        if (r == KXwordfound)
            return 1;
        uint8_t kind;
        if (t.Next(&kind) == KXtokenerror)
            return 0;
        const KXKeywordEntry *entry;
        if (kind == KXclassword && t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound &&
            entry->type == KXtypepreposition) {
            preposition = uint8_t(entry->code);
            r = KXCommandTextSkip(t, "text");
            if (r == KXwordfailed)
                return 0;
            text = r == KXwordfound;
        } else {
            // The token belongs to the first target's reference, so it is given back.
            t.Backup();
        }
    }
    if (t.SkipKeyword(KXrowfactor, KXtypeof, 0) == KXtokenerror)
        return 0;
    if (KXStatementTargetsParse(t, false, &targets) != 1) {
        KXParseErrorAdd(t, KXerrorselecttargets);
        return 0;
    }
    return 1;
}

int KXSelect::Exec(KXWorkValue &w)
{
    if (targets.empty()) {
        KXselection.Clear(true);
        if (KXField *field = KXactivefield) {
            // Read before the selection is cleared, so the focus change does not depend on what
            // clearing does to the field.
            KXCard *card = field->GetCard(0);
            field->ClearSelection(true, true);
            if (card != nullptr)
                card->KeyFocusOut();
        }
        return KXstatusdone;
    }
    for (size_t i = 0; i < targets.size(); i++) {
        // The last argument marks the first target. A failure stops the loop, and targets selected
        // before it are not undone here.
        if (targets[i]->Select(w, preposition, text, i == 0) != 1) {
            KXExecutionErrorAdd(KXerrorselecttarget, line, column);
            return KXstatuserror;
        }
    }
    return KXstatusdone;
}

KXStatement *KXSelectCommandCreate(int16_t code)
{
    if (code == kStatementSelect)
        return new (std::nothrow) KXSelect;
    return nullptr;
}
