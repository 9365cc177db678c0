// Arithmetic and array commands.
#include "commands/cmd_catalogue.h"

KXStatement *KXArithmeticCommandCreate(int16_t)
{
    // No class of this family is built yet: every code goes to the
    // factory's placeholder.
    return nullptr;
}
