/*
 * Shares each plug-in library among all its users through one global list, and gives an owner a
 * table that maps handler names to the externals behind them. Building a table loads each listed
 * library, which counts the table as a user; destroying the table drops those counts. A message is
 * looked up by name and passed on with the external's own handler index. KXExternalUnloadAll
 * ignores the counts, so tables that still hold externals must be destroyed before it runs.
 */
#include "services/svc_external.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_security.h"
#include "platform/shim/shim_process.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_workvalue.h"
#include "services/svc_describeexternal.h"
#include "services/svc_file.h"
#include "services/svc_system.h"
#include "services/svc_urlaccess.h"
#include "services/svc_xtableexternal.h"

#include <cstring>
#include <new>
#include <string>

namespace {

constexpr uint16_t kErrorExternalHandler = 634;

// An external stays linked here after its last user goes and even when its preparation was
// rejected.
KXExternal *s_externals = nullptr;

// Makes the external of the interface the library implements; null for a
// library that implements neither or when memory runs out.
KXExternal *ExternalCreate(void *library)
{
    // The order decides for a library that exports both symbols: it becomes a KXDescribeExternal.
    if (KXLibraryGetSymbol(library, "KXExternalDescribe") != nullptr)
        return new (std::nothrow) KXDescribeExternal;
    if (KXLibraryGetSymbol(library, "getXtable") != nullptr)
        return new (std::nothrow) KXXtableExternal;
    return nullptr;
}

} // namespace

void KXExternalHandlerErrorAdd(const KXStringRef &text)
{
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(kErrorExternalHandler, 0, 0, text);
}

void *KXExternalLibraryLoad(const char *name)
{
    return KXLibraryLoad(name);
}

KXExternal *KXExternalLoad(const char *name)
{
    void *library = KXExternalLibraryLoad(name);
    if (library == nullptr)
        return nullptr;
    // Matching is by library handle, not by name, so two names that yield the same handle share
    // one external.
    KXExternal *external = s_externals;
    while (external != nullptr && external->library != library)
        external = external->next;
    if (external != nullptr) {
        // The loader counts every load; the external keeps one.
        KXLibraryFree(library);
    } else {
        external = ExternalCreate(library);
        if (external == nullptr) {
            KXLibraryFree(library);
            return nullptr;
        }
        external->library = library;
        // Linked before Prepare runs, so a rejected library is found again with its stored answer
        // and is not prepared a second time.
        external->next = s_externals;
        s_externals = external;
    }
    // A library whose preparation failed once is never handed out.
    if (external->prepared == 0)
        external->prepared = external->Prepare() ? 1 : 2;
    if (external->prepared != 1)
        return nullptr;
    // Runs whenever the count leaves zero, so again after a Finalize. A failure leaves the count
    // at zero, and the next load tries once more.
    if (external->references == 0 && !external->Initialize())
        return nullptr;
    external->references++;
    return external;
}

void KXExternalRelease(KXExternal *external)
{
    // Without the zero test an extra release would wrap the count around.
    if (external == nullptr || external->references == 0)
        return;
    if (--external->references == 0)
        external->Finalize();
}

void KXExternalUnloadAll()
{
    while (s_externals != nullptr) {
        KXExternal *external = s_externals;
        s_externals = external->next;
        delete external;
    }
}

// ---- the handler table ------------------------------------------------------------------

KXExternalHandlerList::~KXExternalHandlerList()
{
    for (uint32_t i = 0; i < entrycount; i++)
        KXNameRelease(entries[i].name);
    KXMemoryDeleteArray(entries);
    for (uint32_t i = 0; i < externalcount; i++)
        KXExternalRelease(externals[i]);
    KXMemoryDeleteArray(externals);
}

bool KXExternalHandlerList::Find(const KXName *name, uint32_t *index) const
{
    // The order is that of the key addresses, not of the alphabet. InsertEntry relies on the
    // caller passing the index found here to keep it.
    uintptr_t key = reinterpret_cast<uintptr_t>(KXNameGetKey(name));
    uint32_t low = 0, high = entrycount;
    while (low < high) {
        // With keys 10, 20, 30 and a search for 25, the middle 1 moves low to 2, the middle 2
        // moves high to 2, and index 2 is the insertion point.
        uint32_t middle = low + (high - low) / 2;
        uintptr_t probe = reinterpret_cast<uintptr_t>(KXNameGetKey(entries[middle].name));
        if (probe == key) {
            *index = middle;
            return true;
        }
        if (probe < key)
            low = middle + 1;
        else
            high = middle;
    }
    *index = low;
    return false;
}

bool KXExternalHandlerList::InsertEntry(uint32_t index, KXName *name, uint16_t external, uint16_t handler)
{
    uint32_t count = entrycount;
    // The resize works on a copy of the count, so entrycount still tells how many entries are
    // filled. The table takes over the name only on success; otherwise the caller must release it.
    if (index > entrycount || !KXMemoryResizeArray<Entry>(count + 1, &entries, &count))
        return false;
    std::memmove(&entries[index + 1], &entries[index], sizeof(Entry) * (entrycount - index));
    entries[index] = Entry{name, external, handler};
    entrycount++;
    return true;
}

bool KXExternalHandlerList::AddListedHandler(void *user, uint8_t, const char *text, uint32_t index)
{
    KXExternalHandlerList *list = static_cast<KXExternalHandlerList *>(user);
    KXName *name;
    if (text == nullptr || !KXNameCreate(text, &name))
        return false;
    uint32_t at;
    // A duplicate answers true so that the listing goes on to the next handler.
    if (list->Find(name, &at)) {
        KXNameRelease(name);
        return true;
    }
    // The indexes are 16-bit: an external or a handler beyond them cannot
    // be named by an entry.
    if (list->externalcount > UINT16_MAX || index > UINT16_MAX ||
        !list->InsertEntry(at, name, uint16_t(list->externalcount), uint16_t(index))) {
        KXNameRelease(name);
        return false;
    }
    return true;
}

// Closes the gaps in place and keeps the order, so Find still works: with externals 0, 1, 0 and 1
// removed, entries 0 and 2 become 0 and 1.
void KXExternalHandlerList::RemoveEntriesOf(uint16_t external)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < entrycount; i++) {
        if (entries[i].external == external)
            KXNameRelease(entries[i].name);
        else
            entries[kept++] = entries[i];
    }
    entrycount = kept;
}

bool KXExternalHandlerList::Load(const char *name)
{
    KXExternal *external = KXExternalLoad(name);
    if (external == nullptr)
        return false;
    external->ListHandlers(AddListedHandler, this);
    uint32_t count = externalcount;
    if (externalcount > UINT16_MAX || !KXMemoryResizeArray<KXExternal *>(count + 1, &externals, &count)) {
        // The listing has already stored entries that name the slot about to be filled. If the
        // array cannot grow, they would point past its end, so they go first.
        RemoveEntriesOf(uint16_t(externalcount));
        KXExternalRelease(external);
        return false;
    }
    externals[externalcount++] = external;
    return true;
}

int KXExternalHandlerList::Handle(KXObject *object, uint8_t kind, const KXName *message, KXParameter *parameters)
{
    uint32_t index;
    if (message == nullptr || !Find(message, &index))
        return KXstatusnothandled;
    const Entry &entry = entries[index];
    // The name alone picks the entry, so a command and a function cannot share a name in one
    // table. The kind is left for the external to judge.
    return externals[entry.external]->Handle(object, kind, entry.handler, parameters);
}

bool KXExternalHandlerList::HasHandler(const KXName *name, uint8_t kind) const
{
    uint32_t index;
    return Find(name, &index) && externals[entries[index].external]->GetHandlerType(entries[index].handler) == kind;
}

void KXExternalHandlerList::ListExternals(KXWorkValue &value) const
{
    value.Clear();
    for (uint32_t i = 0; i < externalcount; i++)
        value.ConcatCString(externals[i]->GetName(), KXdelimiterlinefeed, i == 0);
}

void KXExternalHandlerList::ListHandlers(KXWorkValue &value, uint8_t kind) const
{
    value.Clear();
    // The first match may not be entry 0, so the loop index cannot tell whether a delimiter is
    // due.
    bool first = true;
    for (uint32_t i = 0; i < entrycount; i++) {
        if (externals[entries[i].external]->GetHandlerType(entries[i].handler) != kind)
            continue;
        value.ConcatCString(KXNameGetCString(entries[i].name), KXdelimiterlinefeed, first);
        first = false;
    }
}

KXExternalHandlerList *KXExternalHandlerListBuild(const char *names)
{
    if (names == nullptr || *names == '\0' || !KXSecurityCanLoadExternals())
        return nullptr;
    KXExternalHandlerList *list = new (std::nothrow) KXExternalHandlerList;
    if (list == nullptr)
        return nullptr;
    const char *line = names;
    while (*line != '\0') {
        const char *end = std::strchr(line, '\n');
        size_t length = end != nullptr ? size_t(end - line) : std::strlen(line);
        // Empty lines are skipped and a failed load does not stop the rest: "a\n\nb" tries a and
        // b.
        if (length > 0)
            list->Load(std::string(line, length).c_str());
        line += length;
        if (*line == '\n')
            line++;
    }
    // Emptiness is judged by handlers, not externals; deleting the table also releases externals
    // that provided none.
    if (list->IsEmpty()) {
        delete list;
        return nullptr;
    }
    return list;
}
