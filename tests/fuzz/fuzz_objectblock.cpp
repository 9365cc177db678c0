// Reads arbitrary bytes as an object block (the clipboard's and the drag
// data's form of objects) into a stack with a current card. Whatever the
// bytes, the reader answers a ring of objects or nothing: no crash, no
// read past the data, no leak, and nothing of a refused block is left.
#include "foundation/fnd_names.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_objectblock.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_errorlist.h"
#include "text/txt_fonttable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

KXStack *s_target = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!KXNameTableInitialize() || !KXNamesInitialize() || !KXErrorListsCreate() || !KXDeletionPoolInitialize())
        return 1;
    KXFontTableInitialize();
    s_target = new KXStack;
    KXCard *card = new KXCard;
    card->id = 2;
    card->owner = s_target;
    s_target->InsertCard(card);
    s_target->currentCard = card;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x100000)
        return 0;
    KXObject *ring = KXObjectDeserialize(data, uint32_t(size), s_target);
    while (ring != nullptr) {
        KXObject *object = ring->RemoveFrom(&ring);
        if (object->owner != nullptr)
            abort();
        delete object;
    }
    KXDeletionPoolDrain();
    return 0;
}
