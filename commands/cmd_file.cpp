// File, process and socket commands.
#include "commands/cmd_catalogue.h"

KXStatement *KXFileCommandCreate(int16_t)
{
    // No class of this family is built yet: every code goes to the
    // factory's placeholder.
    return nullptr;
}
