// File lists dragged between the engine and other programs: the URI list
// another program offers (untrusted) read as native paths, and the paths
// the engine offers written as a URI list; the pasteboard over another
// program's drag data, which tells a source that did not deliver from data
// that gives nothing.
#include "platform/windows/win_dragdrop.h"

#include "media/med_imagedata.h"
#include "platform/windows/win_transfer.h"
#include "tests/support/drag_source.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
        {"bytes that are not UTF-8 are refused, not dropped", "file:///home/u/%FF%FE\r\nfile:///ok\r\n", true, "/ok"},
        {"an overlong slash is refused, not dropped", "file:///home/u/%C0%AFetc", false, ""},
        {"an overlong letter is refused", "file:///a%C1%81", false, ""},
        {"an encoded surrogate is refused", "file:///a%ED%A0%80b", false, ""},
        {"a sequence cut short is refused", "file:///a%E2%82", false, ""},
        {"a sequence cut by a character is refused", "file:///a%E2%82b", false, ""},
        {"a code point past U+10FFFF is refused", "file:///a%F4%90%80%80", false, ""},
        {"a Latin-1 byte as it stands is refused", "file:///caf\xE9", false, ""},
        {"the last code point stays", "file:///a%F4%8F%BF%BF", true, "/a?"},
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

struct OfferedCase {
    const char *name;
    // Offered types with what their source delivers; "-" delivers nothing.
    std::vector<std::pair<std::string, std::string>> offered;
    uint32_t type;          // the transfer type fetched
    bool fetched;           // whether bytes came
    std::string bytes;      // the bytes, when they are text or paths
    int requests;           // requests that reached the source
    bool failed;            // the read failed
};

// Fetching one type from another program's drag: the names asked for in
// order, and a read that fails only when an offered name was not
// delivered (not when the data gives nothing, nor for a type not offered).
TEST(DragPasteboard, ReadsOfferedTypesAndTellsASourceThatDidNotDeliver)
{
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
    const std::string utf16Hi = std::string("h\0i\0", 4);
    const OfferedCase cases[] = {
        {"text delivered", {{"UTF8_STRING", "hi"}}, KXtransferunicode, true, utf16Hi, 1, false},
        {"the first text name not delivered, the second is",
         {{"text/plain;charset=utf-8", "-"}, {"UTF8_STRING", "hi"}}, KXtransferunicode, true, utf16Hi, 2, false},
        {"no text name delivered", {{"UTF8_STRING", "-"}, {"text/plain", "-"}}, KXtransferunicode, false, "", 2, true},
        {"file list delivered", {{"text/uri-list", "file:///tmp/a\r\n"}}, KXtransferfiles, true, "/tmp/a", 1, false},
        {"file list naming no local file", {{"text/uri-list", "http://example.com/a\r\n"}}, KXtransferfiles,
         false, "", 1, false},
        {"file list not delivered", {{"text/uri-list", "-"}}, KXtransferfiles, false, "", 1, true},
        {"picture delivered", {{"image/png", png}}, KXtransferimage, true, png, 1, false},
        {"picture bytes that are no PNG", {{"image/png", "GIF89a..."}}, KXtransferimage, false, "", 1, false},
        {"picture not delivered", {{"image/png", "-"}}, KXtransferimage, false, "", 1, true},
        {"a type not offered is not asked for", {{"UTF8_STRING", "-"}}, KXtransferimage, false, "", 0, false},
    };
    for (const OfferedCase &c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::DragSource source;
        for (const auto &offer : c.offered) {
            if (offer.second == "-")
                source.OfferUndelivered(offer.first);
            else
                source.Offer(offer.first, offer.second);
        }
        KXPasteboard *pasteboard = KXDragPasteboardCreate(&source);
        ASSERT_NE(pasteboard, nullptr);
        EXPECT_FALSE(pasteboard->ReadFailed());
        KXSharedBytes *bytes = nullptr;
        EXPECT_EQ(pasteboard->Fetch(c.type, &bytes), c.fetched);
        EXPECT_EQ(bytes != nullptr, c.fetched);
        if (bytes != nullptr) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes->bytes), bytes->length), c.bytes);
            KXSharedBytesRelease(bytes);
        }
        EXPECT_EQ(source.requests, c.requests);
        EXPECT_EQ(pasteboard->ReadFailed(), c.failed);
        pasteboard->Release();
        EXPECT_EQ(source.references, 0);
    }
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
