/*
 * Moves typed data in and out of the clipboard, the drag and the selection. A store fills a
 * private KXLocalPasteboard between Open and Close, and the outermost Close hands it to the
 * channel's PublishPasteboard. A read goes through Lock, which settles on one pasteboard, then
 * picks an offered type and turns it into the one asked, with styles bytes as the hub between the
 * text formats. Pasteboards and byte blocks are reference counted, so each retain here has a
 * release that must stay paired with it.
 */
#include "platform/windows/win_transfer.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_unicode.h"
#include "media/med_imagedata.h"
#include "objects/obj_dispatch.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_memclipboard.h"
#include "platform/windows/win_transferstyles.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_field.h"

#include <cassert>
#include <cstring>
#include <new>
#include <string>

KXClipboardData *KXclipboarddata = nullptr;
KXDragData *KXdragdata = nullptr;
KXSelectionData *KXselectiondata = nullptr;

namespace {

// The order must follow the transfer type enum, since a name's index plus one is its type. The
// assertion below checks only the number of names, so swapping two would still compile.
const char *const kTypeNames[] = {"text", "unicode", "styles", "styledText", "rtf",
                                  "html", "image",   "files",  "private",    "objects"};
// The name of type t stands at t - 1.
static_assert(sizeof kTypeNames / sizeof kTypeNames[0] == KXtransferobjects, "a name for every transfer type");

bool IsTextFamily(uint32_t type)
{
    // Relies on the text types being numbered without a gap from 1 to 6; a new text type outside
    // that range would be left out of the conversions.
    return type >= KXtransfertext && type <= KXtransferhtml;
}

// The styles bytes of data held of a text type (or files), or null.
KXSharedBytes *ToStyles(uint32_t held, KXSharedBytes *bytes)
{
    // Each case gives a reference of its own, which Convert releases. A file list is read as
    // native text, one path per line.
    switch (held) {
    case KXtransfertext:
    case KXtransferfiles:
        return KXTransferConvertTextToStyles(bytes);
    case KXtransferunicode:
        return KXTransferConvertUnicodeToStyles(bytes);
    case KXtransferstyles:
        // Retained although nothing is converted, so that the caller can release the result as it
        // does a converted one.
        return KXSharedBytesRetain(bytes);
    case KXtransferrtf:
        return KXTransferConvertRTFToStyles(bytes);
    case KXtransferhtml:
        return KXTransferConvertHTMLToStyles(bytes);
    default:
        return nullptr;
    }
}

// Styles bytes as the text type asked, or null.
KXSharedBytes *FromStyles(uint32_t asked, KXSharedBytes *styles)
{
    switch (asked) {
    case KXtransfertext:
        return KXTransferConvertStylesToText(styles);
    case KXtransferunicode:
        return KXTransferConvertStylesToUnicode(styles);
    case KXtransferstyles:
        return KXSharedBytesRetain(styles);
    case KXtransferrtf:
        return KXTransferConvertStylesToRTF(styles);
    case KXtransferhtml:
        return KXTransferConvertStylesToHTML(styles);
    default:
        return nullptr;
    }
}

// The data of the type held converted to the type asked, or null: text
// from files is the list itself, native text and UTF-16 convert directly,
// the other text pairs go through styles. Pictures, files, private data
// and objects are answered only by themselves.
KXSharedBytes *Convert(uint32_t held, uint32_t asked, KXSharedBytes *bytes)
{
    // An equal type comes first, so pictures, files, private data and objects pass here before the
    // next test turns away every other request for them.
    if (held == asked)
        return KXSharedBytesRetain(bytes);
    if (asked >= KXtransferimage)
        return nullptr;
    if (asked == KXtransfertext && held == KXtransferfiles)
        return KXSharedBytesRetain(bytes);
    if (asked == KXtransfertext && held == KXtransferunicode)
        return KXTransferConvertUnicodeToText(bytes);
    if (asked == KXtransferunicode && (held == KXtransfertext || held == KXtransferfiles))
        return KXTransferConvertTextToUnicode(bytes);
    // For RTF asked as HTML, the RTF is parsed into styles, the styles are written as HTML, and
    // the styles in between are released. Types with no route to styles, such as a picture, stop
    // at the null test.
    KXSharedBytes *styles = ToStyles(held, bytes);
    if (styles == nullptr)
        return nullptr;
    KXSharedBytes *out = FromStyles(asked, styles);
    KXSharedBytesRelease(styles);
    return out;
}

}  // namespace

uint32_t KXTransferTypeFromString(const char *name)
{
    // For example "Unicode" matches index 1 and gives type 2.
    for (uint32_t i = 0; i < sizeof kTypeNames / sizeof kTypeNames[0]; i++)
        if (KXCStringIsEqualCaseless(name, kTypeNames[i]))
            return i + 1;
    return KXtransfernone;
}

// ---- the engine's own pasteboard ---------------------------------------------------------

KXLocalPasteboard *KXLocalPasteboard::Create()
{
    // The new pasteboard starts with one reference, the caller's. Its destructor is private, so
    // Release is the way to give it up.
    return new (std::nothrow) KXLocalPasteboard;
}

KXLocalPasteboard::~KXLocalPasteboard()
{
    for (KXSharedBytes *item : items)
        KXSharedBytesRelease(item);
}

void KXLocalPasteboard::Retain()
{
    references++;
}

void KXLocalPasteboard::Release()
{
    if (--references == 0)
        delete this;
}

// The array points into the vector, so a later Store that adds a type may move it. Callers should
// finish with it before storing again.
bool KXLocalPasteboard::Query(const uint32_t **typesOut, uint32_t *count)
{
    *typesOut = types.empty() ? nullptr : types.data();
    *count = uint32_t(types.size());
    return true;
}

bool KXLocalPasteboard::Fetch(uint32_t type, KXSharedBytes **bytes)
{
    // The two lists run in parallel: the item at an index belongs to the type at that index.
    for (size_t i = 0; i < types.size(); i++)
        if (types[i] == type) {
            *bytes = KXSharedBytesRetain(items[i]);
            return true;
        }
    *bytes = nullptr;
    return false;
}

bool KXLocalPasteboard::Store(uint32_t type, KXSharedBytes *bytes)
{
    // Styled text is refused because it is only the script's view of styles; its data is to be
    // stored as styles.
    if (bytes == nullptr || type == KXtransfernone || type == KXtransferstyledtext || type > KXtransferobjects)
        return false;
    // Rich and HTML text are kept as styles.
    KXSharedBytes *converted = nullptr;
    // As the type changes too, RTF stored after styles replaces the styles item in place and does
    // not add a second one.
    if (type == KXtransferrtf || type == KXtransferhtml) {
        converted = type == KXtransferrtf ? KXTransferConvertRTFToStyles(bytes) : KXTransferConvertHTMLToStyles(bytes);
        if (converted == nullptr)
            return false;
        type = KXtransferstyles;
        bytes = converted;
    }
    // Keep takes its own reference, so the converted block can be released right after, whatever
    // the outcome.
    bool kept = Keep(type, bytes);
    KXSharedBytesRelease(converted);
    return kept;
}

bool KXLocalPasteboard::Keep(uint32_t type, KXSharedBytes *bytes)
{
    for (size_t i = 0; i < types.size(); i++)
        if (types[i] == type) {
            KXSharedBytesRelease(items[i]);
            items[i] = KXSharedBytesRetain(bytes);
            return true;
        }
    // Each transfer type has one entry at most, so the lists stay a handful
    // long: the engine's own bookkeeping.
    assert(type <= KXtransferobjects && types.size() < KXtransferobjects);
    // Both lists must grow together, or Fetch would pair a type with another type's bytes.
    types.push_back(type);
    items.push_back(KXSharedBytesRetain(bytes));
    return true;
}

// ---- channels ----------------------------------------------------------------------------

KXTransferData::~KXTransferData()
{
    // Gives back what a Lock without its Unlock, or an Open without its Close, would otherwise
    // leave held.
    if (locked != nullptr)
        locked->Release();
    if (store != nullptr)
        store->Release();
}

bool KXTransferData::Lock()
{
    // Only the first lock chooses a pasteboard; nested ones keep it, even when a store is opened
    // or the platform's offer changes meanwhile.
    if (lockCount == 0) {
        if (storeNesting != 0 && store != nullptr) {
            // FetchPasteboard answers a retained pasteboard, so the private one is retained as
            // well and Unlock can release either in the same way.
            store->Retain();
            locked = store;
        } else {
            locked = FetchPasteboard();
        }
        if (locked == nullptr)
            return false;
    }
    // Counted only once a pasteboard is held: a failed Lock must not be followed by an Unlock,
    // which could end an outer lock.
    lockCount++;
    return true;
}

void KXTransferData::Unlock()
{
    if (lockCount == 0)
        return;
    if (--lockCount == 0) {
        locked->Release();
        locked = nullptr;
    }
}

bool KXTransferData::Query(const uint32_t **types, uint32_t *count)
{
    if (lockCount == 0)
        return false;
    return locked->Query(types, count);
}

bool KXTransferData::TypesConvertible(uint32_t from, uint32_t to)
{
    // Pictures, private data and objects match only themselves; a file list also serves as any of
    // the text types.
    if (from == to)
        return true;
    if (IsTextFamily(from))
        return IsTextFamily(to) || to == KXtransferfiles;
    return from == KXtransferfiles && IsTextFamily(to);
}

bool KXTransferData::Contains(uint32_t type, bool convertible)
{
    // Takes a lock of its own, so it works with or without one held by the caller.
    if (!Lock())
        return false;
    const uint32_t *types;
    uint32_t count;
    bool found = false;
    if (Query(&types, &count))
        for (uint32_t i = 0; i < count && !found; i++)
            found = types[i] == type || (convertible && TypesConvertible(types[i], type));
    Unlock();
    return found;
}

KXSharedBytes *KXTransferData::Fetch(uint32_t type)
{
    if (!Lock())
        return nullptr;
    const uint32_t *types;
    uint32_t count;
    if (!Query(&types, &count)) {
        Unlock();
        return nullptr;
    }
    uint32_t chosen = KXtransfernone;
    // The first offered type that is equal or convertible wins, so the pasteboard's order sets the
    // preference.
    for (uint32_t i = 0; i < count && chosen == KXtransfernone; i++)
        if (types[i] == type || TypesConvertible(types[i], type))
            chosen = types[i];
    KXSharedBytes *bytes = nullptr;
    if (chosen != KXtransfernone && !locked->Fetch(chosen, &bytes))
        bytes = nullptr;
    // The bytes carry their own reference, so the pasteboard can go before the conversion, which
    // may take longer.
    Unlock();
    if (bytes == nullptr)
        return nullptr;
    KXSharedBytes *out = Convert(chosen, type, bytes);
    KXSharedBytesRelease(bytes);
    return out;
}

KXParagraph *KXTransferData::FetchStyledParagraphs(KXField *field)
{
    // Held over the whole method so that the nested lock in Fetch reads the same pasteboard whose
    // types were scanned here.
    if (!Lock())
        return nullptr;
    const uint32_t *types;
    uint32_t count;
    bool styles = false, unicode = false;
    if (Query(&types, &count))
        for (uint32_t i = 0; i < count; i++) {
            styles = styles || types[i] == KXtransferstyles;
            unicode = unicode || types[i] == KXtransferunicode;
        }
    KXParagraph *ring = nullptr;
    if (styles) {
        KXSharedBytes *bytes = Fetch(KXtransferstyles);
        // The stack of the active field is preferred for reading the styles; the given field's
        // stack stands in when no field is active.
        KXStack *stack = KXactivefield != nullptr ? KXactivefield->GetStack() : field->GetStack();
        ring = KXTransferStylesToRing(bytes, stack, field);
        KXSharedBytesRelease(bytes);
    } else {
        // Asking for native text also covers channels that offer only RTF, HTML or files, since
        // Fetch converts those. The unicode flag must agree with the type asked, because the
        // parser reads two bytes per character when it is set.
        uint32_t type = unicode ? KXtransferunicode : KXtransfertext;
        KXSharedBytes *bytes = Fetch(type);
        if (bytes != nullptr)
            ring = KXTransferParseText(field, bytes->bytes, bytes->length, unicode);
        KXSharedBytesRelease(bytes);
    }
    Unlock();
    return ring;
}

KXPasteboard *KXTransferData::Open()
{
    // The level goes up even when the pasteboard cannot be made, so each Open needs its Close;
    // that Close then answers false.
    if (storeNesting++ != 0)
        return nullptr;
    store = KXLocalPasteboard::Create();
    // The channel keeps the only reference; the caller borrows the pointer until the outermost
    // Close.
    return store;
}

bool KXTransferData::Close()
{
    if (storeNesting == 0)
        return false;
    // With two levels open, the first Close only lowers the count to 1 and answers true; the
    // second publishes.
    if (--storeNesting != 0)
        return true;
    if (store == nullptr)
        return false;
    bool published = PublishPasteboard(store);
    // A channel that accepted the pasteboard has retained it, so this drops just the store's
    // reference.
    store->Release();
    store = nullptr;
    return published;
}

bool KXTransferData::Store(uint32_t type, KXSharedBytes *bytes)
{
    // Must be read before Open raises the level.
    bool outermost = storeNesting == 0;
    Open();
    bool stored = store != nullptr && store->Store(type, bytes);
    if (!stored && outermost) {
        // A store of its own that failed publishes nothing: what the
        // clipboard held stays.
        storeNesting = 0;
        if (store != nullptr)
            store->Release();
        store = nullptr;
        return false;
    }
    // Inside an outer store this only lowers the level: a failed item leaves the others in place
    // for the outer Close to publish.
    bool closed = Close();
    return stored && closed;
}

// ---- the clipboard and the drag ----------------------------------------------------------

KXDisplayTransferData::~KXDisplayTransferData()
{
    if (published != nullptr)
        published->Release();
}

KXPasteboard *KXDisplayTransferData::FetchPasteboard()
{
    if (KXdisplay == nullptr)
        return nullptr;
    // The published pasteboard stays held after another program takes over, so ownership is asked
    // on each read; without that, stale data would be pasted.
    if (published != nullptr && (KXdisplay->*owns)()) {
        published->Retain();
        return published;
    }
    return (KXdisplay->*get)();
}

bool KXDisplayTransferData::PublishPasteboard(KXPasteboard *pasteboard)
{
    // The earlier pasteboard goes before the display is asked. After a refusal nothing is held,
    // and reads go to the display.
    if (published != nullptr) {
        published->Release();
        published = nullptr;
    }
    if (KXdisplay == nullptr || !(KXdisplay->*set)(pasteboard))
        return false;
    pasteboard->Retain();
    published = pasteboard;
    return true;
}

KXClipboardData::KXClipboardData()
    : KXDisplayTransferData(&KXDisplay::OwnsClipboard, &KXDisplay::GetClipboard, &KXDisplay::SetClipboard)
{
}

KXSelectionData::KXSelectionData()
    : KXDisplayTransferData(&KXDisplay::OwnsSelection, &KXDisplay::GetSelection, &KXDisplay::SetSelection)
{
}

KXDragData::~KXDragData()
{
    SetDropPasteboard(nullptr);
    ClearOutgoingPasteboard();
}

void KXDragData::SetDropPasteboard(KXPasteboard *pasteboard)
{
    // Retained before the old one is released, so setting the same pasteboard again cannot destroy
    // it in between.
    if (pasteboard != nullptr)
        pasteboard->Retain();
    if (incoming != nullptr)
        incoming->Release();
    incoming = pasteboard;
}

void KXDragData::ClearOutgoingPasteboard()
{
    if (outgoing != nullptr)
        outgoing->Release();
    outgoing = nullptr;
}

KXPasteboard *KXDragData::FetchPasteboard()
{
    // The two sides do not stand in for each other: a drop target with no incoming pasteboard gets
    // null, even when the engine has one on offer.
    bool target = KXdispatcher != nullptr && KXdispatcher->IsDragTarget();
    KXPasteboard *pasteboard = target ? incoming : outgoing;
    if (pasteboard != nullptr)
        pasteboard->Retain();
    return pasteboard;
}

bool KXDragData::PublishPasteboard(KXPasteboard *pasteboard)
{
    // Retained first for the case that it is already the outgoing one, which the next call
    // releases.
    pasteboard->Retain();
    ClearOutgoingPasteboard();
    outgoing = pasteboard;
    return true;
}

bool KXTransferChannelsCreate()
{
    KXclipboarddata = new (std::nothrow) KXClipboardData;
    KXdragdata = new (std::nothrow) KXDragData;
    KXselectiondata = new (std::nothrow) KXSelectionData;
    // A false answer may leave some channels made. KXTransferChannelsFree handles that, as
    // deleting a null pointer does nothing.
    return KXclipboarddata != nullptr && KXdragdata != nullptr && KXselectiondata != nullptr;
}

void KXTransferChannelsFree()
{
    delete KXclipboarddata;
    KXclipboarddata = nullptr;
    delete KXdragdata;
    KXdragdata = nullptr;
    delete KXselectiondata;
    KXselectiondata = nullptr;
    KXMemoryClipboardEmpty();
}
