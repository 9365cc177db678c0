#include "objects/obj_tool.h"

#include "foundation/fnd_objectnames.h"
#include "media/med_image.h"
#include "media/med_mutablerep.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_keys.h"
#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/obj_selection.h"
#include "objects/obj_undo.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

#include <cstring>

uint32_t KXcurrenttool = KXtoolbrowse;
uint32_t KXprevioustool = KXtoolbrowse;

namespace {

// Idle messages come only under the browse tool, and their cycle ends
// under any other: back in browse, each open stack that asks for them, and
// its current card, gets them again.
void KXToolRestartIdle()
{
    if (KXdisplay == nullptr)
        return;
    for (uint32_t i = 0; i < KXstacklist.GetCount(); i++) {
        KXStack *stack = KXstacklist.GetAt(i);
        if (stack == nullptr)
            continue;
        if ((stack->scriptFlags & KXscripthandlesidle) != 0)
            KXdisplay->AddTimer(stack, KXnameidle, KXidlerate);
        KXObject *card = stack->currentCard;
        if (card != nullptr && (card->scriptFlags & KXscripthandlesidle) != 0)
            KXdisplay->AddTimer(card, KXnameidle, KXidlerate);
    }
}

}  // namespace

int KXToolSet(KXWorkValue &value, uint32_t tool, uint16_t line, uint16_t column, KXObject *scriptObject)
{
    KXprevioustool = KXcurrenttool;
    uint32_t chosen = tool;
    if (tool == 0 || tool >= KXtoolcount) {
        if (tool != 0 || !KXToolNameFind(value.GetCString(), &chosen)) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddText(KXerrortoolname, line, column, value.GetText());
            return 0;
        }
    } else {
        value.SetStaticCString(KXToolNameGet(tool));
    }
    if (chosen == KXcurrenttool)
        return 1;
    // The running paint action ends; what was done under the old tool can
    // no longer be undone; only the pointer keeps objects selected and only
    // the select tool keeps pixels floating.
    if (KXpaintactiveimage != nullptr)
        KXpaintactiveimage->EndToolAction();
    KXcurrenttool = chosen;
    KXundolist.Clear();
    if (chosen != KXtoolpointer)
        KXselection.Clear(true);
    if (chosen != KXtoolselect && KXpaintselectedimage != nullptr)
        KXpaintselectedimage->CommitSelection();
    KXpaintactiveimage = nullptr;
    // A text field keeps the keyboard only while its stack browses.
    KXField *field = KXactivefield;
    if (field != nullptr && (field->state & KXfieldstatefocused) != 0) {
        KXStack *fieldStack = field->GetStack();
        if (fieldStack != nullptr && fieldStack->GetTool(field) != KXtoolbrowse)
            fieldStack->KeyFocusOut();
    }
    KXStack *stack = scriptObject != nullptr ? scriptObject->GetStack() : nullptr;
    if (stack != nullptr)
        stack->ResetCursor(false);
    if (chosen == KXtoolbrowse)
        KXToolRestartIdle();
    // The menu bar shows only under the tools that allow it: the top
    // stack recomputes it when it is the active one.
    if (KXtopstack != nullptr && KXtopstack == KXactivestack)
        KXtopstack->UpdateMenuBar();
    else if (KXdisplay != nullptr)
        KXdisplay->UpdateMenubar();
    if (scriptObject != nullptr) {
        const char *toolName = KXToolNameGet(chosen);
        scriptObject->SendMessageText1(KXnamenewtool, KXStringRef(toolName, uint32_t(std::strlen(toolName))));
    }
    return 1;
}

bool KXToolMakesControls(uint16_t tool)
{
    return tool == KXtoolbutton || tool == KXtoolfield || tool == KXtoolgraphic || tool == KXtoolimage ||
           tool == KXtoolscrollbar || tool == KXtoolplayer;
}

bool KXToolPaintsShape(uint16_t tool)
{
    return tool == KXtoolcurve || tool == KXtoolline || tool == KXtooloval || tool == KXtoolpolygon ||
           tool == KXtoolrectangle || tool == KXtoolregularpolygon || tool == KXtoolroundrectangle;
}
