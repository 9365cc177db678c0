// Reads arbitrary bytes as a stack of the older card-stack format: in its
// bare, MacBinary or BinHex form, through the reader alone (and the
// conversion of what it read), or through the home object's import with a
// stack already open. Whatever the bytes, the reader answers a status
// without a crash, a read past the data or a leak; a failed import
// registers nothing, a successful one exactly one new main stack.
#include "commands/cmd_globalprops.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_oldstack.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_errorlist.h"
#include "script/scr_parentscript.h"
#include "script/scr_variable.h"
#include "services/svc_runtime.h"
#include "services/svc_stream.h"
#include "text/txt_fonttable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

uint32_t CountMainStacks()
{
    KXStack *first = KXdispatcher->GetStacks();
    if (first == nullptr)
        return 0;
    uint32_t n = 0;
    KXStack *stack = first;
    do {
        n++;
        stack = static_cast<KXStack *>(stack->Next());
    } while (stack != first);
    return n;
}

// The reader and the conversion on their own.
void ReadAndBuild(const uint8_t *data, size_t size)
{
    KXOldStack context;
    context.name = "/fuzz/old";
    if (KXOldStackReadBytes(context, data, size) != KXoldstackdone)
        return;
    KXStack *stack = nullptr;
    if (KXOldStackBuild(context, &stack) == KXoldstackdone) {
        Check(stack != nullptr);
        delete stack;
    }
}

// The import of the home object beside an open stack.
void Import(const uint8_t *data, size_t size)
{
    KXStack *home = new KXStack;
    home->SetName("fuzz home");
    home->owner = KXdispatcher;
    KXdispatcher->AddMainStack(home);
    KXdefaultstack = KXstaticdefaultstack = home;
    KXStream *stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(data), uint32_t(size)));
    Check(stream != nullptr);
    KXStack *stack = nullptr;
    int status = KXdispatcher->LoadStack("/fuzz/old.stack", "/fuzz/old.stack", stream, &stack);
    KXStreamClose(&stream);
    Check((status == 0) == (stack != nullptr));
    Check(CountMainStacks() == (status == 0 && stack != home ? 2u : 1u));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!KXNameTableInitialize() || !KXNamesInitialize() || !KXErrorListsCreate() ||
        !KXResultVariablesCreate() || !KXDeletionPoolInitialize())
        return 1;
    KXFontTableInitialize();
    KXServicesSetNoUserInterface(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 0x100000)
        return 0;
    uint8_t selector = data[0];
    data++;
    size--;
    KXdispatcher = new KXDispatch;
    KXOldStackResetPatterns();
    KXhcimportstat.clear();
    if ((selector & 1) != 0)
        ReadAndBuild(data, size);
    else
        Import(data, size);
    KXdefaultstack = KXstaticdefaultstack = nullptr;
    delete KXdispatcher;
    KXdispatcher = nullptr;
    KXDeletionPoolDrain();
    KXFontTableClear();
    KXParentScriptTableFree();
    KXVariableDeleteAllGlobals();
    KXexecutionerrors->Clear();
    KXparseerrors->Clear();
    if (KXresult != nullptr)
        KXresult->Clear();
    return 0;
}
