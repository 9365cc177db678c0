// The selection functions: the chunk, line, location and text of the
// selection in a field or a button, or in the active field.
#include "commands/cmd_catalogue.h"

#include "commands/cmd_common.h"
#include "commands/cmd_function.h"
#include "objects/obj_object.h"
#include "script/scr_chunk.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <new>

enum : uint16_t {
    KXerrorselectionopen = 124,
    KXerrorselectionclose = 125,
    KXerrorselectionobject = 142,
    KXerrorselectionresolve = 525,
};

namespace {

// Parses an object reference into *object; 142 when it is none.
int KXSelectionObjectParse(KXTokenizer &t, KXChunk **object)
{
    KXChunk *chunk = new (std::nothrow) KXChunk(false);
    if (chunk == nullptr)
        return 0;
    if (chunk->Parse(t, false) != 1) {
        delete chunk;
        KXParseErrorAdd(t, KXerrorselectionobject);
        return 0;
    }
    *object = chunk;
    return 1;
}

}  // namespace

int KXSelectionFunctionParse(KXExpression &node, KXTokenizer &t, bool article, KXChunk **object)
{
    node.RecordPosition(t);
    int r = t.SkipKeyword(KXrowfactor, KXtypeof, 0);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread)
        return KXSelectionObjectParse(t, object);
    if (article)
        return 1;
    r = t.SkipKeyword(KXrowfactor, KXtypeopenparenthesis, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorselectionopen);
        return 0;
    }
    r = t.SkipKeyword(KXrowfactor, KXtypecloseparenthesis, 0);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread)
        return 1;
    if (KXSelectionObjectParse(t, object) != 1)
        return 0;
    r = t.SkipKeyword(KXrowfactor, KXtypecloseparenthesis, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorselectionclose);
        return 0;
    }
    return 1;
}

namespace {

// "selectedchunk", "selectedline", "selectedloc" and "selectedtext". A
// field's selection is the range its text selection holds; the engine
// selects text in a field only through its window's editing, so a field
// or a button shown in no window has no selection and answers empty, and
// without an active field the answer is empty too.
class KXSelectionFunction : public KXExpression {
public:
    ~KXSelectionFunction() override { delete object; }
    int Parse(KXTokenizer &t, bool article) override { return KXSelectionFunctionParse(*this, t, article, &object); }
    int Eval(KXWorkValue &w) override
    {
        if (object != nullptr) {
            KXObject *target = KXCommandObjectResolve(object, w);
            uint32_t type = target != nullptr ? target->GetType() : 0;
            if (type != KXobjecttypefield && type != KXobjecttypebutton)
                return KXFunctionFail(*this, KXerrorselectionresolve);
        }
        w.Clear();
        return 1;
    }

private:
    KXChunk *object = nullptr;
};

}  // namespace

KXExpression *KXSelectionFunctionCreate(int16_t code)
{
    switch (code) {
    case 181:   // selectedchunk
    case 184:   // selectedline
    case 185:   // selectedloc
    case 186:   // selectedtext
        return new (std::nothrow) KXSelectionFunction;
    default:
        return nullptr;
    }
}
