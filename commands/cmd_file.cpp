/*
 * Runs the script statements open, close, read, write, seek, kill and secure on files, processes,
 * sockets, the standard streams and the printer. Parse stores a statement's operands as
 * expressions, and Exec later evaluates them and looks the target up by name in the shared tables
 * of open files, processes and sockets. A target that is not open is mostly told through the
 * result while the statement ends as done; a bad operand adds an execution error and stops it.
 * Reads go from KXRead::Exec through FindSource and ReadByForm to a delimited, counted or typed
 * reader, which share one shrinking time budget.
 */
#include "commands/cmd_file.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_customprinter.h"
#include "platform/windows/win_printer.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_openfile.h"
#include "services/svc_process.h"
#include "services/svc_result.h"
#include "services/svc_socket.h"
#include "services/svc_stream.h"
#include "services/svc_system.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// How long a blocking read or a kill waits between looks.
const double kReadStep = 0.25;
// KXKill::Exec takes at most 19 of these steps, so it waits about 19 * 0.05 = 0.95 seconds for a
// process to end.
const double kKillStep = 0.05;
// A read without a time clause waits this many seconds at most.
const double kNoTimeout = 4294967295.0;
// The first block a typed read reads into; the block doubles while data
// keeps coming, up to what the read still wants.
const uint32_t kTypedFirstBlock = 65536;
// The execution error of a value that could not grow: memory ran out.
const uint16_t kErrorOutOfMemory = 1;

// Adds an execution error with a text.
void KXErrorWithText(uint16_t code, uint16_t line, uint16_t column, const std::string &text)
{
    // With no error list the text is dropped, so callers still have to tell of the failure through
    // their own return value.
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(code, line, column, KXStringRef(text.data(), uint32_t(text.size())));
}

// Records the number conversion's error and the command's own.
void KXNotANumberAdd(uint16_t code, uint16_t line, uint16_t column, const std::string &text)
{
    KXErrorWithText(KXerrornotanumber, line, column, text);
    KXErrorWithText(code, line, column, text);
}

// Parses an operand expression; on failure adds the code and answers 0.
int KXOperandParse(KXTokenizer &t, KXExpression **out, uint16_t code)
{
    // Callers pass the address of a statement's own field, so an expression parsed here is freed
    // by that statement's destructor even when a later clause fails.
    if (t.ParseExpression(false, true, out) != 1) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    return 1;
}

// Reads the kind word of the open-target row: 1 found, 0 failed with the
// codes for no token and another word added.
int KXKindRead(KXTokenizer &t, uint8_t *kind, uint16_t nothing, uint16_t other)
{
    uint16_t code;
    if (KXCommandWordRequire(t, KXrowopen, &code, nothing, other) != 1)
        return 0;
    *kind = uint8_t(code);
    return 1;
}

// Reads an optional unit word: 1 read (or none there), 0 tokenizer error.
int KXUnitRead(KXTokenizer &t, uint8_t *unit)
{
    uint16_t code;
    int r = KXCommandWordRead(t, KXrowunit, &code);
    if (r == KXwordfailed)
        return 0;
    // Without a unit word *unit is left alone, so the default the statement's field already holds
    // stays in force.
    if (r == KXwordfound)
        *unit = uint8_t(code);
    return 1;
}

// The budget of a time clause in seconds; false after an error.
bool KXTimeBudget(KXExpression *timeout, uint16_t unit, KXWorkValue &w, uint16_t line, uint16_t column,
                  double *budget)
{
    *budget = kNoTimeout;
    if (timeout == nullptr)
        return true;
    if (timeout->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorreadtimeeval, line, column);
        return false;
    }
    double amount;
    if (!w.RequireReal(line, column, KXerrorreadtimenumber, &amount))
        return false;
    // The budget is kept in seconds: 500 milliseconds and 30 ticks both become 0.5. An amount in
    // another unit is taken as seconds already.
    if (unit == KXunitmilliseconds)
        amount /= 1000.0;
    else if (unit == KXunitticks)
        amount /= 60.0;
    *budget = amount;
    return true;
}

// Whether the process of that name is still running; reaps first.
bool KXProcessRunning(const char *process)
{
    KXProcessesReap();
    uint16_t index;
    if (!KXOpenFileTableFind(KXprocesses, KXprocesscount, process, &index))
        return false;
    // An entry can outlast its process: it stays in the table with an id of 0, which counts as not
    // running.
    return KXprocesses[index].id != 0;
}

// After a short read (lastStatus is what the stream answered): waits one
// step when the source may still deliver. Answers KXreadok to read again,
// or the read's final status.
int KXReadWaitMore(KXStream *stream, const char *process, int lastStatus, bool endAtShort, double *budget,
                   uint16_t line, uint16_t column, bool strictBudget)
{
    if (process != nullptr)
        KXProcessesReap();
    // A read that asked only for what is there takes the first short block as its end and never
    // sleeps.
    if (endAtShort)
        return KXreadeof;
    bool more = lastStatus != KX_STREAM_ERROR && !KXStreamAtEnd(stream);
    // A child that still runs may yet write, so it keeps the read waiting even when its stream
    // reported an end or an error. It is looked up by name on each round, because a handler that
    // ran during a wait may have changed the table.
    if (process != nullptr && KXProcessRunning(process))
        more = true;
    if (!more)
        return KXreadeof;
    // The budget is counted in steps, not by the clock. With 1 second the loose rule waits three
    // times (0.75, 0.5 and 0.25 left) and times out when 0 would be left; the strict rule allows
    // that fourth wait and times out at -0.25.
    double left = *budget - kReadStep;
    if (strictBudget ? left < 0.0 : left <= 0.0)
        return KXreadtimeout;
    // An interrupted wait is the one outcome here that adds an execution error; the reads pass it
    // up and KXRead::Exec stops the statement on it.
    if (!KXCommandWaitStep(kReadStep)) {
        KXExecutionErrorAdd(KXerrorreadinterrupted, line, column);
        return KXreadinterrupted;
    }
    *budget -= kReadStep;
    return KXreadok;
}

// Reads up to n bytes into data; answers the stream status.
int KXReadSome(KXStream *stream, std::string *data, uint32_t n, uint32_t *got)
{
    // The string is grown first, the stream reads straight into the new tail, and the tail is then
    // cut to what came. With 10 bytes held and 100 of 512 arriving, the size goes 10, 522, 110.
    size_t old = data->size();
    data->resize(old + n);
    uint32_t count = n;
    int status = KXStreamReadRaw(&(*data)[old], 1, &count, stream);
    // After an error the count is taken as 0, so the resize below drops the whole new tail and
    // data is as it was before the call.
    if (status == KX_STREAM_ERROR)
        count = 0;
    data->resize(old + count);
    *got = count;
    return status;
}

// Whether data ends with the delimiter; with the line rule the first byte
// of a delimiter that begins with LF also matches CR.
bool KXEndsWith(const std::string &data, const std::string &delimiter, bool lineRule)
{
    // An empty delimiter never matches, so a read without one can end only through KXReadWaitMore.
    size_t n = delimiter.size();
    if (n == 0 || data.size() < n)
        return false;
    const char *tail = data.data() + data.size() - n;
    for (size_t i = 0; i < n; i++) {
        if (tail[i] == delimiter[i])
            continue;
        // Only the first byte has this freedom: for a delimiter of LF and "--", a tail of CR and
        // "--" matches too, while the two dashes must be exact.
        if (i == 0 && lineRule && delimiter[0] == '\n' && tail[0] == '\r')
            continue;
        return false;
    }
    return true;
}

// The counted read: bytes up to n occurrences of a byte string, compared
// exactly (binary files and processes); empty reads what is there, and
// toEnd reads on until the source has no more to give (a process, until
// it has ended and all its output is read).
int KXReadCounted(KXStream *stream, const char *process, const std::string &delimiter, bool toEnd,
                  double *budget, std::string *data, uint16_t line, uint16_t column)
{
    // With a delimiter the read goes byte by byte, so the stream is left just behind the delimiter
    // and nothing of what follows is taken. Only the two forms that look for no delimiter may read
    // blocks.
    bool bulk = toEnd || delimiter.empty();
    for (;;) {
        uint32_t want = bulk ? 512 : 1;
        uint32_t got;
        int status = KXReadSome(stream, data, want, &got);
        if (got == want && status != KX_STREAM_ERROR) {
            // The first occurrence ends the read, and the delimiter stays at the end of data.
            if (!toEnd && KXEndsWith(*data, delimiter, false))
                return KXreadok;
            continue;
        }
        bool endAtShort = delimiter.empty() && !toEnd;
        // Bytes of a short block are already in data, so a read that ends here at eof or by
        // timeout still hands over what arrived.
        int next = KXReadWaitMore(stream, process, status, endAtShort, budget, line, column, false);
        if (next != KXreadok)
            return next;
    }
}

// The number of bytes a typed read of n values takes.
uint64_t KXTypedSize(uint8_t unit, uint32_t n)
{
    // The product is made in 64 bits: 4294967295 values of 8 bytes are 34359738360 bytes, which
    // would wrap in 32. The caller compares the true size with its limit.
    switch (unit) {
    case KXunitint2:
    case KXunituint2:
        return uint64_t(n) * 2;
    case KXunitint4:
    case KXunitreal4:
    case KXunituint4:
        return uint64_t(n) * 4;
    case KXunitint8:
    case KXunitreal8:
    case KXunituint8:
        return uint64_t(n) * 8;
    case KXunittokens:
    case KXunitelement:
    case KXunitkey:
        // As a write of these units writes nothing, a read of them reads
        // nothing: no byte of the stream is taken for a value they name.
        return 0;
    // Units not named above take one byte for each value. Items, lines and words do not come here
    // from a read: KXRead::ReadFor sends them to KXReadDelimited.
    default:
        return n;
    }
}

// Converts what a typed read read (whole values only) into
// comma-separated values; false when memory runs out.
bool KXTypedConvert(uint8_t unit, const char *data, size_t length, KXWorkValue &w)
{
    // The width is the size of one value. Units of size 0 must not come here, since the division
    // below needs a width above 0, and the caller cuts the length to whole values first.
    size_t width = size_t(KXTypedSize(unit, 1));
    assert(width > 0 && length % width == 0);
    size_t size = length / width;
    // With no values the loop does not run and this leaves an empty result.
    w.Clear();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; i++, p += width) {
        bool first = i == 0;
        uint64_t raw = KXReadLE(p, width);
        // Room for the longest integers, -9223372036854775808 and 18446744073709551615 with 20
        // characters each, and the closing null.
        char text[32];
        // A signed unit narrows raw to its own width first so that its top bit counts as the sign:
        // a raw 65535 gives -1 as int2, but 65535 as uint2 through the default case.
        switch (unit) {
        case KXunitint1:
            snprintf(text, sizeof(text), "%d", int(int8_t(raw)));
            break;
        case KXunitint2:
            snprintf(text, sizeof(text), "%d", int(int16_t(raw)));
            break;
        case KXunitint4:
            snprintf(text, sizeof(text), "%d", int32_t(raw));
            break;
        case KXunitint8:
            snprintf(text, sizeof(text), "%lld", static_cast<long long>(int64_t(raw)));
            break;
        case KXunitreal4: {
            uint32_t bits = uint32_t(raw);
            // The bits are copied and not cast, because a cast would convert the integer's value
            // to a number instead of reading its bytes as a float.
            float f;
            std::memcpy(&f, &bits, 4);
            if (!w.ConcatReal(double(f), KXdelimitercomma, first))
                return false;
            continue;
        }
        case KXunitreal8: {
            double d;
            std::memcpy(&d, &raw, 8);
            if (!w.ConcatReal(d, KXdelimitercomma, first))
                return false;
            continue;
        }
        default:
            snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(raw));
            break;
        }
        if (!w.ConcatCString(text, KXdelimitercomma, first))
            return false;
    }
    return true;
}

// The bytes a typed read has read so far, in a block that grows as they
// arrive: never ahead of the data to the count a script named.
class KXTypedBuffer {
public:
    KXTypedBuffer() = default;
    // The destructor frees the block, so a copied buffer would free the same block twice.
    KXTypedBuffer(const KXTypedBuffer &) = delete;
    KXTypedBuffer &operator=(const KXTypedBuffer &) = delete;
    ~KXTypedBuffer() { KXMemoryDeallocate(data); }
    // Makes room for more bytes, at most `wanted` (above 0) beyond those
    // held; false when memory runs out.
    bool MakeRoom(uint32_t wanted);
    // The room left, where the next read goes.
    char *Free() const { return data + length; }
    uint32_t FreeSize() const { return capacity - length; }

    // Null until the first MakeRoom and still null after a read of no bytes, so users have to test
    // it.
    char *data = nullptr;
    // Never above capacity: a read is given FreeSize() bytes at most, and FreeSize relies on this
    // for its subtraction.
    uint32_t length = 0;
    uint32_t capacity = 0;
};

bool KXTypedBuffer::MakeRoom(uint32_t wanted)
{
    assert(wanted > 0 && uint64_t(length) + wanted <= UINT32_MAX);
    // Room left over from the last growth is used first, even when it is less than wanted; the
    // caller loops until it has everything.
    if (capacity > length)
        return true;
    // For a total of 200000 bytes the block grows to 65536, then 131072, then 200000, where the
    // second line holds back the doubling to 262144. A large count from a script therefore costs
    // memory only as data really arrives. The sum is made in 64 bits so that doubling cannot wrap.
    uint64_t grown = capacity == 0 ? kTypedFirstBlock : uint64_t(capacity) * 2;
    grown = std::min(grown, uint64_t(length) + wanted);
    // The new block goes to a local first, so after a failure data still points at the old one and
    // the destructor frees that.
    void *block;
    if (!KXMemoryReallocate(data, size_t(grown), &block))
        return false;
    data = static_cast<char *>(block);
    capacity = uint32_t(grown);
    return true;
}

// Reads the bytes of a typed read, up to total, waiting while the source
// may still deliver; answers the read's status.
int KXReadTypedBytes(KXStream *stream, const char *process, uint32_t total, double *budget, KXTypedBuffer *buffer,
                     uint16_t line, uint16_t column)
{
    // A total of 0 reads nothing and answers KXreadok without touching the stream.
    while (buffer->length < total) {
        if (!buffer->MakeRoom(total - buffer->length)) {
            KXExecutionErrorAdd(kErrorOutOfMemory, line, column);
            return KXreadnomemory;
        }
        // The capacity never passes the total, because MakeRoom was told how much is still
        // missing, so filling the free room cannot take bytes beyond the last value.
        uint32_t want = buffer->FreeSize();
        uint32_t got = want;
        int r = KXStreamReadRaw(buffer->Free(), 1, &got, stream);
        if (r == KX_STREAM_ERROR)
            got = 0;
        buffer->length += got;
        if (got == want && r != KX_STREAM_ERROR)
            continue;
        if (buffer->length == total)
            break;
        // The strict budget is used here: a time clause of 0.25 seconds still allows one wait,
        // where the other readers would time out at once.
        int status = KXReadWaitMore(stream, process, r, false, budget, line, column, true);
        if (status != KXreadok)
            return status;
    }
    return KXreadok;
}

// The typed read: n values of the unit.
int KXReadTyped(KXStream *stream, const char *process, uint8_t unit, uint32_t n, double *budget, KXWorkValue &w,
                uint16_t line, uint16_t column)
{
    uint64_t total = KXTypedSize(unit, n);
    // The buffer counts in 32 bits. For example, 600000000 values of an 8-byte unit need
    // 4800000000 bytes and are refused before anything is read.
    if (total > UINT32_MAX) {
        KXExecutionErrorAdd(KXerrorreadcount, line, column);
        return KXreaderror;
    }
    KXTypedBuffer buffer;
    int status = KXReadTypedBytes(stream, process, uint32_t(total), budget, &buffer, line, column);
    // Only these outcomes give up what was read. After an end or a timeout the values that did
    // arrive are still converted, and the status tells the script that they are fewer than it
    // asked for.
    if (status == KXreaderror || status == KXreadinterrupted || status == KXreadnomemory)
        return status;
    // Nothing was allocated if nothing was read, so an empty string stands in for the null block.
    const char *bytes = buffer.data != nullptr ? buffer.data : "";
    bool converted;
    if (unit == KXunitbytes || unit == KXunittokens || unit == KXunitelement || unit == KXunitkey) {
        // Bytes stay raw text; the other three read nothing.
        converted = w.CopyText(bytes, buffer.length);
    } else {
        // A source may end in the middle of a value. Of 10 bytes read as int4 the remainder 2 is
        // cut off and two values are converted; the stream has moved past the cut bytes all the
        // same.
        size_t width = size_t(KXTypedSize(unit, 1));
        converted = KXTypedConvert(unit, bytes, buffer.length - buffer.length % width, w);
    }
    if (!converted) {
        KXExecutionErrorAdd(kErrorOutOfMemory, line, column);
        return KXreadnomemory;
    }
    return status;
}

// The stream of a process entry by name, checked for the access wanted.
bool KXProcessStream(const char *name, bool forRead, KXStream **stream, bool *text, uint16_t *index)
{
    // On false the stream and the text flag are left as they were, and the caller tells the script
    // that the process is not open for that access.
    if (!KXProcessLookup(name, index))
        return false;
    // The streams are named from the child's side: reading takes the child's output and writing
    // feeds its input.
    const KXProcessEntry &entry = KXprocesses[*index];
    if (forRead) {
        if (entry.mode != KX_PROCESS_READ && entry.mode != KX_PROCESS_UPDATE)
            return false;
        *stream = entry.output;
    } else {
        if (entry.mode == KX_PROCESS_NEITHER || entry.mode == KX_PROCESS_READ)
            return false;
        *stream = entry.input;
    }
    *text = entry.text != 0;
    return true;
}

// A number operand's value truncated toward zero, within 64 bits.
int64_t KXTruncateToInt64(double x)
{
    // Converting a NaN or a number out of range to an integer is undefined in C++, so these cases
    // are settled before the cast at the end.
    if (std::isnan(x))
        return 0;
    // The literal is not exact as a double: it rounds up to 2^63, the first value that no longer
    // fits, so the test has to be >= and not >.
    if (x >= 9223372036854775807.0)
        return INT64_MAX;
    if (x <= -9223372036854775808.0)
        return INT64_MIN;
    // The cast drops the fraction: 3.9 gives 3 and -3.9 gives -3.
    return int64_t(x);
}

// A seek back from the end that may not pass the start: a position before
// the first byte is a failed seek, never a silent move to the start.
int KXSeekFromEndChecked(KXStream *stream, int64_t offset)
{
    // The magnitude is taken as -(offset + 1) + 1 because INT64_MIN cannot be negated. For an
    // offset of -5 this is 4 + 1 = 5, which fails on a stream of 3 bytes. A stream whose end is
    // not known skips the check.
    if (stream != nullptr && stream->HasKnownEnd() && offset < 0 &&
        uint64_t(-(offset + 1)) + 1 > KXStreamGetSize(stream))
        return KX_STREAM_ERROR;
    return KXStreamSeekFromEnd(stream, offset);
}

// How the number of a position counts. Read's "at" counts bytes from 1 (at
// 1 is the first byte), where write's "at" and seek's "to" count from 0 (0
// is the first byte); in those three a negative number counts back from
// the end. Seek's "rel" moves from where the stream stands, either way.
enum class KXPositionCount { fromOne, fromZero, relative };

// Outcomes of moving a stream to a script's position.
enum class KXPositionOutcome { moved, notANumber, failed };

// Moves the stream to the position whose evaluated value w holds (where
// is its text): "eof", or a text that begins with the end-of-file byte, is
// the end; a number is rounded and counted as count says.
KXPositionOutcome KXPositionStream(KXStream *stream, const std::string &where, KXWorkValue &w, KXPositionCount count)
{
    int status;
    // The end is tested before the number, because such a text would otherwise fail the conversion
    // and be reported as no number.
    if (KXCommandIsEofText(where)) {
        status = KXStreamSeekFromEnd(stream, 0);
    } else if (!KXCommandToNumber(w)) {
        return KXPositionOutcome::notANumber;
    } else {
        // Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3; the conversion then
        // holds the value within 64 bits.
        int64_t n = KXTruncateToInt64(std::round(w.number));
        // The relative count is tested first, because there a negative number is a plain step
        // back. In the other two -3 means three bytes before the end, and a read at 5 goes to
        // offset 4 where a write at 5 goes to offset 5.
        if (count == KXPositionCount::relative)
            status = KXStreamSeekRelative(stream, n);
        else if (n < 0)
            status = KXSeekFromEndChecked(stream, n);
        else
            status = KXStreamSeekAbsolute(stream, count == KXPositionCount::fromOne ? n - 1 : n);
    }
    return status == KX_STREAM_DONE ? KXPositionOutcome::moved : KXPositionOutcome::failed;
}

// Positions a stream by a statement's position operand: 1, 0 after an
// execution error (code at line and column), 2 when the seek failed. Text
// that is no number is recorded and counts as a failed seek.
int KXPositionAt(KXExpression *at, KXWorkValue &w, KXStream *stream, KXPositionCount count, uint16_t error,
                 uint16_t line, uint16_t column)
{
    std::string where;
    if (!KXCommandEvalText(at, w, &where)) {
        KXExecutionErrorAdd(error, line, column);
        return 0;
    }
    // w still holds the value that was just evaluated, and the number is taken from it; where
    // serves for the end-of-file test and for the error text.
    KXPositionOutcome outcome = KXPositionStream(stream, where, w, count);
    if (outcome == KXPositionOutcome::notANumber)
        KXNotANumberAdd(error, line, column, where);
    return outcome == KXPositionOutcome::moved ? 1 : 2;
}

// The count of a read: a number rounded into 32 unsigned bits.
uint32_t KXReadCountFrom(double n)
{
    // 2.5 gives 3, a negative number gives 0, and 5000000000 is held at 4294967295.
    return n <= 0 ? 0 : n >= 4294967295.0 ? UINT32_MAX : uint32_t(std::lround(n));
}

// The reference to a callback name that a command evaluated (or none),
// released when the command is done with it, on every path.
class KXNameHolder {
public:
    KXNameHolder() = default;
    // The destructor releases one reference, so a copy would release the same one twice.
    KXNameHolder(const KXNameHolder &) = delete;
    KXNameHolder &operator=(const KXNameHolder &) = delete;
    ~KXNameHolder() { KXNameRelease(name); }

    // Filled through its address by KXCommandEvalName; it stays null when the statement names no
    // message, and the socket calls are then given null.
    KXName *name = nullptr;
};

// Writes one value of a numeric unit, integers in big-endian order.
int KXTypedWrite(uint8_t unit, double x, KXStream *stream)
{
    // Integers too large for the unit lose their high bits and are not clamped: 300.7 is cut to
    // 300, and as uint1 it writes 44. In the same way -1 writes 255.
    int64_t v = KXTruncateToInt64(x);
    switch (unit) {
    case KXunitint1:
        return KXStreamWriteInt8(int8_t(v), stream);
    case KXunitint2:
        return KXStreamWriteInt16(int16_t(v), stream);
    case KXunitint4:
        return KXStreamWriteInt32(int32_t(v), stream);
    case KXunituint1:
        return KXStreamWriteUInt8(uint8_t(v), stream);
    case KXunituint2:
        return KXStreamWriteUInt16(uint16_t(v), stream);
    case KXunituint4:
        return KXStreamWriteUInt32(uint32_t(v), stream);
    // The conversion above stops at 2^63 - 1, so an unsigned value above that is taken from x
    // again: 1e19 keeps its full value. The literal in the first test rounds to 2^64, from where
    // the largest unsigned value is written. A negative number is written as its 64-bit two's
    // complement.
    case KXunitint8:
    case KXunituint8: {
        // The whole 64-bit value: the high word is the sign's for numbers
        // within 32 bits, and larger values keep their high bits.
        uint64_t u = unit == KXunituint8 && x >= 18446744073709551615.0 ? UINT64_MAX
                     : unit == KXunituint8 && x > 0 && v == INT64_MAX ? uint64_t(x)
                                                                       : uint64_t(v);
        // The high word goes first: 4294967297 is written as the words 1 and 1. If the first word
        // fails, the second is not tried and the failure is answered.
        int status = KXStreamWriteUInt32(uint32_t(u >> 32), stream);
        return status != KX_STREAM_DONE ? status : KXStreamWriteUInt32(uint32_t(u), stream);
    }
    case KXunitreal4:
        return KXStreamWriteFloat(float(x), stream);
    case KXunitreal8:
        return KXStreamWriteDouble(x, stream);
    // Units without a numeric form write no byte and count as done.
    default:
        return KX_STREAM_DONE;
    }
}

}  // namespace

// ---- the delimited read ------------------------------------------------------

int KXReadDelimited(KXStream *stream, const char *process, const std::string &delimiter, uint32_t n, bool words,
                    double *budget, KXWorkValue &w, uint16_t line, uint16_t column)
{
    std::string data;
    data.reserve(512);
    // A delimiter that begins with the end-of-file byte means everything up to the end, so nothing
    // is compared and blocks are read. An empty delimiter without words also compares nothing, but
    // it stops as soon as the source runs short.
    bool bulk = !delimiter.empty() && delimiter[0] == '\004';
    bool matching = !words && !delimiter.empty() && !bulk;
    bool inWord = false;
    int status = KXreadok;
    for (;;) {
        // Single bytes, so that the stream is left right after the last delimiter and the next
        // read statement goes on from there.
        uint32_t want = bulk ? 512 : 1;
        uint32_t got;
        int r = KXReadSome(stream, &data, want, &got);
        if (got == want && r != KX_STREAM_ERROR) {
            if (words) {
                unsigned char c = static_cast<unsigned char>(data.back());
                // A word counts when the first space after it arrives, so leading spaces are kept
                // but not counted. Two words of "  ab cd ef" read "  ab cd ", with the space that
                // ended the second one.
                if (std::isspace(c)) {
                    if (inWord && --n == 0)
                        break;
                    inWord = false;
                } else {
                    inWord = true;
                }
                continue;
            }
            if (!matching || !KXEndsWith(data, delimiter, true))
                continue;
            if (delimiter == "\n" && data.back() == '\r') {
                // CR LF and a lone CR end a line like LF.
                data.back() = '\n';
                // After a CR one more byte is read to tell CR LF from a lone CR. An LF is dropped,
                // as the line end already stands in data; another byte goes back to the stream
                // because it begins the next line. "ab", CR, "cd" thus gives "ab" and LF, with "c"
                // read again later.
                std::string next;
                uint32_t extra;
                int s = KXReadSome(stream, &next, 1, &extra);
                if (extra == 1 && next[0] != '\n' && s != KX_STREAM_ERROR)
                    KXStreamUngetByte(uint8_t(next[0]), stream);
            }
            // The count falls to 1 and the delimiter met then ends the read. A count of 0 passes
            // both tests unchanged, so no delimiter ends the read and it runs until the source
            // does.
            if (n == 1)
                break;
            if (n > 1)
                n--;
            continue;
        }
        // Only a read with no delimiter that counts no words may end at the first short block; the
        // others wait while the source can still deliver.
        status = KXReadWaitMore(stream, process, r, delimiter.empty() && !words, budget, line, column, false);
        if (status != KXreadok)
            break;
    }
    // After an interrupted wait w is left alone, since the statement stops with the error already
    // added. An end or a timeout goes on and hands over the part that was read.
    if (status == KXreadinterrupted)
        return status;
    if (!w.CopyText(data.data(), uint32_t(data.size())))
        return KXreaderror;
    return status;
}

// ---- open ----------------------------------------------------------------------

KXOpen::~KXOpen()
{
    // A clause the script left out has a null field, which delete accepts.
    delete name;
    delete message;
    delete options;
    delete host;
}

// Takes one of two forms: "to", a printer type and a destination, with optional options; or an
// optional "with dialog", itself with an optional "as sheet". Exec tells them apart by whether
// printerType is empty.
int KXOpen::ParsePrinting(KXTokenizer &t)
{
    int r = KXCommandTextSkip(t, "to");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        uint8_t k;
        int n = t.Next(&k);
        if (n == KXtokenerror)
            return 0;
        if (n != KXtokenread) {
            KXParseErrorAdd(t, KXerroropenprinttype);
            return 0;
        }
        // The type is a bare word and not an expression, and its text is copied before more tokens
        // are read. Whether such a printer exists is found out only in Exec, by
        // KXCustomPrinterOpen.
        KXStringRef type = t.GetTokenText();
        printerType.assign(type.data, type.length);
        // The destination shares the name field, which this form has no other use for.
        if (KXOperandParse(t, &name, KXerroropenprintdestination) != 1)
            return 0;
        r = KXCommandTextSkip(t, "with");
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            if (KXCommandTextSkip(t, "options") != KXwordfound ||
                t.ParseExpression(false, true, &options) != 1) {
                KXParseErrorAdd(t, KXerroropenprintoptions);
                return 0;
            }
        }
        return 1;
    }
    r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        static const char *const dialogWords[] = {"dialog", "dialogs", "error", nullptr};
        if (KXCommandTextSkipAny(t, dialogWords, nullptr) != KXwordfound) {
            KXParseErrorAdd(t, KXerroropenmessage);
            return 0;
        }
        dialog = 1;
        r = KXCommandTextSkip(t, "as");
        if (r == KXwordfound) {
            if (KXCommandTextSkip(t, "sheet") != KXwordfound) {
                KXParseErrorAdd(t, KXerroropenmessage);
                return 0;
            }
            sheet = 1;
        }
        if (r == KXwordfailed)
            return 0;
    }
    return 1;
}

// Reads an optional "for" clause with the access mode, then "with" and "without" clauses in any
// order until another word or the end comes. Options the script does not give keep the values
// their fields already have.
int KXOpen::ParseClauses(KXTokenizer &t)
{
    int r = KXCommandTextSkip(t, "for");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        uint16_t code;
        int m = KXCommandWordRead(t, KXrowopenmode, &code);
        // "text" and "binary" stand in the same word row as the access modes, so after one of them
        // the row is read again for the mode itself, as in "for binary read".
        if (m == KXwordfound && (code == KXaccesstext || code == KXaccessbinary)) {
            text = code == KXaccesstext;
            m = KXCommandWordRead(t, KXrowopenmode, &code);
        }
        // m is the outcome of the last read, so "for text" with no mode after it is refused here
        // as well.
        if (!KXCommandWordExpect(t, m, KXerroropenmode, KXerroropenmodeword))
            return 0;
        // "text" or "binary" given twice.
        if (code == KXaccesstext || code == KXaccessbinary) {
            KXParseErrorAdd(t, KXerroropenmodeword);
            return 0;
        }
        mode = uint8_t(code);
    }
    for (;;) {
        r = KXCommandTextSkip(t, "with");
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            int v = KXCommandTextSkip(t, "verification");
            if (v == KXwordfailed)
                return 0;
            if (v == KXwordfound) {
                // Clauses are taken from left to right and the last one wins: "with verification
                // without verification" ends with verification off.
                verification = 1;
                int f = KXCommandTextSkip(t, "for");
                if (f == KXwordfailed)
                    return 0;
                if (f == KXwordfound) {
                    if (KXCommandTextSkip(t, "host") != KXwordfound) {
                        KXParseErrorAdd(t, KXerroropenforhost);
                        return 0;
                    }
                    if (KXOperandParse(t, &host, KXerroropenhost) != 1)
                        return 0;
                }
                continue;
            }
            // There is one message for a statement; a second one would overwrite the first
            // expression, which nothing would then free.
            if (message != nullptr) {
                KXParseErrorAdd(t, KXerroropenmessage);
                return 0;
            }
            // These words are only filler: when none of them is there, the message expression is
            // read straight after "with".
            static const char *const messageWords[] = {"callback", "empty", "keyword", "message", "new", nullptr};
            if (KXCommandTextSkipAny(t, messageWords, nullptr) == KXwordfailed)
                return 0;
            if (KXOperandParse(t, &message, KXerroropenmessage) != 1)
                return 0;
            continue;
        }
        r = KXCommandTextSkip(t, "without");
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound)
            return 1;
        if (KXCommandTextSkip(t, "verification") != KXwordfound) {
            KXParseErrorAdd(t, KXerroropenmessage);
            return 0;
        }
        verification = 0;
    }
}

int KXOpen::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    // One prefix at most is taken. The index answered is the place in this list, so 1 and 2 are
    // the two spellings of datagram.
    static const char *const prefixes[] = {"secure", "datagram", "datagrams", "elevated", nullptr};
    uint16_t which;
    int r = KXCommandTextSkipAny(t, prefixes, &which);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        if (which == 0)
            secure = 1;
        else if (which == 3)
            elevated = 1;
        else
            datagram = 1;
    }
    uint16_t code;
    // "open" followed by an object opens a stack's window: that form needs
    // the go command, which this family does not make.
    if (!KXCommandWordRequire(t, KXrowopen, &code, KXerroropennothing, KXerroropengo))
        return 0;
    kind = uint8_t(code);
    if (kind == KXioprinting)
        return ParsePrinting(t);
    if (KXCommandTextSkip(t, "to") == KXwordfailed)
        return 0;
    // A standard stream needs no name, so the statement may end here. Anything that follows is
    // read as a name and clauses, as for the other kinds.
    if (kind == KXiostdin || kind == KXiostdout || kind == KXiostderr) {
        bool failed;
        if (!KXCommandTokenFollows(t, &failed))
            return failed ? 0 : 1;
    }
    if (KXOperandParse(t, &name, KXerroropenname) != 1)
        return 0;
    return ParseClauses(t);
}

int KXOpen::ExecFile(const std::string &path)
{
    // The permission is tested before the close below, so a refused open leaves a file that is
    // already open as it was.
    if ((KXsecuremode & kKXSecureDisk) != 0) {
        KXExecutionErrorAdd(KXerrorsecuredisk, line, column);
        return KXstatuserror;
    }
    // A file open under the same name is closed first, so opening it again starts with fresh
    // streams and the new access mode.
    KXOpenFileClose(path.c_str());
    KXStream *readStream = nullptr;
    KXStream *writeStream = nullptr;
    switch (mode) {
    case KXaccessappend:
        writeStream = KXFileOpen(path.c_str(), "ab", false, 0, 0);
        break;
    case KXaccessread:
        readStream = KXFileOpen(path.c_str(), "rb", true, 0, 0);
        break;
    case KXaccesswrite:
        writeStream = KXFileOpen(path.c_str(), "wb", false, 0, 0);
        break;
    // Update shares one stream between both roles. That is why KXRead::FindFile has to sync the
    // position after a write before it reads.
    case KXaccessupdate:
        readStream = writeStream = KXFileOpen(path.c_str(), "r+b", false, 0, 0);
        break;
    default:
        break;
    }
    // Reached both when the file could not be opened and for a mode with no case above. The script
    // sees this in the result; it is not an execution error.
    if (readStream == nullptr && writeStream == nullptr) {
        KXServicesResultSet("can't open that file");
        return KXstatusdone;
    }
    if (!KXOpenFileAdd(path.c_str(), mode, readStream, writeStream, text != 0)) {
        // The table did not take the streams, so they are still owned here. Exactly one is closed:
        // in update mode both pointers name the same stream, and closing both would close it
        // twice.
        if (readStream != nullptr)
            KXStreamClose(&readStream);
        else
            KXStreamClose(&writeStream);
        KXServicesResultSet("can't open that file");
    }
    return KXstatusdone;
}

int KXOpen::ExecProcess(const std::string &command)
{
    if ((KXsecuremode & kKXSecureProcess) != 0) {
        KXExecutionErrorAdd(KXerrorsecureprocess, line, column);
        return KXstatuserror;
    }
    uint16_t index;
    // Unlike a file, a process already open under this name is not closed and started again; the
    // script is told and the running one goes on.
    if (KXProcessLookup(command.c_str(), &index)) {
        KXServicesResultSet("process is already open");
        return KXstatusdone;
    }
    // The access modes are passed on as process modes by their number, except "neither", which is
    // mapped by name.
    int32_t processMode = mode == KXaccessneither ? KX_PROCESS_NEITHER : int32_t(mode);
    KXProcessOpen(command.c_str(), "", processMode, elevated != 0);
    // The entry is looked up again because the open may not have made one. Only with an entry is
    // there a place for the text flag, which KXProcessStream later hands to reads and writes.
    if (KXProcessLookup(command.c_str(), &index))
        KXprocesses[index].text = text;
    return KXstatusdone;
}

int KXOpen::ExecSocket(KXWorkValue &w, const std::string &address)
{
    if ((KXsecuremode & kKXSecureNetwork) != 0) {
        KXExecutionErrorAdd(KXerrorsecurenetwork, line, column);
        return KXstatuserror;
    }
    uint16_t index;
    // Tested before the message and host are evaluated, so opening a socket twice does not run
    // those expressions.
    if (KXSocketLookup(address.c_str(), &index)) {
        KXServicesResultSet("socket is already open");
        return KXstatusdone;
    }
    KXNameHolder callback;
    if (message != nullptr && !KXCommandEvalName(message, w, &callback.name)) {
        KXExecutionErrorAdd(KXerroropenmessageeval, line, column);
        return KXstatuserror;
    }
    std::string hostText;
    if (host != nullptr && !KXCommandEvalText(host, w, &hostText)) {
        KXExecutionErrorAdd(KXerroropenhosteval, line, column);
        return KXstatuserror;
    }
    // Cleared before the open and not after it, so that whatever the open leaves in the result is
    // kept for the script.
    KXServicesResultClear();
    KXSocket *socket = KXSocketOpen(address.c_str(), datagram != 0, w.object, callback.name, secure != 0,
                                    verification != 0, host != nullptr ? hostText.c_str() : nullptr);
    // A socket the table could not take has no other owner and is deleted here. With no socket
    // there is nothing to add.
    if (socket != nullptr && !KXSocketTableAppend(socket))
        delete socket;
    return KXstatusdone;
}

int KXOpen::Exec(KXWorkValue &w)
{
    KXServicesResultClear();
    if (kind == KXioprinting) {
        // Tested before any operand is evaluated or a dialog is shown.
        if ((KXsecuremode & kKXSecurePrinting) != 0) {
            KXExecutionErrorAdd(KXerrorsecureprinting, line, column);
            return KXstatuserror;
        }
        // "open printing to pdf": a printer of its own writes the file.
        if (!printerType.empty()) {
            std::string destination;
            if (!KXCommandEvalText(name, w, &destination)) {
                KXExecutionErrorAdd(KXerroropennameeval, line, column);
                return KXstatuserror;
            }
            // The options are evaluated; the PDF writer takes none of them.
            if (options != nullptr && options->Eval(w) != 1) {
                KXExecutionErrorAdd(KXerroropenoptions, line, column);
                return KXstatuserror;
            }
            if (!KXCustomPrinterOpen(printerType.c_str(), destination.c_str())) {
                KXExecutionErrorAdd(KXerroropenprinter, line, column);
                return KXstatuserror;
            }
            KXprinter->Open();
            return KXstatusdone;
        }
        // A dialog that is not confirmed leaves its answer and no job.
        if (dialog != 0) {
            // Null means the dialog was confirmed and the job can start. A text is the reason it
            // was not, and it becomes the result.
            const char *answer = KXprinter->ChoosePrinter(sheet != 0);
            if (answer != nullptr) {
                KXServicesResultSet(answer);
                return KXstatusdone;
            }
        }
        KXprinter->Open();
        return KXstatusdone;
    }
    std::string target;
    // A standard stream may have no name; its target then stays empty and the switch below does
    // nothing with it.
    if (name != nullptr && !KXCommandEvalText(name, w, &target)) {
        KXExecutionErrorAdd(KXerroropennameeval, line, column);
        return KXstatuserror;
    }
    switch (kind) {
    case KXiofile:
    case KXiodriver:
        return ExecFile(target);
    case KXioprocess:
        return ExecProcess(target);
    case KXiosocket:
        return ExecSocket(w, target);
    // The other kinds, such as the standard streams, have nothing to open: the statement has only
    // cleared the result.
    default:
        return KXstatusdone;
    }
}

// ---- close ------------------------------------------------------------------------

KXClose::~KXClose()
{
    delete name;
    delete stack;
}

int KXClose::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint16_t code;
    int r = KXCommandWordRead(t, KXrowopen, &code);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordnone) {
        KXParseErrorAdd(t, KXerrorclosekind);
        return 0;
    }
    if (r == KXwordother) {
        // A card word (and "window") closes the default stack; anything
        // else names the stack.
        uint16_t effect;
        int v = KXCommandWordRead(t, KXrowvisualeffect, &effect);
        if (v == KXwordfailed)
            return 0;
        // The stack field stays null, which Exec reads as the default stack.
        if (v == KXwordfound) {
            if (KXCommandTextSkip(t, "window") == KXwordfailed)
                return 0;
            return 1;
        }
        return KXCommandObjectParse(t, &stack, KXerrorclosestack);
    }
    kind = uint8_t(code);
    if (kind == KXioprinting)
        return 1;
    bool failed;
    // These kinds need a name. A tokenizer failure returns without the "no name" error, which
    // would be the wrong reason.
    if (!KXCommandTokenFollows(t, &failed)) {
        if (!failed)
            KXParseErrorAdd(t, KXerrorclosename);
        return 0;
    }
    return KXOperandParse(t, &name, KXerrorclosename);
}

int KXClose::Exec(KXWorkValue &w)
{
    if (kind == KXiostack) {
        // The type is tested before the cast to KXStack further down, because the expression may
        // name an object of another kind.
        KXObject *object = stack != nullptr ? KXCommandObjectResolve(stack, w) : static_cast<KXObject *>(KXdefaultstack);
        if (object == nullptr || object->GetType() != KXobjecttypestack) {
            KXExecutionErrorAdd(KXerrorclosenotstack, line, column);
            return KXstatuserror;
        }
        // DestroyIfUnused may delete the stack, so it comes last and nothing may touch the object
        // after it.
        object->Close();
        static_cast<KXStack *>(object)->DestroyIfUnused();
        return KXstatusdone;
    }
    if (kind == KXioprinting) {
        // The job must be closed first, while KXprinter is still the printer it was opened on:
        // "open printing to" may have put another printer in the system one's place, and the
        // second call brings the system one back.
        KXprinter->Close();
        KXPrinterRestoreSystem();
        return KXstatusdone;
    }
    // A standard stream is not closed by this statement and ends as done, before its name is
    // evaluated.
    if (kind != KXiofile && kind != KXiodriver && kind != KXioprocess && kind != KXiosocket)
        return KXstatusdone;
    std::string target;
    if (!KXCommandEvalText(name, w, &target)) {
        KXExecutionErrorAdd(KXerrorclosenameeval, line, column);
        return KXstatuserror;
    }
    uint16_t index;
    switch (kind) {
    case KXiofile:
    case KXiodriver:
        if (KXOpenFileClose(target.c_str()))
            KXServicesResultClear();
        else
            KXServicesResultSet("file is not open");
        break;
    case KXioprocess:
        // After a close the result is left as KXProcessClose leaves it, where a file or a socket
        // clears it.
        if (KXProcessLookup(target.c_str(), &index))
            KXProcessClose(index);
        else
            KXServicesResultSet("process is not open");
        break;
    default:
        if (KXSocketLookup(target.c_str(), &index)) {
            // The socket is only asked to close; this statement does not take it out of the table.
            KXsockets[index]->RequestClose();
            KXServicesResultClear();
        } else {
            KXServicesResultSet("socket is not open");
        }
        break;
    }
    return KXstatusdone;
}

// ---- read ----------------------------------------------------------------------------

KXRead::~KXRead()
{
    delete name;
    delete amount;
    delete timeout;
    delete at;
    delete it;
}

// Reads what follows the source: "with" and a message, "until" and a condition, or "for" and an
// amount with an optional unit. The last two may go on with a time clause and a message.
int KXRead::ParseForm(KXTokenizer &t)
{
    uint16_t code;
    if (KXCommandWordRequire(t, KXrowrepeat, &code, KXerrorreadformnone, KXerrorreadform) != 1)
        return 0;
    form = uint8_t(code);
    int r;
    static const char *const messageWords[] = {"message", "msg", "box", nullptr};
    if (form == KXreadformwith) {
        if (KXCommandTextSkipAny(t, messageWords, nullptr) == KXwordfailed)
            return 0;
        // The message shares the at field with the position of a file read, and this flag records
        // which of the two it holds.
        atIsMessage = true;
        return KXOperandParse(t, &at, KXerrorreadmessage);
    }
    static const char *const noWords[] = {"no", "not", nullptr};
    r = KXCommandTextSkipAny(t, noWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    // The amount stays null here. An until read then has an empty delimiter, so it takes what the
    // source has ready and does not wait for more.
    if (r == KXwordfound) {
        static const char *const afterNo[] = {"callback", "empty", "keyword", "message", "new", nullptr};
        if (KXCommandTextSkipAny(t, afterNo, nullptr) == KXwordfailed)
            return 0;
    } else if (KXOperandParse(t, &amount, KXerrorreadamount) != 1) {
        return 0;
    }
    if (form == KXreadformfor && KXUnitRead(t, &unit) != 1)
        return 0;
    if (ParseTimeClause(t, &timeout, &timeUnit) != 1) {
        KXParseErrorAdd(t, KXerrorreadtime);
        return 0;
    }
    r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        // The field can hold a position or a message but not both, so "at" together with a message
        // is refused.
        if (at != nullptr) {
            KXParseErrorAdd(t, KXerrorreadmessage);
            return 0;
        }
        if (KXCommandTextSkipAny(t, messageWords, nullptr) == KXwordfailed)
            return 0;
        atIsMessage = true;
        return KXOperandParse(t, &at, KXerrorreadmessage);
    }
    return 1;
}

int KXRead::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    int r = KXCommandTextSkip(t, "from");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, KXerrorreadfrom);
        return 0;
    }
    if (KXKindRead(t, &kind, KXerrorreadnothing, KXerrorreadkind) != 1)
        return 0;
    // Standard input is the one source without a name.
    if (kind != KXiostdin && KXOperandParse(t, &name, KXerrorreadname) != 1)
        return 0;
    r = KXCommandTextSkip(t, "at");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && KXOperandParse(t, &at, KXerrorreadposition) != 1)
        return 0;
    if (ParseForm(t) != 1)
        return 0;
    // The variable that receives the data is found while parsing; Exec only stores into it.
    return GetItVariable(t, &it);
}

int KXRead::Position(KXWorkValue &w, KXStream *stream)
{
    return KXPositionAt(at, w, stream, KXPositionCount::fromOne, KXerrorreadat, line, column);
}

int KXRead::ExecSocket(KXWorkValue &w, const std::string &socketName)
{
    uint16_t index;
    if (!KXSocketLookup(socketName.c_str(), &index)) {
        KXServicesResultSet("socket is not open");
        return KXstatusdone;
    }
    KXSocket *socket = KXsockets[index];
    // Here at is the message to send. A datagram socket cannot be read without one.
    if (socket->datagram && at == nullptr) {
        KXExecutionErrorAdd(KXerrorreaddatagram, line, column);
        return KXstatuserror;
    }
    KXNameHolder callback;
    if (at != nullptr && !KXCommandEvalName(at, w, &callback.name)) {
        KXExecutionErrorAdd(KXerrorwriteeval, line, column);
        return KXstatuserror;
    }
    uint32_t count = 0;
    std::string delimiter;
    bool hasDelimiter = false;
    if (form == KXreadformfor) {
        double n;
        if (amount->Eval(w) != 1 || !w.RequireReal(line, column, KXerrorreadcount, &n)) {
            KXExecutionErrorAdd(KXerrorreadcount, line, column);
            return KXstatuserror;
        }
        count = KXReadCountFrom(n);
        // For items, lines and words the count is of delimiters; for other units null is passed as
        // the delimiter and the count stands alone. A word here ends at a space only, where
        // KXReadDelimited ends it at any white space.
        hasDelimiter = unit == KXunititems || unit == KXunitlines || unit == KXunitwords;
        delimiter = unit == KXunititems ? "," : unit == KXunitlines ? "\n" : " ";
    } else if (amount != nullptr) {
        if (!KXCommandEvalText(amount, w, &delimiter)) {
            KXExecutionErrorAdd(KXerrorreadcondition, line, column);
            return KXstatuserror;
        }
        hasDelimiter = true;
    }
    KXServicesResultClear();
    // w still holds the last operand evaluated; without this, a read that brings nothing could
    // store that operand in the variable.
    w.Clear();
    KXSocketRead(socket, w, count, hasDelimiter ? delimiter.c_str() : nullptr, callback.name);
    // With a message to send, the variable keeps its value, and the data is not taken from w here.
    if (callback.name == nullptr)
        it->Set(w, false);
    return KXstatusdone;
}

// Answers true when source is ready to be read. False means the statement is over and ends with
// *status: the source was not open, an error was added, or the socket read is already done.
bool KXRead::FindSource(KXWorkValue &w, Source *source, int *status)
{
    *status = KXstatusdone;
    if (kind == KXiostdin) {
        // When KXnoui is 0 and standard input is a terminal, the read answers eof with empty data
        // at once instead of blocking on the keyboard.
        if (KXnoui == 0 && KXIsTerminal(0)) {
            KXServicesResultSet("eof");
            w.Clear();
            it->Set(w, false);
            return false;
        }
        source->stream = KXstdinstream;
        return true;
    }
    if (!KXCommandEvalText(name, w, &source->name)) {
        KXExecutionErrorAdd(KXerroropennameeval, line, column);
        *status = KXstatuserror;
        return false;
    }
    uint16_t index;
    switch (kind) {
    case KXiofile:
    case KXiodriver:
        return FindFile(w, source, status);
    case KXioprocess:
        if (!KXProcessStream(source->name.c_str(), true, &source->stream, &source->textMode, &index)) {
            KXServicesResultSet("process is not open for read");
            return false;
        }
        source->isProcess = true;
        return true;
    // Sockets have their own way of reading, so the whole read happens in this call, and false
    // keeps Exec from reading again.
    case KXiosocket:
        *status = ExecSocket(w, source->name);
        return false;
    default:
        // No stream: the read ends with status error.
        return true;
    }
}

bool KXRead::FindFile(KXWorkValue &w, Source *source, int *status)
{
    uint16_t index;
    if (!KXOpenFileLookup(source->name.c_str(), &index) || KXopenfiles[index].mode == KX_OPEN_APPEND ||
        KXopenfiles[index].mode == KX_OPEN_WRITE) {
        KXServicesResultSet("file is not open for read");
        return false;
    }
    // For a file opened for update this is also the write stream, so both kinds of statement move
    // the same position.
    source->stream = KXopenfiles[index].readstream;
    source->textMode = KXopenfiles[index].text != 0;
    if (at == nullptr) {
        // What was written through the same stream is read from where the
        // file stands now.
        if ((source->stream->flags & KX_STREAM_WRITTEN) != 0) {
            // KXWrite::Exec sets this flag. It is cleared so that only the first read after a
            // write syncs the position and later reads go straight on.
            source->stream->flags &= uint16_t(~KX_STREAM_WRITTEN);
            KXStreamSyncPosition(source->stream);
        }
        return true;
    }
    int positioned = Position(w, source->stream);
    if (positioned == 0) {
        *status = KXstatuserror;
        return false;
    }
    // A failed seek is told through the result, *status stays done, and the read does not go on
    // from the old position.
    if (positioned == 2) {
        KXServicesResultSet("error seeking in file");
        return false;
    }
    return true;
}

// Picks the reader by unit. False means an execution error was added and the statement stops; on
// true *status holds how the read went.
bool KXRead::ReadFor(KXWorkValue &w, const Source &source, double *budget, int *status)
{
    double n;
    if (amount == nullptr || amount->Eval(w) != 1 || w.IsArray() ||
        !w.RequireReal(line, column, KXerrorreadcount, &n)) {
        KXExecutionErrorAdd(KXerrorreadcount, line, column);
        return false;
    }
    uint32_t count = KXReadCountFrom(n);
    const char *process = source.Process();
    switch (unit) {
    case KXunititems:
        *status = KXReadDelimited(source.stream, process, ",", count, false, budget, w, line, column);
        break;
    case KXunitlines:
        *status = KXReadDelimited(source.stream, process, "\n", count, false, budget, w, line, column);
        break;
    // Words have no single delimiter. The empty text is not used for a match; the flag after the
    // count makes KXReadDelimited count by white space.
    case KXunitwords:
        *status = KXReadDelimited(source.stream, process, "", count, true, budget, w, line, column);
        break;
    default:
        *status = KXReadTyped(source.stream, process, unit, count, budget, w, line, column);
        break;
    }
    return true;
}

bool KXRead::ReadUntil(KXWorkValue &w, const Source &source, double *budget, int *status)
{
    std::string until;
    if (amount != nullptr && !KXCommandEvalText(amount, w, &until)) {
        KXExecutionErrorAdd(KXerrorreadcondition, line, column);
        return false;
    }
    bool eofMark = !until.empty() && until[0] == '\004';
    // With nothing to wait for in a file, the rest is read into w in one call. The time budget
    // plays no part on this path.
    if ((kind == KXiofile || kind == KXiodriver) && eofMark) {
        *status = KXStreamReadRest(source.stream, &w) == KX_STREAM_DONE ? KXreadeof : KXreaderror;
        return true;
    }
    // Without text mode the delimiter is compared byte for byte, so a CR does not pass for an LF
    // as it does in the delimited read below.
    if ((kind == KXiofile || kind == KXioprocess) && !source.textMode) {
        // A process read until the end-of-file mark waits for the end of
        // the child's output, as in text mode.
        bool toEnd = kind == KXioprocess && eofMark;
        // toEnd carries the meaning from here on, and it also keeps the empty delimiter from
        // ending the read at the first short block.
        if (toEnd)
            until.clear();
        std::string data;
        *status = KXReadCounted(source.stream, source.Process(), until, toEnd, budget, &data, line, column);
        if (*status != KXreaderror && !w.CopyText(data.data(), uint32_t(data.size())))
            *status = KXreaderror;
        return true;
    }
    *status = KXReadDelimited(source.stream, source.Process(), until, 1, false, budget, w, line, column);
    return true;
}

bool KXRead::ReadByForm(KXWorkValue &w, const Source &source, double *budget, int *status)
{
    *status = KXreaderror;
    // A source without a stream keeps the error status set above, and Report turns it into "error
    // reading file".
    if (source.stream == nullptr)
        return true;
    if (form == KXreadformfor)
        return ReadFor(w, source, budget, status);
    if (form == KXreadformuntil)
        return ReadUntil(w, source, budget, status);
    // Sockets were already served in FindSource, so a "with message" read gets here only for a
    // source that cannot send one.
    KXExecutionErrorAdd(KXerrorreadformexec, line, column);
    return false;
}

void KXRead::Report(KXWorkValue &w, int status, bool textMode)
{
    // Only an error empties the data. An end or a timeout keeps what arrived: three lines asked of
    // a file that has two store both lines, with "eof" as the result.
    switch (status) {
    case KXreaderror:
        KXServicesResultSet("error reading file");
        w.Clear();
        break;
    case KXreadeof:
        KXServicesResultSet("eof");
        break;
    case KXreadtimeout:
        KXServicesResultSet("timed out");
        break;
    default:
        KXServicesResultClear();
        break;
    }
    if (textMode)
        w.NormalizeLineEndings();
    it->Set(w, false);
}

int KXRead::Exec(KXWorkValue &w)
{
    double budget;
    // The time clause is evaluated before the source is looked up, so a bad one stops the
    // statement with no position moved and no byte taken.
    if (!KXTimeBudget(timeout, timeUnit, w, line, column, &budget))
        return KXstatuserror;
    KXServicesResultClear();
    Source source;
    int statement;
    if (!FindSource(w, &source, &statement))
        return statement;
    int status;
    if (!ReadByForm(w, source, &budget, &status))
        return KXstatuserror;
    // These two stop the statement with the error they added.
    if (status == KXreadinterrupted || status == KXreadnomemory)
        return KXstatuserror;
    // From here on the outcome is the script's to handle: it goes into the result, and the
    // statement ends as done even after a read error.
    Report(w, status, source.textMode);
    return KXstatusdone;
}

// ---- write -------------------------------------------------------------------------------

KXWrite::~KXWrite()
{
    delete data;
    delete name;
    delete at;
}

int KXWrite::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXOperandParse(t, &data, KXerrorwritedata) != 1)
        return 0;
    // The data expression ends at the word "to", which must follow it.
    int r = t.SkipKeyword(KXrowfactor, KXtypeto, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorwriteto);
        return 0;
    }
    if (KXKindRead(t, &kind, KXerrorwritenothing, KXerrorwritekind) != 1)
        return 0;
    if (kind != KXiostderr && kind != KXiostdout && KXOperandParse(t, &name, KXerrorwritename) != 1)
        return 0;
    r = KXCommandTextSkip(t, "at");
    if (r == KXwordfailed)
        return 0;
    // "at" and "with message" exclude each other because both are kept in the same field;
    // atIsMessage tells them apart when the statement runs.
    if (r == KXwordfound) {
        if (KXOperandParse(t, &at, KXerrorwriteoperand) != 1)
            return 0;
    } else {
        r = KXCommandTextSkip(t, "with");
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            static const char *const messageWords[] = {"message", "msg", "box", nullptr};
            if (KXCommandTextSkipAny(t, messageWords, nullptr) != KXwordfound) {
                KXParseErrorAdd(t, KXerrorwriteoperand);
                return 0;
            }
            atIsMessage = true;
            if (KXOperandParse(t, &at, KXerrorwriteoperand) != 1)
                return 0;
        }
    }
    // An optional unit clause: a preposition followed by a unit word.
    r = t.SkipKeyword(KXrowfactor, KXtypepreposition, 0);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread) {
        uint16_t code;
        int u = KXCommandWordRead(t, KXrowunit, &code);
        if (u == KXwordfailed)
            return 0;
        // When the word after the preposition is no unit, the preposition is put back too, so that
        // both are still there for whatever parses next.
        if (u == KXwordfound)
            unit = uint8_t(code);
        else
            t.Backup();
    }
    return 1;
}

// Here at is the message and not a position. Both operands are evaluated before anything is sent,
// so an error in one of them sends nothing.
int KXWrite::ExecSocket(KXWorkValue &w, const std::string &socketName)
{
    uint16_t index;
    if (!KXSocketLookup(socketName.c_str(), &index)) {
        KXServicesResultSet("socket is not open");
        return KXstatusdone;
    }
    KXNameHolder callback;
    if (at != nullptr && !KXCommandEvalName(at, w, &callback.name)) {
        KXExecutionErrorAdd(KXerrorwriteeval, line, column);
        return KXstatuserror;
    }
    std::string bytes;
    if (!KXCommandEvalText(data, w, &bytes)) {
        KXExecutionErrorAdd(KXerrorwriteeval, line, column);
        return KXstatuserror;
    }
    KXServicesResultClear();
    KXSocketWrite(bytes.data(), uint32_t(bytes.size()), KXsockets[index], w.object, callback.name);
    return KXstatusdone;
}

int KXWrite::Position(KXWorkValue &w, KXStream *stream)
{
    return KXPositionAt(at, w, stream, KXPositionCount::fromZero, KXerrorwriteeval, line, column);
}

// Units of text go out as they stand. The numeric units split the text at the item delimiter, and
// each item is converted and written by KXTypedWrite: "1,2,300" as uint1 writes the three bytes 1,
// 2 and 44.
bool KXWrite::WriteData(KXWorkValue &w, KXStream *stream, bool *failed, bool *outOfMemory)
{
    KXStringRef text = w.GetText();
    if (unit == KXunitbytes || unit == KXunititems || unit == KXunitlines || unit == KXunitwords)
        return text.length == 0 || KXStreamWriteRaw(text.data, 1, text.length, stream) == KX_STREAM_DONE;
    // Nothing is written for these and that counts as success, in step with KXTypedSize, by which
    // a read of them takes no byte.
    if (unit == KXunittokens || unit == KXunitelement || unit == KXunitkey)
        return true;
    std::string all(text.data, text.length);
    size_t start = 0;
    char delimiter = w.itemDelimiter;
    // The <= lets an empty last item through: "1,2," has three items, and the third goes through
    // the conversion like the others.
    while (start <= all.size()) {
        size_t end = all.find(delimiter, start);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(start, end - start);
        // The item is converted in a copy of w, so w keeps the whole text while the loop runs.
        KXWorkValue number(w);
        if (!number.CopyText(item.data(), uint32_t(item.size()))) {
            KXExecutionErrorAdd(kErrorOutOfMemory, line, column);
            *outOfMemory = true;
            return false;
        }
        if (!KXCommandToNumber(number)) {
            // Items before this one are already in the stream and stay there; Exec then reports
            // the write as failed.
            KXErrorWithText(KXerrorwriteitem, 0, 0, item);
            *failed = true;
            return false;
        }
        if (KXTypedWrite(unit, number.number, stream) != KX_STREAM_DONE)
            return false;
        if (end == all.size())
            break;
        start = end + 1;
    }
    return true;
}

// Where a write goes: the stream, whether it takes text (line endings
// expanded), whether it is an open file's, and the process's entry.
struct KXWrite::Destination {
    // Null when the kind has no place to write to, which Exec reports as a failed write.
    KXStream *stream = nullptr;
    bool textMode = false;
    bool isFile = false;
    // -1 unless the target is a process. Only with an index can Exec cut the data at the
    // end-of-input byte and close the input.
    int processIndex = -1;
};

namespace {

// A text-mode process's input ends at the first end-of-transmission
// character: the data is cut there; true when it was.
bool KXWriteCutAtEndOfInput(KXWorkValue &w)
{
    KXStringRef text = w.GetText();
    // "ab", the byte 4 and "cd" becomes "ab", and the caller closes the input after writing it. An
    // empty text is not searched, as its pointer need not be valid.
    const void *eof = text.length > 0 ? std::memchr(text.data, '\004', text.length) : nullptr;
    if (eof == nullptr)
        return false;
    w.Substring(0, uint32_t(static_cast<const char *>(eof) - text.data));
    return true;
}

// Closes the process's input, leaving it open for reading only where it
// was open both ways.
void KXWriteCloseProcessInput(int index)
{
    // The index was found before the data was evaluated and written, so it is checked against the
    // table's present size before use.
    if (index >= KXprocesscount)
        return;
    KXProcessEntry &entry = KXprocesses[index];
    // The stream is closed first, then the mode is lowered, so that KXProcessStream refuses later
    // writes to this process.
    KXStreamClose(&entry.input);
    entry.mode = entry.mode == KX_PROCESS_UPDATE ? KX_PROCESS_READ : KX_PROCESS_NEITHER;
}

}  // namespace

int KXWrite::Exec(KXWorkValue &w)
{
    Destination to;
    int status = KXstatusdone;
    // The destination is found, and a file moved to its position, before the data is evaluated:
    // for a target that is not open, the data expression does not run.
    if (!FindDestination(w, &to, &status))
        return status;
    if (data->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorwriteeval, line, column);
        return KXstatuserror;
    }
    KXServicesResultClear();
    // The cut is made only for a process in text mode; in binary mode the byte 4 is data like the
    // others. It comes before the line endings are expanded, so only text that will be sent is
    // converted.
    bool closeInput = to.processIndex >= 0 && to.textMode && KXWriteCutAtEndOfInput(w);
    if (to.textMode)
        w.ExpandLineEndings();
    bool failed = false;
    bool outOfMemory = false;
    bool written = to.stream != nullptr && WriteData(w, to.stream, &failed, &outOfMemory);
    // Done after the write so that the text before the mark still reaches the child, and done
    // whether or not that write succeeded.
    if (closeInput)
        KXWriteCloseProcessInput(to.processIndex);
    // Running out of memory stops the statement with the error it added.
    if (outOfMemory)
        return KXstatuserror;
    if (!written) {
        KXServicesResultSet("error writing file");
        return KXstatusdone;
    }
    // Tells KXRead::FindFile that the position has to be synced before the next read from this
    // stream.
    if (to.isFile)
        to.stream->flags |= KX_STREAM_WRITTEN;
    KXServicesResultClear();
    return KXstatusdone;
}

// Finds where the write goes: true to write there; false when the
// statement ends with *status (a socket's write done, a destination not
// open, an error).
bool KXWrite::FindDestination(KXWorkValue &w, Destination *to, int *status)
{
    if (kind == KXiostderr || kind == KXiostdout) {
        to->stream = kind == KXiostderr ? KXstderrstream : KXstdoutstream;
        // What put wrote through the C library goes out first, in order.
        if (to->stream != nullptr)
            fflush(kind == KXiostderr ? stderr : stdout);
        return true;
    }
    std::string target;
    if (!KXCommandEvalText(name, w, &target)) {
        KXExecutionErrorAdd(KXerrorwriteeval, line, column);
        *status = KXstatuserror;
        return false;
    }
    if (kind == KXiofile || kind == KXiodriver)
        return FindOpenFile(w, target, to, status);
    if (kind == KXioprocess) {
        uint16_t index;
        if (!KXProcessStream(target.c_str(), false, &to->stream, &to->textMode, &index)) {
            KXServicesResultSet("process is not open for write");
            return false;
        }
        to->processIndex = index;
        return true;
    }
    // The socket write is finished inside this call, so false is answered and *status carries its
    // outcome.
    if (kind == KXiosocket) {
        *status = ExecSocket(w, target);
        return false;
    }
    // Other kinds get this far with a null stream, and Exec reports the write as failed.
    return true;
}

// An open file's write stream, placed by the "at" operand.
bool KXWrite::FindOpenFile(KXWorkValue &w, const std::string &file, Destination *to, int *status)
{
    uint16_t index;
    if (!KXOpenFileLookup(file.c_str(), &index) || KXopenfiles[index].writestream == nullptr) {
        KXServicesResultSet("file is not open for write");
        return false;
    }
    to->stream = KXopenfiles[index].writestream;
    to->textMode = KXopenfiles[index].text != 0;
    to->isFile = true;
    // A message has a meaning only for sockets; on a file it is ignored and the write goes where
    // the stream stands.
    if (at == nullptr || atIsMessage)
        return true;
    int positioned = Position(w, to->stream);
    // 0 stops the statement with the error already added. 2 ends it as done with a result, and in
    // both cases nothing is written at the old position.
    if (positioned == 0)
        *status = KXstatuserror;
    else if (positioned == 2)
        KXServicesResultSet("error seeking in file");
    return positioned == 1;
}

// ---- seek ------------------------------------------------------------------------------------

KXSeek::~KXSeek()
{
    delete position;
    delete name;
}

int KXSeek::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    static const char *const words[] = {"to", "rel", "relative", "from", nullptr};
    uint16_t which;
    if (!KXCommandWordExpect(t, KXCommandTextSkipAny(t, words, &which), KXerrorseeknothing, KXerrorseekword))
        return 0;
    // Only "to" is absolute; the other three words all move from where the stream stands.
    absolute = which == 0;
    if (KXOperandParse(t, &position, KXerrorseekposition) != 1)
        return 0;
    int r = t.SkipKeyword(KXrowfactor, KXtypein, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorseekin);
        return 0;
    }
    uint8_t kindCode;
    if (KXKindRead(t, &kindCode, KXerrorseekafterin, KXerrorseekkind) != 1)
        return 0;
    // The kind row also has processes, sockets and others, but a seek takes files only.
    if (kindCode != KXiofile) {
        KXParseErrorAdd(t, KXerrorseekkind);
        return 0;
    }
    return KXOperandParse(t, &name, KXerrorseekname);
}

int KXSeek::Exec(KXWorkValue &w)
{
    std::string target;
    if (!KXCommandEvalText(name, w, &target)) {
        KXExecutionErrorAdd(KXerrorseeknameeval, line, column);
        return KXstatuserror;
    }
    uint16_t index;
    if (!KXOpenFileLookup(target.c_str(), &index) ||
        (KXopenfiles[index].readstream == nullptr && KXopenfiles[index].writestream == nullptr)) {
        KXErrorWithText(KXerrorseeknotopen, line, column, target);
        return KXstatuserror;
    }
    // In update mode both are the same stream. Otherwise only one of them is set, and that one is
    // moved.
    KXStream *stream =
        KXopenfiles[index].readstream != nullptr ? KXopenfiles[index].readstream : KXopenfiles[index].writestream;
    std::string where;
    if (!KXCommandEvalText(position, w, &where)) {
        KXErrorWithText(KXerrorseekpositioneval, line, column, where);
        return KXstatuserror;
    }
    // "seek to 10" leaves ten bytes before the position, and "seek to -10" stands ten bytes before
    // the end, while "seek rel -10" goes ten bytes back from here.
    KXPositionCount count = absolute ? KXPositionCount::fromZero : KXPositionCount::relative;
    KXPositionOutcome outcome = KXPositionStream(stream, where, w, count);
    if (outcome == KXPositionOutcome::notANumber) {
        KXNotANumberAdd(KXerrorseekpositioneval, line, column, where);
        return KXstatuserror;
    }
    // Set before the outcome is looked at, so a seek that failed marks the stream as well.
    stream->flags |= KX_STREAM_REPOSITIONED;
    // Stricter than read and write, where a position that cannot be reached only sets the result:
    // here it is an execution error.
    if (outcome == KXPositionOutcome::failed) {
        KXErrorWithText(KXerrorseekpositioneval, line, column, where);
        return KXstatuserror;
    }
    return KXstatusdone;
}

// ---- kill --------------------------------------------------------------------------------------

KXKill::~KXKill()
{
    delete signal;
    delete name;
}

int32_t KXKill::SignalFromName(const char *text)
{
    static const struct {
        const char *name;
        int32_t signal;
    } signals[] = {{"xfsz", 1}};
    for (const auto &entry : signals)
        if (strcasecmp(entry.name, text) == 0)
            return entry.signal;
    // A name that is not in the table gives 15, the same number Exec uses when the statement names
    // no signal.
    return 15;
}

// "process" may come first, or a signal may stand before it, as in "kill 9 process" and a name.
// The kind word is tried first; if it is not "process", what stands there is parsed as the signal
// and "process" must follow.
int KXKill::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint16_t code;
    int r = KXCommandWordRead(t, KXrowopen, &code);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound || code != KXioprocess) {
        // Only a word that was found in the row has been taken and must be put back, so that the
        // signal expression starts with it.
        if (r == KXwordfound)
            t.Backup();
        if (t.ParseExpression(true, false, &signal) != 1) {
            KXParseErrorAdd(t, KXerrorkillprocess);
            return 0;
        }
        r = KXCommandWordRead(t, KXrowopen, &code);
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound || code != KXioprocess) {
            KXParseErrorAdd(t, KXerrorkillprocess);
            return 0;
        }
    }
    return KXOperandParse(t, &name, KXerrorkillname);
}

int KXKill::Exec(KXWorkValue &w)
{
    if ((KXsecuremode & kKXSecureProcess) != 0) {
        KXExecutionErrorAdd(KXerrorsecureprocess, line, column);
        return KXstatuserror;
    }
    int32_t number = 15;
    if (signal != nullptr) {
        if (signal->Eval(w) != 1) {
            KXExecutionErrorAdd(KXerrorkillsignal, line, column);
            return KXstatuserror;
        }
        // The text is copied before the number conversion works on w, because it is needed as a
        // name if the conversion fails.
        KXStringRef text = w.GetText();
        std::string word(text.data, text.length);
        if (KXCommandToNumber(w)) {
            // A number beyond the integers rounds to INT32_MIN, whose
            // magnitude has no int32_t: it becomes a signal no system has.
            int32_t rounded = KXRoundToInt32(w.number);
            // The sign is dropped, so -9 asks for signal 9.
            number = rounded == INT32_MIN ? INT32_MAX : std::abs(rounded);
        }
        else
            number = SignalFromName(word.c_str());
    }
    std::string target;
    if (!KXCommandEvalText(name, w, &target)) {
        KXExecutionErrorAdd(KXerrorkillprocesseval, line, column);
        return KXstatuserror;
    }
    uint16_t index;
    if (KXProcessLookup(target.c_str(), &index)) {
        // The id is saved first, since the close below may clear or change the entry it stands in.
        uint32_t id = KXprocesses[index].id;
        // These two are meant to end the process, so its entry is closed as well and the code
        // below waits for it to go. Another signal is only sent, and the statement ends with the
        // entry still open.
        if (number == 15 || number == 9)
            KXProcessClose(index);
        KXProcessKill(id, number);
        if (number != 15 && number != 9)
            return KXstatusdone;
        for (int i = 0; i < 19; i++) {
            // A handler that ran during the wait may have changed the table.
            if (index >= KXprocesscount || KXprocesses[index].id == 0) {
                KXProcessTableSweep();
                return KXstatusdone;
            }
            if (!KXCommandWaitStep(kKillStep)) {
                KXExecutionErrorAdd(KXerrorkillinterrupted, 0, 0);
                return KXstatuserror;
            }
        }
        KXServicesResultSet("process didn't die");
        // The wait is over and the entry is given up: with an id of 0 it counts as ended from here
        // on, even if the process still runs. The index is checked again because the last wait may
        // have changed the table.
        if (index < KXprocesscount)
            KXprocesses[index].id = 0;
        KXProcessTableSweep();
        return KXstatusdone;
    }
    // A whole number names a process by its id; the engine never kills
    // itself this way.
    char *end = nullptr;
    unsigned long long id = std::strtoull(target.c_str(), &end, 10);
    // strtoull also takes leading spaces and a sign, so the first character must be a digit, and
    // the whole text must be used up: "123abc" names nothing. An id of 0 or one beyond 32 bits is
    // refused, which covers the value strtoull gives on overflow.
    if (!target.empty() && std::isdigit(static_cast<unsigned char>(target[0])) && end != nullptr && *end == 0 &&
        id != 0 && id <= UINT32_MAX && uint32_t(id) != KXProcessGetId())
        KXProcessKill(uint32_t(id), number);
    return KXstatusdone;
}

// ---- secure ----------------------------------------------------------------------------------

KXSecure::~KXSecure()
{
    delete name;
    delete host;
}

int KXSecure::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXCommandTextSkip(t, "socket") != KXwordfound) {
        KXParseErrorAdd(t, KXerrorsecuresocket);
        return 0;
    }
    if (KXOperandParse(t, &name, KXerrorsecurename) != 1)
        return 0;
    // Takes any number of "with verification" and "without verification" clauses; the last one
    // decides. The loop ends at the first other word, which is left for the parser.
    for (;;) {
        int r = KXCommandTextSkip(t, "with");
        if (r == KXwordfailed)
            return 0;
        bool with = r == KXwordfound;
        if (!with) {
            r = KXCommandTextSkip(t, "without");
            if (r == KXwordfailed)
                return 0;
            if (r != KXwordfound)
                return 1;
        }
        if (KXCommandTextSkip(t, "verification") != KXwordfound) {
            KXParseErrorAdd(t, KXerrorsecureverification);
            return 0;
        }
        verification = with ? 1 : 0;
        // A host can be named only after "with verification", since without it there is no name to
        // check against.
        if (!with)
            continue;
        r = KXCommandTextSkip(t, "for");
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            if (KXCommandTextSkip(t, "host") != KXwordfound) {
                KXParseErrorAdd(t, KXerrorsecurehost);
                return 0;
            }
            if (KXOperandParse(t, &host, KXerrorsecurehostexpression) != 1)
                return 0;
        }
    }
}

int KXSecure::Exec(KXWorkValue &w)
{
    std::string target;
    if (!KXCommandEvalText(name, w, &target)) {
        KXExecutionErrorAdd(KXerrorsecurenameeval, line, column);
        return KXstatuserror;
    }
    std::string hostText;
    // Both operands are evaluated before the lookup, so an error in one of them is raised even
    // when the socket is not open.
    if (host != nullptr && !KXCommandEvalText(host, w, &hostText)) {
        KXExecutionErrorAdd(KXerrorsecurehosteval, line, column);
        return KXstatuserror;
    }
    uint16_t index;
    if (!KXSocketLookup(target.c_str(), &index)) {
        KXServicesResultSet("socket is not open");
        return KXstatusdone;
    }
    // Null says that no host clause was given, which is kept apart from a host expression that
    // gave an empty text.
    KXsockets[index]->RequestSecure(verification != 0, host != nullptr ? hostText.c_str() : nullptr);
    KXServicesResultClear();
    return KXstatusdone;
}

// ---- the family's factory ----------------------------------------------------------------

KXStatement *KXFileCommandCreate(int16_t code)
{
    // Null is answered both for a code outside this family and when memory runs out, because the
    // nothrow form of new does not throw; the caller has to test for it.
    switch (code) {
    case KXstatementopen:
        return new (std::nothrow) KXOpen;
    case KXstatementclose:
        return new (std::nothrow) KXClose;
    case KXstatementread:
        return new (std::nothrow) KXRead;
    case KXstatementwrite:
        return new (std::nothrow) KXWrite;
    case KXstatementseek:
        return new (std::nothrow) KXSeek;
    case KXstatementkill:
        return new (std::nothrow) KXKill;
    case KXstatementsecure:
        return new (std::nothrow) KXSecure;
    default:
        return nullptr;
    }
}
