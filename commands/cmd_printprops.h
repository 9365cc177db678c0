// The print settings as global properties: every one reads from and sets
// the current printer (KXprinter), which keeps them for the next print job.
// Values given as text are checked here; a text that does not fit adds
// execution error 438 with the text and leaves the setting as it was.
#ifndef KX_COMMANDS_PRINTPROPS_H
#define KX_COMMANDS_PRINTPROPS_H

#include <cstdint>

class KXWorkValue;

// Execution error of a print setting given a text it cannot take.
const uint16_t KXerrorprintsetting = 438;

// As KXGlobalPropertyGet and KXGlobalPropertySet for the print codes,
// KXglobalpropnothandled for others (and for setting a read-only one).
int KXPrintPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);
int KXPrintPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
