// undo, redo, revert, define and undefine.
#include "commands/cmd_objectundo.h"

#include "commands/cmd_common.h"
#include "objects/obj_undo.h"
#include "script/scr_chunk.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"

int KXUndo::Exec(KXWorkValue &)
{
    // Reverses the last recorded operation; the next undo redoes it.
    KXundolist.Undo();
    return KXstatusdone;
}

int KXRedo::Exec(KXWorkValue &)
{
    return KXstatusdone;
}

int KXRevert::Exec(KXWorkValue &)
{
    // Only a stack open in a window can be the top stack; without one
    // there is nothing to revert.
    return KXstatusdone;
}

KXDefine::~KXDefine()
{
    delete object;
}

int KXDefine::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    const KXKeywordEntry *entry;
    if (r != KXtokenread || kind != KXclassword || t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound) {
        KXParseErrorAdd(t, KXerrordefineword);
        return 0;
    }
    static const char *const prepositions[] = {"of", "on", nullptr};
    uint16_t which;
    if (KXCommandTextSkipAny(t, prepositions, &which) == KXwordfailed)
        return 0;
    return KXCommandObjectParse(t, &object, KXerrordefineobject);
}

int KXDefine::Exec(KXWorkValue &)
{
    return KXstatusdone;
}
