// The message box: where "put" without a container shows a value. Without
// a user interface the value goes to the standard output stream; with one
// it becomes the text of the first field of the "Message Box" stack's
// current card, and that stack is shown.
#ifndef KX_SCRIPT_MESSAGEBOX_H
#define KX_SCRIPT_MESSAGEBOX_H

class KXWorkValue;
class KXStack;

// The "Message Box" stack once looked up, or null.
extern KXStack *KXmessageboxstack;

// Shows w's value (a number is formatted first).
void KXMessageBoxPut(KXWorkValue &w);

#endif
