// The "repeat" statement in all its forms: a count, "forever", "until" and
// "while" conditions, a counting variable ("with"), and iteration over the
// bytes, items, lines, words or tokens of a text or the elements or keys of
// an array ("for each"). Loops are the interpreter's hottest path: an
// iteration allocates nothing, and the for-each form walks its container
// once with a single cursor, handing each chunk to the loop variable in
// place.
#ifndef KX_SCRIPT_REPEAT_H
#define KX_SCRIPT_REPEAT_H

#include "script/scr_node.h"

#include <cstdint>

class KXTokenizer;
class KXWorkValue;
class KXExpression;
class KXVariableRef;

// Forms of a loop.
enum KXRepeatForm : uint32_t {
    KXrepeatcount = 2,    // a count, or for each with a loop variable
    KXrepeatforever = 3,
    KXrepeatuntil = 5,
    KXrepeatwhile = 6,
    KXrepeatwith = 7,
};

// Units of the for-each form: the codes of the unit words.
enum KXRepeatUnit : uint32_t {
    KXunitbyte = 1,      // also 2-5, 8, 9, 12-15: the binary number words
    KXunititem = 6,
    KXunitline = 7,
    KXunittoken = 10,
    KXunitword = 11,
    KXunitelement = 16,
    KXunitkey = 17,
};

// Parse errors.
enum : uint16_t {
    KXerrorrepeatstatement = 319,
    KXerrorrepeatexpression = 320,
    KXerrorrepeatskipline = 321,
    KXerrorrepeatnothing = 322,
    KXerrorrepeatrestofline = 323,
    KXerrorrepeatstructure = 325,
    KXerrorrepeatend = 326,
    KXerrorrepeatendvalue = 327,
    KXerrorrepeatstartvalue = 328,
    KXerrorrepeatvariable = 330,
    KXerrorrepeatdownto = 331,
    KXerrorrepeatnoequalstoken = 332,
    KXerrorrepeatnoin = 333,
    KXerrorrepeatnotstatement = 334,
    KXerrorrepeatnoequals = 335,
    KXerrorrepeatnotto = 336,
    KXerrorrepeatnotoordown = 337,
    KXerrorrepeatnovariable = 338,
    KXerrorrepeatendrepeat = 339,
};

// Execution errors.
enum : uint16_t {
    KXerrorrepeatinterrupted = 488,
    KXerrorrepeatcount = 489,
    KXerrorrepeatbody = 490,
    KXerrorrepeatuntil = 491,
    KXerrorrepeatwhile = 492,
    KXerrorrepeatendexec = 493,
    KXerrorrepeatstartexec = 494,
    KXerrorrepeatstep = 495,
    KXerrorrepeatloopvariable = 496,
};

class KXRepeat : public KXStatement {
public:
    ~KXRepeat() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override;

    uint32_t form = KXrepeatforever;
    KXExpression *start = nullptr;
    // The count, the condition, the end value or the container.
    KXExpression *expression = nullptr;
    KXVariableRef *loopVariable = nullptr;
    double step = 1.0;
    KXExpression *stepExpression = nullptr;
    KXStatement *body = nullptr;
    uint32_t unit = 0;

private:
    int ParseForEach(KXTokenizer &t);
    int ParseWith(KXTokenizer &t);
    // The loop variable's name: 1 with the reference, or 0 after the error.
    int ParseLoopVariable(KXTokenizer &t, uint16_t missingCode);
    int ParseBody(KXTokenizer &t);
    // Passes the rest of the header line (whatever it holds), then parses
    // the body.
    int ParseBodyAfterLine(KXTokenizer &t);

    // Runs the body once and steps between iterations: true to go on,
    // false with the status the loop answers.
    bool Iterate(KXWorkValue &w, int *status);
    // Puts the value into the loop variable and runs the body once, as
    // Iterate; a variable that cannot be set ends the loop with an error.
    bool SetAndIterate(KXWorkValue &w, int *status);
    int ExecCount(KXWorkValue &w);
    int ExecCondition(KXWorkValue &w);
    int ExecWith(KXWorkValue &w);
    int ExecArray(KXWorkValue &w);
    int ExecChunks(KXWorkValue &w);
};

#endif
