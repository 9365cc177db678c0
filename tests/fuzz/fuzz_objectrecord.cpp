// Reads arbitrary bytes as object records: the first byte chooses what the
// rest is (a common object record under one of the file versions, a card
// or group record in a stack, a whole stack file, a script-only stack
// file, or a font table). Whatever the bytes, the readers answer a
// status, never a crash, a read past the data or a leak.
#include "foundation/fnd_names.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_deletion.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "script/scr_errorlist.h"
#include "text/txt_fonttable.h"
#include "services/svc_stream.h"

#include <cstddef>
#include <cstdint>

namespace {

class FuzzButton : public KXControl {
public:
    uint32_t GetType() const override { return KXobjecttypebutton; }
    const char *GetTypeName() const override { return "button"; }
};

const char *const versions[] = {"1.3", "2.4", "2.7", "5.5"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!KXNameTableInitialize() || !KXErrorListsCreate() || !KXDeletionPoolInitialize())
        return 1;
    KXFontTableInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 0x100000)
        return 0;
    uint8_t selector = data[0];
    KXStream *stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(data + 1), uint32_t(size - 1)));
    KXreadmacroman = (selector & 0x10) != 0 ? 1 : 0;
    switch (selector & 0x0F) {
    case 0: case 1: case 2: case 3: {
        FuzzButton object;
        object.Load(stream, versions[selector & 3]);
        break;
    }
    case 4: case 5: case 6: case 7: {
        KXStack stack;
        stack.Load(stream, versions[selector & 3]);
        break;
    }
    case 8: {
        KXStack *stack = nullptr;
        if (KXStackFileRead(stream, &stack) == 0)
            delete stack;
        break;
    }
    case 10: {
        KXStack *stack = nullptr;
        if (KXStackFileReadScriptOnly(reinterpret_cast<const char *>(data + 1), uint32_t(size - 1), &stack) == 0)
            delete stack;
        break;
    }
    case 11:
    case 12: {
        // A card or a group (with its children) of a stack, under the
        // version the bits 0x60 choose.
        KXStack stack;
        const char *version = versions[(selector >> 5) & 3];
        KXObject *object;
        if ((selector & 0x0F) == 11)
            object = new KXCard;
        else
            object = new KXGroup;
        object->owner = &stack;
        object->Load(stream, version);
        delete object;
        break;
    }
    default:
        KXFontTableRead(stream);
        break;
    }
    KXStreamClose(&stream);
    KXFontTableClear();
    KXreadmacroman = 0;
    KXexecutionerrors->Clear();
    KXparseerrors->Clear();
    return 0;
}
