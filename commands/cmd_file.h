// The file, process and socket commands: open, close, read, write, seek,
// kill and secure. What is open lives in the tables of the system services
// (open files, child processes, sockets); the commands keep no state of
// their own between runs. Failures of the operation (a file that is not
// open, a time-out) are texts in the result while the statement succeeds;
// failures of the script are numbered errors.
#ifndef KX_COMMANDS_FILE_H
#define KX_COMMANDS_FILE_H

#include "script/scr_node.h"

#include <cstdint>
#include <string>

class KXChunk;
class KXStream;

// Statement codes.
const int16_t KXstatementclose = 14;
const int16_t KXstatementkill = 57;
const int16_t KXstatementopen = 69;
const int16_t KXstatementread = 85;
const int16_t KXstatementsecure = 105;
const int16_t KXstatementseek = 106;
const int16_t KXstatementwrite = 133;

// Kinds of what is opened, read or written.
enum : uint8_t {
    KXiodirectory = 1,
    KXiodriver = 2,
    KXiofile = 3,
    KXiostack = 4,  // no kind word: close closes a stack
    KXioprinting = 5,
    KXioprocess = 6,
    KXiosocket = 7,
    KXiostderr = 8,
    KXiostdin = 9,
    KXiostdout = 10,
};

// Access modes and the text-mode words.
enum : uint8_t {
    KXaccessappend = 0,
    KXaccessneither = 1,
    KXaccessread = 3,
    KXaccesswrite = 4,
    KXaccessupdate = 5,
    KXaccesstext = 6,
    KXaccessbinary = 7,
};

// Units of read and write.
enum : uint8_t {
    KXunitbytes = 1,
    KXunitint1 = 2,
    KXunitint2 = 3,
    KXunitint4 = 4,
    KXunitint8 = 5,
    KXunititems = 6,
    KXunitlines = 7,
    KXunitreal4 = 8,
    KXunitreal8 = 9,
    KXunittokens = 10,
    KXunitwords = 11,
    KXunituint1 = 12,
    KXunituint2 = 13,
    KXunituint4 = 14,
    KXunituint8 = 15,
    KXunitelement = 16,
    KXunitkey = 17,
};

// Forms of read (the repeat-form words).
enum : uint8_t {
    KXreadformnone = 0,
    KXreadformfor = 2,
    KXreadformuntil = 5,
    KXreadformwith = 7,
};

// Outcomes of a read.
enum KXReadStatus : int {
    KXreadok = 0,
    KXreaderror = 1,
    KXreadeof = 2,
    KXreadtimeout = 3,
    KXreadinterrupted = 4,  // the wait was interrupted; its error was added
    KXreadnomemory = 5,     // memory ran out for what was read; its error was added
};

// Parse errors.
enum : uint16_t {
    KXerrorclosestack = 50,
    KXerrorclosename = 51,
    KXerrorclosekind = 52,
    KXerrorkillname = 210,
    KXerrorkillprocess = 211,
    KXerroropenmodeword = 260,
    KXerroropenname = 261,
    KXerroropengo = 262,
    KXerroropenmode = 263,
    KXerroropennothing = 264,
    KXerroropenmessage = 259,
    KXerrorreadmessage = 307,
    KXerrorreadamount = 306,
    KXerrorreadposition = 305,
    KXerrorreadname = 308,
    KXerrorreadkind = 309,
    KXerrorreadformnone = 310,
    KXerrorreadfrom = 311,
    KXerrorreadform = 312,
    KXerrorreadnothing = 313,
    KXerrorreadtime = 449,
    KXerrorseekname = 358,
    KXerrorseekkind = 359,
    KXerrorseekposition = 360,
    KXerrorseekin = 361,
    KXerrorseeknothing = 362,
    KXerrorseekafterin = 363,
    KXerrorseekword = 357,
    KXerroropenprinttype = 483,
    KXerroropenprintdestination = 484,
    KXerroropenprintoptions = 485,
    KXerroropenhost = 544,
    KXerroropenforhost = 545,
    KXerrorsecuresocket = 539,
    KXerrorsecurename = 540,
    KXerrorsecureverification = 541,
    KXerrorsecurehostexpression = 542,
    KXerrorsecurehost = 543,
    KXerrorwriteoperand = 453,
    KXerrorwritedata = 454,
    KXerrorwritename = 455,
    KXerrorwritekind = 456,
    KXerrorwriteto = 457,
    KXerrorwritenothing = 458,
};

// Execution errors.
enum : uint16_t {
    KXerrorclosenameeval = 107,
    KXerrorclosenotstack = 108,
    KXerrorwriteitem = 222,
    KXerrorkillprocesseval = 278,
    KXerrorkillsignal = 279,
    KXerroropenmessageeval = 367,
    KXerroropennameeval = 368,
    KXerrorreadinterrupted = 470,
    KXerrorreadat = 471,
    KXerrorreadformexec = 472,
    KXerrorreadtimeeval = 473,
    KXerrorreadtimenumber = 475,
    KXerrorreadcondition = 476,
    KXerrorreadcount = 478,
    KXerrorseeknameeval = 521,
    KXerrorseekpositioneval = 522,
    KXerrorseeknotopen = 523,
    KXerrorkillinterrupted = 538,
    KXerrorwriteeval = 629,
    KXerrorsecuredisk = 679,
    KXerrorsecurenetwork = 680,
    KXerrorsecureprocess = 681,
    KXerrorsecureprinting = 684,
    KXerroropenoptions = 707,
    KXerroropenprinter = 709,
    KXerrorreaddatagram = 779,
    KXerrorsecurenameeval = 805,
    KXerrorsecurehosteval = 808,
    KXerroropenhosteval = 809,
};

class KXOpen : public KXStatement {
public:
    ~KXOpen() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    uint8_t kind = 0;
    uint8_t mode = KXaccessupdate;
    uint8_t text = 1;
    uint8_t dialog = 0;
    uint8_t sheet = 0;
    uint8_t datagram = 0;
    uint8_t secure = 0;
    uint8_t verification = 1;
    uint8_t elevated = 0;
    KXExpression *name = nullptr;
    KXExpression *message = nullptr;
    std::string printerType;
    KXExpression *options = nullptr;
    KXExpression *host = nullptr;

private:
    int ParsePrinting(KXTokenizer &t);
    int ParseClauses(KXTokenizer &t);
    int ExecFile(const std::string &path);
    int ExecProcess(const std::string &command);
    int ExecSocket(KXWorkValue &w, const std::string &address);
};

class KXClose : public KXStatement {
public:
    ~KXClose() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    uint8_t kind = KXiostack;
    KXExpression *name = nullptr;
    // The stack to close; none: the default stack.
    KXChunk *stack = nullptr;
};

class KXRead : public KXStatement {
public:
    ~KXRead() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    uint8_t kind = 0;
    uint8_t form = KXreadformnone;
    uint8_t unit = KXunitbytes;
    uint16_t timeUnit = 0;
    KXExpression *name = nullptr;
    KXExpression *amount = nullptr;
    KXExpression *timeout = nullptr;
    // The start position ("at") or the callback message ("with message").
    KXExpression *at = nullptr;
    bool atIsMessage = false;
    KXVariableRef *it = nullptr;

private:
    // Where a read takes its bytes from: no stream for a kind that has none.
    struct Source {
        KXStream *stream = nullptr;
        bool textMode = true;
        bool isProcess = false;
        // The name evaluated (the file, the process...).
        std::string name;
        // The process read, else null.
        const char *Process() const { return isProcess ? name.c_str() : nullptr; }
    };

    int ParseForm(KXTokenizer &t);
    int ExecSocket(KXWorkValue &w, const std::string &socketName);
    // Positions a file's read stream by the "at" operand: 1, 0 after an
    // execution error, 2 when the seek failed.
    int Position(KXWorkValue &w, KXStream *stream);
    // Finds the stream to read: true to read on; false when the statement
    // ends here, with its status (done, the result set; or error).
    bool FindSource(KXWorkValue &w, Source *source, int *status);
    // The same for a file, positioned by "at" when given.
    bool FindFile(KXWorkValue &w, Source *source, int *status);
    // Reads by the form into w, the read's outcome in status; false after
    // an execution error. A source without a stream reads nothing, with
    // status error.
    bool ReadByForm(KXWorkValue &w, const Source &source, double *budget, int *status);
    bool ReadFor(KXWorkValue &w, const Source &source, double *budget, int *status);
    bool ReadUntil(KXWorkValue &w, const Source &source, double *budget, int *status);
    // Puts the outcome into the result and the data into "it".
    void Report(KXWorkValue &w, int status, bool textMode);
};

class KXWrite : public KXStatement {
public:
    ~KXWrite() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *data = nullptr;
    uint8_t kind = 0;
    uint8_t unit = KXunitbytes;
    KXExpression *name = nullptr;
    KXExpression *at = nullptr;
    bool atIsMessage = false;

private:
    struct Destination;
    bool FindDestination(KXWorkValue &w, Destination *to, int *status);
    bool FindOpenFile(KXWorkValue &w, const std::string &file, Destination *to, int *status);
    int ExecSocket(KXWorkValue &w, const std::string &socketName);
    // Positions a file's write stream by the "at" operand: 1, 0 after an
    // execution error, 2 when the seek failed.
    int Position(KXWorkValue &w, KXStream *stream);
    // Writes the data by the unit: false when it could not all be written;
    // *outOfMemory set (and its error added) when memory ran out.
    bool WriteData(KXWorkValue &w, KXStream *stream, bool *failed, bool *outOfMemory);
};

class KXSeek : public KXStatement {
public:
    ~KXSeek() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    bool absolute = false;
    KXExpression *position = nullptr;
    KXExpression *name = nullptr;
};

class KXKill : public KXStatement {
public:
    ~KXKill() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // The signal of a name; 15 for names not in the table.
    static int32_t SignalFromName(const char *name);

    KXExpression *signal = nullptr;
    KXExpression *name = nullptr;
};

class KXSecure : public KXStatement {
public:
    ~KXSecure() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *name = nullptr;
    uint8_t verification = 1;
    KXExpression *host = nullptr;
};

// The delimited read of the read command: N occurrences of the delimiter
// (N 0: to the end), or N words when words is set. process names the
// process being read, else null. The data goes into w's text.
int KXReadDelimited(KXStream *stream, const char *process, const std::string &delimiter, uint32_t n,
                    bool words, double *budget, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
