/*
 * Builds, copies, destroys, walks and streams a text field whose text is kept as a ring of
 * records, one per card, or one for card 0 when the text is shared. While the field is open the
 * displayed paragraphs hang on a separate pointer, so Clone and Save first store them in the head
 * record; code that copies or writes the records directly must do the same. Save and Load mirror
 * each other step by step, and LoadContent then takes tagged text records and scrollbars until it
 * meets a tag that is not the field's.
 */
#include "text/txt_field.h"

#include "controls/ctl_scrollbar.h"
#include "foundation/fnd_memory.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/obj_visitor.h"
#include "text/layout/txt_flowcache.h"
#include "text/layout/txt_keptlines.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_cardcontent.h"

#include <cstring>
#include <initializer_list>
#include <new>

// These pointers do not own their fields; the destructor clears those that name the dying field.
KXField *KXactivefield = nullptr;
KXField *KXcursorfield = nullptr;
KXField *KXfoundfield = nullptr;
bool KXcursorshown = false;
KXRectangle KXcursorrect = {0, 0, 0, 0};
uint32_t KXdropcaretoffset = 0;
KXFieldComposition KXcomposition = {false, 0, 0, 0};
KXFieldClick KXfieldclick = {nullptr, 0, 0, nullptr, nullptr, 0, 0};
KXFieldSelectionModes KXfieldselectionmodes = {false, false, false, true};

namespace {

// Files up to this version drew the focus border inside the rectangle.
const char kOldFocusVersion[] = "2.0";

}  // namespace

// Flags and margins are inherited members, so they are set in the body. topY and cursorY start at
// the same value as the top margin, which puts the first paragraph just below it.
KXField::KXField()
    : contentList(nullptr), previousContent(nullptr), previousParagraphs(nullptr), scrollList(nullptr),
      paragraphs(nullptr), hScroll(0), vScroll(0), textHeightTotal(0), textWidth(0), firstIndent(0),
      fixedAscent(0), fixedDescent(0), fixedLineHeight(0), foundLength(0),
      scrollbarWidth(KXfielddefaultscrollbarwidth), tabCount(0), tabs(nullptr), topParagraph(nullptr),
      topY(KXfielddefaultmargin), cursorParagraph(nullptr), cursorY(KXfielddefaultmargin),
      selectionStartParagraph(nullptr), selectionStartY(KXfielddefaultmargin), selectionEndParagraph(nullptr),
      foundStart(0), vScrollbar(nullptr), hScrollbar(nullptr), label(nullptr), layoutBits(0), complete(true)
{
    flags |= KXobjectflagtraversal | KXfieldflagfixedlineheight;
    leftMargin = rightMargin = topMargin = bottomMargin = KXfielddefaultmargin;
}

// The copy starts closed: display pointers, scroll positions, caches and measured heights are not
// taken over. A constructor cannot return a status, so each failed allocation clears complete and
// the caller must test IsComplete.
KXField::KXField(const KXField &source)
    : KXControl(source), contentList(nullptr), previousContent(nullptr), previousParagraphs(nullptr),
      scrollList(nullptr), paragraphs(nullptr), hScroll(0), vScroll(0), textHeightTotal(0), textWidth(0),
      firstIndent(source.firstIndent), fixedAscent(0), fixedDescent(0), fixedLineHeight(0), foundLength(0),
      scrollbarWidth(source.scrollbarWidth), tabCount(0), tabs(nullptr), topParagraph(nullptr),
      topY(source.topMargin), cursorParagraph(nullptr), cursorY(source.topMargin), selectionStartParagraph(nullptr),
      selectionStartY(source.topMargin), selectionEndParagraph(nullptr), foundStart(0), vScrollbar(nullptr),
      hScrollbar(nullptr), label(nullptr), layoutBits(0), complete(true)
{
    // The copy gets its own clones of the bars even where the source borrowed them. With a
    // borrowed bit left set, the destructor would unlink those clones instead of deleting them.
    state &= ~(KXfieldstatefocused | KXfieldstatevscrollborrowed | KXfieldstatehscrollborrowed);
    if (!SetTabStops(source.tabs, source.tabCount))
        complete = false;
    if (!KXCardContentRingCopy(source.contentList, &contentList))
        complete = false;
    // Copied paragraphs must name this field as parent, not the source.
    KXListNodeEach(contentList, [&](KXCardContent *record) {
        KXListNodeEach(record->PeekParagraphs(), [&](KXParagraph *paragraph) { paragraph->SetParent(this); });
    });
    if (source.label != nullptr && !KXCStringClone(source.label, &label))
        complete = false;
    KXControl *const sourceBars[] = {source.vScrollbar, source.hScrollbar};
    KXControl **bars[] = {&vScrollbar, &hScrollbar};
    for (int i = 0; i < 2; i++) {
        if (sourceBars[i] == nullptr)
            continue;
        KXControl *copy = sourceBars[i]->Clone(false, 0, false);
        // A bar that cannot be cloned leaves its pointer null, so a half-made copy can still be
        // destroyed normally.
        if (copy == nullptr) {
            complete = false;
            continue;
        }
        AdoptScrollbar(copy);
        // Both look bits come from the field, whatever the bar had. With 0x100 set and 0x40 clear
        // in the field, a bar that had only 0x40 of the two ends with only 0x100.
        copy->flags = (copy->flags & ~(KXfieldflag3d | KXfieldflagopaque)) |
                      (flags & (KXfieldflag3d | KXfieldflagopaque));
        *bars[i] = copy;
    }
}

// Closing comes first, while all the data still exists. The loop relies on each Close lowering
// openCount, and inside a destructor the call reaches KXField's own Close, not an override in a
// derived class.
KXField::~KXField()
{
    while (openCount > 0)
        Close();
    // Runs are reached through their paragraphs, so they must let go of their images before the
    // rings are deleted below.
    ReleaseRunImages();
    if (KXactivefield == this)
        KXactivefield = nullptr;
    if (KXclickfield == this)
        KXclickfield = nullptr;
    if (KXcursorfield == this) {
        KXcursorfield = nullptr;
        KXcursorshown = false;
    }
    // The click record also holds pointers to text runs, so it is reset as a whole.
    if (KXfieldclick.field == this)
        KXfieldclick = KXFieldClick{nullptr, 0, 0, nullptr, nullptr, 0, 0};
    if (KXfoundfield == this)
        KXfoundfield = nullptr;
    KXCardContentRingDelete(&contentList);
    // Scroll records hold positions as values, never paragraph rings.
    KXCardContentRingDelete(&scrollList);
    KXControl *bars[] = {vScrollbar, hScrollbar};
    uint32_t borrowed[] = {KXfieldstatevscrollborrowed, KXfieldstatehscrollborrowed};
    for (int i = 0; i < 2; i++) {
        if (bars[i] == nullptr)
            continue;
        // A borrowed bar belongs to another object: it only loses its links to this field. An
        // owned one is deleted.
        if (state & borrowed[i]) {
            bars[i]->owner = nullptr;
            if (bars[i]->GetType() == KXobjecttypescrollbar)
                static_cast<KXScrollbar *>(bars[i])->SetOwnerControl(nullptr);
        } else
            delete bars[i];
    }
    KXMemoryDeleteArray(tabs);
    KXCStringFree(label);
    delete keptLines;
    delete flowCache;
}

uint32_t KXField::GetType() const
{
    return KXobjecttypefield;
}

const char *KXField::GetTypeName() const
{
    return "field";
}

// Replaces the stops only once the new array exists, so a failed allocation keeps the old ones,
// and stops may even point into the current array. A count of 0 clears them and leaves tabs null.
bool KXField::SetTabStops(const uint16_t *stops, uint16_t count)
{
    uint16_t *copy = nullptr;
    if (count != 0) {
        if (!KXMemoryNewArray(count, &copy))
            return false;
        std::memcpy(copy, stops, count * sizeof(uint16_t));
    }
    KXMemoryDeleteArray(tabs);
    tabs = copy;
    tabCount = count;
    return true;
}

// Ties a bar to the field: its own messages are switched off and its disabled bit follows the
// field's at this moment.
void KXField::AdoptScrollbar(KXControl *bar)
{
    bar->owner = this;
    bar->SetMessagesEnabled(false);
    bar->flags = (bar->flags & ~KXobjectflagdisabled) | (flags & KXobjectflagdisabled);
    // The cast is valid only for a real scrollbar; another kind of control gets just the common
    // settings above.
    if (bar->GetType() == KXobjecttypescrollbar) {
        KXScrollbar *scrollbar = static_cast<KXScrollbar *>(bar);
        scrollbar->SetEmbedded();
        scrollbar->SetOwnerControl(this);
    }
}

// Ignores its arguments. Null means that either the object or a part of its contents could not be
// allocated; a partial copy is never returned.
KXControl *KXField::Clone(bool, uint32_t, bool)
{
    if (openCount != 0 && contentList != nullptr && paragraphs != nullptr)
        contentList->SetParagraphs(paragraphs);
    KXField *copy = new (std::nothrow) KXField(*this);
    if (copy != nullptr && !copy->IsComplete()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ---- per-card records -----------------------------------------------------------------

KXCardContent *KXField::GetCardContent(uint32_t cardId, bool create)
{
    // Shared text lives under card 0, so the caller's id is dropped before the search.
    if (flags & KXfieldflagsharedtext)
        cardId = 0;
    KXCardContent *found = KXCardContentFind(contentList, cardId);
    if (found != nullptr || !create)
        return found;
    found = new (std::nothrow) KXCardContent(cardId);
    if (found != nullptr)
        found->AppendTo(&contentList);
    return found;
}

// Looking up a card's text can add a record to the list, so this is no pure read. For card 0
// without shared text, an open field answers with its displayed ring and a closed one uses the
// stack's current card; with no stack or card the id stays 0.
KXParagraph *KXField::GetParagraphsOfCard(uint32_t cardId)
{
    if (flags & KXfieldflagsharedtext) {
        cardId = 0;
    } else if (cardId == 0) {
        if (openCount != 0 && paragraphs != nullptr)
            return paragraphs;
        KXStack *stack = GetStack();
        if (stack != nullptr && stack->currentCard != nullptr)
            cardId = stack->currentCard->id;
    }
    KXCardContent *record = GetCardContent(cardId, true);
    return record != nullptr ? record->GetParagraphs(this) : nullptr;
}

// ---- walks ----------------------------------------------------------------------------

bool KXField::Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor)
{
    if (mode == KXvisitpreorder && !visitor->OnField(this))
        return false;
    bool shared = (flags & KXfieldflagsharedtext) != 0;
    bool going = true;
    KXListNodeEach(contentList, [&](KXCardContent *record) {
        // The callback cannot stop the ring walk, so after a refusal the remaining records are
        // skipped here. Without shared text, part 0 takes every record, while part 7 takes only
        // the record of card 7.
        if (!going || (shared && record->GetCardId() != 0) || (!shared && part != 0 && record->GetCardId() != part))
            return;
        KXParagraph *ring = record->PeekParagraphs();
        if (ring == nullptr)
            return;
        KXParagraph *paragraph = ring;
        // The ring has no end marker: the walk stops on returning to its head, so a lone paragraph
        // is visited once. The next link is read after the visit, so a visitor must not delete the
        // paragraph it is given.
        do {
            going = paragraph->Visit(visitor, mode);
            paragraph = static_cast<KXParagraph *>(paragraph->Next());
        } while (going && paragraph != ring);
    });
    if (going && mode != KXvisitpreorder)
        going = visitor->OnField(this);
    return going;
}

// ---- the record -----------------------------------------------------------------------

int KXField::SaveExtended(KXObjectOutputStream &stream, uint32_t part)
{
    return SaveNoExtension(stream, part);
}

int KXField::LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length)
{
    return LoadNoExtension(stream, version, length);
}

// Writes the tag first; Load expects its caller to have consumed it. After the first failure the
// status check suppresses each later write.
int KXField::Save(KXStream *stream, uint32_t part, bool extended)
{
    // Load decides from this flag whether a tab stop block follows, so it must match tabCount
    // before the base part is written.
    if (tabCount != 0)
        flags |= KXfieldflagtabstops;
    else
        flags &= ~KXfieldflagtabstops;
    if (openCount != 0 && contentList != nullptr && paragraphs != nullptr)
        contentList->SetParagraphs(paragraphs);
    int status = KXStreamWriteUInt8(KXrecordtagfield, stream);
    if (status == KX_STREAM_DONE)
        status = KXObject::Save(stream, part, extended);
    for (int16_t value : {leftMargin, rightMargin, topMargin, bottomMargin, firstIndent})
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteInt16(value, stream);
    if (status == KX_STREAM_DONE && (flags & KXfieldflagtabstops)) {
        // The count precedes the stops: three stops take 2 + 6 = 8 bytes.
        status = KXStreamWriteUInt16(tabCount, stream);
        for (uint16_t i = 0; status == KX_STREAM_DONE && i < tabCount; i++)
            status = KXStreamWriteUInt16(tabs[i], stream);
    }
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    bool shared = (flags & KXfieldflagsharedtext) != 0;
    KXListNodeEach(contentList, [&](KXCardContent *record) {
        if (status != KX_STREAM_DONE || (shared && record->GetCardId() != 0))
            return;
        status = record->Save(stream, KXcardcontenttagfield, shared ? 0 : part, this);
    });
    // The vertical bar must go first, because both bars carry the same tag and LoadContent tells
    // them apart by order.
    for (KXControl *bar : {vScrollbar, hScrollbar})
        if (status == KX_STREAM_DONE && bar != nullptr)
            status = bar->Save(stream, part, false);
    return status;
}

int KXField::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    for (int16_t *value : {&leftMargin, &rightMargin, &topMargin, &bottomMargin, &firstIndent})
        if (status == KX_STREAM_DONE)
            status = KXStreamReadInt16(value, stream);
    if (status == KX_STREAM_DONE && (flags & KXfieldflagtabstops)) {
        uint16_t count;
        status = KXStreamReadUInt16(&count, stream);
        uint64_t left;
        // Checks the count against the bytes left before allocating: 1000 stops need 2000 bytes,
        // so with 500 left the load ends as short. Where the remaining size is unknown, the reads
        // themselves detect the end.
        if (status == KX_STREAM_DONE && KXStreamGetRemaining(stream, &left) && uint64_t(count) * 2 > left)
            status = KX_STREAM_SHORT;
        uint16_t *read = nullptr;
        if (status == KX_STREAM_DONE && count != 0 && !KXMemoryNewArray(count, &read))
            status = KX_STREAM_ERROR;
        for (uint16_t i = 0; status == KX_STREAM_DONE && i < count; i++)
            status = KXStreamReadUInt16(&read[i], stream);
        // The stops are gathered in a separate array, so a failure frees that one and leaves the
        // field's current stops alone.
        if (status != KX_STREAM_DONE) {
            KXMemoryDeleteArray(read);
            return status;
        }
        KXMemoryDeleteArray(tabs);
        tabs = read;
        tabCount = count;
        if (count == 0)
            flags &= ~KXfieldflagtabstops;
    }
    if (status != KX_STREAM_DONE)
        return status;
    // Shrinks the rectangle by the border on each side. With an inset of 2, x 10 and width 100
    // become 12 and 96; a width of 4 or less becomes 0, as the unsigned subtraction would
    // otherwise wrap to a huge value.
    if (KXVersionCompare(version, kOldFocusVersion) <= 0) {
        uint16_t inset = KXfocusborderwidth;
        rect.x = int16_t(rect.x + inset);
        rect.y = int16_t(rect.y + inset);
        rect.width = rect.width > 2 * inset ? uint16_t(rect.width - 2 * inset) : 0;
        rect.height = rect.height > 2 * inset ? uint16_t(rect.height - 2 * inset) : 0;
        if (flags & KXfieldflaglistbehavior)
            flags |= KXobjectflagtraversal;
    }
    // Vertical grid lines imply unwrapped text, whatever the record says.
    if (flags & KXfieldflagvgrid)
        flags |= KXfieldflagdontwrap;
    status = LoadCustomPropertySets(stream);
    if (status == KX_STREAM_DONE)
        status = LoadContent(stream, version);
    return status;
}

// Reads until a foreign tag, which it puts back for the caller. Running out of data before such a
// tag returns the stream's status, not success.
int KXField::LoadContent(KXStream *stream, const char *version)
{
    for (;;) {
        uint8_t tag;
        int status = KXStreamReadUInt8(&tag, stream);
        if (status != KX_STREAM_DONE)
            return status;
        if (tag == KXcardcontenttagfield) {
            status = KXCardContentLoadInto(stream, this, version, &contentList);
            if (status != KX_STREAM_DONE)
                return status;
            continue;
        }
        KXControl **slot = nullptr;
        if (tag == KXrecordtagscrollbar) {
            // A bar is taken only if its flag is set and its slot is empty. With just the
            // horizontal flag, the first scrollbar tag fills hScrollbar and a second one is left
            // to the owner.
            if ((flags & KXfieldflagvscrollbar) && vScrollbar == nullptr)
                slot = &vScrollbar;
            else if ((flags & KXfieldflaghscrollbar) && hScrollbar == nullptr)
                slot = &hScrollbar;
        }
        if (slot == nullptr)
            // The owner reads that record.
            return KXStreamUngetByte(tag, stream);
        KXControl *bar = KXControlCreateForTag(tag);
        if (bar == nullptr)
            return KX_STREAM_ERROR;
        bar->owner = this;
        status = bar->Load(stream, version);
        if (status != KX_STREAM_DONE) {
            delete bar;
            return status;
        }
        // Adoption and the slot come only after a successful load, so a bar deleted on failure is
        // never reachable from the field.
        AdoptScrollbar(bar);
        *slot = bar;
        // The vertical bar's width wins when both exist: 16 wide and 20 high gives 16. One of the
        // two was just stored, so the fallback is never null.
        scrollbarWidth = vScrollbar != nullptr ? vScrollbar->rect.width : hScrollbar->rect.height;
    }
}
