// The escaping of URLs handed to the desktop's opener by "launch url":
// every byte outside the kept set, and every byte of 0x80 and above, is
// written as "%" and two upper-case hexadecimal digits.
#include "commands/cmd_transfer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LaunchURL, EscapesEveryByteOutsideTheKeptSet)
{
    const struct {
        std::string in;
        const char *out;
    } cases[] = {
        {"http://a.invalid/x y", "http://a.invalid/x%20y"},
        // An escape already in the text passes through unchanged.
        {"http://a.invalid/x%20y", "http://a.invalid/x%20y"},
        {"$-_.+!*'%(),;/?:@&=#", "$-_.+!*'%(),;/?:@&=#"},
        {"AZaz09", "AZaz09"},
        {"<>\"{}|\\^`[]~", "%3C%3E%22%7B%7D%7C%5C%5E%60%5B%5D%7E"},
        // Each byte of a UTF-8 accented letter on its own.
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string("a\0b\n\x7F\xFF", 6), "a%00b%0A%7F%FF"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KXLaunch::EscapeURL(c.in), c.out) << c.in;
}

}  // namespace
