// The select command: objects join the selection of the pointer tool, text
// of fields is selected, menu items of buttons are picked, and "select
// empty" clears both selections.
#ifndef KX_COMMANDS_SELECT_H
#define KX_COMMANDS_SELECT_H

#include "script/scr_node.h"

#include <cstdint>
#include <vector>

class KXChunk;

enum : uint16_t {
    KXerrorselectnothing = 364,
    KXerrorselecttargets = 366,
    KXerrorselecttarget = 524,
};

class KXSelect : public KXStatement {
public:
    ~KXSelect() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // 3 (at: the objects themselves), 1 after, 4 before, or another
    // preposition of the factor table.
    uint8_t preposition = 3;
    bool text = false;
    std::vector<KXChunk *> targets;
};

#endif
