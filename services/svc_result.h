// The result variable as the system services use it: a failure puts its
// English message into KXresult, success empties it.
#ifndef KX_SERVICES_RESULT_H
#define KX_SERVICES_RESULT_H

#include <string>

// Sets the result to a fixed message (the text must stay alive).
void KXServicesResultSet(const char *text);
void KXServicesResultClear();
// The current text of the result.
std::string KXServicesResultGet();

#endif
