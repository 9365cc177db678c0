// Running code written in another script language. An environment for one
// language is made by the display; the one language here is JavaScript,
// run by the embedded engine (svc_javascript.h). A language no display
// offers answers "alternate language not found".
#ifndef KX_SERVICES_SCRIPTHOST_H
#define KX_SERVICES_SCRIPTHOST_H

class KXWorkValue;

// One script engine of one language, reference-counted. Texts cross as
// UTF-8; answers are new texts (release with KXCStringFree) or null.
struct KXScriptEnvironment {
    virtual ~KXScriptEnvironment() = default;
    virtual void Retain() = 0;
    virtual void Release() = 0;
    // Makes a function of the engine callable from the foreign script.
    virtual bool DefineFunction(const char *name, char *(*handler)(const char **arguments, unsigned count)) = 0;
    // Runs script text; the answer is what the script left in its global
    // variable "result" (empty text when it has none), null on failure.
    virtual char *Run(const char *script) = 0;
    virtual char *Call(const char *function, const char **arguments, unsigned count) = 0;
};

// Runs the value's text in the language; the answer becomes the result,
// "alternate language not found" when no environment can be had for the
// language, "execution error" when the script failed.
void KXScriptRunInLanguage(KXWorkValue &value, const char *language);

// The languages that can be run, one per line.
void KXScriptLanguagesList(KXWorkValue &value);

#endif
