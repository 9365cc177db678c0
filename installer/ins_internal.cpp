/*
 * Implements the script statement that runs a small table of installer and system verbs: reading,
 * extracting and patching entries of a payload archive, asking about tasks, keys and files, and
 * showing a balloon. InternalCommand matches the verb's words against the table, makes the
 * statement object for them and lets it parse its own operands; Exec then just forwards to it. The
 * payload verbs share one process-wide archive, so a script opens it first, and the others put
 * "payload not open" into the result when it is missing. Ordinary failures are reported as text in
 * the result and the script goes on, while an error status is kept for refused access and for most
 * evaluation failures.
 */
#include "installer/ins_internal.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_memory.h"
#include "installer/ins_patcher.h"
#include "installer/ins_payload.h"
#include "installer/ins_systemverbs.h"
#include "objects/obj_deletion.h"
#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_result.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The keyword-table codes of "to" and of "into" and "onto".
const uint16_t kWordTo = 11;
const uint16_t kWordInto = 7;

// The one payload archive of the process, and the file mapping it lies in
// when it was opened from a named file.
struct KXPayloadState {
    // Null means that no payload is open; the other payload verbs test exactly this.
    KXPayloadArchive *archive = nullptr;
    // Stays null when the archive came from KXinternalpayloadsource, whose bytes are not unmapped
    // here.
    void *mapping = nullptr;
    size_t mappingSize = 0;
    // Extracts running (a progress handler may start another); a close
    // asked for meanwhile waits until the outermost one returns.
    uint32_t reading = 0;
    bool closePending = false;
};
KXPayloadState KXpayloadstate;

// Frees the archive before its bytes are unmapped, since the archive was opened over them. It also
// runs with nothing open, and after a failed open, when only the mapping is set. Resetting each
// field lets a later open start afresh and keeps a second close from unmapping twice.
void KXPayloadStateClose()
{
    KXPayloadArchiveFree(KXpayloadstate.archive);
    KXpayloadstate.archive = nullptr;
    if (KXpayloadstate.mapping != nullptr)
        munmap(KXpayloadstate.mapping, KXpayloadstate.mappingSize);
    KXpayloadstate.mapping = nullptr;
    KXpayloadstate.mappingSize = 0;
    KXpayloadstate.closePending = false;
}

// Answers whether an archive is open, putting "payload not open" into the
// result when none is.
bool KXPayloadRequireOpen()
{
    // Callers answer a false with KXstatusdone, so the script goes on and can read the reason in
    // the result.
    if (KXpayloadstate.archive != nullptr)
        return true;
    KXServicesResultSet("payload not open");
    return false;
}

// Evaluates an operand and copies its text (a number formatted first).
bool KXOperandText(KXExpression *operand, KXWorkValue &w, std::string *text)
{
    // A missing operand counts as a failed evaluation. The text is copied out because callers use
    // the same w for their next operand, which would overwrite it.
    if (operand == nullptr || operand->Eval(w) != 1)
        return false;
    KXStringRef value = w.GetText();
    text->assign(value.data, value.length);
    return true;
}

// Parses one operand expression; 1, or 0 (with error code added when it is
// not 0) when none parses.
int KXOperandParse(KXTokenizer &t, KXExpression **operand, uint16_t code)
{
    if (t.ParseExpression(false, false, operand) == 1)
        return 1;
    // A failed parse may have left a partial expression behind. It is deleted and the pointer
    // cleared here, so that the statement's destructor does not delete it a second time.
    delete *operand;
    *operand = nullptr;
    // Code 0 means that this function adds no error of its own.
    if (code != 0)
        KXParseErrorAdd(t, code);
    return 0;
}

// Sets the result to "true" or "false" and tells the variable it changed.
void KXResultSetBoolean(KXWorkValue &w, bool value)
{
    // Without a result variable the answer is dropped silently.
    if (KXresult == nullptr)
        return;
    w.SetBoolean(value);
    KXresult->Store(w, true);
}

// ---- payload open ----------------------------------------------------------

class KXPayloadOpen : public KXStatement {
public:
    ~KXPayloadOpen() override { delete path; }

    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        uint8_t kind;
        // The operand is optional. When no token is left, path stays null and Exec looks for the
        // payload section; otherwise the token goes back, because it is the first one of the path
        // expression.
        int r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread)
            return 1;
        t.Backup();
        return KXOperandParse(t, &path, 0);
    }

    int Exec(KXWorkValue &w) override
    {
        // An open payload is kept as it is: the path is not even evaluated and the result is left
        // alone. To change archives a script has to close first.
        if (KXpayloadstate.archive != nullptr)
            return KXstatusdone;
        const uint8_t *data;
        uint32_t size;
        bool mapped = true;
        if (path != nullptr) {
            std::string name;
            // The name is evaluated before disk access is checked, and failure of either ends the
            // statement with an error, unlike a file that cannot be mapped.
            if (!KXOperandText(path, w, &name) || !KXSecurityCheckCategory(kKXSecureDisk, line, column))
                return KXstatuserror;
            if (!MapFile(name.c_str())) {
                KXServicesResultSet("could not load paylod from file");
                return KXstatusdone;
            }
            data = static_cast<const uint8_t *>(KXpayloadstate.mapping);
            // The narrowing loses nothing, because MapFile refuses files above UINT32_MAX bytes.
            size = uint32_t(KXpayloadstate.mappingSize);
        } else if (!FindSection(&data, &size, &mapped)) {
            KXServicesResultSet("could not find payload");
            return KXstatusdone;
        }
        KXPayloadArchive *archive;
        if (!KXPayloadArchiveOpen(data, size, &archive)) {
            // MapFile has already stored its mapping in the shared state, so a file that is not a
            // valid archive must be unmapped here; otherwise the next open would overwrite the
            // pointer and leak it.
            KXPayloadStateClose();
            KXServicesResultSet("could not open payload");
            return KXstatusdone;
        }
        // True for a named file; for the payload section it is whatever the source reported.
        archive->fileMapped = mapped;
        KXpayloadstate.archive = archive;
        KXServicesResultClear();
        return KXstatusdone;
    }

private:
    // Maps the whole regular file read-only; an archive is at most 4 GB.
    // The file is opened without waiting, so a FIFO is refused at once.
    static bool MapFile(const char *name)
    {
        std::string resolved;
        if (!KXPathResolve(name, &resolved))
            return false;
        // O_CLOEXEC keeps the descriptor from passing to a program started by exec in the
        // meantime.
        int fd = open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat status;
        void *mapping = MAP_FAILED;
        // An empty file is refused because mmap rejects a length of zero, and the upper bound
        // exists because the archive size is carried in 32 bits. mapping keeps MAP_FAILED when a
        // test fails, so one check below covers both a refusal and a failed mmap.
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
            uint64_t(status.st_size) <= UINT32_MAX)
            mapping = mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        // The mapping outlives the descriptor, so the file can be closed whether or not it was
        // mapped.
        close(fd);
        if (mapping == MAP_FAILED)
            return false;
        KXpayloadstate.mapping = mapping;
        KXpayloadstate.mappingSize = size_t(status.st_size);
        return true;
    }

    // The section's length word counts itself; the archive is what follows
    // it, never more than the section holds.
    static bool FindSection(const uint8_t **data, uint32_t *size, bool *mapped)
    {
        const uint8_t *section;
        size_t sectionSize;
        // The size is tested before the length word is read, as a section under 4 bytes does not
        // even hold that word.
        if (KXinternalpayloadsource == nullptr || !KXinternalpayloadsource(&section, &sectionSize, mapped) ||
            sectionSize < 4)
            return false;
        // The length word is little-endian. A value of 16 or less is taken to mean that there is
        // no payload.
        uint32_t length = KXReadLE32(section);
        if (length <= 16)
            return false;
        uint64_t available = sectionSize - 4;
        *data = section + 4;
        *size = uint32_t(length < available ? length : available);
        return true;
    }

    KXExpression *path = nullptr;
};

// ---- payload close ---------------------------------------------------------

class KXPayloadClose : public KXStatement {
public:
    int Exec(KXWorkValue &) override
    {
        // A progress handler may run this in the middle of an extract, whose read loop still uses
        // the archive. The request is then only noted, and KXPayloadExtract closes once its count
        // is back at 0. Until that moment the archive still counts as open for the other verbs.
        if (KXpayloadstate.reading > 0)
            KXpayloadstate.closePending = KXpayloadstate.archive != nullptr;
        else
            KXPayloadStateClose();
        return KXstatusdone;
    }
};

// ---- payload list ----------------------------------------------------------

class KXPayloadList : public KXStatement {
public:
    ~KXPayloadList() override { delete it; }

    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        return GetItVariable(t, &it);
    }

    int Exec(KXWorkValue &w) override
    {
        if (!KXPayloadRequireOpen())
            return KXstatusdone;
        // The list's whole length is taken at once, so that a directory of
        // many entries is not copied again for every name.
        uint64_t total = 0;
        // First pass: only sizes are summed. For the names "a" and "bcd" the total is 2 + 4 = 6,
        // one more than the joined list "a", line end, "bcd" needs, because no line end follows
        // the last name.
        KXPayloadArchiveForEach(KXpayloadstate.archive, CountName, &total);
        w.Clear();
        // The 64-bit total is checked before it is narrowed for Reserve. An empty archive skips
        // Reserve and gives an empty list, which is not an error.
        bool ok = total <= UINT32_MAX && (total == 0 || w.Reserve(uint32_t(total)) != nullptr) &&
                  KXPayloadArchiveForEach(KXpayloadstate.archive, AppendName, &w);
        if (!ok || it->Set(w, false) != 1) {
            KXExecutionErrorAdd(KXerrorinternalevaluate, line, column);
            return KXstatuserror;
        }
        return KXstatusdone;
    }

private:
    // Adds the name's length and its line end to the total.
    static bool CountName(void *context, const char *name)
    {
        *static_cast<uint64_t *>(context) += std::strlen(name) + 1;
        return true;
    }

    static bool AppendName(void *context, const char *name)
    {
        KXWorkValue &w = *static_cast<KXWorkValue *>(context);
        // The line end goes before a name, and only when text is already there, so the list
        // neither starts nor ends with one.
        if (w.GetText().length > 0 && !w.AppendNewLine())
            return false;
        return w.AppendCString(name);
    }

    KXVariableRef *it = nullptr;
};

// ---- payload describe ------------------------------------------------------

class KXPayloadDescribe : public KXStatement {
public:
    ~KXPayloadDescribe() override
    {
        delete it;
        delete item;
    }

    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        if (GetItVariable(t, &it) != 1)
            return 0;
        return KXOperandParse(t, &item, KXerrorinternalitem);
    }

    // The item is evaluated before the archive is looked for, so a bad expression is an execution
    // error even when no payload is open. An unknown entry only sets the result and leaves the
    // variable unchanged.
    int Exec(KXWorkValue &w) override
    {
        std::string name;
        if (!KXOperandText(item, w, &name)) {
            KXExecutionErrorAdd(KXerrorinternalevaluate, line, column);
            return KXstatuserror;
        }
        if (!KXPayloadRequireOpen())
            return KXstatusdone;
        KXPayloadEntryInfo info;
        if (!KXPayloadArchiveFind(KXpayloadstate.archive, name.c_str(), &info)) {
            KXServicesResultSet("describe failed");
            return KXstatusdone;
        }
        // The fields are the checksum, the full size, an empty field and the compressed size, with
        // a comma at both ends. A checksum of 7, 300 bytes and 120 compressed bytes give
        // ",7,300,,120,". Scripts pick the values by position, so the empty field has to stay.
        if (!w.Format(",%u,%u,,%u,", info.crc32, info.uncompressedSize, info.compressedSize) ||
            it->Set(w, false) != 1) {
            KXExecutionErrorAdd(KXerrorinternalevaluate, line, column);
            return KXstatuserror;
        }
        return KXstatusdone;
    }

private:
    KXVariableRef *it = nullptr;
    KXExpression *item = nullptr;
};

// ---- payload extract -------------------------------------------------------

// What the progress step of an extract needs.
struct KXExtractContext {
    // Scratch value of the running statement, lent for the change notices.
    KXWorkValue *w;
    KXVariable *it;              // the data goes here without a file
    KXFileReplacement *file;     // or here
    KXObjectHandle *target;      // told of the progress while it exists
    // Null when the name could not be created; the extract then runs without progress messages.
    KXName *message;
    const std::string *name;
};

// A parameter holding a number.
KXParameter *KXParameterNumber(double number)
{
    KXParameter *parameter = new (std::nothrow) KXParameter;
    KXWorkValue w;
    w.SetNumber(number);
    if (parameter != nullptr && !parameter->SetValue(w)) {
        delete parameter;
        parameter = nullptr;
    }
    return parameter;
}

// Sends "payloadProgress" with the item name, the bytes done and the total.
void KXExtractProgressSend(KXExtractContext *context, uint64_t done, uint32_t total)
{
    // The handle is asked again for each piece, because a handler may have deleted the object
    // since the last message. Extraction goes on without one.
    KXObject *object = context->target != nullptr ? context->target->Get() : nullptr;
    if (object == nullptr || context->message == nullptr)
        return;
    KXStringRef name(context->name->data(), uint32_t(context->name->size()));
    KXParameter *first = KXParametersFromTexts(&name, 1);
    if (first == nullptr)
        return;
    // The chain is built link by link and sent only when all three parameters exist. A failure
    // part way skips this message, and the links made so far are still freed below.
    first->next = KXParameterNumber(double(done));
    if (first->next != nullptr)
        first->next->next = KXParameterNumber(double(total));
    if (first->next != nullptr && first->next->next != nullptr) {
        // The handler may change the default stack, so it is put back for the script that runs the
        // extract.
        KXStack *oldDefault = KXdefaultstack;
        object->SendMessage(context->message, first, true, false, false);
        KXdefaultstack = oldDefault;
    }
    KXParameter::DeleteChain(first);
}

// Takes one inflated piece: it is stored first and reported second, so a handler finds the
// reported bytes already written or appended. A failed write or append returns false before any
// message for that piece.
bool KXExtractStep(void *data, const uint8_t *bytes, size_t count, uint64_t offset, uint32_t total)
{
    KXExtractContext *context = static_cast<KXExtractContext *>(data);
    if (context->file != nullptr) {
        if (!KXFileReplacementWrite(context->file, bytes, count))
            return false;
    } else {
        if (!context->it->value.AppendString(KXStringRef(reinterpret_cast<const char *>(bytes), uint32_t(count))))
            return false;
        // Told after every piece, so whatever follows the variable sees it grow during the
        // extract.
        context->it->NotifyChanged(*context->w, true);
    }
    // The bytes done include this piece: 4096 bytes at offset 8192 are reported as 12288.
    KXExtractProgressSend(context, offset + count, total);
    return true;
}

class KXPayloadExtract : public KXStatement {
public:
    ~KXPayloadExtract() override
    {
        delete it;
        delete item;
        delete file;
    }

    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        if (GetItVariable(t, &it) != 1 || KXOperandParse(t, &item, KXerrorinternalitem) != 1)
            return 0;
        // Without the word "to" the statement ends here and file stays null, which Exec takes to
        // mean that the data goes into the variable. Once "to" has been read, a file operand is
        // required.
        int r = t.SkipKeyword(KXrowfactor, KXtypeto, kWordTo);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread)
            return 1;
        return KXOperandParse(t, &file, KXerrorinternalitem);
    }

    int Exec(KXWorkValue &w) override
    {
        std::string name, path;
        if (!KXOperandText(item, w, &name) || (file != nullptr && !KXOperandText(file, w, &path))) {
            KXExecutionErrorAdd(KXerrorinternalevaluate, line, column);
            return KXstatuserror;
        }
        if (!KXPayloadRequireOpen())
            return KXstatusdone;
        // Disk access is needed only when a file is written; extracting into the variable does not
        // ask for it.
        if (file != nullptr && !KXSecurityCheckCategory(kKXSecureDisk, line, column))
            return KXstatuserror;
        // The variable itself is needed rather than a single Set at the end, as KXExtractStep
        // appends to its value piece by piece.
        KXVariable *variable = it->Resolve(w);
        if (variable == nullptr) {
            KXExecutionErrorAdd(KXerrorinternalevaluate, line, column);
            return KXstatuserror;
        }
        // Cleared before the lookup, so an unknown entry leaves the variable empty, as does an
        // extract to a file. The operands were copied into strings above, so they may have been
        // read from this very variable.
        variable->value.Clear();
        KXPayloadEntryInfo info;
        // The entry is looked up before the file is touched.
        if (!KXPayloadArchiveFind(KXpayloadstate.archive, name.c_str(), &info)) {
            KXServicesResultSet("extract failed");
            return KXstatusdone;
        }
        KXFileReplacement replacement;
        if (file != nullptr && !KXFileReplacementBegin(path.c_str(), &replacement)) {
            KXServicesResultSet("could not open file");
            return KXstatusdone;
        }
        // The target is held by handle and not by pointer, since handlers run during the read and
        // may delete it. The handle is released below.
        KXExtractContext context = {&w, variable, file != nullptr ? &replacement : nullptr,
                                    KXtarget != nullptr ? KXtarget->GetHandle() : nullptr, nullptr, &name};
        KXNameCreate("payloadProgress", &context.message);
        // Counts nested extracts. If a handler starts a second one, the count goes 1, 2, 1, 0, and
        // a close asked for at any point takes effect only at 0, when no read loop uses the
        // archive.
        KXpayloadstate.reading++;
        bool ok = KXPayloadArchiveReadEntry(KXpayloadstate.archive, name.c_str(), KXExtractStep, &context);
        KXpayloadstate.reading--;
        // The replacement is committed only after the entry was read completely; otherwise it is
        // abandoned. A failed commit turns the whole extract into a failure.
        if (file != nullptr) {
            if (ok)
                ok = KXFileReplacementCommit(&replacement, false);
            else
                KXFileReplacementAbort(&replacement);
        }
        if (context.message != nullptr)
            KXNameRelease(context.message);
        if (context.target != nullptr)
            context.target->Release();
        // Must follow the decrement, and comes after the last use of the archive in this
        // statement.
        if (KXpayloadstate.reading == 0 && KXpayloadstate.closePending)
            KXPayloadStateClose();
        // Set last, so that it replaces anything the progress handlers left in the result.
        if (ok)
            KXServicesResultClear();
        else
            KXServicesResultSet("extract failed");
        return KXstatusdone;
    }

private:
    KXVariableRef *it = nullptr;
    KXExpression *item = nullptr;
    KXExpression *file = nullptr;
};

// ---- payload patch ---------------------------------------------------------

class KXPayloadPatch : public KXStatement {
public:
    ~KXPayloadPatch() override
    {
        delete patch;
        delete base;
        delete file;
    }

    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        // The form is patch, "to", base, "into" or "onto", file. All parts are required, and a
        // missing one fails the parse without an error added here.
        if (KXOperandParse(t, &patch, 0) != 1 || t.SkipKeyword(KXrowfactor, KXtypeto, kWordTo) != KXtokenread ||
            KXOperandParse(t, &base, 0) != 1 ||
            t.SkipKeyword(KXrowfactor, KXtypepreposition, kWordInto) != KXtokenread)
            return 0;
        return KXOperandParse(t, &file, 0);
    }

    int Exec(KXWorkValue &w) override
    {
        std::string patchName, baseName, path;
        bool evaluated = KXOperandText(patch, w, &patchName);
        // The call stands before the && on purpose: each operand is evaluated even when an earlier
        // one failed. The failure is kept and reported below as "patch failed", after the open and
        // disk checks, not as an execution error.
        evaluated = KXOperandText(base, w, &baseName) && evaluated;
        evaluated = KXOperandText(file, w, &path) && evaluated;
        if (!KXPayloadRequireOpen())
            return KXstatusdone;
        if (!KXSecurityCheckCategory(kKXSecureDisk, line, column))
            return KXstatuserror;
        if (!evaluated || !Apply(patchName, baseName, path))
            KXServicesResultSet("patch failed");
        return KXstatusdone;
    }

private:
    // Both entries are loaded whole before the output file is touched; the
    // new file replaces it only when the patch applied.
    static bool Apply(const std::string &patchName, const std::string &baseName, const std::string &path)
    {
        uint8_t *patchBytes = nullptr, *baseBytes = nullptr;
        size_t patchSize = 0, baseSize = 0;
        KXFileReplacement replacement;
        // The replacement is begun last, so a missing patch or base entry ends the chain before
        // the output is involved.
        bool ok = KXPayloadArchiveLoadEntry(KXpayloadstate.archive, patchName.c_str(), &patchBytes, &patchSize) &&
                  KXPayloadArchiveLoadEntry(KXpayloadstate.archive, baseName.c_str(), &baseBytes, &baseSize) &&
                  KXFileReplacementBegin(path.c_str(), &replacement);
        if (ok) {
            KXPatchReader baseReader(baseBytes, baseSize), patchReader(patchBytes, patchSize);
            KXPatchFileWriter writer(&replacement);
            ok = KXBinaryPatchApply(baseReader, patchReader, writer) && KXFileReplacementCommit(&replacement, false);
            // This runs after a successful commit as well as after a failure, so the abort has to
            // accept a replacement that is already committed.
            KXFileReplacementAbort(&replacement);
        }
        // Both pointers start as null and are released here on every path, including the one where
        // a load failed.
        KXMemoryDeallocate(patchBytes);
        KXMemoryDeallocate(baseBytes);
        return ok;
    }

    // The new file goes to the replacement's temporary file.
    class KXPatchFileWriter : public KXPatchWriter {
    public:
        explicit KXPatchFileWriter(KXFileReplacement *replacement) : replacement(replacement) {}
        // Moves the position of the temporary file back to its first byte; the file is not
        // shortened.
        bool Rewind() override { return lseek(replacement->fd, 0, SEEK_SET) == 0; }
        bool Write(const void *bytes, size_t n) override { return KXFileReplacementWrite(replacement, bytes, n); }
        bool WriteInt32(uint32_t value) override
        {
            uint8_t bytes[4];
            // Stored big-endian whatever the host's order: 0x01020304 is written as the bytes 01
            // 02 03 04.
            KXWriteBE32(bytes, value);
            return Write(bytes, 4);
        }

    private:
        // Borrowed from Apply, which commits or aborts it after the writer's last use.
        KXFileReplacement *replacement;
    };

    KXExpression *patch = nullptr;
    KXExpression *base = nullptr;
    KXExpression *file = nullptr;
};

// ---- the system verbs ------------------------------------------------------

// A verb of one operand whose answer goes into the result.
class KXQueryVerb : public KXStatement {
public:
    ~KXQueryVerb() override { delete operand; }

    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        return KXOperandParse(t, &operand, 0);
    }

    int Exec(KXWorkValue &w) override
    {
        std::string text;
        // A failed evaluation ends the statement before Answer runs, so subclasses always receive
        // a complete text.
        if (!KXOperandText(operand, w, &text))
            return KXstatuserror;
        return Answer(w, text);
    }

protected:
    // The text is a copy, so an implementation may overwrite w with its answer. Each one checks
    // its own access category before it does any work.
    virtual int Answer(KXWorkValue &w, const std::string &text) = 0;

    KXExpression *operand = nullptr;
};

class KXListTasksWithModule : public KXQueryVerb {
protected:
    int Answer(KXWorkValue &w, const std::string &module) override
    {
        if (!KXSecurityCheckCategory(kKXSecureProcess, line, column))
            return KXstatuserror;
        std::string lines = KXTasksWithModuleList(module.c_str());
        // A missing result variable is an execution error here, whereas KXResultSetBoolean ignores
        // it.
        if (!w.CopyText(lines.data(), uint32_t(lines.size())) || KXresult == nullptr || !KXresult->Store(w, true)) {
            KXExecutionErrorAdd(KXerrorinternalevaluate, line, column);
            return KXstatuserror;
        }
        return KXstatusdone;
    }
};

class KXCanDeleteKey : public KXQueryVerb {
protected:
    int Answer(KXWorkValue &w, const std::string &key) override
    {
        if (!KXSecurityCheckCategory(kKXSecureRegistryRead, line, column))
            return KXstatuserror;
        // The answer is computed only after the registry-read check has passed; a refusal leaves
        // the result unset.
        KXResultSetBoolean(w, KXKeyCanDelete(key.c_str()));
        return KXstatusdone;
    }
};

class KXCanDeleteFile : public KXQueryVerb {
protected:
    int Answer(KXWorkValue &w, const std::string &path) override
    {
        if (!KXSecurityCheckCategory(kKXSecureDisk, line, column))
            return KXstatuserror;
        KXResultSetBoolean(w, KXFileCanDelete(path.c_str()));
        return KXstatusdone;
    }
};

// Accepted and does nothing. Parse reads no token, so any operand is left over and InternalCommand
// rejects it as extra.
class KXBounce : public KXStatement {
public:
    int Parse(KXTokenizer &) override { return 1; }
    int Exec(KXWorkValue &) override { return KXstatusdone; }
};

// A type of its own, with the same empty behaviour, so that the table can name the verb
// separately.
class KXBounceCancel : public KXBounce {};

class KXShowBalloon : public KXStatement {
public:
    ~KXShowBalloon() override
    {
        delete title;
        delete text;
    }

    // The title, an optional comma, the text.
    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        if (KXOperandParse(t, &title, 0) != 1)
            return 0;
        uint8_t kind;
        int r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        // Only a comma is consumed; any other token is the start of the text and goes back. When
        // nothing follows the title, the operand parse below fails.
        if (r == KXtokenread && kind != KXclasscomma)
            t.Backup();
        return KXOperandParse(t, &text, 0);
    }

    int Exec(KXWorkValue &w) override
    {
        std::string titleText, bodyText;
        if (!KXOperandText(title, w, &titleText) || !KXOperandText(text, w, &bodyText))
            return KXstatuserror;
        KXBalloonShow(titleText, bodyText);
        return KXstatusdone;
    }

private:
    KXExpression *title = nullptr;
    KXExpression *text = nullptr;
};

// ---- the verb table --------------------------------------------------------

template <class Verb>
KXStatement *KXVerbMake()
{
    // Null when memory is short; InternalCommand::Parse checks for it.
    return new (std::nothrow) Verb;
}

// One row of the verb table. A null second word means that the first word alone names the verb;
// make creates an unparsed statement owned by the caller.
struct KXInternalVerb {
    const char *first;
    const char *second;
    KXStatement *(*make)();
};

// Searched from the top, ignoring case. Rows with the same first word are tried in turn against
// the same second token, so a one-word verb placed above them would hide them.
const KXInternalVerb kKXInternalVerbs[] = {
    {"payload", "open", KXVerbMake<KXPayloadOpen>},
    {"payload", "close", KXVerbMake<KXPayloadClose>},
    {"payload", "list", KXVerbMake<KXPayloadList>},
    {"payload", "describe", KXVerbMake<KXPayloadDescribe>},
    {"payload", "extract", KXVerbMake<KXPayloadExtract>},
    {"payload", "patch", KXVerbMake<KXPayloadPatch>},
    {"listTasksWithModule", nullptr, KXVerbMake<KXListTasksWithModule>},
    {"canDeleteKey", nullptr, KXVerbMake<KXCanDeleteKey>},
    {"canDeleteFile", nullptr, KXVerbMake<KXCanDeleteFile>},
    {"bounce", nullptr, KXVerbMake<KXBounce>},
    {"bounceCancel", nullptr, KXVerbMake<KXBounceCancel>},
    {"showBalloon", nullptr, KXVerbMake<KXShowBalloon>},
};

// Whether the next token is a word equal to text ignoring case; anything
// else is left to be read again.
int KXWordMatch(KXTokenizer &t, const char *text)
{
    // Answers 1 for a match, 0 for none and -1 for a tokenizer error. After a mismatch the token
    // is put back, which lets the caller try the next row: for "payload list" the rows "open" and
    // "close" each read and return "list" before the third row takes it.
    uint8_t kind;
    int r = t.Next(&kind);
    if (r != KXtokenread)
        return r == KXtokenerror ? -1 : 0;
    if (kind == KXclassword && strcasecmp(t.GetTokenBuffer(), text) == 0)
        return 1;
    t.Backup();
    return 0;
}

}  // namespace

// Where the payload section is found when no file is named. It can be pointed at another function,
// and FindSection treats null as having no section.
bool (*KXinternalpayloadsource)(const uint8_t **data, size_t *size, bool *mapped) = KXPayloadSectionGet;

InternalCommand::~InternalCommand()
{
    delete verb;
}

int InternalCommand::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    // The first token has to be a plain word.
    if (KXTokenRequireClass(t, KXclassword, KXerrorinternalverb) != KXtokenread)
        return 0;
    // The first record whose words follow makes the verb.
    std::string first = t.GetTokenBuffer();
    // The first word was copied into a string because KXWordMatch reads a further token, after
    // which the token buffer no longer holds it.
    for (const KXInternalVerb &entry : kKXInternalVerbs) {
        if (strcasecmp(first.c_str(), entry.first) != 0)
            continue;
        int second = entry.second == nullptr ? 1 : KXWordMatch(t, entry.second);
        if (second < 0)
            return 0;
        if (second == 1) {
            verb = entry.make();
            break;
        }
    }
    // Reached both when no row matches and when the verb could not be allocated; the two give the
    // same error.
    if (verb == nullptr) {
        KXParseErrorAdd(t, KXerrorinternalverb);
        return 0;
    }
    if (verb->Parse(t) != 1)
        return 0;
    // The verb has read its operands, so the statement must end here; a leftover token is an error
    // even though the verb itself parsed well.
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread) {
        KXParseErrorAdd(t, KXerrorinternalextra);
        return 0;
    }
    return 1;
}

int InternalCommand::Exec(KXWorkValue &w)
{
    // Relies on a Parse that returned 1, because verb is null until a row has matched.
    return verb->Exec(w);
}

KXStatement *KXInternalStatementCreate(int16_t code)
{
    // Other codes give null, and so does a lack of memory.
    if (code == KXstatementinternal)
        return new (std::nothrow) InternalCommand;
    return nullptr;
}

void KXInternalPayloadShutdown()
{
    // Closes at once without looking at the reading count, so it must not be called while an
    // extract is running.
    KXPayloadStateClose();
}
