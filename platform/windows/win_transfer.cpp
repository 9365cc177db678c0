#include "platform/windows/win_transfer.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_unicode.h"
#include "media/med_imagedata.h"
#include "objects/obj_dispatch.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_memclipboard.h"

#include <cstring>
#include <new>
#include <string>

KXClipboardData *KXclipboarddata = nullptr;
KXDragData *KXdragdata = nullptr;

namespace {

const char *const kTypeNames[] = {"text", "unicode", "styles", "styledText", "rtf",
                                  "html", "image",   "files",  "private",    "objects"};

bool IsTextFamily(uint32_t type)
{
    return type >= KXtransfertext && type <= KXtransferhtml;
}

// New shared bytes holding a copy of the range.
KXSharedBytes *SharedBytesCopy(const void *data, uint32_t length)
{
    uint8_t *bytes = nullptr;
    if (!KXMemoryAllocate(length != 0 ? length : 1, reinterpret_cast<void **>(&bytes)))
        return nullptr;
    if (length != 0)
        std::memcpy(bytes, data, length);
    return KXSharedBytesCreateAdopting(bytes, length);
}

// Native text as UTF-16 units in host order; NUL bytes are kept.
KXSharedBytes *TextToUnicode(const KXSharedBytes *text)
{
    std::u16string units;
    const uint8_t *p = text->bytes;
    uint32_t start = 0;
    // Each run between NUL bytes converts on its own.
    for (uint32_t i = 0; i <= text->length; i++) {
        if (i < text->length && p[i] != 0)
            continue;
        std::string run(reinterpret_cast<const char *>(p) + start, i - start);
        char *utf8 = nullptr;
        uint16_t *wide = nullptr;
        uint32_t count = 0;
        bool ok = KXCStringFromWindows1252(run.c_str(), &utf8) && KXCStringToUnicode(utf8, &wide, &count);
        KXMemoryDeallocate(utf8);
        if (!ok) {
            KXMemoryDeallocate(wide);
            return nullptr;
        }
        units.append(reinterpret_cast<const char16_t *>(wide), count);
        KXMemoryDeallocate(wide);
        if (i < text->length)
            units.push_back(u'\0');
        start = i + 1;
    }
    return SharedBytesCopy(units.data(), uint32_t(units.size() * 2));
}

KXSharedBytes *UnicodeToText(const KXSharedBytes *unicode)
{
    uint32_t count = unicode->length / 2;
    std::u16string units(count, u'\0');
    if (count != 0)
        std::memcpy(&units[0], unicode->bytes, count * 2);
    char *text = nullptr;
    if (!KXUnicodeToWindows1252(reinterpret_cast<const uint16_t *>(units.data()), count, &text))
        return nullptr;
    KXSharedBytes *out = SharedBytesCopy(text, uint32_t(std::strlen(text)));
    KXMemoryDeallocate(text);
    return out;
}

// The data of the type held converted to the type asked, or null. Only the
// conversions that need no styled-text reader or writer exist.
KXSharedBytes *Convert(uint32_t held, uint32_t asked, KXSharedBytes *bytes)
{
    if (held == asked)
        return KXSharedBytesRetain(bytes);
    if (asked == KXtransfertext && held == KXtransferfiles)
        return KXSharedBytesRetain(bytes);
    if (asked == KXtransfertext && held == KXtransferunicode)
        return UnicodeToText(bytes);
    if (asked == KXtransferunicode && (held == KXtransfertext || held == KXtransferfiles))
        return TextToUnicode(bytes);
    return nullptr;
}

}  // namespace

uint32_t KXTransferTypeFromString(const char *name)
{
    for (uint32_t i = 0; i < sizeof kTypeNames / sizeof kTypeNames[0]; i++)
        if (KXCStringIsEqualCaseless(name, kTypeNames[i]))
            return i + 1;
    return KXtransfernone;
}

// ---- the engine's own pasteboard ---------------------------------------------------------

KXLocalPasteboard *KXLocalPasteboard::Create()
{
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

bool KXLocalPasteboard::Query(const uint32_t **typesOut, uint32_t *count)
{
    *typesOut = types.empty() ? nullptr : types.data();
    *count = uint32_t(types.size());
    return true;
}

bool KXLocalPasteboard::Fetch(uint32_t type, KXSharedBytes **bytes)
{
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
    // Rich and HTML text are kept as styles; their readers are not part of
    // this build, so such an item cannot be kept.
    if (bytes == nullptr || type == KXtransferrtf || type == KXtransferhtml || type == KXtransfernone ||
        type == KXtransferstyledtext || type > KXtransferobjects)
        return false;
    for (size_t i = 0; i < types.size(); i++)
        if (types[i] == type) {
            KXSharedBytesRelease(items[i]);
            items[i] = KXSharedBytesRetain(bytes);
            return true;
        }
    try {
        types.reserve(types.size() + 1);
        items.reserve(items.size() + 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    types.push_back(type);
    items.push_back(KXSharedBytesRetain(bytes));
    return true;
}

// ---- channels ----------------------------------------------------------------------------

KXTransferData::~KXTransferData()
{
    if (locked != nullptr)
        locked->Release();
    if (store != nullptr)
        store->Release();
}

bool KXTransferData::Lock()
{
    if (lockCount == 0) {
        if (storeNesting != 0 && store != nullptr) {
            store->Retain();
            locked = store;
        } else {
            locked = FetchPasteboard();
        }
        if (locked == nullptr)
            return false;
    }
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
    if (from == to)
        return true;
    if (IsTextFamily(from))
        return IsTextFamily(to) || to == KXtransferfiles;
    return from == KXtransferfiles && IsTextFamily(to);
}

bool KXTransferData::Contains(uint32_t type, bool convertible)
{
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
    for (uint32_t i = 0; i < count && chosen == KXtransfernone; i++)
        if (types[i] == type || TypesConvertible(types[i], type))
            chosen = types[i];
    KXSharedBytes *bytes = nullptr;
    if (chosen != KXtransfernone && !locked->Fetch(chosen, &bytes))
        bytes = nullptr;
    Unlock();
    if (bytes == nullptr)
        return nullptr;
    KXSharedBytes *out = Convert(chosen, type, bytes);
    KXSharedBytesRelease(bytes);
    return out;
}

KXPasteboard *KXTransferData::Open()
{
    if (storeNesting++ != 0)
        return nullptr;
    store = KXLocalPasteboard::Create();
    return store;
}

bool KXTransferData::Close()
{
    if (storeNesting == 0)
        return false;
    if (--storeNesting != 0)
        return true;
    if (store == nullptr)
        return false;
    bool published = PublishPasteboard(store);
    store->Release();
    store = nullptr;
    return published;
}

bool KXTransferData::Store(uint32_t type, KXSharedBytes *bytes)
{
    Open();
    bool stored = store != nullptr && store->Store(type, bytes);
    bool closed = Close();
    return stored && closed;
}

// ---- the clipboard and the drag ----------------------------------------------------------

KXClipboardData::~KXClipboardData()
{
    if (published != nullptr)
        published->Release();
}

KXPasteboard *KXClipboardData::FetchPasteboard()
{
    if (KXdisplay == nullptr)
        return nullptr;
    if (published != nullptr && KXdisplay->OwnsClipboard()) {
        published->Retain();
        return published;
    }
    return KXdisplay->GetClipboard();
}

bool KXClipboardData::PublishPasteboard(KXPasteboard *pasteboard)
{
    if (published != nullptr) {
        published->Release();
        published = nullptr;
    }
    if (KXdisplay == nullptr || !KXdisplay->SetClipboard(pasteboard))
        return false;
    pasteboard->Retain();
    published = pasteboard;
    return true;
}

KXDragData::~KXDragData()
{
    SetDropPasteboard(nullptr);
    ClearOutgoingPasteboard();
}

void KXDragData::SetDropPasteboard(KXPasteboard *pasteboard)
{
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
    bool target = KXdispatcher != nullptr && KXdispatcher->IsDragTarget();
    KXPasteboard *pasteboard = target ? incoming : outgoing;
    if (pasteboard != nullptr)
        pasteboard->Retain();
    return pasteboard;
}

bool KXDragData::PublishPasteboard(KXPasteboard *pasteboard)
{
    pasteboard->Retain();
    ClearOutgoingPasteboard();
    outgoing = pasteboard;
    return true;
}

bool KXTransferChannelsCreate()
{
    KXclipboarddata = new (std::nothrow) KXClipboardData;
    KXdragdata = new (std::nothrow) KXDragData;
    return KXclipboarddata != nullptr && KXdragdata != nullptr;
}

void KXTransferChannelsFree()
{
    delete KXclipboarddata;
    KXclipboarddata = nullptr;
    delete KXdragdata;
    KXdragdata = nullptr;
    KXMemoryClipboardEmpty();
}
