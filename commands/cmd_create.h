// The create command (also spelled "new"): folders, aliases, script-only
// stacks and objects made from their templates.
#ifndef KX_COMMANDS_CREATE_H
#define KX_COMMANDS_CREATE_H

#include "script/scr_node.h"

#include <cstdint>

class KXObject;

// Parse and execution errors of create.
enum : uint16_t {
    KXerrorcreatecontainer = 65,  // the container after "in" or "with"
    KXerrorcreatealiastarget = 66,
    KXerrorcreatetype = 67,       // no object type that can be made
    KXerrorcreateto = 68,         // "to" missing after an alias name
    KXerrorcreatename = 69,       // a folder or alias without its name
    KXerrorcreatenotkeyword = 70,
    KXerrorcreatenoword = 71,
    KXerrorcreatebadcontainer = 131,
    KXerrorcreatenameeval = 132,
    KXerrorcreatealiasname = 133,
    KXerrorcreatecantmodify = 134,
};

// Flags of what a create makes.
enum : uint8_t {
    KXcreatefolder = 0x01,
    KXcreatevisible = 0x02,
    KXcreatealias = 0x04,
    KXcreatescriptonly = 0x08,
};

class KXCreate : public KXStatement {
public:
    ~KXCreate() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    uint16_t type = 0;  // object type code of the factor words; 0 for none
    KXExpression *name = nullptr;
    KXExpression *target = nullptr;     // an alias's target
    KXExpression *container = nullptr;  // after "in" or "with"
    KXVariableRef *it = nullptr;
    uint8_t flags = KXcreatevisible;

private:
    int ParseKind(KXTokenizer &t);
    int ExecFolder(KXWorkValue &w);
    int ExecAlias(KXWorkValue &w);
    // The object made by each kind of create; null after an error.
    KXObject *MakeScriptOnlyStack();
    KXObject *MakeStack(KXWorkValue &w);
    KXObject *MakeControl(KXWorkValue &w);
};

// The object commands: create and new.
KXStatement *KXObjectCommandCreate(int16_t code);

#endif
