/*
 * Finds the class for a statement code by asking one family's factory after another; the first
 * non-null answer wins, so the order of the list decides between families sharing a code.
 */
#include "commands/cmd_commands.h"

#include "commands/cmd_arithmetic.h"
#include "commands/cmd_file.h"
#include "commands/cmd_filter.h"
#include "commands/cmd_message.h"
#include "commands/cmd_showhide.h"

KXStatement *KXCommandsCreate(int16_t code)
{
    KXStatement *(*const families[])(int16_t) = {
        KXFileCommandCreate,
        KXArithmeticCommandCreate,
        KXMessageCommandCreate,
        KXFilterCommandCreate,
        KXShowHideCommandCreate,
    };
    for (auto create : families) {
        KXStatement *statement = create(code);
        if (statement != nullptr)
            return statement;
    }
    return nullptr;
}
