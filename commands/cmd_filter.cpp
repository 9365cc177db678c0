// Cipher, import, export and filter commands.
#include "commands/cmd_catalogue.h"

KXStatement *KXFilterCommandCreate(int16_t)
{
    // No class of this family is built yet: every code goes to the
    // factory's placeholder.
    return nullptr;
}
