// Compiles arbitrary bytes as an object's script: whatever the text, the
// compiler answers success or parse errors, never a crash or a leak.
#include "foundation/fnd_names.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!KXNameTableInitialize() || !KXErrorListsCreate())
        return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    {
        KXHandlerList list;
        list.Parse(nullptr, text.c_str());
    }
    KXparseerrors->Clear();
    KXexecutionerrors->Clear();
    return 0;
}
