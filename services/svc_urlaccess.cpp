/*
 * Routes reads and writes of URLs by their scheme, and finds and loads dynamic libraries by name.
 * SchemeOf sorts a URL: file and binfile go to the file layer, resfile to the resource fork calls,
 * and the rest to the mode hooks. A get uses one KXWorkValue both for the URL and for what was
 * fetched, so the URL is gone once the call returns.
 */
#include "services/svc_urlaccess.h"

#include "foundation/fnd_textcodec.h"
#include "objects/obj_dispatch.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_modehooks.h"
#include "platform/shim/shim_process.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_random.h"
#include "services/svc_result.h"

#include <string>

namespace {

// Local schemes the engine reads and writes itself.
enum UrlScheme { kSchemeOther, kSchemeFile, kSchemeBinaryFile, kSchemeResourceFile };

bool HasPrefix(const KXStringRef &text, const char *prefix, uint32_t n)
{
    // The text must be longer than the prefix, so "file:" alone is not a file URL, and the
    // comparison stays within the text. Case is ignored.
    return text.length > n && KXTextCompareNoCase(text.data, prefix, n) == 0;
}

// The scheme of a URL and the length of its prefix.
UrlScheme SchemeOf(const KXStringRef &url, uint32_t *prefix)
{
    if (HasPrefix(url, "file:", 5)) {
        *prefix = 5;
        return kSchemeFile;
    }
    if (HasPrefix(url, "binfile:", 8)) {
        *prefix = 8;
        return kSchemeBinaryFile;
    }
    if (HasPrefix(url, "resfile:", 8)) {
        *prefix = 8;
        return kSchemeResourceFile;
    }
    *prefix = 0;
    return kSchemeOther;
}

// The folder of the engine's own executable, or empty.
std::string EngineFolder()
{
    std::string path;
    // An absolute command name is used as it stands; a relative one would depend on the current
    // folder, so the platform is asked instead.
    if (KXcommandname != nullptr && KXcommandname[0] == '/') {
        path = KXcommandname;
    } else {
        char buffer[4096];
        if (KXModulePathGet(buffer, sizeof buffer) == 0)
            return std::string();
        path = buffer;
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool KXURLGet(KXWorkValue &value)
{
    value.EnsureText();
    KXStringRef url = value.GetText();
    uint32_t prefix;
    switch (SchemeOf(url, &prefix)) {
    case kSchemeFile:
    case kSchemeBinaryFile: {
        // The prefix length tells the two cases apart: "binfile:" has 8 characters and "file:" has
        // 5. A new scheme sharing this branch must not break that.
        bool binary = prefix == 8;
        value.DropPrefix(prefix);
        return KXFileReadAll(value, binary);
    }
    case kSchemeResourceFile:
        KXResourceForkRead(value);
        return false;
    case kSchemeOther:
        break;
    }
    if (!KXTextIsURL(url)) {
        // The result keeps its own copy of the message.
        std::string message = "invalid URL: " + std::string(url.data != nullptr ? url.data : "", url.length);
        // The message is built before this because url is only a pointer and length, which may
        // refer to the text being cleared.
        value.Clear();
        if (KXresult != nullptr && !KXresult->AssignText(KXStringRef(message.data(), uint32_t(message.size()))))
            KXresult->Clear();
        return false;
    }
    // The handler leaves what it fetched in the URL result variable.
    value.Detach();
    int status = KXModeGetUrl(value.object, value.GetText());
    value.Clear();
    // The value is already empty here, so a failed fetch does not leave the URL behind as if it
    // were the content.
    if (status == KXstatuserror)
        return false;
    // Without a result variable the get still succeeds, with an empty value.
    if (KXurlresult != nullptr)
        KXurlresult->value.Fetch(value, true);
    return true;
}

bool KXURLPut(KXWorkValue &url, KXWorkValue &data)
{
    url.EnsureText();
    KXStringRef text = url.GetText();
    uint32_t prefix;
    switch (SchemeOf(text, &prefix)) {
    case kSchemeFile:
    case kSchemeBinaryFile:
        // The path is the same text with its start moved past the prefix, and data goes on without
        // being turned into text first.
        return KXFileWriteAll(KXStringRef(text.data + prefix, text.length - prefix), data, prefix == 8);
    case kSchemeResourceFile:
        KXResourceForkWrite();
        return false;
    case kSchemeOther:
        break;
    }
    data.EnsureText();
    return KXModePutUrl(url.object, data.GetText(), text) != KXstatuserror;
}

bool KXURLIsLocal(const KXStringRef &url)
{
    uint32_t prefix;
    return SchemeOf(url, &prefix) != kSchemeOther;
}

void *KXLibraryLoad(const char *name)
{
    if (name == nullptr || *name == '\0')
        return nullptr;
    std::string path;
    // With no dispatcher, or when it does not resolve the name, the name itself serves as the
    // path.
    if (KXdispatcher == nullptr || !KXdispatcher->ResolveLibraryPath(name, &path))
        path = name;
    if (path[0] == '/')
        return KXLibraryLoadPath(path.c_str());
    // A relative path is taken from the engine's folder, not the current one: "libx.so" with the
    // engine at /opt/app/engine loads /opt/app/libx.so.
    std::string folder = EngineFolder();
    if (folder.empty())
        return nullptr;
    return KXLibraryLoadPath((folder + "/" + path).c_str());
}

bool KXRandomBytes(void *buffer, size_t n)
{
    return KXPlatformRandomBytes(buffer, n);
}
