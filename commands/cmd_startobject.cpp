// The start and stop commands on objects: playing and stopping players,
// starting and ending background editing, and stopping a move.
#include "commands/cmd_message.h"

#include "commands/cmd_common.h"
#include "media/med_clip.h"
#include "media/med_player.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

int KXStart::ExecObject(KXWorkValue &w)
{
    KXObject *object = stack != nullptr ? KXCommandObjectResolve(stack, w) : nullptr;
    bool player = object != nullptr && object->GetType() == KXobjecttypeplayer;
    if (start) {
        if (object == nullptr) {
            KXExecutionErrorAdd(KXerrorstartstack, line, column);
            return KXstatuserror;
        }
        if (player) {
            // Without a device that can open the movie the player stays
            // unprepared and the result says why.
            static_cast<KXPlayer *>(object)->Play();
            return KXstatusdone;
        }
        KXStack *owner = object->GetStack();
        if (object->GetType() == KXobjecttypegroup && owner != nullptr && owner->IsCantModify()) {
            KXExecutionErrorAdd(KXerrorstartcantmodify, line, column);
            return KXstatuserror;
        }
        if (object->GetType() != KXobjecttypegroup || owner == nullptr) {
            KXExecutionErrorAdd(KXerrorstartobject, line, column);
            return KXstatuserror;
        }
        owner->StartEditing(object);
        return KXstatusdone;
    }
    if (object == nullptr && (stack != nullptr || kind != KXstartediting)) {
        KXExecutionErrorAdd(KXerrorstopresolve, line, column);
        return KXstatuserror;
    }
    switch (kind) {
    case KXstartediting:
        // Only a group is edited as a background.
        if (object != nullptr && object->GetType() != KXobjecttypegroup) {
            KXExecutionErrorAdd(KXerrorstopnotgroup, line, column);
            return KXstatuserror;
        }
        if (object != nullptr ? object->GetStack() != nullptr : KXdefaultstack != nullptr)
            (object != nullptr ? object->GetStack() : KXdefaultstack)->StopEditing();
        break;
    case KXstartmoving:
        if (KXdisplay != nullptr)
            KXdisplay->StopMove(object, false);
        break;
    case KXstartplayer:
    case KXstartplaying:
        // A player the play command made is stopped and closed; another
        // is paused. Without a player it is the audio clip that stops.
        if (player) {
            KXPlayer *p = static_cast<KXPlayer *>(object);
            if (p->temporary != 0)
                p->StopPlaying();
            else
                p->SetPaused(true);
        } else {
            KXAudioPlaybackStop();
        }
        break;
    default:
        // Recording needs the movie library, which this system lacks, and a
        // drag has nothing to stop.
        break;
    }
    return KXstatusdone;
}
