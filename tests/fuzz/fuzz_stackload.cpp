// Reads arbitrary bytes the way the home object takes in a stack: as a
// stack file or, when the header is not one, a script-only stack, then
// registered among the main stacks (a second read of the same bytes meets
// the stack already there, under the same file or another one, which asks
// the default stack's "reloadStack" handler); or as the home stack read
// from a stream. Whatever the bytes, the reader answers a status and the
// main stacks stay a ring of live stacks: no crash, no read past the data,
// no leak. A failed read registers nothing; a stack read from a stream is
// written again, and what is written reads back and is written again with
// the same bytes.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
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
#include <cstring>
#include <string>

namespace {

const char kReloadScript[] = "on reloadStack pName, pFile\n"
                             "  global gReloads\n"
                             "  put pName into gReloads\n"
                             "end reloadStack\n";

void Check(bool condition)
{
    if (!condition)
        abort();
}

int Load(const uint8_t *data, size_t size, const char *fileName, KXStack **stack)
{
    KXStream *stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(data), uint32_t(size)));
    if (stream == nullptr)
        return -1;
    int status = KXdispatcher->LoadStack(fileName, fileName, stream, stack);
    KXStreamClose(&stream);
    return status;
}

// The ring of main stacks holds a few named stacks.
void CheckMainStacks()
{
    uint32_t n = 0;
    KXStack *first = KXdispatcher->GetStacks();
    KXStack *stack = first;
    if (stack == nullptr)
        return;
    do {
        Check(KXdispatcher->IsMainStack(stack) && stack->GetName() != nullptr);
        Check(++n < 16);
        stack = static_cast<KXStack *>(stack->Next());
    } while (stack != first);
}

// The stack as the engine writes it.
bool Write(KXStack *stack, std::string *bytes)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    Check(stream != nullptr);
    int status = KXStackFileWrite(stream, stack);
    char *data = nullptr;
    uint32_t length = 0;
    Check(KXStreamCloseTakeData(&stream, &data, &length) == 0);
    bytes->assign(data != nullptr ? data : "", length);
    KXMemoryDeallocate(data);
    return status == 0;
}

// A stack read back from bytes the engine wrote, written again; false
// when the bytes do not read back or the stack cannot be written.
bool Rewrite(const std::string &bytes, std::string *again)
{
    KXStream *stream = KXStreamOpenMemory(KXStringRef(bytes.data(), uint32_t(bytes.size())));
    KXStack *stack = nullptr;
    int status = KXStackFileRead(stream, &stack);
    KXStreamClose(&stream);
    if (status != 0)
        return false;
    bool written = Write(stack, again);
    delete stack;
    return written;
}

// Whether two byte strings hold the same bytes, in any order.
bool SameBytes(const std::string &a, const std::string &b)
{
    size_t counts[256] = {};
    for (unsigned char c : a)
        counts[c]++;
    for (unsigned char c : b)
        if (counts[c]-- == 0)
            return false;
    return a.size() == b.size();
}

// What the engine writes of a stack it read reads back and is written
// again with the same bytes. Only the order of array elements may differ:
// a read puts each element at the head of its bucket's chain, so elements
// sharing a bucket come back reversed, and a file read from other bytes
// may have had other buckets. So the second write must hold the bytes of
// the first in some order, and from there the order repeats every two
// rewrites.
void CheckRewrite(KXStack *stack)
{
    std::string first;
    if (!Write(stack, &first))
        return;
    std::string second, third, fourth;
    Check(Rewrite(first, &second));
    Check(SameBytes(first, second));
    Check(Rewrite(second, &third));
    Check(Rewrite(third, &fourth));
    Check(fourth == second);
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
    // The default stack answers reloadStack with a fixed handler: nothing
    // read from the bytes runs.
    KXStack *home = new KXStack;
    home->SetName("fuzz home");
    home->owner = KXdispatcher;
    Check(KXCStringClone(kReloadScript, &home->script));
    KXdefaultstack = KXstaticdefaultstack = home;

    KXStack *stack = nullptr;
    if ((selector & 1) != 0) {
        KXStream *stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(data), uint32_t(size)));
        if (stream != nullptr) {
            int status = KXdispatcher->ReadStackFromStream(stream, &stack);
            Check(status != 0 || KXdispatcher->GetStacks() == stack);
            // A failed read leaves nothing registered.
            Check(status == 0 || KXdispatcher->GetStacks() == nullptr);
            KXStreamClose(&stream);
            if (status == 0)
                CheckRewrite(stack);
        }
    } else {
        int status = Load(data, size, "/fuzz/one.kx", &stack);
        Check((status == 0) == (stack != nullptr));
        if (status == 0) {
            CheckMainStacks();
            // Bytes that are no stack run as a plain script file, but only
            // as the first stack: read again beside it they are refused.
            bool ranAsScript = stack->fileName == nullptr;
            KXStack *again = nullptr;
            const char *second = (selector & 2) != 0 ? "/fuzz/one.kx" : "/fuzz/two.kx";
            status = Load(data, size, second, &again);
            Check(ranAsScript ? status != 0 && again == nullptr : status == 0);
            // The same file gives the stack already there.
            Check(ranAsScript || (selector & 2) == 0 || again == stack);
        }
    }
    CheckMainStacks();

    KXdefaultstack = KXstaticdefaultstack = nullptr;
    delete KXdispatcher;
    KXdispatcher = nullptr;
    delete home;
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
