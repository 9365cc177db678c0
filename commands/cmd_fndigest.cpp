// Digests and UUIDs.
#include "commands/cmd_catalogue.h"

KXExpression *KXDigestFunctionCreate(int16_t)
{
    // No class of this family is built yet: every code goes to the
    // factory's placeholder.
    return nullptr;
}
