// exists() and owner(): whether an object reference names an object, and
// the name of the object's owner.
#include "commands/cmd_catalogue.h"

#include "commands/cmd_function.h"
#include "objects/obj_object.h"
#include "objects/obj_properties.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <new>

namespace {

enum : int16_t {
    kFunctionExists = 57,
    kFunctionOwner = 148,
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

}  // namespace

KXExpression *KXObjectFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionExists:
        return new (std::nothrow) KXExists;
    case kFunctionOwner:
        return new (std::nothrow) KXOwner;
    default:
        return nullptr;
    }
}
