#include "commands/cmd_transferprops.h"

#include "media/med_imagedata.h"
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
    KXWorkValue name(w);
    name.Clear();
    if (key->Eval(name) != 1) {
        KXExecutionErrorAdd(KXerrortransferindex, line, column);
        return false;
    }
    KXStringRef text = name.GetText();
    *type = KXTransferTypeFromString(std::string(text.data, text.length).c_str());
    return true;
}

// The element's data into w; false when the channel has none of it.
bool ReadElement(KXTransferData *channel, uint32_t type, KXWorkValue &w)
{
    if (type == KXtransfernone)
        return false;
    bool array = type == KXtransferstyledtext;
    uint32_t fetched = array ? KXtransferstyles : type;
    if (!channel->Contains(fetched, true))
        return false;
    KXSharedBytes *bytes = channel->Fetch(fetched);
    if (bytes == nullptr)
        return false;
    bool read = array ? KXTransferFetchStyledTextArray(bytes, w)
                      : w.CopyText(reinterpret_cast<const char *>(bytes->bytes), bytes->length);
    KXSharedBytesRelease(bytes);
    return read;
}

}  // namespace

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
        channel->Unlock();
        return 0;
    }
    w.Clear();
    if (!ReadElement(channel, type, w)) {
        w.Clear();
        KXServicesResultSet(KXtransferunavailable);
    }
    channel->Unlock();
    return 1;
}

int KXTransferPropertySet(uint32_t code, KXExpression *key, KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXTransferData *channel = Channel(code);
    uint32_t type;
    if (!KeyType(key, w, line, column, &type))
        return 0;
    if (type == KXtransfernone)
        return 1;
    if (channel == nullptr)
        return 0;
    KXSharedBytes *bytes = nullptr;
    if (type == KXtransferstyledtext) {
        bytes = KXTransferStoreStyledTextArray(w);
        type = KXtransferstyles;
    } else {
        KXStringRef text = w.GetText();
        bytes = KXSharedBytesCopy(text.data, text.length);
    }
    bool stored = bytes != nullptr && channel->Store(type, bytes);
    KXSharedBytesRelease(bytes);
    return stored ? 1 : 0;
}

void KXTransferKeysList(uint32_t code, KXWorkValue &w)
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
        return;
    }
    if (!channel->Query(&types, &count)) {
        channel->Unlock();
        KXServicesResultSet(KXtransfernoquery);
        return;
    }
    std::string list;
    for (uint32_t i = 0; i < count; i++) {
        if (types[i] >= sizeof names / sizeof names[0])
            continue;
        for (const char *const *name = names[types[i]]; *name != nullptr; name++) {
            if (!list.empty())
                list.push_back('\n');
            list += *name;
        }
    }
    channel->Unlock();
    w.CopyText(list.data(), uint32_t(list.size()));
}

void KXClipboardKind(KXWorkValue &w)
{
    w.Clear();
    KXTransferData *channel = KXclipboarddata;
    if (channel == nullptr || !channel->Lock()) {
        KXServicesResultSet("unable to access clipboard");
        return;
    }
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
    w.CopyText(kind, uint32_t(std::strlen(kind)));
}
