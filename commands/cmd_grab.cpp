// The grab command: the control named follows the pointer until the
// button is released.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "objects/obj_control.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <new>

namespace {

const int16_t kStatementGrab = 47;
// Parse error of a missing or bad object; execution error of an object
// that is no control.
const uint16_t kErrorGrabObject = 162;
const uint16_t kErrorGrabNotControl = 232;

class KXGrab : public KXStatement {
public:
    ~KXGrab() override { delete object; }
    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        return KXCommandObjectParse(t, &object, kErrorGrabObject);
    }
    int Exec(KXWorkValue &w) override
    {
        KXObject *target = KXCommandObjectResolve(object, w);
        uint32_t type = target != nullptr ? target->GetType() : 0;
        if (type != KXobjecttypegroup && type < KXobjecttypebutton) {
            KXExecutionErrorAdd(kErrorGrabNotControl, line, column);
            return KXstatuserror;
        }
        // Only a control that is pressed follows the pointer.
        static_cast<KXControl *>(target)->Grab();
        return KXstatusdone;
    }

private:
    KXChunk *object = nullptr;
};

}  // namespace

KXStatement *KXGrabCommandCreate(int16_t code)
{
    return code == kStatementGrab ? new (std::nothrow) KXGrab : nullptr;
}
