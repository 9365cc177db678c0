/*
 * Looks up tool names and object type words in two constant tables and matches text against them.
 * Letters are compared through SameCaseless, which lowers both sides with KXNativeCharToLower. The
 * object test takes its type word from KXObjectTypeWordGet, so the tables are the one place that
 * ties numbers to words. Nothing is allocated, and no state is kept between calls.
 */
#include "foundation/fnd_objectnames.h"

#include "foundation/fnd_nativechars.h"

#include <cstring>

namespace {

const char *const kToolNames[KXtoolcount] = {
    "undefined", "browse",  "brush",   "bucket",  "button",          "curve",
    "dropper",   "eraser",  "field",   "graphic", "help",            "image",
    "lasso",     "line",    "oval",    "pencil",  "pointer",         "polygon",
    "rectangle", "regular polygon",    "rounded rectangle",          "scrollbar",
    "player",    "browser", "select",  "spray",   "text",
};

// Type words from the stack (41) to the field (58).
const uint32_t kFirstWordType = 41;
// Entry i is type 41 + i: "card" at index 4 is type 45. The empty words hold the places of types
// 46, 48 and 50, so later entries keep their numbers.
const char *const kTypeWords[] = {
    "stack", "audioclip", "videoclip", "background", "card", "", "group", "", "button", "",
    "scrollbar", "player", "image", "graphic", "EPS", "magnifier", "colorPalette", "field",
};

// Compares n characters ignoring case.
bool SameCaseless(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (KXNativeCharToLower(a[i]) != KXNativeCharToLower(b[i]))
            return false;
    return true;
}

}  // namespace

const char *KXToolNameGet(uint32_t tool)
{
    return tool < KXtoolcount ? kToolNames[tool] : nullptr;
}

bool KXToolNameFind(const char *text, uint32_t *tool)
{
    if (text == nullptr || std::strlen(text) < 3)
        return false;
    // Table order settles shared beginnings: "browser" matches "browse" on "bro" and gives 1, not
    // 23.
    for (uint32_t i = 0; i < KXtoolcount; i++)
        if (SameCaseless(text, kToolNames[i], 3)) {
            *tool = i;
            return true;
        }
    return false;
}

const char *KXObjectTypeWordGet(uint32_t type)
{
    if (type < kFirstWordType || type - kFirstWordType >= sizeof kTypeWords / sizeof kTypeWords[0])
        return "";
    return kTypeWords[type - kFirstWordType];
}

bool KXObjectNameMatches(const char *text, uint32_t type, const char *name)
{
    if (name == nullptr || name[0] == '\0' || text == nullptr || text[0] == '\0')
        return false;
    size_t namelength = std::strlen(name);
    size_t textlength = std::strlen(text);
    if (textlength == namelength && SameCaseless(text, name, namelength))
        return true;
    const char *word = KXObjectTypeWordGet(type);
    // An empty type word is a prefix of every text, so then the quoted name alone decides.
    size_t wordlength = std::strlen(word);
    if (textlength < wordlength || !SameCaseless(text, word, wordlength))
        return false;
    // Any quote after the type word may open the name.
    for (const char *quote = std::strchr(text + wordlength, '"'); quote != nullptr;
         quote = std::strchr(quote + 1, '"')) {
        const char *inside = quote + 1;
        // The length test keeps inside[namelength] within the text. In card "Go" three characters
        // follow the opening quote, more than the name's two, and the third is the closing quote.
        if (size_t(text + textlength - inside) > namelength && SameCaseless(inside, name, namelength) &&
            inside[namelength] == '"')
            return true;
    }
    return false;
}
