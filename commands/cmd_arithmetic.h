// The commands that change a container in place: add, subtract, multiply
// and divide (on numbers and, element by element, on arrays), combine and
// split (arrays to text and back), intersect and union (merging arrays).
// The destination is a variable or an element of one.
#ifndef KX_COMMANDS_ARITHMETIC_H
#define KX_COMMANDS_ARITHMETIC_H

#include "script/scr_node.h"

#include <cstdint>

class KXChunk;

// Statement codes.
const int16_t KXstatementadd = 2;
const int16_t KXstatementcombine = 15;
const int16_t KXstatementdivide = 29;
const int16_t KXstatementintersect = 56;
const int16_t KXstatementmultiply = 67;
const int16_t KXstatementsplit = 113;
const int16_t KXstatementsubtract = 116;
const int16_t KXstatementunion = 127;

// The four operations.
enum KXArithmeticOperation : uint8_t {
    KXarithmeticadd = 0,
    KXarithmeticsubtract = 1,
    KXarithmeticmultiply = 2,
    KXarithmeticdivide = 3,
};

// Errors of the split and combine family.
enum : uint16_t {
    KXerrorcombinevariable = 14,
    KXerrorcombinepreposition = 15,
    KXerrorcombinedelimiter = 16,
    KXerrorcombineexec = 23,
    KXerrorcombineasset = 523,
};

// The error codes of one arithmetic command.
struct KXArithmeticErrors {
    uint16_t parseDestination;
    uint16_t parseOperand;
    uint16_t parsePreposition;
    uint16_t operand;      // the operand is not a number
    uint16_t destination;  // the destination cannot be had or is no number
    uint16_t array;        // the array operation failed
    uint16_t intoScalar;   // an array operand into a value that is no array
    uint16_t containerNumber; // a container that holds no number
    uint16_t store;        // the result cannot be stored into the container
    uint16_t overflow;     // 0: not checked
    uint16_t divideByZero; // 0: not checked
};

// add, subtract, multiply and divide (one class, the operation set by the
// keyword).
class KXArithmetic : public KXStatement {
public:
    explicit KXArithmetic(KXArithmeticOperation operation);
    ~KXArithmetic() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXArithmeticOperation operation;
    KXExpression *operand = nullptr;
    KXVariableRef *destination = nullptr;
    // A destination that is a chunk of a container.
    KXChunk *container = nullptr;
    bool sameVariable = false;

private:
    int ParseDestination(KXTokenizer &t);
    // The operation on a container that must hold a number.
    int ExecContainer(KXWorkValue &w);
    // Adds the error and answers the failing status.
    int Fail(uint16_t code);
};

// combine and split.
class KXCombine : public KXStatement {
public:
    explicit KXCombine(bool split);
    ~KXCombine() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // Modes.
    enum : uint8_t { kDelimiters = 0, kRow = 1, kColumn = 2, kLine = 3, kItem = 4 };

    KXVariableRef *variable = nullptr;
    KXExpression *primary = nullptr;
    KXExpression *secondary = nullptr;
    bool split;
    uint8_t mode = kDelimiters;
    bool asSet = false;

private:
    int Fail();
};

// intersect and union.
class KXIntersect : public KXStatement {
public:
    explicit KXIntersect(bool intersect);
    ~KXIntersect() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXVariableRef *variable = nullptr;
    KXExpression *source = nullptr;
    bool intersect;
    bool sameVariable = false;
    bool recursively = false;
};

// The result of one operation on two numbers; false when it is no finite
// number (an overflow, a division by zero, an invalid operation).
bool KXArithmeticApply(KXArithmeticOperation operation, double left, double right, double *out);

#endif
