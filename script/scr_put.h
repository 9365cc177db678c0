// The assignment statements "put" and "get". "put" writes a value into,
// before or after a container, or, with no container, out to the message
// box (and refuses the server output forms); "get" writes a value into the
// variable "it".
#ifndef KX_SCRIPT_PUT_H
#define KX_SCRIPT_PUT_H

#include "script/scr_node.h"

#include <cstdint>

class KXChunk;
class KXVariableRef;

// Statement codes.
const int16_t KXstatementget = 44;
const int16_t KXstatementput = 83;

// Parse errors.
enum : uint16_t {
    KXerrorgetvalue = 147,
    KXerrorputdestination = 300,
    KXerrorputvalue = 301,
    KXerrorputform = 302,
};
// Execution errors.
enum : uint16_t {
    KXerrorgetevaluate = 223,
    KXerrorgetstore = 224,
    KXerrorputevaluate = 465,
    KXerrorputstore = 466,
    KXerrorputoutput = 467,
};

// Targets of "put".
enum : uint8_t {
    KXputnone = 0,
    KXputafter = 1,
    KXputbefore = 4,
    KXputinto = 7,
    KXputheader = 15,
    KXputnewheader = 16,
    KXputcontent = 17,
    KXputmarkup = 18,
    KXputbinary = 19,
    KXputcookie = 20,
};

// Flag bits of "put".
enum : uint8_t {
    KXputunicode = 0x01,
    KXputsamevariable = 0x02, // the value and the destination name one variable
    KXputappendtail = 0x04,   // "put x & ... into x": the rest appended to x
};

class KXPut : public KXStatement {
public:
    ~KXPut() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *value = nullptr;
    // The container: a plain variable or element is kept as its reference
    // (the fast paths of appending and of "put x & ... into x" use it);
    // any other container is a destination chunk.
    KXVariableRef *destination = nullptr;
    KXChunk *chunk = nullptr;
    uint8_t target = KXputnone;
    uint8_t flags = 0;
    // With no destination, the message-box form of the preposition.
    uint8_t messageTarget = KXputnone;
    KXExpression *cookieName = nullptr;
    KXExpression *cookiePath = nullptr;
    KXExpression *cookieDomain = nullptr;
    KXExpression *cookieExpiry = nullptr;
    uint8_t secure = 0;
    uint8_t httpOnly = 0;

private:
    int ParseCookie(KXTokenizer &t);
    int ParseDestination(KXTokenizer &t);
    // Stores w into the destination by the target's preposition.
    bool Store(KXWorkValue &w);
    // Runs "put x & ... into x" by appending what follows x to x.
    int AppendTail(KXWorkValue &w);
    // Runs "put unicode x" into a container.
    int ExecUnicode(KXWorkValue &w);
};

class KXGet : public KXStatement {
public:
    ~KXGet() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *value = nullptr;
    KXVariableRef *it = nullptr;
};

#endif
