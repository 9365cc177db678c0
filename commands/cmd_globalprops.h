// Global properties of the running script: the settings each handler's
// working value carries (delimiters, number format, comparison options),
// the interpreter's limits and switches, the security categories and the
// server-output settings that this engine answers with fixed values.
//
// Reading and setting dispatch on the property code. A code this engine has
// no reading or setter for answers KXglobalpropnothandled and changes
// nothing; the property node turns that into its own failure.
#ifndef KX_COMMANDS_GLOBALPROPS_H
#define KX_COMMANDS_GLOBALPROPS_H

#include <cstdint>
#include <string>

class KXWorkValue;

// Answers of the global property dispatch.
enum : int {
    KXglobalpropfailed = 0,      // the property's execution errors were added
    KXglobalpropdone = 1,
    KXglobalpropnothandled = 10, // no reading or setter for this code
};

// Execution errors of global properties.
enum : uint16_t {
    KXerrorpropertyboolean = 452,
    KXerrorpropertyunsigned = 453,
    KXerrorpropertycenturycutoff = 457,
    KXerrorpropertyuserlevel = 442,
    KXerrorpropertyumask = 462,
    KXerrorpropertytrace = 436,
    KXerrorpropertytracestack = 437,
    KXerrorpropertystackfileversion = 632,
    KXerrorpropertyprocesstype = 698,
    KXerrorprocessbackground = 699,
    KXerrorpropertystacklimit = 719,
    KXerrorpropertyerrormode = 738,
    KXerrorpropertyoutputencoding = 739,
    KXerrorpropertylineendings = 740,
    KXerrorpropertysessionlifetime = 751,
    KXerrorpropertyrandomseed = 460,
    KXerrorpropertyimagecachelimit = 781,
};

// Settings of this component read elsewhere: stored by their properties.
extern uint8_t KXtwelvehourtime;      // default true
extern uint16_t KXuserlevel;          // default 8
extern uint8_t KXusermodify;          // default true
extern uint32_t KXsabruntimebehaviour;
extern uint8_t KXhideconsolewindows;
extern std::string KXshellcommand;
extern uint8_t KXallowinterrupts;     // default true
extern std::string KXhcimportstat;
// The pause between traced statements a debugger asks for.
extern uint16_t KXtracedelay;         // default 500

// The property's value into w (effective: the "effective" adjective).
int KXGlobalPropertyGet(uint32_t code, bool effective, KXWorkValue &w, uint16_t line, uint16_t column);
// A date, time, clock or listing function read with an adjective: the
// function's code and the composed form (1 short, 2 abbreviated, 3 long,
// 4 internet; plus 1000 for English, 2000 for the system's locale). 1, or
// 0 after an execution error.
int KXGlobalPropertyFormGet(uint32_t function, uint32_t form, KXWorkValue &w, uint16_t line, uint16_t column);
// Assigns w's content to the property; errors at line and column.
int KXGlobalPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);
// A reading's text copied into w: KXglobalpropdone, or KXglobalpropfailed
// with error 456 added at line and column when memory runs out.
int KXGlobalTextGet(KXWorkValue &w, const char *bytes, uint32_t length, uint16_t line, uint16_t column);
// KXglobalpropdone when the reading's value was made, else
// KXglobalpropfailed with error 456 added at line and column.
int KXGlobalReadingResult(bool made, uint16_t line, uint16_t column);
// The same for a text the engine keeps as a C string (none reads as empty).
int KXGlobalCStringGet(KXWorkValue &w, const char *text, uint16_t line, uint16_t column);
// A boolean setting from "true" or "false" in any case (error 452).
int KXBooleanSet(KXWorkValue &w, uint16_t line, uint16_t column, uint8_t *setting);

#endif
