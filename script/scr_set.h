// The assignment statement "set": "set [the] <property> to <value>". The
// value is evaluated, the result variable emptied, and the value assigned
// through the property node.
#ifndef KX_SCRIPT_SET_H
#define KX_SCRIPT_SET_H

#include "script/scr_node.h"

#include <cstdint>

class KXProperty;

// Statement code.
const int16_t KXstatementset = 109;

// Parse errors.
enum : uint16_t {
    KXerrorsetvalue = 372,
    KXerrorsetproperty = 373,
    KXerrorsetto = 375,
};
// Execution errors.
enum : uint16_t {
    KXerrorsetevaluate = 534,
    KXerrorsetassign = 535,
};

class KXSet : public KXStatement {
public:
    ~KXSet() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXProperty *property = nullptr;
    KXExpression *value = nullptr;
};

#endif
