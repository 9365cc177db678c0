// The result variable as the system services use it: a failure puts its
// English message into KXresult, success empties it. Also the texts that
// the services' string forms take from working values and put back.
#ifndef KX_SERVICES_RESULT_H
#define KX_SERVICES_RESULT_H

#include <string>

class KXWorkValue;

// Sets the result to a fixed message (the text must stay alive).
void KXServicesResultSet(const char *text);
// Sets the result to a copy of a text made on the spot.
void KXServicesResultSetCopy(const std::string &text);
void KXServicesResultClear();
// The current text of the result.
std::string KXServicesResultGet();

// The text of a working value.
std::string KXServicesValueText(KXWorkValue &value);
// Puts an answer into a working value; an answer too long for a value
// empties it and answers false.
bool KXServicesValueSet(KXWorkValue &value, const std::string &text);

#endif
