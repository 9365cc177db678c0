/*
 * Builds chunk references by hand, without compiling a script, and checks what deleting them
 * leaves in a variable. It also checks chunk offsets under the settings of a work value, and the
 * counts of lines, items, words and tokens. The deletion tests share one variable made afresh for
 * each test. Its setup creates the name table first, because the index literals need names.
 */
#include "script/scr_chunk.h"

#include "foundation/fnd_names.h"
#include "foundation/fnd_textcodec.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <string>

using kxtest::Ref;
using kxtest::Str;

namespace {

class Chunks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXVariableCreateNamed("x", &variable));
    }
    void TearDown() override { delete variable; }

    // A number literal of the index.
    static KXExpression *Index(int n)
    {
        // The literal gets both the name, which is the decimal text of n, and the number itself.
        // The name is handed over and not released here.
        KXName *name = nullptr;
        std::string text = std::to_string(n);
        EXPECT_TRUE(KXNameCreate(text.c_str(), &name));
        return new KXNumberLiteral(name, n);
    }
    // A level of type with how 28 (or a range when last is given).
    static KXChunkLevel *Level(uint32_t type, int first, int last = 0)
    {
        // A last of 0 means no range was asked for, so a range ending at 0 cannot be built here.
        // Negative ends work: -2, -1 gives a range.
        KXChunkLevel *level = new KXChunkLevel(last == 0 ? KXhowexpression : KXhowrange, type);
        level->first = Index(first);
        if (last != 0)
            level->second = Index(last);
        return level;
    }
    // A destination chunk of the variable with the given levels.
    KXChunk *Of(KXChunkLevel *line, KXChunkLevel *item, KXChunkLevel *word, KXChunkLevel *character)
    {
        KXChunk *chunk = new KXChunk(true);
        // The chunk takes its own reference, so deleting the chunk leaves the variable usable for
        // the next call in the same test.
        chunk->variable = variable->NewRef();
        chunk->kind = KXchunkkindvariable;
        chunk->lineLevel = line;
        chunk->itemLevel = item;
        chunk->wordLevel = word;
        chunk->characterLevel = character;
        return chunk;
    }
    // Uses up the chunk, so each call needs a new one. The chunk names the variable and not its
    // text, which is why it can be built before the text is assigned.
    std::string Deleted(const char *text, KXChunk *chunk)
    {
        EXPECT_TRUE(variable->AssignText(Ref(text)));
        KXWorkValue w;
        EXPECT_EQ(chunk->Delete(w), 1) << text;
        delete chunk;
        return Str(variable->value);
    }

    KXVariable *variable = nullptr;
};

}  // namespace

TEST_F(Chunks, DeletingTakesTheDelimiterWithIt)
{
    const char *lines = "a\nb\nc";
    EXPECT_EQ(Deleted(lines, Of(Level(KXchunkline, 2), nullptr, nullptr, nullptr)), "a\nc");
    EXPECT_EQ(Deleted(lines, Of(Level(KXchunkline, 1), nullptr, nullptr, nullptr)), "b\nc");
    // The last line has no delimiter after it, so the one before it goes instead.
    EXPECT_EQ(Deleted(lines, Of(Level(KXchunkline, 3), nullptr, nullptr, nullptr)), "a\nb");
    EXPECT_EQ(Deleted(lines, Of(Level(KXchunkline, -1), nullptr, nullptr, nullptr)), "a\nb");
    EXPECT_EQ(Deleted(lines, Of(Level(KXchunkline, 1, 2), nullptr, nullptr, nullptr)), "c");
    EXPECT_EQ(Deleted("a\nb\n", Of(Level(KXchunkline, 2), nullptr, nullptr, nullptr)), "a\n");
    EXPECT_EQ(Deleted("a,b,c", Of(nullptr, Level(KXchunkitem, 2), nullptr, nullptr)), "a,c");
    EXPECT_EQ(Deleted("a,b,c", Of(nullptr, Level(KXchunkitem, 3), nullptr, nullptr)), "a,b");
    // Item 2 is the last of its line, so the comma before it goes and the line break stays.
    EXPECT_EQ(Deleted("a,b\nc,d", Of(Level(KXchunkline, 2), Level(KXchunkitem, 2), nullptr, nullptr)), "a,b\nc");
    EXPECT_EQ(Deleted("a,b\nc,d", Of(Level(KXchunkline, 1), Level(KXchunkitem, 1), nullptr, nullptr)), "b\nc,d");
}

TEST_F(Chunks, DeletingWordsTakesTheWhiteSpaceAfterOrBefore)
{
    const char *words = "one two  three";
    // Both spaces after "two" go, and the single one before it stays.
    EXPECT_EQ(Deleted(words, Of(nullptr, nullptr, Level(KXchunkword, 2), nullptr)), "one three");
    EXPECT_EQ(Deleted(words, Of(nullptr, nullptr, Level(KXchunkword, 1), nullptr)), "two  three");
    EXPECT_EQ(Deleted(words, Of(nullptr, nullptr, Level(KXchunkword, 3), nullptr)), "one two");
    EXPECT_EQ(Deleted(words, Of(nullptr, nullptr, Level(KXchunkword, 2, 3), nullptr)), "one");
    // Inside a word only the character goes; the white space around the word is untouched.
    EXPECT_EQ(Deleted("ab cd", Of(nullptr, nullptr, Level(KXchunkword, 2), Level(KXchunkcharacter, 1))), "ab d");
    EXPECT_EQ(Deleted("abc", Of(nullptr, nullptr, nullptr, Level(KXchunkcharacter, 2))), "ac");
    EXPECT_EQ(Deleted("abc", Of(nullptr, nullptr, nullptr, Level(KXchunkcharacter, -2, -1))), "a");
}

TEST_F(Chunks, DeletingWhatIsNotThereChangesNothing)
{
    // Deleted still expects a status of 1, so a missing chunk counts as success.
    EXPECT_EQ(Deleted("a\nb", Of(Level(KXchunkline, 5), nullptr, nullptr, nullptr)), "a\nb");
    EXPECT_EQ(Deleted("a,b", Of(nullptr, Level(KXchunkitem, 4), nullptr, nullptr)), "a,b");
    EXPECT_EQ(Deleted("a b", Of(nullptr, nullptr, Level(KXchunkword, 7), nullptr)), "a b");
    EXPECT_EQ(Deleted("ab", Of(nullptr, nullptr, nullptr, Level(KXchunkcharacter, 9))), "ab");
    EXPECT_EQ(Deleted("", Of(Level(KXchunkline, 1), nullptr, nullptr, nullptr)), "");
}

TEST_F(Chunks, OffsetsFollowTheValuesSettings)
{
    // The selector ',' asks for items, while itemDelimiter says what separates them: with ';' the
    // text "a;b,c" has the items "a" and "b,c", so "b" is found in item 2.
    const struct {
        const char *needle;
        const char *container;
        bool whole;
        char selector;
        bool caseSensitive;
        char lineDelimiter;
        char itemDelimiter;
        uint32_t offset;
    } cases[] = {
        {"B", "a\nb", false, KXoffsetlines, false, '\n', ',', 2},
        {"B", "a\nb", false, KXoffsetlines, true, '\n', ',', 0},
        {"b", "a|b", false, KXoffsetlines, false, '|', ',', 2},
        {"b", "a;b,c", false, ',', false, '\n', ';', 2},
        {"c", "a;b,c", true, ',', false, '\n', ',', 2},
        {"two", "one two", true, KXoffsetwords, false, '\n', ',', 2},
    };
    for (const auto &c : cases) {
        KXWorkValue w;
        w.caseSensitive = c.caseSensitive;
        w.lineDelimiter = c.lineDelimiter;
        w.itemDelimiter = c.itemDelimiter;
        // The needle goes in and the offset comes back in the same work value; 0 means not found.
        w.CopyString(Ref(c.needle));
        KXChunkOffsetFind(w, Ref(c.container), c.whole, c.selector);
        ASSERT_TRUE(w.EnsureNumber());
        EXPECT_EQ(w.number, double(c.offset)) << c.needle << " in " << c.container;
    }
}

TEST_F(Chunks, CountingEachKind)
{
    // Empty text still has one delimited chunk, and a trailing delimiter starts no further one.
    EXPECT_EQ(KXChunkCountDelimited(Ref(""), '\n'), 1u);
    EXPECT_EQ(KXChunkCountDelimited(Ref("a\n"), '\n'), 1u);
    EXPECT_EQ(KXChunkCountDelimited(Ref("\n\n"), '\n'), 2u);
    EXPECT_EQ(KXChunkCountDelimited(Ref("a,b,c"), ','), 3u);
    EXPECT_EQ(KXChunkCountWords(Ref("")), 0u);
    EXPECT_EQ(KXChunkCountWords(Ref(" \t\n")), 0u);
    EXPECT_EQ(KXChunkCountWords(Ref("a \"b c\" d")), 3u);
    // An unclosed quote ends with its line, so "x" is a second word.
    EXPECT_EQ(KXChunkCountWords(Ref("\"open\nx")), 2u);
    EXPECT_EQ(KXChunkCountTokens(Ref("put x+1 into y")), 6u);
    EXPECT_EQ(KXChunkCountTokens(Ref("")), 0u);
}
