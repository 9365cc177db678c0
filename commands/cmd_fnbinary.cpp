// Binary encoding and decoding functions.
#include "commands/cmd_catalogue.h"

KXExpression *KXBinaryFunctionCreate(int16_t)
{
    // No class of this family is built yet: every code goes to the
    // factory's placeholder.
    return nullptr;
}
