// The delete command. A variable form unsets a variable or removes one of
// its elements; the path forms remove files, folders and URLs; targets are
// text chunks or whole objects, removed through the chunk node; with none
// of these, what the user has selected goes.
#include "commands/cmd_objectdelete.h"

#include "commands/cmd_common.h"
#include "media/med_image.h"
#include "media/med_mutablerep.h"
#include "objects/obj_selection.h"
#include "objects/runtime/rt_modehooks.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_openfile.h"
#include "services/svc_result.h"
#include "text/txt_field.h"

#include <cstring>
#include <new>
#include <strings.h>

int KXStatementTargetsParse(KXTokenizer &t, bool destination, std::vector<KXChunk *> *targets)
{
    for (;;) {
        KXChunk *chunk = new (std::nothrow) KXChunk(destination);
        if (chunk == nullptr)
            return 0;
        targets->push_back(chunk);
        if (chunk->Parse(t, false) != 1)
            return 0;
        int r = KXCommandTextSkip(t, "and");
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound)
            return 1;
    }
}

void KXStatementTargetsTry(KXTokenizer &t, bool destination, std::vector<KXChunk *> *targets)
{
    KXTokenizer mark(t);
    KXerrorsuppression++;
    int parsed = KXStatementTargetsParse(t, destination, targets);
    KXerrorsuppression--;
    if (parsed != 1) {
        KXStatementTargetsDelete(targets);
        t.CopyPosition(mark);
    }
}

void KXStatementTargetsDelete(std::vector<KXChunk *> *targets)
{
    for (KXChunk *chunk : *targets)
        delete chunk;
    targets->clear();
}

KXDelete::~KXDelete()
{
    delete path;
    KXStatementTargetsDelete(&targets);
    delete variable;
}

// A variable visible here, with any bracketed indexes.
int KXDelete::ParseVariable(KXTokenizer &t)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    KXName *name = r == KXtokenread && kind == KXclassword ? t.GetTokenName() : nullptr;
    if (name == nullptr || t.FindVariable(name, &variable) != 1) {
        variable = nullptr;
        KXParseErrorAdd(t, KXerrordeletevariable);
        return 0;
    }
    variable->Parse(t, false);
    return KXVariableIndexesParse(t, variable);
}

int KXDelete::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    static const char *const variableWords[] = {"local", "global", "variable", "var", "constant", nullptr};
    uint16_t which = 0;
    int r = KXCommandTextSkipAny(t, variableWords, &which);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound)
        return ParseVariable(t);
    r = KXCommandTextSkip(t, "session");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        session = true;
        return 1;
    }
    static const char *const pathWords[] = {"file", "folder", "directory", "url", nullptr};
    static const uint8_t pathKinds[] = {KXdeletepathfile, KXdeletepathfolder, KXdeletepathfolder, KXdeletepathurl};
    r = KXCommandTextSkipAny(t, pathWords, &which);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        pathKind = pathKinds[which];
        if (t.ParseExpression(false, true, &path) != 1) {
            KXParseErrorAdd(t, KXerrordeletepath);
            return 0;
        }
        return 1;
    }
    KXStatementTargetsTry(t, true, &targets);
    return 1;
}

// A URL naming a local file removes the file; "resfile:" URLs name
// resource forks, which do not exist here; any other scheme is handed to
// scripts as "deleteURL".
int KXDelete::ExecUrl(const std::string &url, KXWorkValue &w)
{
    size_t prefix = 0;
    if (url.size() > 5 && strncasecmp(url.c_str(), "file:", 5) == 0)
        prefix = 5;
    else if (url.size() > 8 && strncasecmp(url.c_str(), "binfile:", 8) == 0)
        prefix = 8;
    if (prefix != 0) {
        if (!KXSecurityCheckDisk(line, column))
            return KXstatuserror;
        if (KXFileDelete(url.c_str() + prefix))
            KXServicesResultClear();
        else
            KXServicesResultSet("can't delete that file");
        return KXstatusdone;
    }
    if (url.size() > 8 && strncasecmp(url.c_str(), "resfile:", 8) == 0) {
        KXResourceForkWrite();
        return KXstatusdone;
    }
    KXModeDeleteUrl(w.object, KXStringRef(url.data(), uint32_t(url.size())));
    return KXstatusdone;
}

int KXDelete::ExecPath(KXWorkValue &w)
{
    std::string text;
    if (!KXCommandEvalText(path, w, &text)) {
        KXExecutionErrorAdd(KXerrordeletepatheval, line, column);
        return KXstatuserror;
    }
    if (pathKind == KXdeletepathurl)
        return ExecUrl(text, w);
    if (!KXSecurityCheckDisk(line, column))
        return KXstatuserror;
    bool folder = pathKind == KXdeletepathfolder;
    bool deleted = false;
    if (KXPathExists(text.c_str(), !folder)) {
        if (folder) {
            deleted = KXFolderDelete(text.c_str());
        } else {
            // A file a script still has open is closed first.
            KXOpenFileClose(text.c_str());
            deleted = KXFileDelete(text.c_str());
        }
    }
    if (deleted)
        KXServicesResultClear();
    else
        KXServicesResultSet("can't delete that file");
    return KXstatusdone;
}

// Nothing named: the selected text of the focused field, else the pixels
// selected in the image being painted, else the session form's error, else
// the selected objects, each deletion recorded for undo.
int KXDelete::ExecNothingNamed()
{
    if (KXactivefield != nullptr) {
        KXactivefield->DeleteSelection(false);
        return KXstatusdone;
    }
    if (KXpaintactiveimage != nullptr) {
        KXpaintactiveimage->DeleteSelection();
        return KXstatusdone;
    }
    if (session) {
        KXExecutionErrorAdd(KXerrordeletesession, line, column);
        return KXstatuserror;
    }
    KXselection.DeleteSelected();
    return KXstatusdone;
}

int KXDelete::Exec(KXWorkValue &w)
{
    if (variable != nullptr)
        return variable->Clear(w) == 1 ? KXstatusdone : KXstatuserror;
    if (pathKind != KXdeletepathnone)
        return ExecPath(w);
    if (targets.empty())
        return ExecNothingNamed();
    for (KXChunk *target : targets) {
        if (target->Delete(w) != 1) {
            KXExecutionErrorAdd(KXerrordeletetarget, line, column);
            return KXstatuserror;
        }
    }
    return KXstatusdone;
}
