// System, time and environment functions.
#include "commands/cmd_catalogue.h"

KXExpression *KXSystemFunctionCreate(int16_t)
{
    // No class of this family is built yet: every code goes to the
    // factory's placeholder.
    return nullptr;
}
