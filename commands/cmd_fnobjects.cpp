// The functions that tell scripts about objects: whether a reference names
// an object, the object's owner, the running object and the target, whether
// two objects meet or a point lies within one, and how tall an object's
// text is or how wide a text is in its font.
#include "commands/cmd_catalogue.h"

#include "commands/cmd_common.h"
#include "commands/cmd_function.h"
#include "foundation/fnd_geometry.h"
#include "foundation/fnd_number.h"
#include "objects/obj_control.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/obj_properties.h"
#include "objects/obj_textextent.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

enum : int16_t {
    kFunctionExists = 57,
    kFunctionIntersect = 91,
    kFunctionMe = 116,
    kFunctionOwner = 148,
    kFunctionTarget = 206,
    kFunctionTextHeightSum = 220,
    kFunctionWithin = 239,
    kFunctionMeasureText = 251,
    kFunctionMeasureUnicodeText = 252,
};

const uint16_t kErrorObjectMissing = 142;

// The "of" object or "(" object ")" form, where the object is required.
int KXObjectFunctionParse(KXExpression &node, KXTokenizer &t, bool article, KXChunk **object)
{
    if (KXSelectionFunctionParse(node, t, article, object) != 1)
        return 0;
    if (*object == nullptr) {
        KXParseErrorAdd(t, kErrorObjectMissing);
        return 0;
    }
    return 1;
}

// "exists": "true" when the reference names an object; nothing it tries
// adds an error.
class KXExists : public KXExpression {
public:
    ~KXExists() override { delete object; }
    int Parse(KXTokenizer &t, bool article) override { return KXObjectFunctionParse(*this, t, article, &object); }
    int Eval(KXWorkValue &w) override
    {
        KXObject *found = nullptr;
        uint32_t part = 0;
        KXerrorsuppression++;
        bool resolved = object->ResolveObject(w, &found, &part, true) == 1 && found != nullptr;
        KXerrorsuppression--;
        w.SetBoolean(resolved);
        return 1;
    }

private:
    KXChunk *object = nullptr;
};

// "owner": the name of the object's owner, empty when it has none; an
// object that cannot be found fails with the errors of its reference.
class KXOwner : public KXExpression {
public:
    ~KXOwner() override { delete object; }
    int Parse(KXTokenizer &t, bool article) override { return KXObjectFunctionParse(*this, t, article, &object); }
    int Eval(KXWorkValue &w) override
    {
        KXObject *found = nullptr;
        uint32_t part = 0;
        if (object->ResolveObject(w, &found, &part, true) != 1 || found == nullptr)
            return 0;
        // A main stack's owner is the engine itself, which has no name to
        // give: that reads as no owner.
        KXerrorsuppression++;
        if (found->GetProp(part, KXpropertyowner, w, false) != 1)
            w.Clear();
        KXerrorsuppression--;
        return 1;
    }

private:
    KXChunk *object = nullptr;
};

// "textheightsum": the object's formatted height.
class KXTextHeightSum : public KXExpression {
public:
    ~KXTextHeightSum() override { delete object; }
    int Parse(KXTokenizer &t, bool article) override { return KXObjectFunctionParse(*this, t, article, &object); }
    int Eval(KXWorkValue &w) override
    {
        KXObject *found = nullptr;
        uint32_t part = 0;
        if (object->ResolveObject(w, &found, &part, true) != 1 || found == nullptr)
            return KXFunctionFail(*this, kErrorTextHeightObject);
        return found->GetProp(part, KXpropertyformattedheight, w, false) == 1 ? 1 : 0;
    }

private:
    static const uint16_t kErrorTextHeightObject = 590;
    KXChunk *object = nullptr;
};

// "me": the text of the running field or button, else the running
// object's name. The word stands alone: "the me" does not parse.
class KXMe : public KXExpression {
public:
    int Parse(KXTokenizer &t, bool article) override
    {
        RecordPosition(t);
        if (!article)
            return 1;
        KXParseErrorAdd(t, kErrorMeArticle);
        return 0;
    }
    int Eval(KXWorkValue &w) override
    {
        KXObject *running = w.object;
        if (running == nullptr) {
            w.Clear();
            return 1;
        }
        uint32_t type = running->GetType();
        bool holdsText = type == KXobjecttypefield || type == KXobjecttypebutton;
        uint32_t property = holdsText ? uint32_t(KXpropertytext) : uint32_t(KXpropertyname);
        return running->GetProp(0, property, w, false) == 1 ? 1 : 0;
    }

private:
    static const uint16_t kErrorMeArticle = 242;
};

// "target": the target's name; written bare (neither after "the" nor with
// brackets) a field target gives its text instead.
class KXTarget : public KXExpression {
public:
    int Parse(KXTokenizer &t, bool article) override
    {
        RecordPosition(t);
        if (article)
            return 1;
        int r = t.SkipKeyword(KXrowfactor, KXtypeopenparenthesis, 0);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread) {
            bare = true;
            return 1;
        }
        return KXFunctionCloseRequire(t, KXerrortoomanyarguments);
    }
    int Eval(KXWorkValue &w) override
    {
        if (KXtarget == nullptr) {
            w.Clear();
            return 1;
        }
        if (bare && KXtarget->GetType() == KXobjecttypefield)
            return KXtarget->GetProp(0, KXpropertytext, w, false) == 1 ? 1 : 0;
        return KXtarget->GetProp(0, KXpropertyname, w, false) == 1 ? 1 : 0;
    }

private:
    bool bare = false;
};

// Whether the text is the word, ignoring case.
bool KXTextIsWord(const KXStringRef &text, const char *word)
{
    return text.length == strlen(word) && strncasecmp(text.data, word, text.length) == 0;
}

// Reads the end of an argument list whose last argument may be left out:
// ")" alone, or "," then the expression into *last (parseError when it
// does not parse) and ")"; 1, or 0 after a parse error.
int KXOptionalLastArgumentParse(KXTokenizer &t, KXExpression **last, uint16_t parseError)
{
    uint8_t kind;
    if (KXTokenRequire(t, &kind, KXerrortoomanyarguments) != KXtokenread)
        return 0;
    if (kind == KXclasscloseparen)
        return 1;
    if (kind != KXclasscomma) {
        KXParseErrorAdd(t, KXerrortoomanyarguments);
        return 0;
    }
    if (t.ParseExpression(false, false, last) != 1) {
        KXParseErrorAdd(t, parseError);
        return 0;
    }
    return KXFunctionCloseRequire(t, KXerrortoomanyarguments);
}

// "intersect(object, object [, threshold])": whether the two objects meet,
// by their rectangles or, with a threshold, by their pixels of at least
// that opacity.
class KXIntersectFunction : public KXExpression {
public:
    ~KXIntersectFunction() override
    {
        delete first;
        delete second;
        delete threshold;
    }
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        if (!KXFunctionOpenRequire(t) || !KXFunctionObjectParse(t, &first, kErrorIntersectParse) ||
            !KXFunctionCommaRequire(t, kErrorIntersectParse) ||
            !KXFunctionObjectParse(t, &second, kErrorIntersectParse))
            return 0;
        return KXOptionalLastArgumentParse(t, &threshold, kErrorIntersectParse);
    }
    int Eval(KXWorkValue &w) override
    {
        KXObject *a = KXCommandObjectResolve(first, w);
        KXObject *b = a != nullptr ? KXCommandObjectResolve(second, w) : nullptr;
        if (b == nullptr)
            return KXFunctionFail(*this, kErrorIntersectObject);
        uint32_t level = 0;
        if (threshold != nullptr && !ThresholdGet(w, &level))
            return 0;
        w.SetBoolean(a->Intersects(b, level));
        return 1;
    }

private:
    static const uint16_t kErrorIntersectParse = 202;
    static const uint16_t kErrorIntersectObject = 267;
    static const uint16_t kErrorThresholdEval = 747;
    static const uint16_t kErrorThresholdWord = 748;

    // A number rounded half up (negatives 0), or "bounds", "pixels" or
    // "opaque pixels".
    int ThresholdGet(KXWorkValue &w, uint32_t *level)
    {
        if (!KXFunctionArgumentEval(*this, threshold, w, kErrorThresholdEval))
            return 0;
        double n;
        if (KXFunctionNumberGet(w, &n) && !std::isnan(n)) {
            n = std::floor(n + 0.5);
            *level = n <= 0 ? 0 : n >= 256 ? 256 : uint32_t(n);
            return 1;
        }
        KXStringRef text = w.GetText();
        if (KXTextIsWord(text, "bounds"))
            *level = 0;
        else if (KXTextIsWord(text, "pixels"))
            *level = 1;
        else if (KXTextIsWord(text, "opaque pixels"))
            *level = 255;
        else
            return KXFunctionFail(*this, kErrorThresholdWord);
        return 1;
    }

    KXChunk *first = nullptr;
    KXChunk *second = nullptr;
    KXExpression *threshold = nullptr;
};

// "within(object, point)": whether the point hits a control, or lies in a
// card's or a stack's rectangle.
class KXWithin : public KXExpression {
public:
    ~KXWithin() override
    {
        delete object;
        delete point;
    }
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        if (!KXFunctionOpenRequire(t) || !KXFunctionObjectParse(t, &object, kErrorWithinObjectParse) ||
            !KXFunctionCommaRequire(t, kErrorWithinPointParse))
            return 0;
        if (t.ParseExpression(false, false, &point) != 1) {
            KXParseErrorAdd(t, kErrorWithinPointParse);
            return 0;
        }
        return KXFunctionCloseRequire(t, KXerrortoomanyarguments);
    }
    int Eval(KXWorkValue &w) override
    {
        KXObject *found = KXCommandObjectResolve(object, w);
        if (found == nullptr)
            return KXFunctionFail(*this, kErrorWithinObject);
        if (!KXFunctionArgumentEval(*this, point, w, kErrorWithinPoint))
            return 0;
        int16_t x, y;
        if (!KXTextToInt16Pair(w.GetText(), &x, &y))
            return KXFunctionFailText(*this, kErrorWithinPoint, w.GetText());
        bool inside;
        if (found->GetType() > KXobjecttypecard) {
            inside = static_cast<KXControl *>(found)->HitTestRect(KXRectangle{x, y, 1, 1});
        } else {
            inside = KXRectangleContainsPoint(found->rect, x, y);
        }
        w.SetBoolean(inside);
        return 1;
    }

private:
    static const uint16_t kErrorWithinObjectParse = 451;
    static const uint16_t kErrorWithinPointParse = 452;
    static const uint16_t kErrorWithinObject = 627;
    static const uint16_t kErrorWithinPoint = 628;
    KXChunk *object = nullptr;
    KXExpression *point = nullptr;
};

// "measuretext(text, object [, mode])": the width of the text in the
// object's font; the mode "size" adds the height, "bounds" gives the
// whole box. "measureunicodetext" takes UTF-16 text.
class KXMeasureText : public KXExpression {
public:
    explicit KXMeasureText(bool unicode) : unicode(unicode) {}
    ~KXMeasureText() override
    {
        delete text;
        delete object;
        delete mode;
    }
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        if (!KXFunctionOpenRequire(t))
            return 0;
        if (t.ParseExpression(false, false, &text) != 1) {
            KXParseErrorAdd(t, kErrorMeasureTextParse);
            return 0;
        }
        if (!KXFunctionCommaRequire(t, kErrorMeasureObjectParse) ||
            !KXFunctionObjectParse(t, &object, kErrorMeasureObjectParse))
            return 0;
        return KXOptionalLastArgumentParse(t, &mode, kErrorMeasureModeParse);
    }
    int Eval(KXWorkValue &w) override
    {
        KXObject *found = KXCommandObjectResolve(object, w);
        if (found == nullptr)
            return KXFunctionFail(*this, kErrorMeasureObject);
        if (!KXFunctionArgumentEval(*this, text, w, kErrorMeasureArgument))
            return 0;
        KXStringRef measured = w.GetText();
        KXTextExtent box = KXObjectMeasureTextExtent(found, measured, unicode);
        if (mode == nullptr) {
            w.SetNumber(box.width);
            return 1;
        }
        if (!KXFunctionArgumentEval(*this, mode, w, kErrorMeasureArgument))
            return 0;
        KXStringRef word = w.GetText();
        if (KXTextIsWord(word, "size"))
            return w.Format("%d,%d", int(box.width), int(box.ascent + box.descent)) ? 1 : 0;
        if (KXTextIsWord(word, "bounds"))
            return w.Format("0,%d,%d,%d", -int(box.ascent), int(box.width), int(box.descent)) ? 1 : 0;
        w.SetNumber(box.width);
        return 1;
    }

private:
    static const uint16_t kErrorMeasureArgument = 73;
    static const uint16_t kErrorMeasureObjectParse = 531;
    static const uint16_t kErrorMeasureTextParse = 532;
    static const uint16_t kErrorMeasureModeParse = 533;
    static const uint16_t kErrorMeasureObject = 797;
    bool unicode;
    KXExpression *text = nullptr;
    KXChunk *object = nullptr;
    KXExpression *mode = nullptr;
};

}  // namespace

KXExpression *KXObjectFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionExists:
        return new (std::nothrow) KXExists;
    case kFunctionOwner:
        return new (std::nothrow) KXOwner;
    case kFunctionIntersect:
        return new (std::nothrow) KXIntersectFunction;
    case kFunctionMe:
        return new (std::nothrow) KXMe;
    case kFunctionTarget:
        return new (std::nothrow) KXTarget;
    case kFunctionTextHeightSum:
        return new (std::nothrow) KXTextHeightSum;
    case kFunctionWithin:
        return new (std::nothrow) KXWithin;
    case kFunctionMeasureText:
        return new (std::nothrow) KXMeasureText(false);
    case kFunctionMeasureUnicodeText:
        return new (std::nothrow) KXMeasureText(true);
    default:
        return nullptr;
    }
}
