// copy and cut: objects and text to the clipboard or objects into another
// stack, card or group; and paste, which brings the clipboard back.
#ifndef KX_COMMANDS_OBJECTCOPY_H
#define KX_COMMANDS_OBJECTCOPY_H

#include "script/scr_node.h"

#include <cstdint>
#include <vector>

class KXChunk;
class KXObject;

// Parse and execution errors of copy and cut.
enum : uint16_t {
    KXerrorcopydestination = 63,    // "to" without an object
    KXerrorcopywrongdestination = 124,
    KXerrorcopynodestination = 125,
    KXerrorcopytarget = 126,
    KXerrorcopytextnotalone = 640,
    KXerrorcopytextrange = 641,
};

class KXCopy : public KXStatement {
public:
    ~KXCopy() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    // Whether the sources leave their places.
    virtual bool IsCut() const { return false; }

    std::vector<KXChunk *> targets;  // owned
    KXChunk *destination = nullptr;
    KXVariableRef *it = nullptr;

private:
    // One object of the sources, with the card it was seen through.
    struct Source {
        KXObject *object;
        uint32_t cardId;
    };
    int ExecTextRange(KXWorkValue &w);
    int CollectSources(KXWorkValue &w, std::vector<Source> *sources);
    int CopyInto(KXObject *into, const std::vector<Source> &sources, KXWorkValue &w);
    int CopyToClipboard(const std::vector<Source> &sources);
    // The copy of one source in the destination; null when the source's
    // type cannot go there.
    KXObject *CopyOne(KXObject *into, const Source &source);
};

class KXCut : public KXCopy {
public:
    bool IsCut() const override { return true; }
};

class KXPaste : public KXStatement {
public:
    ~KXPaste() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXVariableRef *it = nullptr;
};

#endif
