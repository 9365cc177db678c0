#include "installer/ins_startup.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_stream.h"
#include "installer/ins_capsule.h"
#include "media/med_mutablerep.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/shim/shim_selfsection.h"
#include "platform/windows/win_display.h"
#include "services/svc_file.h"
#include "services/svc_result.h"

#include <cassert>
#include <cstring>
#include <string>

const char KXprojectsectionname[] = ".project";

namespace {

// The main stack read from the capsule, held weakly.
KXObjectHandle *s_capsule_stack = nullptr;

// The split form's layout: the capsule's first piece ends at this offset
// of the section and its last piece runs from there to kSplitEnd.
const uint32_t kSplitMiddle = 2048;
const uint32_t kSplitEnd = 4096;
// The smallest plain length word: the word itself and a capsule of more
// than 12 bytes.
const uint32_t kPlainMinimum = 17;
// The start-up script is read in pieces of this size, so that a length
// the data does not hold is never allocated.
const uint32_t kScriptPiece = 65536;

bool Fail(const char *message)
{
    KXServicesResultSet(message);
    return false;
}

// Reads exactly length bytes into a new block that ends in a NUL beyond
// them, growing the block as the bytes arrive.
bool ScriptRead(KXStream *stream, uint32_t length, char **text)
{
    *text = nullptr;
    char *block = nullptr;
    uint32_t have = 0;
    for (;;) {
        uint32_t piece = length - have < kScriptPiece ? length - have : kScriptPiece;
        void *grown;
        if (!KXMemoryReallocate(block, size_t(have) + piece + 1, &grown)) {
            KXMemoryDeallocate(block);
            return false;
        }
        block = static_cast<char *>(grown);
        if (piece == 0)
            break;
        if (KXStreamReadExact(block + have, piece, stream) != KX_STREAM_DONE) {
            KXMemoryDeallocate(block);
            return false;
        }
        have += piece;
    }
    block[have] = '\0';
    *text = block;
    return true;
}

bool MainStackSection(KXInstallerCapsuleContext *context, KXStream *stream)
{
    KXStack *stack = nullptr;
    if (KXdispatcher->ReadStackFromStream(stream, &stack) != 0 || stack == nullptr)
        return Fail("failed to read project stack");
    context->mainStack = stack;
    if (s_capsule_stack != nullptr)
        s_capsule_stack->Release();
    s_capsule_stack = stack->GetHandle();
    KXdefaultstack = KXstaticdefaultstack = stack;
    return true;
}

// Keeps the script for when the capsule has been read and checked.
bool ScriptSection(KXInstallerCapsuleContext *context, uint32_t length, KXStream *stream)
{
    char *text;
    // The script runs on the main stack: without one the capsule is unusable.
    if (context->mainStack == nullptr || !ScriptRead(stream, length, &text))
        return Fail("failed to read startup script");
    context->scripts.push_back(text);
    return true;
}

}  // namespace

KXInstallerCapsuleContext::~KXInstallerCapsuleContext()
{
    for (char *text : scripts)
        KXMemoryDeallocate(text);
}

void KXInstallerCapsuleRunScripts(KXInstallerCapsuleContext *context)
{
    // Scripts are kept only while a main stack exists.
    assert(context->scripts.empty() || context->mainStack != nullptr);
    std::vector<char *> scripts;
    scripts.swap(context->scripts);
    for (char *text : scripts) {
        // The text ends at its NUL.
        context->mainStack->ExecuteScriptText(KXStringRef(text, uint32_t(std::strlen(text))));
        KXMemoryDeallocate(text);
    }
}

bool KXInstallerIsCapsuleStack(const KXObject *object)
{
    return object != nullptr && s_capsule_stack != nullptr && s_capsule_stack->Get() == object;
}

bool KXImageFindSection(const char *name, const uint8_t **data, size_t *size)
{
    return KXSelfSectionGet(name, data, size);
}

bool KXInstallerHandleCapsuleSection(void *user, const uint8_t snapshot[16], uint32_t type, uint32_t length,
                                     KXStream *stream)
{
    KXInstallerCapsuleContext *context = static_cast<KXInstallerCapsuleContext *>(user);
    if (context->endSeen)
        return Fail("unexpected data encountered");
    switch (type) {
    case KXcapsulesectionend:
        context->endSeen = true;
        return true;
    case KXcapsulesectionprologue: {
        uint8_t prologue;
        if (KXStreamReadExact(&prologue, 1, stream) != KX_STREAM_DONE)
            return Fail("failed to read project prologue");
        return true;
    }
    case KXcapsulesectionchecksum: {
        uint8_t checksum[16];
        if (KXStreamReadExact(checksum, 16, stream) != KX_STREAM_DONE)
            return Fail("failed to read project checksum");
        if (std::memcmp(checksum, snapshot, 16) != 0)
            return Fail("project checksum mismatch");
        return true;
    }
    case KXcapsulesectionmainstack:
        return MainStackSection(context, stream);
    case KXcapsulesectionauxstack: {
        KXStack *stack = nullptr;
        if (KXdispatcher->LoadStack(nullptr, nullptr, stream, &stack) != 0)
            return Fail("failed to read auxillary stack");
        return true;
    }
    case KXcapsulesectionscript:
        return ScriptSection(context, length, stream);
    default:
        return Fail("unrecognized section encountered");
    }
}

bool KXInstallerCapsuleLoad(const uint8_t *section, size_t size, const char *executable,
                            KXCapsuleSectionCallback callback, void *context)
{
    if (section == nullptr || size < 4)
        return Fail("installer corrupted");
    uint32_t word = KXReadLE32(section);
    bool split = (word & 0x80000000u) != 0;
    // The length word must describe bytes the section really holds.
    if (split ? size < kSplitEnd : (word < kPlainMinimum || word > size))
        return Fail("installer corrupted");

    KXCapsuleReader *reader;
    if (!KXCapsuleReaderCreate(callback, context, &reader))
        return false;
    bool added;
    if (!split) {
        added = KXCapsuleReaderAddMemory(reader, section + 4, word - 4, true);
    } else {
        std::string data = std::string(executable != nullptr ? executable : "") + ".dat";
        added = KXCapsuleReaderAddMemory(reader, section + 4, kSplitMiddle - 4, false) &&
                KXCapsuleReaderAddFile(reader, data.c_str(), 0, false) &&
                KXCapsuleReaderAddMemory(reader, section + kSplitMiddle, kSplitEnd - kSplitMiddle, true);
    }
    bool loaded = added && KXCapsuleReaderRun(reader);
    KXCapsuleReaderDestroy(reader);
    return loaded;
}

int KXDispatch::KXInstallerStartup()
{
    // Stack files are looked for in the current folder at start-up, then in
    // the executable's.
    std::string current;
    if (!KXFolderGetCurrent(&current))
        current.clear();
    std::string executable = KXcommandname != nullptr ? KXcommandname : "";
    size_t slash = executable.rfind('/');
    std::string executableFolder = slash == std::string::npos ? std::string() : executable.substr(0, slash);
    if (!SetFolders(current.c_str(), executableFolder.c_str()))
        return 2;

    const uint8_t *section = nullptr;
    size_t size = 0;
    if (!KXImageFindSection(KXprojectsectionname, &section, &size)) {
        KXServicesResultSet("installer corrupted");
        return 2;
    }
    KXInstallerCapsuleContext context;
    if (!KXInstallerCapsuleLoad(section, size, executable.c_str(), KXInstallerHandleCapsuleSection, &context))
        return 2;
    // A capsule without a main stack has nothing to open.
    if (context.mainStack == nullptr) {
        KXServicesResultSet("failed to read project stack");
        return 2;
    }
    KXdefaultstack = KXstaticdefaultstack = context.mainStack;
    KXInstallerCapsuleRunScripts(&context);
    // A main stack whose script does not compile answers no message, so
    // the project could only end having done nothing: the compiler's report
    // goes out and the start-up fails.
    if (!context.mainStack->ParseScript(true, false)) {
        KXServicesResultSet("failed to compile project stack script");
        return 2;
    }

    // The stack has no window yet, so there is no window state to refresh.
    if (KXdisplay != nullptr)
        KXdisplay->ResetCursors();
    // The brush, eraser and spray cursors show their tools' shapes.
    KXPaintToolShapesInitialize();
    SendStartUp(true);
    if (KXquitting == 0)
        context.mainStack->Open();
    return 0;
}
