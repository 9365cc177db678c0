// File lists dragged between the engine and other programs: the URI list
// another program offers (untrusted) read as native paths, and the paths
// the engine offers written as a URI list.
#include "platform/windows/win_dragdrop.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct UriCase {
    const char *name;
    std::string uris;
    bool found;
    std::string paths;
};

TEST(DragUris, ReadAsPaths)
{
    const UriCase cases[] = {
        {"one file", "file:///tmp/a.txt\r\n", true, "/tmp/a.txt"},
        {"no line end", "file:///tmp/a.txt", true, "/tmp/a.txt"},
        {"bare newlines", "file:///a\nfile:///b\n", true, "/a\n/b"},
        {"localhost", "file://localhost/etc/x", true, "/etc/x"},
        {"escapes, UTF-8 to native", "file:///a%20b/caf%C3%A9", true, "/a b/caf\xE9"},
        {"comments and blank lines", "# from a file manager\r\n\r\nfile:///x\r\n", true, "/x"},
        {"another host", "file://server/share/x", false, ""},
        {"not a file", "http://example.com/x\r\n", false, ""},
        {"an encoded NUL is refused", "file:///a%00b\r\nfile:///ok\r\n", true, "/ok"},
        {"an encoded line feed is refused, not a second path", "file:///home/u/photo.png%0A/etc/passwd\r\nfile:///ok\r\n",
         true, "/ok"},
        {"an encoded carriage return is refused", "file:///a%0d/b", false, ""},
        {"an encoded tab is refused", "file:///a%09b", false, ""},
        {"an encoded DEL is refused", "file:///a%7Fb", false, ""},
        {"a control character as it stands is refused", "file:///a\x01b", false, ""},
        {"an encoded space stays", "file:///a%20%7E", true, "/a ~"},
        {"a bad escape is refused", "file:///a%G1\r\n", false, ""},
        {"a cut escape is refused", "file:///a%4", false, ""},
        {"a character the code page lacks", "file:///%E2%82%AC%E2%98%83", true, "/\x80?"},
        {"empty", "", false, ""},
    };
    for (const UriCase &c : cases) {
        std::string paths = "left over";
        EXPECT_EQ(KXDragPathsFromUris(c.uris, &paths), c.found) << c.name;
        EXPECT_EQ(paths, c.paths) << c.name;
    }
}

TEST(DragUris, WrittenFromPaths)
{
    std::string uris;
    KXDragUrisFromPaths("/tmp/one file.txt\n/caf\xE9/50%\n\n/a+b#c", &uris);
    EXPECT_EQ(uris, "file:///tmp/one%20file.txt\r\nfile:///caf%C3%A9/50%25\r\nfile:///a%2Bb%23c\r\n");
    // What is written reads back as the same paths.
    std::string paths;
    ASSERT_TRUE(KXDragPathsFromUris(uris, &paths));
    EXPECT_EQ(paths, "/tmp/one file.txt\n/caf\xE9/50%\n/a+b#c");
}

struct ActionCase {
    uint32_t action;  // engine code
    uint32_t effect;  // drop effect
};

TEST(DragActions, EngineCodesAndDropEffects)
{
    const ActionCase cases[] = {{0, KXDROPEFFECT_NONE}, {1, KXDROPEFFECT_MOVE}, {2, KXDROPEFFECT_COPY},
                                {4, KXDROPEFFECT_LINK}};
    for (const ActionCase &c : cases) {
        EXPECT_EQ(KXDragEffectOfAction(c.action), c.effect) << c.action;
        EXPECT_EQ(KXDragActionOfEffect(c.effect), c.action) << c.action;
    }
    // Several effects: a move wins over a copy, a copy over a link.
    EXPECT_EQ(KXDragActionOfEffect(KXDROPEFFECT_COPY | KXDROPEFFECT_MOVE | KXDROPEFFECT_LINK), 1u);
    EXPECT_EQ(KXDragActionOfEffect(KXDROPEFFECT_COPY | KXDROPEFFECT_LINK), 2u);
    EXPECT_EQ(KXDragEffectOfAction(7), KXDROPEFFECT_COPY | KXDROPEFFECT_MOVE | KXDROPEFFECT_LINK);
    // Shift, Control and Alt of the key state as the engine's modifier bits.
    EXPECT_EQ(KXDragModifiersOfKeys(KXMK_LBUTTON | KXMK_SHIFT | KXMK_ALT), 5);
    EXPECT_EQ(KXDragModifiersOfKeys(KXMK_CONTROL), 2);
}

}  // namespace
