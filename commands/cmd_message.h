// The commands that send messages and manage the scripts and libraries on
// the message path: send and call, dispatch, insert script, start and stop
// using (library and release), cancel, breakpoint, accept, and reply and
// request, which answer "not supported" on this platform.
#ifndef KX_COMMANDS_MESSAGE_H
#define KX_COMMANDS_MESSAGE_H

#include "foundation/fnd_names.h"
#include "script/scr_node.h"

#include <cstdint>
#include <string>

class KXChunk;
class KXObject;
class KXParameter;

// Statement codes.
const int16_t KXstatementaccept = 1;
const int16_t KXstatementbreakpoint = 8;
const int16_t KXstatementcall = 9;
const int16_t KXstatementcancel = 10;
const int16_t KXstatementdispatch = 28;
const int16_t KXstatementinsert = 54;
const int16_t KXstatementlibrary = 59;
const int16_t KXstatementreply = 94;
const int16_t KXstatementrequest = 95;
const int16_t KXstatementsend = 108;
const int16_t KXstatementstart = 114;
const int16_t KXstatementstop = 115;

// Kinds of start and stop.
enum : uint8_t {
    KXstartdrag = 1,
    KXstartediting = 2,
    KXstartmoving = 3,
    KXstartplayer = 4,
    KXstartplaying = 5,
    KXstartrecording = 6,
    KXstartsession = 7,
    KXstartusing = 8,
};

// Parse errors.
enum : uint16_t {
    KXerroracceptexpression = 4,
    KXerrorcancelexpression = 30,
    KXerrorinsertobject = 198,
    KXerrorinsertinto = 199,
    KXerrorinsertplace = 200,
    KXerrorinsertscript = 201,
    KXerrorreplyexpression = 343,
    KXerrorreplykeyword = 344,
    KXerrorrequestexpression = 345,
    KXerrorrequestprogram = 346,
    KXerrorrequestitem = 347,
    KXerrorrequestitemword = 348,
    KXerrorsendmessage = 369,
    KXerrorsendwith = 370,
    KXerrorsendtarget = 371,
    KXerrorstartafter = 388,
    KXerrorstartword = 389,
    KXerrorstartnothing = 390,
    KXerrorstopobject = 401,
    KXerrorstopword = 402,
    KXerrorstopnothing = 403,
    KXerrordispatchmessage = 478,
    KXerrordispatchparameters = 479,
    KXerrordispatchtarget = 480,
};

// Execution errors.
enum : uint16_t {
    KXerrorcancelnumber = 58,
    KXerrorinsertparse = 265,
    KXerrorinsertfull = 266,
    KXerrorreplykeywordeval = 503,
    KXerrorreplyeval = 504,
    KXerrorrequestkeyword = 505,
    KXerrorrequesteval = 506,
    KXerrorrequestprogrameval = 507,
    KXerrorrequestprocess = 508,
    KXerrorsendfailed = 529,
    KXerrorsendtime = 530,
    KXerrorsendprogram = 531,
    KXerrorsendobject = 532,
    KXerrorstartstack = 568,
    KXerrorstartcantmodify = 569,
    KXerrorstartobject = 570,
    KXerrorstarttoomany = 571,
    KXerrordispatchparameter = 572,
    KXerrorsendnotcommand = 573,
    KXerrorstopresolve = 575,
    KXerrorstopnotgroup = 576,
    KXerrordispatchmessageeval = 674,
    KXerrordispatchfailed = 675,
    KXerrordispatchtargeteval = 676,
    KXerrorsessions = 749,
    KXerrorfontfile = 798,
    KXerrorsendqueuefull = 807,
};

// Limits.
const uint16_t KXinsertedscriptlimit = 10;
const uint16_t KXstacksinuselimit = 50;

class KXSend : public KXStatement {
public:
    explicit KXSend(bool send);
    ~KXSend() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *message = nullptr;
    KXExpression *eventClass = nullptr;
    // The program (program form) or the delay (time clause).
    KXExpression *program = nullptr;
    uint16_t timeUnit = 0;
    bool programForm = false;
    bool wait = true;
    bool send;
    // The target; none: the object whose script runs.
    KXChunk *target = nullptr;

private:
    int ExecProgram(KXWorkValue &w);
    // Splits the parameter text at commas outside quotes and evaluates
    // each piece (its own text when it is no expression).
    bool BuildParameters(KXWorkValue &w, const std::string &text, KXParameter **first);
};

class KXDispatchCommand : public KXStatement {
public:
    ~KXDispatchCommand() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *message = nullptr;
    KXParameter *parameters = nullptr;
    KXVariableRef *it = nullptr;
    bool function = false;
    KXChunk *target = nullptr;
};

class KXInsert : public KXStatement {
public:
    ~KXInsert() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXChunk *object = nullptr;
    uint8_t front = 0;
};

class KXStart : public KXStatement {
public:
    explicit KXStart(bool start, uint8_t presetKind);
    ~KXStart() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    bool start;
    uint8_t kind;
    KXChunk *stack = nullptr;     // the library stack, or the object started or stopped
    KXExpression *stackName = nullptr;
    KXExpression *fontFile = nullptr;
    bool globally = false;

private:
    int ExecUsing(KXWorkValue &w);
    // Players, moving objects, editing and the rest (cmd_startobject.cpp).
    int ExecObject(KXWorkValue &w);
};

class KXCancel : public KXStatement {
public:
    ~KXCancel() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *id = nullptr;
};

class KXBreakpoint : public KXStatement {
public:
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
};

class KXAccept : public KXStatement {
public:
    ~KXAccept() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *port = nullptr;
    KXExpression *message = nullptr;
    bool datagram = false;
    bool secure = false;
};

class KXReply : public KXStatement {
public:
    ~KXReply() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *reply = nullptr;
    KXExpression *keyword = nullptr;
    bool error = false;
};

class KXRequest : public KXStatement {
public:
    ~KXRequest() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *expression = nullptr;
    KXExpression *program = nullptr;
    KXVariableRef *it = nullptr;
    uint16_t item = 0;
};

#endif
