// The statement classes of the command families of this folder, by
// statement code: each family answers the codes it has classes for.
#ifndef KX_COMMANDS_COMMANDS_H
#define KX_COMMANDS_COMMANDS_H

#include <cstdint>

class KXStatement;

// A new statement of the code's class, or null when no family here has
// one (or memory runs out).
KXStatement *KXCommandsCreate(int16_t code);

#endif
