// Date and time functions.
#include "commands/cmd_catalogue.h"

KXExpression *KXDateFunctionCreate(int16_t)
{
    // No class of this family is built yet: every code goes to the
    // factory's placeholder.
    return nullptr;
}
