// Transfer data: typed items held in reference-counted pasteboards and the
// channels through which copy, cut, paste and drag and drop reach them (the
// clipboard, the drag in progress and the window system's selection). A channel builds a
// private pasteboard from the items the engine stores and publishes it, or
// locks whatever is offered and reads items from it, converting between
// the text types through styled text.
#ifndef KX_PLATFORM_WINDOWS_TRANSFER_H
#define KX_PLATFORM_WINDOWS_TRANSFER_H

#include <cstdint>
#include <vector>

struct KXSharedBytes;
class KXDisplay;
class KXField;
class KXParagraph;

// Transfer types; the names are the keys scripts use.
enum : uint32_t {
    KXtransfernone = 0,
    KXtransfertext = 1,        // native text
    KXtransferunicode = 2,     // UTF-16 text
    KXtransferstyles = 3,      // a styled-text container as an object block
    KXtransferstyledtext = 4,  // the script view of styles; never stored
    KXtransferrtf = 5,
    KXtransferhtml = 6,
    KXtransferimage = 7,       // image file bytes
    KXtransferfiles = 8,       // file paths, one per line
    KXtransferprivate = 9,
    KXtransferobjects = 10,    // objects as an object block
};

// The type a name stands for, compared without regard to case; 0 for a
// name that is no type.
uint32_t KXTransferTypeFromString(const char *name);

// A reference-counted set of typed items.
struct KXPasteboard {
    virtual void Retain() = 0;
    virtual void Release() = 0;
    // The types offered, in the pasteboard's order; the array stays the
    // pasteboard's. False when the pasteboard cannot say.
    virtual bool Query(const uint32_t **types, uint32_t *count) = 0;
    // A new reference to the item's bytes; false when the type is absent.
    virtual bool Fetch(uint32_t type, KXSharedBytes **bytes) = 0;
    // Whether an item it offers could not be read: the program holding the
    // data did not deliver it (gone, too slow, too much). Items the engine
    // holds itself are always at hand.
    virtual bool ReadFailed() { return false; }

protected:
    virtual ~KXPasteboard() = default;
};

// The pasteboard the engine builds: one item per type, in the order the
// types were first stored.
class KXLocalPasteboard : public KXPasteboard {
public:
    static KXLocalPasteboard *Create();
    void Retain() override;
    void Release() override;
    bool Query(const uint32_t **types, uint32_t *count) override;
    bool Fetch(uint32_t type, KXSharedBytes **bytes) override;
    // Adds the item (the bytes retained), replacing one of the same type in
    // place. Rich and HTML text are kept as styles (false when they cannot
    // be read); false when the item cannot be kept.
    bool Store(uint32_t type, KXSharedBytes *bytes);

private:
    bool Keep(uint32_t type, KXSharedBytes *bytes);
    KXLocalPasteboard() = default;
    ~KXLocalPasteboard() override;

    uint32_t references = 1;
    std::vector<uint32_t> types;
    std::vector<KXSharedBytes *> items;
};

// One transfer channel.
class KXTransferData {
public:
    virtual ~KXTransferData();

    // Takes the pasteboard to read: the private one while a store is open,
    // else what the platform offers; false when there is none. Nests.
    bool Lock();
    void Unlock();
    // The locked pasteboard's types; false unless locked.
    bool Query(const uint32_t **types, uint32_t *count);
    // Whether the channel offers the type (or, with convertible, one that
    // converts to it).
    bool Contains(uint32_t type, bool convertible);
    bool HasText() { return Contains(KXtransfertext, true); }
    bool HasImage() { return Contains(KXtransferimage, true); }
    bool HasObjects() { return Contains(KXtransferobjects, true); }
    // A new reference to the data of the type, converted when needed; null
    // when the channel offers nothing that gives it.
    KXSharedBytes *Fetch(uint32_t type);
    // What the channel holds as paragraphs for the field to paste: styles
    // as they are, else UTF-16 text, else anything that gives native text,
    // one paragraph per line. Null when it holds none.
    KXParagraph *FetchStyledParagraphs(KXField *field);
    // Begins (or nests) a store; the first opening makes the private
    // pasteboard and answers it, nested ones answer null.
    KXPasteboard *Open();
    // Ends one level; the outermost publishes the private pasteboard and
    // answers whether publishing worked.
    bool Close();
    // Open, add the item, close.
    bool Store(uint32_t type, KXSharedBytes *bytes);
    static bool TypesConvertible(uint32_t from, uint32_t to);

protected:
    // The channel's kinds: the clipboard and the selection (over the
    // display) and the drag.
    // The platform's pasteboard, retained (the caller releases it), or null
    // when it offers none.
    virtual KXPasteboard *FetchPasteboard() = 0;
    // Offers the pasteboard (the channel keeps its own reference), replacing
    // what the channel offered before; false when the platform would not
    // take it.
    virtual bool PublishPasteboard(KXPasteboard *pasteboard) = 0;

private:
    uint32_t lockCount = 0;
    KXPasteboard *locked = nullptr;
    uint32_t storeNesting = 0;
    KXLocalPasteboard *store = nullptr;
};

// A channel over one of the display's pasteboards (the clipboard, the
// selection): while the display says the engine owns it, the pasteboard
// the channel last published is read back; else what the display offers.
class KXDisplayTransferData : public KXTransferData {
public:
    ~KXDisplayTransferData() override;

protected:
    typedef bool (KXDisplay::*Owns)();
    typedef KXPasteboard *(KXDisplay::*Get)();
    typedef bool (KXDisplay::*Set)(KXPasteboard *);
    KXDisplayTransferData(Owns owns, Get get, Set set) : owns(owns), get(get), set(set) {}
    KXPasteboard *FetchPasteboard() override;
    bool PublishPasteboard(KXPasteboard *pasteboard) override;

private:
    Owns owns;
    Get get;
    Set set;
    KXPasteboard *published = nullptr;
};

// The clipboard.
class KXClipboardData : public KXDisplayTransferData {
public:
    KXClipboardData();
};

// The selection of the window system; a display without one has none and
// takes none.
class KXSelectionData : public KXDisplayTransferData {
public:
    KXSelectionData();
};

// The drag in progress: the pasteboard of a drag over one of the engine's
// windows while it is the drop target, else the one the engine offers.
class KXDragData : public KXTransferData {
public:
    ~KXDragData() override;
    void SetDropPasteboard(KXPasteboard *pasteboard);
    void ClearDropPasteboard() { SetDropPasteboard(nullptr); }
    KXPasteboard *GetOutgoingPasteboard() const { return outgoing; }
    // Whether reading the data of the drag over the engine failed.
    bool DropReadFailed() const { return incoming != nullptr && incoming->ReadFailed(); }
    void ClearOutgoingPasteboard();

protected:
    KXPasteboard *FetchPasteboard() override;
    bool PublishPasteboard(KXPasteboard *pasteboard) override;

private:
    KXPasteboard *incoming = nullptr;
    KXPasteboard *outgoing = nullptr;
};

// The channels, made at start-up and freed at shutdown (null outside).
extern KXClipboardData *KXclipboarddata;
extern KXDragData *KXdragdata;
extern KXSelectionData *KXselectiondata;
bool KXTransferChannelsCreate();
void KXTransferChannelsFree();

#endif
