// The selection functions: the chunk, line, location and text of the
// selection in a field or a button, or in the active field; the active
// field; the selected objects; the hilited button of a radio family; the
// image being edited.
#include "commands/cmd_catalogue.h"

#include "commands/cmd_common.h"
#include "commands/cmd_function.h"
#include "controls/ctl_button.h"
#include "objects/obj_card.h"
#include "objects/obj_object.h"
#include "objects/obj_properties.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_chunk.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

enum : uint16_t {
    KXerrorselectionopen = 124,
    KXerrorselectionclose = 125,
    KXerrorselectionobject = 142,
    KXerrorselectionresolve = 525,
};

int KXFunctionObjectParse(KXTokenizer &t, KXChunk **object, uint16_t code)
{
    KXChunk *chunk = new (std::nothrow) KXChunk(false);
    if (chunk == nullptr)
        return 0;
    if (chunk->Parse(t, false) != 1) {
        delete chunk;
        KXParseErrorAdd(t, code);
        return 0;
    }
    *object = chunk;
    return 1;
}

int KXFunctionCommaRequire(KXTokenizer &t, uint16_t code)
{
    return KXTokenRequireClass(t, KXclasscomma, code) == KXtokenread ? 1 : 0;
}

int KXFunctionCloseRequire(KXTokenizer &t, uint16_t code)
{
    return KXTokenRequireClass(t, KXclasscloseparen, code) == KXtokenread ? 1 : 0;
}

int KXFunctionOpenRequire(KXTokenizer &t)
{
    return KXTokenRequireClass(t, KXclassopenparen, KXerrorselectionopen) == KXtokenread ? 1 : 0;
}

namespace {

// Parses an object reference into *object; 142 when it is none.
int KXSelectionObjectParse(KXTokenizer &t, KXChunk **object)
{
    return KXFunctionObjectParse(t, object, KXerrorselectionobject);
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

enum : int16_t {
    kFunctionSelectedChunk = 181,
    kFunctionSelectedField = 182,
    kFunctionSelectedLine = 184,
    kFunctionSelectedLoc = 185,
    kFunctionSelectedText = 186,
    kFunctionSelectedObject = 187,
    kFunctionSelectedButton = 180,
    kFunctionSelectedImage = 183,
};

// The number property of an object, rounded, 0 when negative.
int32_t KXSelectionNumberOf(KXObject *object, KXWorkValue &w)
{
    KXWorkValue number(w);
    double value = 0;
    if (object->GetProp(0, KXpropertynumber, number, false) != 1 || !KXFunctionNumberGet(number, &value))
        return 0;
    return value < 0 ? 0 : int32_t(std::floor(value + 0.5));
}

// A button's selection: its menu's current item; a button has no
// selectedLoc.
void KXButtonSelection(int16_t code, KXButton *button, KXWorkValue &w)
{
    switch (code) {
    case kFunctionSelectedChunk:
        button->GetSelectedChunk(w);
        break;
    case kFunctionSelectedLine:
        button->GetSelectedLine(w);
        break;
    case kFunctionSelectedLoc:
        w.Clear();
        break;
    default:
        button->GetSelectedText(w);
        break;
    }
}

// The combo box whose entry the field is, or null.
KXButton *KXEntryButtonOf(KXField *field)
{
    KXObject *owner = field->owner;
    if (owner == nullptr || owner->GetType() != KXobjecttypebutton)
        return nullptr;
    KXButton *button = static_cast<KXButton *>(owner);
    return button->entry == field ? button : nullptr;
}

void KXFieldSelection(int16_t code, KXField *field, KXWorkValue &w)
{
    switch (code) {
    case kFunctionSelectedChunk:
        field->GetSelectedChunk(w);
        break;
    case kFunctionSelectedLine:
        field->GetSelectedLine(w);
        break;
    case kFunctionSelectedLoc:
        field->GetSelectedLoc(w);
        break;
    default:
        field->GetSelectedText(w);
        break;
    }
}

// "selectedchunk", "selectedline", "selectedloc" and "selectedtext" of a
// field or a button, or of the active field; empty without one.
class KXSelectionFunction : public KXExpression {
public:
    explicit KXSelectionFunction(int16_t code) : code(code) {}
    ~KXSelectionFunction() override { delete object; }
    int Parse(KXTokenizer &t, bool article) override { return KXSelectionFunctionParse(*this, t, article, &object); }
    int Eval(KXWorkValue &w) override
    {
        if (object == nullptr) {
            // The chunk of a combo box's entry is the button's.
            KXButton *combo = KXactivefield != nullptr ? KXEntryButtonOf(KXactivefield) : nullptr;
            if (KXactivefield == nullptr)
                w.Clear();
            else if (combo != nullptr && code == kFunctionSelectedChunk)
                KXButtonSelection(code, combo, w);
            else
                KXFieldSelection(code, KXactivefield, w);
            return 1;
        }
        KXObject *target = KXCommandObjectResolve(object, w);
        uint32_t type = target != nullptr ? target->GetType() : 0;
        if (type == KXobjecttypefield)
            KXFieldSelection(code, static_cast<KXField *>(target), w);
        else if (type == KXobjecttypebutton)
            KXButtonSelection(code, static_cast<KXButton *>(target), w);
        else
            return KXFunctionFail(*this, KXerrorselectionresolve);
        return 1;
    }

private:
    int16_t code;
    KXChunk *object = nullptr;
};

// "selectedfield": "field" and the active field's number; empty without
// an active field.
class KXSelectedField : public KXExpression {
public:
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        if (KXactivefield == nullptr) {
            w.Clear();
            return 1;
        }
        char text[32];
        snprintf(text, sizeof text, "field %d", KXSelectionNumberOf(KXactivefield, w));
        return w.CopyCString(text) ? 1 : 0;
    }
};

// "selectedobject": the long ids of the selected objects, one per line.
class KXSelectedObject : public KXExpression {
public:
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        KXselection.ListProperty(w);
        return 1;
    }
};

// "selectedbutton of [background|card] family n [of object]": the hilited
// button of the radio family on a card, or among its background buttons.
class KXSelectedButton : public KXExpression {
public:
    ~KXSelectedButton() override
    {
        delete family;
        delete object;
    }
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        if (!Skip(t, KXtypeof, 0, kErrorSelectedButtonOf))
            return 0;
        // The scope word: a background one sets the flag, a card one is
        // the default said aloud.
        bool matched = false;
        if (!SkipOptional(t, KXtypechunk, kChunkBackground, &matched))
            return 0;
        background = matched;
        if (!matched && (!SkipOptional(t, KXtypechunk, kChunkCard, &matched) ||
                         (!matched && !SkipOptional(t, KXtypeplural, kChunkCard, &matched))))
            return 0;
        if (!Skip(t, KXtypeproperty, kPropertyFamily, kErrorSelectedButtonFamily))
            return 0;
        if (t.ParseExpression(false, false, &family) != 1) {
            KXParseErrorAdd(t, KXerrorbadargument);
            return 0;
        }
        if (!SkipOptional(t, KXtypeof, 0, &matched))
            return 0;
        return !matched || KXFunctionObjectParse(t, &object, kErrorSelectedButtonObject);
    }
    int Eval(KXWorkValue &w) override
    {
        double n;
        if (!KXFunctionArgumentEval(*this, family, w, kErrorSelectedButtonNumber))
            return 0;
        if (!KXFunctionNumberGet(w, &n) || std::isnan(n))
            return KXFunctionFail(*this, kErrorSelectedButtonNumber);
        n = std::floor(n + 0.5);
        uint16_t number = n <= 0 ? 0 : n >= 65535 ? 65535 : uint16_t(n);
        KXObject *holder = KXdefaultstack;
        if (object != nullptr) {
            holder = KXCommandObjectResolve(object, w);
            if (holder == nullptr ||
                (holder->GetType() != KXobjecttypestack && holder->GetType() != KXobjecttypecard))
                return KXFunctionFail(*this, kErrorSelectedButtonResolve);
        }
        if (holder != nullptr && holder->GetType() == KXobjecttypestack)
            holder = static_cast<KXStack *>(holder)->currentCard;
        if (holder == nullptr) {
            w.Clear();
            return 1;
        }
        static_cast<KXCard *>(holder)->GetSelectedButton(number, background, w);
        return 1;
    }

private:
    static const uint16_t kChunkBackground = 44;
    static const uint16_t kChunkCard = 45;
    static const uint16_t kPropertyFamily = 492;
    static const uint16_t kErrorSelectedButtonOf = 123;
    static const uint16_t kErrorSelectedButtonFamily = 367;
    static const uint16_t kErrorSelectedButtonObject = 368;
    static const uint16_t kErrorSelectedButtonNumber = 526;
    static const uint16_t kErrorSelectedButtonResolve = 527;

    // Reads the keyword or adds code.
    static bool Skip(KXTokenizer &t, uint32_t type, uint16_t code, uint16_t error)
    {
        int r = t.SkipKeyword(KXrowfactor, type, code);
        if (r == KXtokenread)
            return true;
        if (r != KXtokenerror)
            KXParseErrorAdd(t, error);
        return false;
    }

    // Reads the keyword when it is next; false only on a token error.
    static bool SkipOptional(KXTokenizer &t, uint32_t type, uint16_t code, bool *matched)
    {
        int r = t.SkipKeyword(KXrowfactor, type, code);
        *matched = r == KXtokenread;
        return r != KXtokenerror;
    }

    bool background = false;
    KXExpression *family = nullptr;
    KXChunk *object = nullptr;
};

// "selectedimage": "image" and the number of the image being edited with a
// paint tool; this engine edits no image with paint tools, so it is empty.
class KXSelectedImage : public KXExpression {
public:
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        w.Clear();
        return 1;
    }
};

}  // namespace

KXExpression *KXSelectionFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionSelectedChunk:
    case kFunctionSelectedLine:
    case kFunctionSelectedLoc:
    case kFunctionSelectedText:
        return new (std::nothrow) KXSelectionFunction(code);
    case kFunctionSelectedField:
        return new (std::nothrow) KXSelectedField;
    case kFunctionSelectedObject:
        return new (std::nothrow) KXSelectedObject;
    case kFunctionSelectedButton:
        return new (std::nothrow) KXSelectedButton;
    case kFunctionSelectedImage:
        return new (std::nothrow) KXSelectedImage;
    default:
        return nullptr;
    }
}
