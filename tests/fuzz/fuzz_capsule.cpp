// Reads arbitrary bytes as the ".project" section of an installer (and,
// deflated by the target, as the inflated capsule of one): the
// length word and its forms, raw inflate with the trailer rule, section
// headers with their extensions, and each section's stream read in varied
// ways (whole, in part with a byte given back, skipped), stacks through
// the stack-file reader. Whatever the bytes: no crash, no read past the
// data or the section, no leak, and a section never delivers more than its
// length. Start-up scripts are read, never run.
#include "foundation/fnd_names.h"
#include "foundation/fnd_stream.h"
#include "installer/ins_startup.h"
#include "objects/obj_deletion.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "services/svc_runtime.h"
#include "text/txt_fonttable.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

// Reads the section in the way its first byte picks.
bool Section(void *, const uint8_t *, uint32_t type, uint32_t length, KXStream *stream)
{
    if (type == 3 || type == 6) {
        KXStack *stack = nullptr;
        if (KXStackFileRead(stream, &stack) == 0)
            delete stack;
        return true;
    }
    char buffer[256];
    uint32_t count = 1;
    if (KXStreamReadRaw(buffer, 1, &count, stream) == 2 || count == 0)
        return type < 9;
    uint8_t how = uint8_t(buffer[0]);
    if ((how & 3) == 0) {
        // Everything, in pieces, never more than the section.
        uint64_t total = 1;
        for (;;) {
            count = sizeof buffer;
            int status = KXStreamReadRaw(buffer, 1, &count, stream);
            // A failed read delivers nothing to count.
            if (status == 2)
                break;
            total += count;
            Check(total <= length);
            if (status != 0 || count == 0)
                break;
        }
    } else if ((how & 3) == 1) {
        // One byte back, then more than the section holds.
        Check(KXStreamSeekRelative(stream, -1) == 0);
        Check(KXStreamSeekRelative(stream, -1) == 2);
        count = sizeof buffer;
        if (KXStreamReadRaw(buffer, 1, &count, stream) == 2)
            return type < 9;
        Check(count <= length && count <= sizeof buffer);
        Check(count == 0 || uint8_t(buffer[0]) == how);
    } else if ((how & 3) == 2) {
        // A skip to a point the byte names, within or beyond the section.
        int64_t target = int64_t(how) * 37;
        int status = KXStreamSeekAbsolute(stream, target);
        Check(status != 0 || KXStreamTell(stream) == target);
        Check(target <= int64_t(length) || status != 0);
    }
    Check(KXStreamTell(stream) <= int64_t(length));
    return type < 9;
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

// The bytes as an inflated capsule: deflated here, given their trailer and
// length word, so that the section headers and streams meet them directly.
std::string Wrapped(const uint8_t *data, size_t size)
{
    z_stream z = {};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    std::string out(deflateBound(&z, uLong(size)) + 8, '\0');
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef *>(&out[4]);
    z.avail_out = uInt(out.size() - 4);
    deflate(&z, Z_FINISH);
    size_t length = (4 + z.total_out + 4 + 3) & ~size_t(3);
    deflateEnd(&z);
    out.resize(length);
    std::fill(out.begin() + 4 + long(z.total_out), out.end(), '\0');
    for (int i = 0; i < 4; i++)
        out[size_t(i)] = char(length >> (8 * i));
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x200000)
        return 0;
    // As the section itself; the split form's ".dat" file never exists here.
    KXInstallerCapsuleLoad(data, size, "/nonexistent/fuzz-installer", Section, nullptr);
    std::string wrapped = Wrapped(data, size);
    KXInstallerCapsuleLoad(reinterpret_cast<const uint8_t *>(wrapped.data()), wrapped.size(),
                           "/nonexistent/fuzz-installer", Section, nullptr);
    return 0;
}
