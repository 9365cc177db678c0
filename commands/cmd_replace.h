// The replace command: every occurrence of one text in a container (a
// variable, a field or a chunk of either) becomes another text.
#ifndef KX_COMMANDS_REPLACE_H
#define KX_COMMANDS_REPLACE_H

#include "foundation/fnd_memory.h"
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
    // to right without overlapping, as a new[] block of *length bytes and
    // room for a NUL; letters compare ignoring case (C locale) unless
    // caseSensitive. Null when memory runs out or the result would not fit
    // a text.
    static char *ReplaceText(const KXStringRef &text, const KXStringRef &pattern, const KXStringRef &replacement,
                             bool caseSensitive, uint32_t *length);

    // The same where the text lies, for a replacement not longer than the
    // pattern; answers the new length.
    static uint32_t ReplaceWithin(char *text, uint32_t length, const KXStringRef &pattern,
                                  const KXStringRef &replacement, bool caseSensitive);

private:
    KXExpression *pattern = nullptr;
    KXExpression *replacement = nullptr;
    KXChunk *container = nullptr;
};

#endif
