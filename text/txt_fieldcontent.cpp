// A field's per-card text as cards come and go: opening on a card (and
// re-opening for another card while it stays open, as a background field
// does), closing, and the records handed between fields and cards when
// cards are copied, pasted, deleted or renumbered.
#include "text/txt_field.h"

#include "objects/obj_stack.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "text/layout/txt_flowcache.h"
#include "text/layout/txt_keptlines.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_cardcontent.h"

#include <new>

namespace {

// Makes every paragraph of a ring the field's.
void ParentParagraphs(KXParagraph *ring, KXObject *field)
{
    KXListNodeEach(ring, [&](KXParagraph *paragraph) { paragraph->SetParent(field); });
}

}  // namespace

uint32_t KXField::GetShownCardId()
{
    if (flags & KXfieldflagsharedtext)
        return 0;
    KXStack *stack = GetStack();
    return stack != nullptr && stack->currentCard != nullptr ? stack->currentCard->id : 0;
}

void KXField::StoreDisplayed()
{
    if (contentList != nullptr && paragraphs != nullptr)
        contentList->SetParagraphs(paragraphs);
    paragraphs = nullptr;
    topParagraph = nullptr;
    cursorParagraph = nullptr;
    selectionStartParagraph = nullptr;
    selectionEndParagraph = nullptr;
}

int32_t KXField::GetCardScroll(uint32_t cardId)
{
    KXCardContent *record = KXCardContentFind(scrollList, cardId);
    return record != nullptr ? int32_t(record->GetValue()) : 0;
}

bool KXField::PutCardScroll(uint32_t cardId, int32_t scroll)
{
    KXCardContent *record = KXCardContentFind(scrollList, cardId);
    if (record == nullptr) {
        // A record is made only for a position worth remembering.
        if (scroll == 0)
            return true;
        record = new (std::nothrow) KXCardContent(cardId);
        if (record == nullptr)
            return false;
        record->AppendTo(&scrollList);
    }
    record->SetValue(scroll);
    return true;
}

void KXField::Open()
{
    bool menuList = (state & KXfieldstatemenulist) != 0;
    bool nested = openCount != 0;
    KXControl::Open();
    if (menuList)
        state |= KXfieldstatemenulist;
    const uint32_t borrowed[] = {KXfieldstatevscrollborrowed, KXfieldstatehscrollborrowed};
    KXControl *bars[] = {vScrollbar, hScrollbar};
    for (int i = 0; i < 2; i++)
        if (bars[i] != nullptr && (state & borrowed[i]) == 0)
            bars[i]->Open();
    if (nested) {
        previousContent = contentList;
        previousParagraphs = paragraphs;
        if ((flags & KXfieldflagvscrollbar) != 0 && previousContent != nullptr)
            PutCardScroll(previousContent->GetCardId(), vScroll);
        ClearFound();
    }
    KXCardContent *record = GetCardContent(GetShownCardId(), true);
    if (record == nullptr)
        return;
    record->MoveToFront(&contentList);
    KXParagraph *ring = record->GetParagraphs(this);
    if (ring == nullptr || ring == paragraphs)
        return;
    paragraphs = ring;
    topParagraph = ring;
    topY = cursorY = selectionStartY = topMargin;
    cursorParagraph = nullptr;
    selectionStartParagraph = selectionEndParagraph = nullptr;
    if (flags & KXfieldflagvscrollbar)
        vScroll = GetCardScroll(record->GetCardId());
}

void KXField::Close()
{
    if (openCount == 0)
        return;
    KXControl::Close();
    if (openCount != 0) {
        // Still open on the new card: the text of the card left goes back
        // into its record.
        if (previousContent != nullptr && previousParagraphs != nullptr)
            previousContent->SetParagraphs(previousParagraphs);
        previousContent = nullptr;
        previousParagraphs = nullptr;
    } else {
        // Nothing laid out is kept for a field that is not shown.
        delete flowCache;
        flowCache = nullptr;
        delete keptLines;
        keptLines = nullptr;
        // The stack's cursor no longer shows the text under the pointer.
        ReleaseTextCursor();
        state &= ~KXfieldstatefocused;
        // No blink nor auto-scroll comes for a field that is not shown.
        if (KXdisplay != nullptr) {
            KXdisplay->CancelMessage(this, KXnameinternal);
            KXdisplay->CancelMessage(this, KXnameinternal2);
        }
        if (KXfieldclick.field == this)
            KXfieldclick = KXFieldClick{nullptr, 0, 0, nullptr, nullptr, 0, 0};
        if (KXactivefield == this)
            KXactivefield = nullptr;
        ClearFound();
        if ((flags & KXfieldflagvscrollbar) != 0 && contentList != nullptr)
            PutCardScroll(contentList->GetCardId(), vScroll);
        StoreDisplayed();
        previousContent = nullptr;
        previousParagraphs = nullptr;
    }
    // Owned scrollbars stay in step with the field.
    const uint32_t borrowed[] = {KXfieldstatevscrollborrowed, KXfieldstatehscrollborrowed};
    KXControl *bars[] = {vScrollbar, hScrollbar};
    for (int i = 0; i < 2; i++)
        if (bars[i] != nullptr && (state & borrowed[i]) == 0 && bars[i]->openCount > openCount)
            bars[i]->Close();
}

// ---- records handed to and from cards -----------------------------------------------

KXCardContent *KXField::TakeCardContent(uint32_t cardId, bool copy)
{
    if (flags & KXfieldflagsharedtext)
        cardId = 0;
    KXCardContent *found = KXCardContentFind(contentList, cardId);
    if (found != nullptr && copy) {
        if (openCount != 0 && found == contentList && paragraphs != nullptr)
            found->SetParagraphs(paragraphs);
        KXCardContent *duplicate = new (std::nothrow) KXCardContent(*found);
        if (duplicate != nullptr && !duplicate->IsComplete()) {
            delete duplicate;
            return nullptr;
        }
        return duplicate;
    }
    if (found != nullptr && cardId != 0) {
        if (openCount != 0 && found == contentList) {
            paragraphs = nullptr;
            topParagraph = cursorParagraph = selectionStartParagraph = selectionEndParagraph = nullptr;
        }
        return found->RemoveFrom(&contentList);
    }
    return new (std::nothrow) KXCardContent(cardId);
}

void KXField::PutCardContent(KXCardContent **records, uint32_t cardId)
{
    if (*records == nullptr)
        return;
    KXCardContent *record = (*records)->RemoveFrom(records);
    if (flags & KXfieldflagsharedtext) {
        if (record->GetCardId() == 0) {
            // The field keeps its own shared text.
            delete record;
            return;
        }
        cardId = 0;
    }
    KXCardContent *old = KXCardContentFind(contentList, cardId);
    bool shown = openCount != 0 && cardId == GetShownCardId();
    if (old != nullptr) {
        if (openCount != 0 && old == contentList)
            StoreDisplayed();
        old->RemoveFrom(&contentList);
        delete old;
    }
    record->SetCardId(cardId);
    ParentParagraphs(record->PeekParagraphs(), this);
    if (!shown) {
        // The first record stays the displayed one while the field is open.
        if (openCount != 0)
            record->AppendTo(&contentList);
        else
            record->PrependTo(&contentList);
        return;
    }
    record->PrependTo(&contentList);
    paragraphs = record->GetParagraphs(this);
    topParagraph = paragraphs;
}

void KXField::PruneCardContent()
{
    bool shared = (flags & KXfieldflagsharedtext) != 0;
    KXStack *stack = GetStack();
    KXCardContent *displayed = openCount != 0 ? contentList : nullptr;
    KXCardContentRingPrune(&contentList, [&](KXCardContent *record) {
        return record == displayed ||
               (!shared && stack != nullptr && stack->IsObjectOnCard(record->GetCardId(), this));
    });
}

void KXField::CollapseCardContent()
{
    if (contentList == nullptr)
        return;
    if (openCount != 0 && paragraphs != nullptr)
        contentList->SetParagraphs(paragraphs);
    KXCardContent *first = contentList->RemoveFrom(&contentList);
    KXCardContentRingDelete(&contentList);
    first->SetCardId(GetShownCardId());
    ParentParagraphs(first->PeekParagraphs(), this);
    first->AppendTo(&contentList);
    if (openCount != 0) {
        paragraphs = first->GetParagraphs(this);
        topParagraph = paragraphs;
        cursorParagraph = selectionStartParagraph = selectionEndParagraph = nullptr;
    }
}

void KXField::BindCardContent(uint32_t cardId)
{
    if (flags & KXfieldflagsharedtext)
        return;
    KXCardContentRename(contentList, 0, cardId);
}

void KXField::RenameCardContent(uint32_t oldId, uint32_t newId)
{
    KXCardContentRename(contentList, oldId, newId);
    KXCardContentRename(scrollList, oldId, newId);
}

bool KXField::SetSharedText(bool on)
{
    if (openCount == 0 || contentList == nullptr) {
        SetFlag(KXfieldflagsharedtext, on);
        return true;
    }
    // The displayed text stays displayed: it moves into the record that
    // becomes current, whose former text moves into the displayed record.
    KXCardContent *displayed = contentList;
    if (paragraphs != nullptr)
        displayed->SetParagraphs(paragraphs);
    SetFlag(KXfieldflagsharedtext, on);
    KXCardContent *target = GetCardContent(GetShownCardId(), true);
    if (target == nullptr) {
        SetFlag(KXfieldflagsharedtext, !on);
        return false;
    }
    if (target != displayed) {
        target->SwapContent(*displayed);
        target->MoveToFront(&contentList);
    }
    paragraphs = target->GetParagraphs(this);
    topParagraph = paragraphs;
    return true;
}
