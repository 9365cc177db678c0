// The `_internal` command of installer mode: the first word or two after
// the keyword select a verb, itself a statement that parses its own
// operands and runs.
//
//   payload open [path]        open the payload archive (the executable's
//                              payload section, or a zip file)
//   payload close              close it (deferred while an extract runs)
//   payload list               entry names into it, one per line
//   payload describe item      ",crc,size,,compressed," into it
//   payload extract item [to file]
//                              the entry into it, or into the file, sending
//                              "payloadProgress" name, done, total to the
//                              target after every block
//   payload patch p to b into file
//                              the file rebuilt from base entry b and patch
//                              entry p
//   listTasksWithModule path   "executable,description" of every process
//                              that maps the file, into the result
//   canDeleteKey path          "true" or "false" into the result
//   canDeleteFile path         "true" or "false" into the result
//   bounce, bounceCancel       nothing
//   showBalloon title, text    a notification line on standard error
//
// Verbs report what went wrong in the result; only an operand that cannot
// be evaluated stops the handler. A file the payload verbs write is
// written beside its final name and renamed into place only once the
// entry's CRC-32 (or the patch) has checked out, so a failure leaves the
// old file as it was and no partial file.
#ifndef KX_INSTALLER_INTERNAL_H
#define KX_INSTALLER_INTERNAL_H

#include "script/scr_node.h"

#include <cstddef>
#include <cstdint>

// The command code of `_internal`.
const int16_t KXstatementinternal = 55;

// Parse errors of the command and its verbs, and the execution error of an
// item operand that cannot be evaluated.
enum : uint16_t {
    KXerrorinternalitem = 301,
    KXerrorinternalverb = 494,
    KXerrorinternalextra = 496,
    KXerrorinternalevaluate = 465,
};

class InternalCommand : public KXStatement {
public:
    ~InternalCommand() override;
    int Parse(KXTokenizer &t) override;
    // Runs the verb and answers its status.
    int Exec(KXWorkValue &w) override;

private:
    KXStatement *verb = nullptr;
};

// The statement of the running mode for a command code without a class
// of its own: `_internal` for its code, else none.
KXStatement *KXInternalStatementCreate(int16_t code);

// Where payload open without a path finds the archive: the executable's
// payload section (its length word first), or false when there is none;
// mapped tells whether the bytes are a read-only mapping of a file (whose
// pages may be given back once read). Replaced by tests.
extern bool (*KXinternalpayloadsource)(const uint8_t **data, size_t *size, bool *mapped);

// Closes an open payload archive (at shutdown).
void KXInternalPayloadShutdown();

#endif
