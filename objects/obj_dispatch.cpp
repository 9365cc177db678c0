#include "objects/obj_dispatch.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_stream.h"
#include "installer/ins_modehooks.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_message.h"
#include "objects/obj_oldstack.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/obj_urlimages.h"
#include "objects/obj_stackfile.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_names.h"
#include "objects/runtime/rt_security.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_fonts.h"
#include "platform/windows/win_relaunch.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_stream.h"
#include "text/txt_fonttable.h"
#include "services/svc_external.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <new>
#include <string>
#include <vector>

KXDispatch *KXdispatcher = nullptr;
KXObjectHandle **KXlibrarystacks = nullptr;
uint16_t KXlibrarystackcount = 0;
uint8_t KXmainstackschanged = 0;

namespace {

// The newest version of the stack file format this engine reads.
const char kNewestVersion[] = "6.7.8";

// The standard pixels the appearance defaults are made of, when no display
// says otherwise.
const uint32_t kBlackPixel = 0x000000;
const uint32_t kBackgroundPixel = 0xC0C0C0;
const uint32_t kWhitePixel = 0xFFFFFF;

bool StatusGoesOn(int status)
{
    return status == KXstatuspass || status == KXstatusnothandled || status == KXstatusnohandler;
}

// Whether the object, or an object that owns it, was handed to a deletion
// pool and waits there to be destroyed. Such an object must not run
// handlers any more, although it is still in memory.
bool IsPendingDeletion(KXObject *object)
{
    for (KXObject *o = object; o != nullptr; o = o->owner) {
        for (KXDeletionPool *pool = KXcurrentdeletionpool; pool != nullptr; pool = pool->outer) {
            for (KXObject *waiting : pool->objects) {
                if (waiting == o)
                    return true;
            }
        }
    }
    return false;
}

// The first stack of the ring, or of a stack's substacks, that matches.
template <typename Match>
KXStack *FindInRing(KXStack *ring, Match match)
{
    if (ring == nullptr)
        return nullptr;
    KXStack *stack = ring;
    do {
        if (match(stack))
            return stack;
        if (stack->substacks != nullptr) {
            KXStack *substack = stack->substacks;
            do {
                if (match(substack))
                    return substack;
                substack = static_cast<KXStack *>(substack->Next());
            } while (substack != stack->substacks);
        }
        stack = static_cast<KXStack *>(stack->Next());
    } while (stack != ring);
    return nullptr;
}

bool RingHolds(KXStack *ring, const KXStack *stack)
{
    if (ring == nullptr || stack == nullptr)
        return false;
    const KXStack *s = ring;
    do {
        if (s == stack)
            return true;
        s = static_cast<const KXStack *>(s->Next());
    } while (s != ring);
    return false;
}

void SetResult(const char *message)
{
    if (KXresult == nullptr)
        return;
    KXStringRef text;
    text.SetCString(message);
    KXresult->SetStaticText(text);
}

bool ResultIsEmpty()
{
    return KXresult == nullptr || KXresult->IsEmpty();
}

// Opens a file for reading; the path is kept when it opens.
KXStream *OpenCandidate(const std::string &candidate, std::string *path)
{
    KXStream *stream = KXFileOpen(candidate.c_str(), "rb", true, 0, 0);
    if (stream != nullptr)
        *path = candidate;
    return stream;
}

// The name of a stack file made from a stack name: every character that
// cannot stand in a file name becomes "_", and the extension is added.
std::string StackFileNameFrom(const KXStringRef &name, const char *extension)
{
    static const char kReplaced[] = "\r\n\t *?<>/\\()[]{}|'`\"";
    std::string file(name.data, name.length);
    for (char &c : file) {
        if (c != '\0' && std::strchr(kReplaced, c) != nullptr)
            c = '_';
    }
    return file + extension;
}

}  // namespace

KXObject *KXDefaultMessageTarget()
{
    if (KXdefaultstack == nullptr)
        return nullptr;
    if (KXdefaultstack->currentCard != nullptr)
        return KXdefaultstack->currentCard;
    return KXdefaultstack;
}

// ---- library stacks ----------------------------------------------------------------------

bool KXLibraryStackAdd(KXStack *stack)
{
    for (uint16_t i = 0; i < KXlibrarystackcount; i++) {
        if (KXlibrarystacks[i]->Get() == stack)
            return true;
    }
    if (KXlibrarystackcount == UINT16_MAX)
        return false;
    KXObjectHandle *handle = stack->GetHandle();
    if (handle == nullptr)
        return false;
    uint32_t capacity = KXlibrarystackcount;
    if (!KXMemoryResizeArray<KXObjectHandle *>(capacity + 1, &KXlibrarystacks, &capacity)) {
        handle->Release();
        return false;
    }
    KXlibrarystacks[KXlibrarystackcount++] = handle;
    return true;
}

bool KXLibraryStackRemove(KXStack *stack)
{
    for (uint16_t i = 0; i < KXlibrarystackcount; i++) {
        if (KXlibrarystacks[i]->Get() != stack)
            continue;
        KXlibrarystacks[i]->Release();
        std::memmove(&KXlibrarystacks[i], &KXlibrarystacks[i + 1],
                     sizeof(KXObjectHandle *) * size_t(KXlibrarystackcount - i - 1));
        KXlibrarystackcount--;
        return true;
    }
    return false;
}

void KXLibraryStacksFree()
{
    for (uint16_t i = 0; i < KXlibrarystackcount; i++)
        KXlibrarystacks[i]->Release();
    KXMemoryDeleteArray(KXlibrarystacks);
    KXlibrarystacks = nullptr;
    KXlibrarystackcount = 0;
}

// ---- construction ------------------------------------------------------------------------

KXDispatch::KXDispatch()
    : reserved(nullptr), mainStacks(nullptr), fontCache(nullptr), unusedByte(0), menuOwner(nullptr),
      menuStacks(nullptr), folders{nullptr, nullptr}, internalDrag(0), dragTarget(0), dragEndSent(0),
      externals(nullptr), homeStacks(nullptr), emptyArray(nullptr)
{
    flags = 0;
    SetName("dispatch");
    emptyArray = new (std::nothrow) KXVariableValue;
    if (emptyArray != nullptr && !emptyArray->MakeArray(8)) {
        delete emptyArray;
        emptyArray = nullptr;
    }
}

KXDispatch::~KXDispatch()
{
    KXURLImageCacheFree();
    delete externals;
    externals = nullptr;
    uint8_t lock = KXlockmessages;
    KXlockmessages = 1;
    while (mainStacks != nullptr) {
        KXStack *stack = mainStacks->RemoveFrom(&mainStacks);
        if (KXstaticdefaultstack == stack)
            KXstaticdefaultstack = nullptr;
        if (KXdefaultstack == stack)
            KXdefaultstack = nullptr;
        delete stack;
    }
    KXlockmessages = lock;
    // Menu stacks and engine-owned stacks belong to their makers, which
    // take them out before the home object goes.
    menuStacks = nullptr;
    homeStacks = nullptr;
    KXLibraryStacksFree();
    KXCStringFree(folders[0]);
    KXCStringFree(folders[1]);
    folders[0] = folders[1] = nullptr;
    delete emptyArray;
    emptyArray = nullptr;
    FreeFonts();
    if (KXdispatcher == this)
        KXdispatcher = nullptr;
}

void KXDispatch::AbandonStacks()
{
    mainStacks = nullptr;
    KXstaticdefaultstack = nullptr;
    KXdefaultstack = nullptr;
}

bool KXDispatch::AllowsEditing(bool flag)
{
    return flag;
}

// ---- the end of the message path ------------------------------------------------------------

int KXDispatch::HandleMessage(uint8_t kind, KXName *message, KXParameter *parameters, KXObject *)
{
    // The path may end here deeper than any handler is allowed to run.
    if (KXRecursionLimitReached()) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->Add(KXerrorrecursionlimit, 0, 0);
        KXerrorobject = mainStacks;
        return KXstatuserror;
    }
    int status = KXstatusnothandled;
    bool passed = false;
    // The library stacks, newest first. A handler may stop using a
    // library (or delete it) meanwhile, so the walk goes over a retained
    // copy of the handles, and a stack that is gone or waits in a deletion
    // pool is passed over.
    if (KXlibrarystackcount != 0) {
        std::vector<KXObjectHandle *> libraries(KXlibrarystacks, KXlibrarystacks + KXlibrarystackcount);
        for (KXObjectHandle *handle : libraries)
            handle->Retain();
        for (size_t i = libraries.size(); i-- > 0 && StatusGoesOn(status);) {
            KXObject *library = libraries[i]->Get();
            if (library == nullptr || IsPendingDeletion(library))
                continue;
            status = library->HandleMessage(kind, message, parameters, nullptr);
            if (status == KXstatuspass)
                passed = true;
        }
        for (KXObjectHandle *handle : libraries)
            handle->Release();
        if (!StatusGoesOn(status))
            return status;
    }
    // Then the back scripts in ring order. Removed entries stay in the ring
    // until the main loop purges them, so the ring does not change under
    // the walk; entries whose object is being deleted are passed over.
    if (KXbackscripts != nullptr) {
        KXInsertedScript *ring = KXbackscripts;
        KXInsertedScript *entry = ring;
        do {
            if (entry->removed == 0 && entry->object != nullptr && !IsPendingDeletion(entry->object)) {
                status = entry->object->HandleMessage(kind, message, parameters, nullptr);
                if (!StatusGoesOn(status))
                    return status;
                if (status == KXstatuspass)
                    passed = true;
            }
            entry = static_cast<KXInsertedScript *>(entry->Next());
        } while (entry != ring);
    }
    if (status == KXstatusnohandler)
        status = KXstatusnothandled;
    // Last, the handlers of the home object's own externals.
    if (externals != nullptr && status == KXstatusnothandled) {
        status = externals->Handle(KXtarget, kind, message, parameters);
        if (status != KXstatusnothandled)
            passed = false;
    }
    // Nothing took the message: tell the target, when it asked to know.
    if (KXmessagemessages != 0 && status == KXstatusnothandled && !passed && KXtarget != nullptr)
        KXtarget->ReportMessageHandled(kind, message, false);
    // A handler that passed the message makes the whole path answer "pass".
    return passed ? KXstatuspass : status;
}

// ---- default properties ------------------------------------------------------------------------

int KXDispatch::GetProp(uint32_t, uint32_t property, KXWorkValue &value, bool)
{
    uint32_t black = KXdisplay != nullptr ? KXdisplay->GetBlack().pixel & 0xFFFFFF : kBlackPixel;
    switch (property) {
    case KXpropertyforepixel:
    case KXpropertyhilitepixel:
    case KXpropertyfourthpixel:
    case KXpropertybottompixel:
    case KXpropertyshadowpixel:
    case KXpropertyfocuspixel:
        value.SetUnsigned(black);
        return 1;
    case KXpropertybackpixel:
        value.SetUnsigned(KXdisplay != nullptr ? KXdisplay->GetBackground().pixel & 0xFFFFFF : kBackgroundPixel);
        return 1;
    case KXpropertytoppixel:
        value.SetUnsigned(KXdisplay != nullptr ? KXdisplay->GetWhite().pixel & 0xFFFFFF : kWhitePixel);
        return 1;
    case KXpropertyforecolor:
    case KXpropertybordercolor:
    case KXpropertytopcolor:
    case KXpropertybottomcolor:
    case KXpropertyshadowcolor:
    case KXpropertyfocuscolor:
        value.SetStaticCString("black");
        return 1;
    case KXpropertybackcolor:
    case KXpropertyhilitecolor:
        value.SetStaticCString("white");
        return 1;
    case KXpropertytextalign:
        value.SetStaticCString("left");
        return 1;
    case KXpropertytextfont:
        value.SetStaticCString("Helvetica");
        return 1;
    case KXpropertytextheight:
        value.SetUnsigned(18);
        return 1;
    case KXpropertytextsize:
        value.SetUnsigned(14);
        return 1;
    case KXpropertytextstyle:
        value.SetStaticCString("plain");
        return 1;
    default:
        break;
    }
    if (property >= KXpropertyforepattern && property <= KXpropertyfocuspattern) {
        value.Clear();
        return 1;
    }
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->Add(KXerrordispatchproperty, 0, 0);
    return 0;
}

int KXDispatch::SetProp(uint32_t, uint32_t, KXWorkValue &)
{
    return 1;
}

// ---- stack rings -------------------------------------------------------------------------------

void KXDispatch::AddMainStack(KXStack *stack)
{
    stack->AppendTo(&mainStacks);
    KXmainstackschanged = 1;
}

void KXDispatch::RemoveMainStack(KXStack *stack)
{
    if (!RingHolds(mainStacks, stack))
        return;
    stack->RemoveFrom(&mainStacks);
    KXmainstackschanged = 1;
}

bool KXDispatch::IsMainStack(const KXStack *stack) const
{
    return RingHolds(mainStacks, stack);
}

void KXDispatch::AddMenuStack(KXStack *stack)
{
    stack->AppendTo(&menuStacks);
}

void KXDispatch::RemoveMenuStack(KXStack *stack)
{
    if (RingHolds(menuStacks, stack))
        stack->RemoveFrom(&menuStacks);
}

void KXDispatch::AddHomeStack(KXStack *stack)
{
    stack->AppendTo(&homeStacks);
}

void KXDispatch::RemoveHomeStack(KXStack *stack)
{
    if (RingHolds(homeStacks, stack))
        stack->RemoveFrom(&homeStacks);
}

bool KXDispatch::IsHomeStack(const KXStack *stack) const
{
    return RingHolds(homeStacks, stack);
}

void KXDispatch::DestroyStack(KXStack *stack, bool remove)
{
    if (remove && RingHolds(mainStacks, stack)) {
        stack->RemoveFrom(&mainStacks);
        KXmainstackschanged = 1;
    }
    if (KXstaticdefaultstack == stack)
        KXstaticdefaultstack = mainStacks;
    if (KXdefaultstack == stack)
        KXdefaultstack = KXstaticdefaultstack;
    // The stack a playing audio clip reports its end to is cleared here
    // once audio clips can play.
    uint8_t lock = KXlockmessages;
    KXlockmessages = 1;
    delete stack;
    KXlockmessages = lock;
}

bool KXDispatch::ListMainStacks(KXWorkValue &value)
{
    value.Clear();
    if (mainStacks == nullptr)
        return true;
    KXStack *stack = mainStacks;
    bool first = true;
    do {
        KXWorkValue name;
        if (stack->GetProp(0, KXpropertyshortname, name, false) == 0)
            return false;
        if (!value.Concat(name.GetText(), KXdelimiterlinefeed, first))
            return false;
        first = false;
        stack = static_cast<KXStack *>(stack->Next());
    } while (stack != mainStacks);
    return true;
}

bool KXDispatch::VisitMainStacks(bool (*routine)(KXStack *stack, void *data), void *data)
{
    if (mainStacks == nullptr)
        return true;
    KXStack *stack = mainStacks;
    do {
        KXStack *next = static_cast<KXStack *>(stack->Next());
        if (!routine(stack, data))
            return false;
        stack = next;
    } while (stack != mainStacks);
    return true;
}

// ---- lookups -----------------------------------------------------------------------------------

// The first stack of the main, menu and home rings, in that order, that
// matches.
template <typename Match>
static KXStack *FindInEveryRing(KXDispatch *dispatch, Match match)
{
    KXStack *found = FindInRing(dispatch->mainStacks, match);
    if (found == nullptr)
        found = FindInRing(dispatch->menuStacks, match);
    if (found == nullptr)
        found = FindInRing(dispatch->homeStacks, match);
    return found;
}

KXStack *KXDispatch::FindStackByWindow(void *window)
{
    if (window == nullptr)
        return nullptr;
    return FindInEveryRing(this, [window](KXStack *stack) { return stack->window == window; });
}

KXStack *KXDispatch::FindStackByWindowId(uint32_t windowId)
{
    if (windowId == 0)
        return nullptr;
    return FindInEveryRing(this, [windowId](KXStack *stack) { return stack->GetWindowId() == windowId; });
}

KXStack *KXDispatch::FindStackByAltId(uint16_t altId)
{
    if (altId == 0)
        return nullptr;
    return FindInRing(mainStacks, [altId](KXStack *stack) { return stack->altId == altId; });
}

KXStack *KXDispatch::FindStack(const KXStringRef &name)
{
    if (name.length == 0)
        return nullptr;
    // Open main stacks and their substacks.
    if (mainStacks != nullptr) {
        KXStack *stack = mainStacks;
        do {
            KXStack *found = stack->FindSubstackByName(name);
            if (found != nullptr)
                return found;
            stack = static_cast<KXStack *>(stack->Next());
        } while (stack != mainStacks);
    }
    // The stackFiles tables of the main stacks.
    KXStack *listed = nullptr;
    std::pair<const KXStringRef *, KXStack **> lookup(&name, &listed);
    VisitMainStacks(
        [](KXStack *stack, void *data) {
            auto *asked = static_cast<std::pair<const KXStringRef *, KXStack **> *>(data);
            *asked->second = stack->FindStackByFile(*asked->first);
            return *asked->second == nullptr;
        },
        &lookup);
    if (listed != nullptr)
        return listed;
    // Then a file by the name, and by the name made a file name.
    KXStack *loaded = nullptr;
    if (LocateStackFile(name, &loaded) == 0)
        return loaded;
    for (const char *extension : {".kx", ".sab"}) {
        std::string file = StackFileNameFrom(name, extension);
        if (LocateStackFile(KXStringRef(file.data(), uint32_t(file.size())), &loaded) == 0)
            return loaded;
    }
    return nullptr;
}

KXStack *KXDispatch::FindMainStackNamed(const KXName *stackName)
{
    if (mainStacks == nullptr || stackName == nullptr)
        return nullptr;
    KXStack *stack = mainStacks;
    do {
        if (stack->name != nullptr && KXNameIsEqualTo(stack->name, stackName, true))
            return stack;
        stack = static_cast<KXStack *>(stack->Next());
    } while (stack != mainStacks);
    return nullptr;
}

// ---- library names -----------------------------------------------------------------------------

bool KXDispatch::SetLibraryPath(const KXStringRef &entry)
{
    if (entry.length == 0)
        return false;
    const char *colon = static_cast<const char *>(memchr(entry.data, ':', entry.length));
    if (colon == nullptr || colon == entry.data)
        return false;
    size_t nameLength = size_t(colon - entry.data);
    libraryPaths[std::string(entry.data, nameLength)] = std::string(colon + 1, entry.length - nameLength - 1);
    return true;
}

bool KXDispatch::ResolveLibraryPath(const char *name, std::string *path) const
{
    auto found = libraryPaths.find(name);
    if (found == libraryPaths.end() || found->second.empty())
        return false;
    *path = found->second;
    return true;
}

// ---- stack files -------------------------------------------------------------------------------

bool KXDispatch::SetFolders(const char *startFolder, const char *executableFolder)
{
    char *start = nullptr;
    char *executable = nullptr;
    if (!KXCStringClone(startFolder, &start) || !KXCStringClone(executableFolder, &executable)) {
        KXCStringFree(start);
        return false;
    }
    KXCStringFree(folders[0]);
    KXCStringFree(folders[1]);
    folders[0] = start;
    folders[1] = executable;
    return true;
}

KXStream *KXDispatch::OpenInFolders(const char *fileName, std::string *path)
{
    for (const char *folder : folders) {
        if (folder == nullptr)
            continue;
        KXStream *stream = OpenCandidate(std::string(folder) + "/" + fileName, path);
        if (stream != nullptr)
            return stream;
    }
    return nullptr;
}

KXStream *KXDispatch::OpenOnPathList(const char *variable, const char *fileName, std::string *path)
{
    const char *list = std::getenv(variable);
    if (list == nullptr)
        return nullptr;
    // The engine's own search list separates its entries by ";", the
    // system's PATH by ":"; each is a folder joined to the name with "/".
    char separator = std::strcmp(variable, "PATH") == 0 ? ':' : ';';
    std::string entries(list);
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find(separator, start);
        if (end == std::string::npos)
            end = entries.size();
        if (end > start) {
            KXStream *stream = OpenCandidate(entries.substr(start, end - start) + "/" + fileName, path);
            if (stream != nullptr)
                return stream;
        }
        start = end + 1;
    }
    return nullptr;
}

int KXDispatch::LocateStackFile(const KXStringRef &asked, KXStack **stack)
{
    if (asked.length == 0)
        return KXstackfilefailed;
    std::string name(asked.data, asked.length);
    if (name.find('\0') != std::string::npos)
        return KXstackfilefailed;
    std::string current;
    if (!KXFolderGetCurrent(&current))
        current.clear();
    while (current.size() > 1 && current.back() == '/')
        current.pop_back();
    std::string path;
    // The name as given.
    KXStream *stream = KXFileOpen(name.c_str(), "rb", true, 0, 0);
    if (stream != nullptr && !KXPathResolve(name.c_str(), &path))
        path = current + "/" + name;
    // Its last component in the current folder.
    size_t slash = name.rfind('/');
    std::string component = slash == std::string::npos ? name : name.substr(slash + 1);
    if (stream == nullptr && !component.empty())
        stream = OpenCandidate(current + "/" + component, &path);
    // The start-up folder and the executable's folder.
    if (stream == nullptr && !component.empty())
        stream = OpenInFolders(component.c_str(), &path);
    // The search lists.
    if (stream == nullptr && !component.empty())
        stream = OpenOnPathList("KXPATH", component.c_str(), &path);
    if (stream == nullptr && !component.empty())
        stream = OpenOnPathList("PATH", component.c_str(), &path);
    // The user's folders.
    const char *home = std::getenv("HOME");
    if (stream == nullptr && !component.empty() && home != nullptr) {
        std::string folder(home);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        for (const char *middle : {"/", "/stacks/", "/components/"}) {
            stream = OpenCandidate(folder + middle + component, &path);
            if (stream != nullptr)
                break;
        }
    }
    if (stream == nullptr)
        return KXstackfilefailed;
    int status = ReadStackFile(path.c_str(), name.c_str(), stream, stack);
    KXFontTableClear();
    KXStreamClose(&stream);
    return status;
}

int KXDispatch::LoadStack(const char *fileName, const char *importName, KXStream *stream, KXStack **stack)
{
    int status = ReadStackFile(fileName, importName, stream, stack);
    KXFontTableClear();
    return status;
}

int KXDispatch::ReadStackFile(const char *fileName, const char *, KXStream *stream, KXStack **out)
{
    *out = nullptr;
    int64_t start = KXStreamTell(stream);
    char version[KXstackfileversionsize] = {};
    uint8_t charset = 0;
    int header = KXStackFileReadHeader(stream, version, &charset);
    if (header == KXstackfileheadertextmode) {
        SetResult("stack was corrupted by a non-binary file transfer");
        return KXstackfilefailed;
    }
    if (header == KXstackfileheaderbad || header == KXstackfileheadershort)
        return ReadOtherFile(fileName, stream, start, out);
    if (header != 0) {
        SetResult("stack is corrupted, check for ~ backup file");
        return KXstackfilefailed;
    }
    // A file from a newer version is refused rather than misread.
    if (std::strcmp(version, kNewestVersion) > 0) {
        SetResult("stack was produced by a newer version");
        return KXstackfilefailed;
    }
    // The stack follows the header; the stream never moves back, so stacks
    // also read from streams that only go forward.
    if (KXresult != nullptr)
        KXresult->Clear();
    KXpendingparentscripts = 0;
    KXStack *stack = nullptr;
    int status = KXStackFileReadBody(stream, version, charset, &stack);
    if (status != KX_STREAM_DONE || stack == nullptr) {
        if (ResultIsEmpty())
            SetResult("stack is corrupted, check for ~ backup file");
        delete stack;
        return KXstackfilefailed;
    }
    stack->owner = mainStacks != nullptr ? static_cast<KXObject *>(mainStacks) : this;
    if (fileName != nullptr && !KXCStringClone(fileName, &stack->fileName)) {
        stack->fileName = nullptr;
        delete stack;
        return KXstackfilefailed;
    }
    return RegisterStack(stack, fileName, out);
}

int KXDispatch::ReadOtherFile(const char *fileName, KXStream *stream, int64_t start, KXStack **out)
{
    // A script-only stack.
    if (KXresult != nullptr)
        KXresult->Clear();
    KXWorkValue bytes;
    if (KXStreamSeekAbsolute(stream, start) != KX_STREAM_DONE || KXStreamReadRest(stream, &bytes) != KX_STREAM_DONE) {
        SetResult("unable to read file");
        return KXstackfilefailed;
    }
    KXStringRef text = bytes.GetText();
    KXStack *stack = nullptr;
    if (KXStackFileReadScriptOnly(text.data, text.length, &stack) == KX_STREAM_DONE && stack != nullptr) {
        stack->owner = mainStacks != nullptr ? static_cast<KXObject *>(mainStacks) : this;
        stack->flags |= KXobjectflagvisible;
        if (fileName != nullptr && !KXCStringClone(fileName, &stack->fileName)) {
            stack->fileName = nullptr;
            delete stack;
            return KXstackfilefailed;
        }
        return RegisterStack(stack, fileName, out);
    }
    // The answer is a failure whether or not the stream moves back.
    if (KXStreamSeekAbsolute(stream, start) != KX_STREAM_DONE) {
        SetResult("unable to read file");
        return KXstackfilefailed;
    }
    // With a stack open, the file may be a stack of the older card-stack
    // format.
    if (mainStacks != nullptr)
        return ReadOldStackFile(fileName, stream, out);
    return RunScriptFile(text, out);
}

int KXDispatch::ReadOldStackFile(const char *fileName, KXStream *stream, KXStack **out)
{
    int status = ImportOldStack(fileName, stream, out);
    if (status != 0)
        SetResult("file is not a stack");
    return status;
}

int KXDispatch::ImportOldStack(const char *fileName, KXStream *stream, KXStack **out)
{
    *out = nullptr;
    KXStack *stack = nullptr;
    if (KXOldStackImport(fileName, stream, &stack) != KXoldstackdone || stack == nullptr)
        return KXstackfilefailed;
    stack->owner = mainStacks != nullptr ? static_cast<KXObject *>(mainStacks) : this;
    if (fileName != nullptr && !KXCStringClone(fileName, &stack->fileName)) {
        stack->fileName = nullptr;
        delete stack;
        return KXstackfilefailed;
    }
    return RegisterStack(stack, fileName, out);
}

int KXDispatch::RunScriptFile(const KXStringRef &text, KXStack **out)
{
    // The engine was started on a plain script file: it runs without a
    // user interface, the file the script of its only stack.
    KXnoui = 1;
    if (KXdisplay == nullptr)
        KXdisplay = new (std::nothrow) KXDisplay;
    KXStack *stack = new (std::nothrow) KXStack;
    std::string withEnd(text.data, text.length);
    withEnd += '\n';
    char *script;
    if (stack == nullptr || KXdisplay == nullptr || !stack->SetName("sabScript") ||
        !KXCStringClone(withEnd.c_str(), &script)) {
        delete stack;
        return KXstackfilefailed;
    }
    stack->owner = this;
    AddMainStack(stack);
    KXstaticdefaultstack = KXdefaultstack = stack;
    if (!stack->SetStartupScript(script)) {
        DestroyStack(stack, true);
        return KXstackfilefailed;
    }
    *out = stack;
    return 0;
}

int KXDispatch::RegisterStack(KXStack *stack, const char *fileName, KXStack **out)
{
    KXStack *existing = FindMainStackNamed(stack->name);
    if (existing == nullptr) {
        AddMainStack(stack);
        if (stack->substacks != nullptr)
            stack->Preopen();
        if (KXpendingparentscripts != 0)
            stack->ResolveParentScripts();
        *out = stack;
        return 0;
    }
    // A main stack of that name is already there: the copy just read goes.
    KXName *kept = KXNameRetain(stack->name);
    DestroyStack(stack, false);
    const char *existingFile = existing->fileName;
    bool sameFile = existingFile != nullptr && fileName != nullptr && std::strcmp(existingFile, fileName) == 0;
    if (sameFile) {
        *out = existing;
    } else {
        // The scripts decide what happens to the stack already open.
        KXObject *target = KXDefaultMessageTarget();
        if (target != nullptr) {
            const char *file = fileName != nullptr ? fileName : "";
            target->SendMessageText2(KXnamereloadstack, KXNameGetStringRef(kept),
                                     KXStringRef(file, uint32_t(std::strlen(file))));
        }
        *out = FindMainStackNamed(kept);
    }
    KXNameRelease(kept);
    return 0;
}

int KXDispatch::ReadStackFromStream(KXStream *stream, KXStack **out)
{
    KXpendingparentscripts = 0;
    KXStack *stack = nullptr;
    if (KXStackFileRead(stream, &stack) != KX_STREAM_DONE || stack == nullptr) {
        delete stack;
        return KXstackfilefailed;
    }
    stack->owner = this;
    if (KXcommandname != nullptr && !KXCStringClone(KXcommandname, &stack->fileName)) {
        stack->fileName = nullptr;
        delete stack;
        return KXstackfilefailed;
    }
    // The stack read this way is the home stack: the first main stack.
    stack->PrependTo(&mainStacks);
    KXmainstackschanged = 1;
    if (KXpendingparentscripts != 0)
        stack->ResolveParentScripts();
    *out = stack;
    return 0;
}

// ---- saving ----------------------------------------------------------------------------------

namespace {

// The messages of one kind of save.
struct SaveMessages {
    const char *badPath;
    const char *noPermission;
    const char *cantOpen;
    const char *writeFailed;
};

const SaveMessages kStackMessages = {"can't open stack file, bad path", "can't open stack file, no permission",
                                     "can't open stack file", "Error writing stack (disk full?)"};
const SaveMessages kScriptMessages = {"can't open stack script file, bad path",
                                      "can't open stack script file, no permission", "can't open stack script file",
                                      "error writing stack script file"};

// The file a save replaces: the path asked for (the stack's own file when
// empty) made absolute, through a link the file it names. Sets the result
// and answers false when it cannot be written.
bool SaveTarget(KXStack *stack, const char *path, const SaveMessages &messages, std::string *target,
                std::string *asked)
{
    if (!KXModeCheckSaveTarget(stack, nullptr))
        return false;
    if (path == nullptr || path[0] == '\0') {
        if (stack->fileName == nullptr || stack->fileName[0] == '\0') {
            SetResult("stack does not have a filename");
            return false;
        }
        path = stack->fileName;
    }
    asked->assign(path);
    if (!KXPathResolve(path, target) || target->empty()) {
        SetResult(messages.badPath);
        return false;
    }
    struct stat status;
    if (stat(target->c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode) || KXPathIsReadOnly(target->c_str())) {
            SetResult(messages.noPermission);
            return false;
        }
        // The save renames a new file over the old one: a pipe, a device
        // or a socket (also through a link) is never replaced that way.
        if (!S_ISREG(status.st_mode)) {
            SetResult(messages.cantOpen);
            return false;
        }
        char *real = realpath(target->c_str(), nullptr);
        if (real != nullptr) {
            target->assign(real);
            std::free(real);
        }
    }
    if (!KXModeCheckSaveTarget(nullptr, target->c_str()))
        return false;
    return true;
}

// Makes the saved file the stack's file.
int AdoptStackFile(KXStack *stack, const std::string &target, const std::string &asked)
{
    // A backup left by an older save under the engine's backup name goes:
    // after a save no backup remains.
    std::string backup = target + "~";
    unlink(backup.c_str());
    char *name;
    if (!KXCStringClone(asked.c_str(), &name))
        return KXstackfilefailed;
    KXCStringFree(stack->fileName);
    stack->fileName = name;
    return 0;
}

// Serialises with the writer straight into a temporary file beside the
// target, through a buffer of fixed size, and renames it over the target
// once it is whole and synced: until then, and whenever the save fails,
// the old file stays as it was and no temporary file remains.
int SaveThrough(KXStack *stack, const char *path, const SaveMessages &messages,
                int (*writer)(KXStream *stream, KXStack *stack))
{
    std::string target, asked;
    if (!SaveTarget(stack, path, messages, &target, &asked))
        return KXstackfilefailed;
    if (KXresult != nullptr)
        KXresult->Clear();
    KXsaveorigin = KXPoint{0, 0};
    KXFileReplacement replacement;
    if (!KXFileReplacementCreate(target.c_str(), KXFileNewMode(), &replacement)) {
        SetResult(messages.cantOpen);
        return KXstackfilefailed;
    }
    KXStream *stream = KXStreamCreateFileWriter(replacement.fd);
    int status = stream != nullptr ? writer(stream, stack) : KX_STREAM_ERROR;
    if (KXStreamClose(&stream) != KX_STREAM_DONE && status == KX_STREAM_DONE)
        status = KX_STREAM_ERROR;
    if (status != KX_STREAM_DONE) {
        KXFileReplacementAbort(&replacement);
        if (ResultIsEmpty())
            SetResult(messages.writeFailed);
        return KXstackfilefailed;
    }
    if (!KXFileReplacementCommit(&replacement, true)) {
        SetResult(messages.writeFailed);
        return KXstackfilefailed;
    }
    return AdoptStackFile(stack, target, asked);
}

}  // namespace

int KXDispatch::SaveStack(KXStack *stack, const char *path)
{
    int status = (stack->kindBits & KXstackkindscriptonly) != 0 ? WriteStackScriptFile(stack, path)
                                                                 : WriteStackFile(stack, path);
    KXFontTableClear();
    return status;
}

int KXDispatch::WriteStackFile(KXStack *stack, const char *path)
{
    return SaveThrough(stack, path, kStackMessages, KXStackFileWrite);
}

int KXDispatch::WriteStackScriptFile(KXStack *stack, const char *path)
{
    return SaveThrough(stack, path, kScriptMessages, KXStackFileWriteScriptOnly);
}

// ---- start-up ----------------------------------------------------------------------------------

void KXDispatch::SendStartUp(bool)
{
    // An application whose default stack takes "relaunch" runs once per
    // executable and stack: when a running instance takes this start's
    // command line, this one ends here, before "startUp".
    std::string name;
    if (KXModeHandleRelaunch(&name) && KXSingleInstanceRelaunch(name.c_str())) {
        KXquitting = 1;
        return;
    }
    KXObject *target = KXDefaultMessageTarget();
    if (target != nullptr)
        target->SendMessage(KXnamestartup, nullptr, true, false, false);
}

// ---- the popped-up menu ---------------------------------------------------------------------

void KXDispatch::SetMenuOwner(KXObject *object)
{
    menuOwner = object;
    KXStack *stack = object != nullptr ? object->GetStack() : nullptr;
    if (stack != nullptr && stack->currentCard != nullptr)
        static_cast<KXCard *>(stack->currentCard)->mouseDown = 0;
}

void KXDispatch::ClearMenuOwner()
{
    menuOwner = nullptr;
}

void KXDispatch::CloseMenu()
{
    if (menuOwner != nullptr)
        menuOwner->CloseMenu(true, true);
}

// ---- fonts ------------------------------------------------------------------------------------

const KXGfxPlatformFont *KXDispatch::LoadFont(const char *name, uint16_t size, uint16_t style, bool printer)
{
    return KXGdiFontFind(&fontCache, name, size, style, printer);
}

void KXDispatch::FreeFonts()
{
    KXListDeleteAll(&fontCache);
}

bool KXDispatchFontLoad(const char *name, uint16_t size, uint16_t style, bool printer, KXGfxPlatformFont *out)
{
    const KXGfxPlatformFont *record = KXdispatcher != nullptr ? KXdispatcher->LoadFont(name, size, style, printer)
                                                              : nullptr;
    if (record == nullptr)
        return false;
    *out = *record;
    KXGfxFontRetain(out->font);
    return true;
}

// ---- plug-ins --------------------------------------------------------------------------------

bool KXDispatch::LoadExternal(const char *path)
{
    if (path == nullptr || *path == '\0' || !KXSecurityCanLoadExternals())
        return false;
    if (externals == nullptr) {
        externals = new (std::nothrow) KXExternalHandlerList;
        if (externals == nullptr)
            return false;
    }
    bool loaded = externals->Load(path);
    if (externals->IsEmpty()) {
        delete externals;
        externals = nullptr;
        return false;
    }
    return loaded;
}
