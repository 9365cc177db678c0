// The replace command: every occurrence of one text in a container (a
// variable, a field or a chunk of either) becomes another text.
#ifndef KX_COMMANDS_REPLACE_H
#define KX_COMMANDS_REPLACE_H

#include "script/scr_node.h"

#include <cstdint>
#include <string>

class KXChunk;

// Statement code.
const int16_t KXstatementreplace = 93;

// Errors.
enum : uint16_t {
    KXerrorreplacecontainer = 340,
    KXerrorreplacetext = 341,
    KXerrorreplacestore = 497,
    KXerrorreplaceoldeval = 498,
    KXerrorreplaceneweval = 499,
    KXerrorreplacecontainereval = 500,
};

class KXReplace : public KXStatement {
public:
    ~KXReplace() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // The text with every occurrence of pattern (not empty) replaced, left
    // to right without overlapping; letters compare ignoring case (C
    // locale) unless caseSensitive.
    static std::string ReplaceText(const std::string &text, const std::string &pattern,
                                   const std::string &replacement, bool caseSensitive);

private:
    KXExpression *pattern = nullptr;
    KXExpression *replacement = nullptr;
    KXChunk *container = nullptr;
};

#endif
