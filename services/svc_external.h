// External plug-ins: libraries that add commands and functions written in
// native code. A library is loaded once and stays loaded; each owner (a
// stack, the home object) keeps a table of the handler names its externals
// provide, sorted by the names' caseless keys, and passes a message nobody
// else handled to the external that implements it.
#ifndef KX_SERVICES_EXTERNAL_H
#define KX_SERVICES_EXTERNAL_H

#include "foundation/fnd_memory.h"

#include <cstdint>

class KXObject;
class KXParameter;
class KXWorkValue;
struct KXName;

// Handler kinds as the externals report and receive them.
enum : uint8_t {
    KXexternalcommand = 1,
    KXexternalfunction = 2,
};

// A handler that reports failure adds this execution error with its text.
void KXExternalHandlerErrorAdd(const KXStringRef &text);

// One loaded plug-in library of either interface.
class KXExternal {
public:
    virtual ~KXExternal() {}
    virtual const char *GetName() const = 0;
    // 1 for a command handler, 2 for a function.
    virtual uint8_t GetHandlerType(uint32_t index) const = 0;
    // Calls callback(user, kind, name, index) for each handler in order
    // until the list ends (true) or the callback answers false (false).
    virtual bool ListHandlers(bool (*callback)(void *user, uint8_t kind, const char *name, uint32_t index),
                              void *user) = 0;
    // Runs the handler for a message of the kind to the object; a message
    // status (10 when the handler is of the other kind).
    virtual int Handle(KXObject *object, uint8_t kind, uint32_t index, KXParameter *parameters) = 0;
    // Binds the library's entry points; false rejects the library.
    virtual bool Prepare() = 0;
    // Runs when the first user comes; false rejects this use.
    virtual bool Initialize() = 0;
    // Runs when the last user goes.
    virtual void Finalize() = 0;

    KXExternal *next = nullptr;
    uint32_t references = 0;
    void *library = nullptr;
    // Prepare answered: 0 not yet, 1 prepared, 2 rejected.
    uint8_t prepared = 0;
};

// Loads a library by name through KXLibraryLoad: a path that begins with
// "/" as it is, any other name from the engine's own folder only. Null
// when it cannot be loaded.
void *KXExternalLibraryLoad(const char *name);

// Loads the library as an external and counts the caller as a user; null
// when it cannot be loaded, implements neither interface, or its
// preparation or initialisation fails.
KXExternal *KXExternalLoad(const char *name);
// The caller stops using the external; the last user finalises it.
void KXExternalRelease(KXExternal *external);
// At shutdown: forgets every external (no finalisation, nothing unloaded).
void KXExternalUnloadAll();

// The handler table of one owner.
class KXExternalHandlerList {
public:
    KXExternalHandlerList() = default;
    ~KXExternalHandlerList();
    KXExternalHandlerList(const KXExternalHandlerList &) = delete;
    KXExternalHandlerList &operator=(const KXExternalHandlerList &) = delete;

    // Loads the library into the table; its handler names already in the
    // table keep their first owner.
    bool Load(const char *name);
    // Runs the handler named like the message, or answers 10.
    int Handle(KXObject *object, uint8_t kind, const KXName *message, KXParameter *parameters);
    bool HasHandler(const KXName *name, uint8_t kind) const;
    // Binary search by key; out index is the entry or the insertion point.
    bool Find(const KXName *name, uint32_t *index) const;
    bool InsertEntry(uint32_t index, KXName *name, uint16_t external, uint16_t handler);
    // The externals' names in load order, one per line.
    void ListExternals(KXWorkValue &value) const;
    // The names of the handlers of a kind in table order, one per line.
    void ListHandlers(KXWorkValue &value, uint8_t kind) const;
    bool IsEmpty() const { return entrycount == 0; }

private:
    struct Entry {
        KXName *name;
        uint16_t external;
        uint16_t handler;
    };
    static bool AddListedHandler(void *user, uint8_t kind, const char *name, uint32_t index);
    void RemoveEntriesOf(uint16_t external);

    KXExternal **externals = nullptr;
    uint32_t externalcount = 0;
    Entry *entries = nullptr;
    uint32_t entrycount = 0;
};

// Builds an owner's table from its list of library names, one per line,
// unless secure mode forbids externals; null when nothing was loaded that
// provides a handler.
KXExternalHandlerList *KXExternalHandlerListBuild(const char *names);

#endif
