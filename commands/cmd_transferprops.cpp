/*
 * Reads and writes the drag and clipboard data by type, lists the types on offer, names what kind
 * of content the clipboard has, and gets and sets the drag settings. The data functions work on a
 * KXTransferData channel; those that read it lock it first and unlock it on every way out after
 * that. When a channel cannot be read, they leave the value empty and set the result instead of
 * raising an error. The drag settings are globals shared with the rest of the program, and a code
 * that is not one of them is answered with KXglobalpropnothandled.
 */
#include "commands/cmd_transferprops.h"

#include "commands/cmd_globalprops.h"
#include "commands/cmd_property.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_memory.h"
#include "media/med_imagedata.h"
#include "objects/obj_dragdrop.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_transferstyles.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <cstring>
#include <string>

namespace {

enum : uint32_t { KXpropertycodedragdata = 117, KXpropertycodeclipboarddata = 122 };

const char *const KXtransferunavailable = "format not available";
const char *const KXtransfernoquery = "unable to query clipboard";

// Every code but the drag data one selects the clipboard, so callers should pass only the two
// codes above. The channel may be null, which each caller tests before using it.
KXTransferData *Channel(uint32_t code)
{
    if (code == KXpropertycodedragdata)
        return KXdragdata;
    return KXclipboarddata;
}

// The type the key names ("text" without one); false after its error.
bool KeyType(KXExpression *key, KXWorkValue &w, uint16_t line, uint16_t column, uint32_t *type)
{
    *type = KXtransfertext;
    if (key == nullptr)
        return true;
    // The key gets a work value of its own, because in a set w still carries the value to be
    // stored.
    KXWorkValue name(w);
    name.Clear();
    if (key->Eval(name) != 1) {
        KXExecutionErrorAdd(KXerrortransferindex, line, column);
        return false;
    }
    // The text comes as a pointer and a length, so the string copy supplies the terminating zero
    // that the lookup needs.
    KXStringRef text = name.GetText();
    *type = KXTransferTypeFromString(std::string(text.data, text.length).c_str());
    return true;
}

// Absent and no memory are kept apart because the getter treats them differently: the first sets
// the result and succeeds, the second raises an error.
enum KXElementRead { kElementRead, kElementAbsent, kElementNoMemory };

// The element's data into w.
KXElementRead ReadElement(KXTransferData *channel, uint32_t type, KXWorkValue &w)
{
    // A key that names no type is answered like a type that is not on offer.
    if (type == KXtransfernone)
        return kElementAbsent;
    // Styled text is not fetched under its own type: the channel is asked for its styles, and
    // their bytes are then turned into an array in w.
    bool array = type == KXtransferstyledtext;
    uint32_t fetched = array ? KXtransferstyles : type;
    if (!channel->Contains(fetched, true))
        return kElementAbsent;
    // Fetching can still give null after Contains has said yes, so both answers are tested.
    KXSharedBytes *bytes = channel->Fetch(fetched);
    if (bytes == nullptr)
        return kElementAbsent;
    // (Styles that hold no styled text count as none.)
    KXElementRead read = array ? (KXTransferFetchStyledTextArray(bytes, w) ? kElementRead : kElementAbsent)
                               : (w.CopyText(reinterpret_cast<const char *>(bytes->bytes), bytes->length)
                                      ? kElementRead : kElementNoMemory);
    // Reached on success and failure alike, so the fetched bytes are released exactly once, after
    // w has been filled from them.
    KXSharedBytesRelease(bytes);
    return read;
}

}  // namespace

// Returns 0 only after an execution error, from the key or from lack of memory. Missing data
// returns 1 with w empty and the reason in the result.
int KXTransferPropertyGet(uint32_t code, KXExpression *key, KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXTransferData *channel = Channel(code);
    if (channel == nullptr || !channel->Lock()) {
        w.Clear();
        KXServicesResultSet(KXtransfernoquery);
        return 1;
    }
    uint32_t type;
    if (!KeyType(key, w, line, column, &type)) {
        // The key is evaluated with the channel already locked, so a failing key has to unlock it
        // too.
        channel->Unlock();
        return 0;
    }
    w.Clear();
    KXElementRead read = ReadElement(channel, type, w);
    channel->Unlock();
    if (read == kElementNoMemory) {
        w.Clear();
        KXExecutionErrorAdd(KXerrorpropertyget, line, column);
        return 0;
    }
    if (read == kElementAbsent) {
        w.Clear();
        KXServicesResultSet(KXtransferunavailable);
    }
    return 1;
}

// Adds an error only when the key fails to evaluate; a missing channel or a failed store returns 0
// without one.
int KXTransferPropertySet(uint32_t code, KXExpression *key, KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXTransferData *channel = Channel(code);
    uint32_t type;
    if (!KeyType(key, w, line, column, &type))
        return 0;
    // A key that names no type drops the value quietly and still reports success.
    if (type == KXtransfernone)
        return 1;
    if (channel == nullptr)
        return 0;
    KXSharedBytes *bytes = nullptr;
    // The reverse of ReadElement: the array is packed into style bytes and stored under the styles
    // type.
    if (type == KXtransferstyledtext) {
        bytes = KXTransferStoreStyledTextArray(w);
        type = KXtransferstyles;
    } else {
        KXStringRef text = w.GetText();
        bytes = KXSharedBytesCopy(text.data, text.length);
    }
    bool stored = bytes != nullptr && channel->Store(type, bytes);
    // The reference held here is given up whether or not the store worked, so bytes must not be
    // used after this.
    KXSharedBytesRelease(bytes);
    return stored ? 1 : 0;
}

// Writes one name to a line. A type's number is its row in the table, so a new type needs its row
// at exactly that index, and each row must end with a null within its six places. Types 1 and 7
// together give "text" and "image".
bool KXTransferKeysList(uint32_t code, KXWorkValue &w)
{
    // The element names each type held offers, in the channel's order.
    static const char *const names[][6] = {
        {nullptr},
        {"text", nullptr},
        {"unicode", "text", nullptr},
        {"styledText", "styles", "rtf", "unicode", "text", nullptr},
        {nullptr},
        {nullptr},
        {nullptr},
        {"image", nullptr},
        {"files", "text", nullptr},
        {"private", nullptr},
        {"objects", nullptr},
    };
    w.Clear();
    KXTransferData *channel = Channel(code);
    const uint32_t *types = nullptr;
    uint32_t count = 0;
    if (channel == nullptr || !channel->Lock()) {
        KXServicesResultSet(KXtransfernoquery);
        return true;
    }
    if (!channel->Query(&types, &count)) {
        channel->Unlock();
        KXServicesResultSet(KXtransfernoquery);
        return true;
    }
    std::string list;
    for (uint32_t i = 0; i < count; i++) {
        // The table has rows 0 to 10; a type of 11 or more would read past it and is left out.
        // Rows that begin with null add nothing.
        if (types[i] >= sizeof names / sizeof names[0])
            continue;
        for (const char *const *name = names[types[i]]; *name != nullptr; name++) {
            // The separator goes before every name but the first, so the list has no line end at
            // its close.
            if (!list.empty())
                list.push_back('\n');
            list += *name;
        }
    }
    // The types array came from the channel and is read only while the lock is held; from here on
    // only the finished list is used.
    channel->Unlock();
    return w.CopyText(list.data(), uint32_t(list.size()));
}

bool KXClipboardKind(KXWorkValue &w)
{
    w.Clear();
    KXTransferData *channel = KXclipboarddata;
    if (channel == nullptr || !channel->Lock()) {
        KXServicesResultSet("unable to access clipboard");
        return true;
    }
    // The first match wins, so the order of the tests is the order of precedence: a clipboard with
    // both files and text is reported as "files". Text comes last because other kinds may offer it
    // as well.
    const char *kind = "empty";
    if (channel->Contains(KXtransferfiles, false))
        kind = "files";
    else if (channel->Contains(KXtransferobjects, false))
        kind = "objects";
    else if (channel->Contains(KXtransferimage, true))
        kind = "image";
    else if (channel->Contains(KXtransferprivate, false))
        kind = "private";
    else if (channel->Contains(KXtransfertext, true))
        kind = "text";
    channel->Unlock();
    return w.CopyText(kind, uint32_t(std::strlen(kind)));
}

// ---- the drag settings ---------------------------------------------------------------------

namespace {

// 117 is missing from the run because it is the drag data code, which KXTransferPropertyGet and
// KXTransferPropertySet serve.
enum : uint32_t {
    kAcceptDrop = 115,
    kAllowableDragActions = 116,
    kDragDelta = 118,
    kDragAction = 119,
    kDragImage = 120,
    kDragImageOffset = 121,
};

// Errors of the drag settings.
enum : uint16_t {
    kErrorDragBoolean = 452,
    kErrorDragImage = 453,
    kErrorDragActionName = 637,
    kErrorDragImageOffset = 638,
    kErrorDragDelta = 639,
};

// The names of the drag actions, in the order a set is named by.
struct KXDragActionName {
    // Actions are joined with "or" and tested with "and", so each needs a bit of its own.
    uint8_t action;
    const char *name;
};
const KXDragActionName kDragActionNames[] = {
    {KXdragactioncopy, "copy"},
    {KXdragactionmove, "move"},
    {KXdragactionlink, "link"},
};

// The action a word names, compared without regard to case ("none" too);
// false for any other word.
bool KXDragActionFromWord(const std::string &word, uint8_t *action)
{
    // Accepted here because it is a valid single action; KXDragActionsFromList refuses it for
    // itself.
    if (KXCStringIsEqualCaseless(word.c_str(), "none")) {
        *action = KXdragactionnone;
        return true;
    }
    for (const KXDragActionName &entry : kDragActionNames)
        if (KXCStringIsEqualCaseless(word.c_str(), entry.name)) {
            *action = entry.action;
            return true;
        }
    return false;
}

std::string KXTextOf(KXWorkValue &w)
{
    KXStringRef text = w.GetText();
    return std::string(text.data, text.length);
}

// The words of a comma-separated list, without the blanks around them.
bool KXDragActionsFromList(const std::string &list, uint8_t *actions)
{
    *actions = KXdragactionnone;
    size_t at = 0;
    // The position may equal the size: in "copy," the comma leaves an empty word at 5, which is
    // then refused. An empty list skips the loop and gives the empty set with true.
    while (at <= list.size() && !list.empty()) {
        size_t comma = list.find(',', at);
        std::string word = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // A word of blanks only has no first character to find, and substr would throw on npos, so
        // it becomes an empty string instead. In "copy, MOVE" the second word is trimmed to "MOVE"
        // and matches without regard to case.
        size_t first = word.find_first_not_of(" \t");
        size_t last = word.find_last_not_of(" \t");
        word = first == std::string::npos ? std::string() : word.substr(first, last - first + 1);
        uint8_t action;
        // By now actions may hold the bits of earlier words, so the caller must not use it after
        // false.
        if (!KXDragActionFromWord(word, &action) || action == KXdragactionnone)
            return false;
        *actions = uint8_t(*actions | action);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return true;
}

// The text is compared whole, without trimming, so blanks around the word make it fail here though
// they are allowed in a list. The global changes only once the word is recognised.
int KXDragActionSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    std::string text = KXTextOf(w);
    uint8_t action;
    if (!KXDragActionFromWord(text, &action)) {
        KXExecutionErrorAdd(kErrorDragActionName, line, column);
        return KXglobalpropfailed;
    }
    KXdragaction = action;
    return KXglobalpropdone;
}

// Both numbers are read into locals first, so a text that is no pair leaves the old offset in
// place. The flag tells KXDragPropertyGet that an offset has been given, which 0,0 alone could not
// show.
int KXDragImageOffsetSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    std::string text = KXTextOf(w);
    int16_t x, y;
    if (!KXTextToInt16Pair(KXStringRef(text.data(), uint32_t(text.size())), &x, &y)) {
        KXExecutionErrorAdd(kErrorDragImageOffset, line, column);
        return KXglobalpropfailed;
    }
    KXdragimageoffsetx = x;
    KXdragimageoffsety = y;
    KXdragimageoffsetset = 1;
    return KXglobalpropdone;
}

}  // namespace

int KXDragPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    case kAcceptDrop:
        // Not stored on its own: it is true whenever the drag action is something other than none.
        w.SetBoolean(KXdragaction != KXdragactionnone);
        return KXglobalpropdone;
    case kDragAction:
        // The table has no entry for none, so it is answered before the search.
        if (KXdragaction == KXdragactionnone)
            return KXGlobalCStringGet(w, "none", line, column);
        for (const KXDragActionName &entry : kDragActionNames)
            if (KXdragaction == entry.action)
                return KXGlobalCStringGet(w, entry.name, line, column);
        return KXglobalpropdone;
    case kAllowableDragActions:
        w.Clear();
        for (const KXDragActionName &entry : kDragActionNames)
            if ((KXallowabledragactions & entry.action) != 0)
                return KXGlobalCStringGet(w, entry.name, line, column);
        return KXglobalpropdone;
    case kDragImage:
        w.SetUnsigned(KXdragimage);
        return KXglobalpropdone;
    case kDragImageOffset: {
        // An offset is shown only along with an image. One set while the image is 0 reads as
        // empty, but it is kept and appears once an image is set.
        if (KXdragimage == 0 || KXdragimageoffsetset == 0) {
            w.Clear();
            return KXglobalpropdone;
        }
        std::string text = std::to_string(KXdragimageoffsetx) + "," + std::to_string(KXdragimageoffsety);
        return KXGlobalTextGet(w, text.data(), uint32_t(text.size()), line, column);
    }
    case kDragDelta:
        w.SetUnsigned(KXdragdelta);
        return KXglobalpropdone;
    default:
        return KXglobalpropnothandled;
    }
}

int KXDragPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    case kAcceptDrop: {
        uint8_t accept;
        if (!w.RequireBoolean(line, column, kErrorDragBoolean, &accept))
            return KXglobalpropfailed;
        // Accepting always means copy, so setting this to true replaces an earlier "move" or
        // "link"; false sets the action to none.
        KXdragaction = accept != 0 ? KXdragactioncopy : KXdragactionnone;
        return KXglobalpropdone;
    }
    case kDragAction:
        return KXDragActionSet(w, line, column);
    case kAllowableDragActions: {
        // The set is built in a local, so one bad word leaves the global unchanged. An empty list
        // stores the empty set.
        uint8_t actions;
        if (!KXDragActionsFromList(KXTextOf(w), &actions)) {
            KXExecutionErrorAdd(kErrorDragActionName, line, column);
            return KXglobalpropfailed;
        }
        KXallowabledragactions = actions;
        return KXglobalpropdone;
    }
    case kDragImage:
        // The call receives the position and the error code along with the global to fill, so no
        // error is added here.
        return w.RequireUint32(line, column, kErrorDragImage, &KXdragimage) ? KXglobalpropdone : KXglobalpropfailed;
    case kDragImageOffset:
        return KXDragImageOffsetSet(w, line, column);
    case kDragDelta:
        return w.RequireUint16(line, column, kErrorDragDelta, &KXdragdelta) ? KXglobalpropdone : KXglobalpropfailed;
    default:
        return KXglobalpropnothandled;
    }
}
