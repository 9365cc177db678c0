// The delete command (also spelled "clear"): variables and array
// elements, files, folders and URLs, text chunks and whole objects, and
// what is selected when nothing is named.
#ifndef KX_COMMANDS_OBJECTDELETE_H
#define KX_COMMANDS_OBJECTDELETE_H

#include "script/scr_node.h"

#include <cstdint>
#include <string>
#include <vector>

class KXChunk;

// Parse and execution errors of delete.
enum : uint16_t {
    KXerrordeletepath = 77,       // "file", "folder" or "url" without its path
    KXerrordeletevariable = 78,   // no visible variable after "local" ...
    KXerrordeletepatheval = 143,
    KXerrordeletetarget = 144,
    KXerrordeletesession = 749,
};

// What the path of a delete names.
enum : uint8_t {
    KXdeletepathnone = 0,
    KXdeletepathfile = 1,
    KXdeletepathfolder = 2,
    KXdeletepathurl = 3,
};

class KXDelete : public KXStatement {
public:
    ~KXDelete() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *path = nullptr;
    std::vector<KXChunk *> targets;  // owned
    KXVariableRef *variable = nullptr;
    uint8_t pathKind = KXdeletepathnone;
    bool session = false;

private:
    int ParseVariable(KXTokenizer &t);
    int ExecPath(KXWorkValue &w);
    int ExecUrl(const std::string &url, KXWorkValue &w);
    int ExecNothingNamed();
};

// Reads chunks joined by "and" (destination chunks when destination is
// set), appending each to targets: 1, or 0 after a parse error.
int KXStatementTargetsParse(KXTokenizer &t, bool destination, std::vector<KXChunk *> *targets);
// The same, tried with error reporting suppressed: when it fails, the
// chunks are freed and the tokenizer is put back where it was.
void KXStatementTargetsTry(KXTokenizer &t, bool destination, std::vector<KXChunk *> *targets);
// Frees the chunks of a list and empties it.
void KXStatementTargetsDelete(std::vector<KXChunk *> *targets);

#endif
