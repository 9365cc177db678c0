// Show, hide, lock, unlock, push, pop and save commands.
#include "commands/cmd_catalogue.h"

KXStatement *KXShowCommandCreate(int16_t)
{
    // No class of this family is built yet: every code goes to the
    // factory's placeholder.
    return nullptr;
}
