/*
 * Feeds short texts to the tokenizer and compares what it answers. Most tests read with Next,
 * which reports a token, an end of line, the end of the script or a failure; at an end of line the
 * reader calls SkipLine to go on. Stream runs that loop over a whole text and turns it into one
 * comparable string. Other tests step by hand to check positions, backing up, and the lookups of
 * keywords, constants and variables, which use the token read last or the script context given to
 * the tokenizer.
 */
#include "script/scr_tokenizer.h"

#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_handler.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets up the name table and the error lists for each test and takes them down in reverse order.
// Tests that create names themselves release them before the table is finalized.
class Tokenizer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
    }
    void TearDown() override
    {
        KXErrorListsDestroy();
        KXNameTableFinalize();
    }

    static std::string ParseErrors()
    {
        // Answers the whole list, so a comparison for equality also fails when a second,
        // unexpected record is present.
        KXStringRef t = KXparseerrors->GetText();
        return std::string(t.data, t.length);
    }
};

// One token as "kind:text": words show the lower-cased token buffer, every
// other kind its token text. "|" stands for an end of line passed with
// SkipLine, "$" for the end of the script, "!" for a failed read.
std::string Stream(KXTokenizer &t, int limit = 64)
{
    std::string out;
    // The limit counts calls of Next. A tokenizer that stopped advancing would end in " ..." and a
    // failed comparison instead of a test that hangs.
    for (int i = 0; i < limit; i++) {
        uint8_t kind = 0;
        int result = t.Next(&kind);
        if (!out.empty()) {
            out += ' ';
        }
        if (result == KXtokenendofline) {
            out += '|';
            // SkipLine itself tells whether the script ended with this line. In that case the "$"
            // is added here, because the loop is left without another call of Next.
            if (t.SkipLine() == KXtokenendofscript) {
                out += " $";
                return out;
            }
            continue;
        }
        if (result == KXtokenendofscript) {
            out += '$';
            return out;
        }
        if (result == KXtokenerror) {
            out += '!';
            return out;
        }
        const KXStringRef &text = t.GetTokenText();
        out += std::to_string(kind) + ":";
        // The buffer holds the word folded to lower case, so "Foo.Bar?" shows as "foo.bar?". The
        // token text keeps the spelling of the script, which is why the number "1E+5" keeps its
        // capital.
        if (kind == KXclassword) {
            out += t.GetTokenBuffer();
        } else {
            out += std::string(text.data, text.length);
        }
    }
    return out + " ...";
}

std::string Stream(const std::string &text, bool serverScript = false, bool escapes = false)
{
    KXTokenizer t(nullptr, nullptr, text.c_str());
    // Both switches have to be set before the first read, since they change how the very first
    // characters are taken: a server page begins as literal text, not as script words.
    t.SetServerScript(serverScript);
    t.SetEscapes(escapes);
    return Stream(t);
}

TEST_F(Tokenizer, TokenStreams)
{
    // The numbers before the colons are token kinds: 14 word, 7 number, 5 operator, 6 minus, 8 and
    // 9 parentheses, 10 and 11 opening and closing brackets or braces, 12 comma, 16 quoted text. A
    // minus does not join an operator run, so "x<-y" gives "<" and "-", while "+/" is one token.
    // In "1E+5+2" the first plus belongs to the exponent and the second is an operator.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        // comments of every form end the line
        {"put 1", "14:put 7:1 $"},
        {"put 1 -- note", "14:put 7:1 $"},
        {"put 1 # note", "14:put 7:1 $"},
        {"put 1 // note", "14:put 7:1 $"},
        {"put 1 -- note\nput 2", "14:put 7:1 | 14:put 7:2 $"},
        {"a /* x\ny */ b", "14:a 14:b $"},
        {"a/**/b", "14:a 14:b $"},
        {"a /* ** / */ b", "14:a 14:b $"},
        // minus and operators
        {"a-b", "14:a 6:- 14:b $"},
        {"a--b", "14:a $"},
        {"x<=y", "14:x 5:<= 14:y $"},
        {"x<-y", "14:x 5:< 6:- 14:y $"},
        {"a<>b&&c", "14:a 5:<> 14:b 5:&& 14:c $"},
        {"a+/b", "14:a 5:+/ 14:b $"},
        {"f(a,b)", "14:f 8:( 14:a 12:, 14:b 9:) $"},
        {"x[1]{2}", "14:x 10:[ 7:1 11:] 10:{ 7:2 11:} $"},
        // continuation: the rest of the line is ignored
        {"put 1 + \\ anything\n2", "14:put 7:1 5:+ 7:2 $"},
        {"put \\", "14:put $"},
        {"put 1 + \\\r\n2", "14:put 7:1 5:+ 7:2 $"},
        // numbers
        {"0x1F", "7:0x1F $"},
        {"1.5e-3", "7:1.5e-3 $"},
        {"1E+5+2", "7:1E+5 5:+ 7:2 $"},
        {"2e", "7:2e $"},
        {"12abc", "7:12abc $"},
        {"12g", "7:12 14:g $"},
        {".5", "7:.5 $"},
        // words
        {"Foo.Bar?", "14:foo.bar? $"},
        {"$# $X _a'b`c @d", "14:$# 14:$x 14:_a'b`c 14:@d $"},
        {"ABC12x", "14:abc12x $"},
        {"?", "14:? $"},
        {"a?>b", "14:a? 5:> 14:b $"},
        // separators
        {"a;b", "14:a | 14:b $"},
        {"a\r\nb\rc\nd", "14:a | 14:b | 14:c | 14:d $"},
        {"", "$"},
        {"   \t ", "$"},
        // quoted text
        {"put \"ab\" into x", "14:put 16:ab 14:into 14:x $"},
        {"\"\"", "16: $"},
        {"\"a;b\" c", "16:a;b 14:c $"},
        {"\"a -- b # c\"", "16:a -- b # c $"},
        {"\"a\\\"", "16:a\\ $"},
        {"\"abc\ndef\"", "!"},
        {"\"abc", "!"},
    };
    // Every row gets its own tokenizer through Stream, so a failed read in one row has no effect
    // on the next.
    for (const Case &c : cases) {
        EXPECT_EQ(Stream(c.text), c.expected) << "'" << c.text << "'";
    }
}

// The bytes of the class table that differ from what the Windows-1252
// letter classes alone would give.
TEST_F(Tokenizer, NativeBytes)
{
    // Some literals are split, as in "a\xa0" "b", because a hex escape takes every hex digit that
    // follows. Unsplit, the b would become part of the escape instead of a letter of its own.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"a\xa0" "b", "14:a 14:b $"},                 // no-break space is blank
        {"a\xad" "b", "14:a 5:\xad 14:b $"},          // Mac Roman not-equal
        {"a\xb2" "b\xb3" "c", "14:a 5:\xb2 14:b 5:\xb3 14:c $"},
        {"a <\xb2 b", "14:a 5:<\xb2 14:b $"},
        {"put 1 \xac x\n2", "14:put 7:1 7:2 $"},       // not sign continues the line
        {"put 1 \xc2\xac\n2", "14:put 7:1 7:2 $"},     // UTF-8 not sign: first byte
        {"\xc9t\xc9", "14:\xc9t\xc9 $"},               // letters above 127 are not folded
        {"\x01\x7f\x80\xff", "14:\x01\x7f\x80\xff $"}, // control and high bytes are word bytes
        {"A\xe9" "Z", "14:a\xe9z $"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Stream(c.text), c.expected) << "'" << c.text << "'";
    }
    // Byte 0 has a class of its own, 1. Byte 160 is the no-break space. Bytes 172 and 194 share
    // class 15, the one that continues a line: 172 is the single-byte not sign and 194 is the
    // first byte of that sign in UTF-8.
    EXPECT_EQ(KXcharclass[0], 1);
    EXPECT_EQ(KXcharclass[160], 3);
    EXPECT_EQ(KXcharclass[172], 15);
    EXPECT_EQ(KXcharclass[194], 15);
    // Table entries left out of an initializer are 0 in C++, so this finds a gap. Kind 17 marks
    // the literal text of a server page, which depends on the mode and not on a byte. The counter
    // is an int because an 8-bit one would wrap before reaching 256 and the loop would not end.
    for (int b = 0; b < 256; b++) {
        EXPECT_NE(KXcharclass[b], 0) << b;
        EXPECT_NE(KXcharclass[b], 17) << b;
    }
}

TEST_F(Tokenizer, Escapes)
{
    // With escapes on, the quote after the backslash stays inside the string, and so does the
    // backslash. With escapes off, the string ends at that quote as "a\", b is a word, and the
    // last quote opens a string that is not closed, hence the "!".
    EXPECT_EQ(Stream("\"a\\\"b\" c", false, true), "16:a\\\"b 14:c $");
    EXPECT_EQ(Stream("\"a\\\"b\" c", false, false), "16:a\\ 14:b !");
    // An escape at the very end never passes the terminating NUL (the
    // tokenizer's own copy is exactly as long as the text, so a read past
    // it is caught).
    KXparseerrors->Clear();
    // The three bytes are a quote, an a and a backslash, so the escape has no character after it.
    // The list is cleared first because the unclosed string above left its own record there.
    KXTokenizer t(KXStringRef("\"a\\", 3));
    t.SetEscapes(true);
    EXPECT_EQ(Stream(t), "!");
    EXPECT_EQ(ParseErrors(), "268,0,0,a\\");
}

TEST_F(Tokenizer, ServerPages)
{
    // Text outside a block is one token of kind 17, exactly as written, and the closing tag acts
    // as an end of line. The line break right after a closing tag is dropped, so the next literal
    // is "c" without it. An opening tag inside an HTML comment or in capitals is not recognized. A
    // question mark stays part of "a?b", but in "x?>" it belongs to the closing tag.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"<p>hi</p><?sab put 1 ?>tail", "17:<p>hi</p> 14:put 7:1 | 17:tail $"},
        {"<?sab put x?>", "14:put 14:x | $"},
        {"a<?qm b ?>\nc<?quillmar d", "17:a 14:b | 17:c 14:d $"},
        {"<!-- <?sab no --> <?sab x", "17:<!-- <?sab no -->  14:x $"},
        {"<?SAB x", "17:<?SAB x $"},
        {"text only", "17:text only $"},
        {"<?sab a?b ?>", "14:a?b | $"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Stream(c.text, true), c.expected) << "'" << c.text << "'";
    }
}

TEST_F(Tokenizer, ServerPageLinesAndBackup)
{
    uint8_t kind;
    {
        // Backing up the literal text reads it again.
        KXTokenizer b(nullptr, nullptr, "ab<?sab x");
        b.SetServerScript(true);
        ASSERT_EQ(b.Next(&kind), KXtokenread);
        EXPECT_EQ(kind, KXclassliteral);
        b.Backup();
        // Backing up has to restore the state outside the block together with the position. With
        // only the position restored, the page text would be read as script words.
        EXPECT_FALSE(b.IsInBlock());
        EXPECT_STREQ(b.GetPosition(), "ab<?sab x");
        ASSERT_EQ(b.Next(&kind), KXtokenread);
        EXPECT_EQ(kind, KXclassliteral);
        ASSERT_EQ(b.Next(&kind), KXtokenread);
        EXPECT_STREQ(b.GetTokenBuffer(), "x");
        // Backing up a word of the block keeps the cursor in the block.
        b.Backup();
        EXPECT_TRUE(b.IsInBlock());
        ASSERT_EQ(b.Next(&kind), KXtokenread);
        EXPECT_STREQ(b.GetTokenBuffer(), "x");
    }
    KXTokenizer t(nullptr, nullptr, "ab\ncd<?sab\nput ?>\nx");
    t.SetServerScript(true);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_EQ(kind, KXclassliteral);
    EXPECT_EQ(std::string(t.GetTokenText().data, t.GetTokenText().length), "ab\ncd");
    EXPECT_EQ(t.GetLine(), 2);
    ASSERT_EQ(t.Next(&kind), KXtokenendofline);
    ASSERT_EQ(t.SkipLine(), KXtokenread);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_STREQ(t.GetTokenBuffer(), "put");
    EXPECT_EQ(t.GetLine(), 3);
    ASSERT_EQ(t.Next(&kind), KXtokenendofline);
    // Passing the closing tag leaves the block and also takes the line break after it. That is why
    // the line goes from 3 to 4 and the next literal is "x" without a break in front.
    ASSERT_EQ(t.SkipLine(), KXtokenread);
    EXPECT_FALSE(t.IsInBlock());
    EXPECT_EQ(t.GetLine(), 4);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_EQ(kind, KXclassliteral);
    EXPECT_EQ(std::string(t.GetTokenText().data, t.GetTokenText().length), "x");
}

TEST_F(Tokenizer, LinesAndColumns)
{
    KXTokenizer t(nullptr, nullptr, "put  abc\n  x /* a\nbc */ y \\ z\n  w");
    uint8_t kind;
    // The column is the one after the token's last character: "put" fills 1 to 3 and gives 4,
    // "abc" fills 6 to 8 and gives 9. The results are 1 for a token, 2 for an end of line and 3
    // for the end of the script. No end of line is reported inside the comment or after the
    // backslash, yet both line breaks count.
    struct Step {
        int result;
        uint16_t line, column;
    } steps[] = {
        {1, 1, 4},   // put
        {1, 1, 9},   // abc
        {2, 1, 9},
        {1, 2, 4},   // x
        {1, 3, 8},   // y, after the comment that spans the line break
        {1, 4, 4},   // w, after the continuation
        {3, 4, 4},
    };
    for (const Step &s : steps) {
        int result = t.Next(&kind);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(t.GetLine(), s.line) << t.GetTokenBuffer();
        EXPECT_EQ(t.GetColumn(), s.column) << t.GetTokenBuffer();
        // The line is skipped only after the checks, so they see the position of the line end
        // itself and not the start of the next line.
        if (result == KXtokenendofline) {
            t.SkipLine();
        }
    }
}

TEST_F(Tokenizer, ErrorPositions)
{
    struct Case {
        const char *text;
        const char *errors;
        const char *rest;  // where the position stands after the failure
    } cases[] = {
        {"/* one", "267,1,1", "/* one"},
        {"put 1\n  x /* never", "267,2,5", "/* never"},
        {"put \"abc", "268,1,5,abc", ""},
        {"a\n\n  b \"xy\nz\"", "268,3,5,xy", "\nz\""},
        {"put 1 -- \"a\nput \"", "268,2,5", ""},
    };
    for (const Case &c : cases) {
        KXparseerrors->Clear();
        KXTokenizer t(nullptr, nullptr, c.text);
        uint8_t kind;
        int result;
        while ((result = t.Next(&kind)) != KXtokenerror) {
            // Reaching the end means that the expected failure did not come. Without this stop the
            // loop would go on calling Next at the end of the script.
            ASSERT_NE(result, KXtokenendofscript) << c.text;
            if (result == KXtokenendofline) {
                t.SkipLine();
            }
        }
        EXPECT_EQ(ParseErrors(), c.errors) << c.text;
        EXPECT_STREQ(t.GetPosition(), c.rest) << c.text;
    }
}

// A node made after reading a token records the column of the token
// before it (the line start for the first token of an indented line), and
// never less than 1.
TEST_F(Tokenizer, NodeColumns)
{
    // For "a, yy" the third token is yy and the one before it is the comma, so the node gets
    // column 2. For "a + b * c" the fifth token is c, and the "*" before it stands in column 7.
    struct Case {
        const char *text;
        int tokens;  // tokens read (line ends passed with SkipLine)
        uint16_t column;
    } cases[] = {
        {"put x", 1, 1},
        {"put x", 2, 1},
        {"a, yy", 3, 2},
        {"a + b * c", 5, 7},
        {"a\n   bc", 2, 1},
        {"a\n   bc de", 3, 4},
    };
    for (const Case &c : cases) {
        KXTokenizer t(nullptr, nullptr, c.text);
        uint8_t kind;
        for (int i = 0; i < c.tokens; i++) {
            int result = t.Next(&kind);
            // A line end does not count as one of the tokens, so it is passed and the read is
            // repeated within the same step.
            if (result == KXtokenendofline) {
                t.SkipLine();
                result = t.Next(&kind);
            }
            ASSERT_EQ(result, KXtokenread) << c.text;
        }
        EXPECT_EQ(t.GetNodeColumn(), c.column) << c.text << " after " << c.tokens;
    }
}

TEST_F(Tokenizer, SkipLinePassesQuotedSemicolons)
{
    KXTokenizer t(nullptr, nullptr, "put \"a;b\" ; c");
    uint8_t kind;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    // Only "put" has been read, so SkipLine itself has to pass over the quoted text. If it stopped
    // at the semicolon inside the quotes, the next token would be b. The real semicolon ends a
    // statement but not a line, so the line number stays 1.
    ASSERT_EQ(t.SkipLine(), KXtokenread);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_STREQ(t.GetTokenBuffer(), "c");
    EXPECT_EQ(t.GetLine(), 1);
}

TEST_F(Tokenizer, BackupRereadsTheToken)
{
    KXTokenizer t(nullptr, nullptr, "put  \"ab\" into x");
    uint8_t kind;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_EQ(kind, KXclassquote);
    // The opening quote stands in column 6 and the closing one in column 9, so reading ends at 10.
    // After Backup the column is that of the opening quote again.
    EXPECT_EQ(t.GetColumn(), 10);
    // The token text of a string leaves the token buffer as it was.
    EXPECT_STREQ(t.GetTokenBuffer(), "put");
    EXPECT_EQ(std::string(t.GetTokenText().data, t.GetTokenText().length), "ab");
    t.Backup();
    EXPECT_EQ(t.GetColumn(), 6);
    EXPECT_STREQ(t.GetPosition(), "\"ab\" into x");
    // A second backup with nothing read goes to the token before.
    t.Backup();
    EXPECT_STREQ(t.GetPosition(), "put  \"ab\" into x");
    EXPECT_EQ(t.GetColumn(), 1);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_STREQ(t.GetTokenBuffer(), "put");
}

TEST_F(Tokenizer, CopyAndRestorePosition)
{
    KXTokenizer t(nullptr, nullptr, "a b c");
    uint8_t kind;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    // The copy is taken after "a", so it holds the position from which "b" is read next.
    KXTokenizer saved(t);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_STREQ(t.GetTokenBuffer(), "c");
    // Takes only the position back and leaves the copy unchanged, which is why both tokenizers can
    // read "b" afterwards. That b stands in column 3, so the column after it is 4.
    t.CopyPosition(saved);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_STREQ(t.GetTokenBuffer(), "b");
    EXPECT_EQ(t.GetColumn(), 4);
    // The copy reads on its own.
    ASSERT_EQ(saved.Next(&kind), KXtokenread);
    EXPECT_STREQ(saved.GetTokenBuffer(), "b");
}

TEST_F(Tokenizer, LongWordsGrowTheBuffer)
{
    // The sizes 63 to 65 lie around a power of two, where a buffer is likely to be full, and the
    // last two exceed 65535, so a length kept in 16 bits would show.
    for (size_t n : {size_t(63), size_t(64), size_t(65), size_t(70000), size_t(200000)}) {
        std::string word(n, 'Q');
        std::string text = word + " x";
        KXTokenizer t(nullptr, nullptr, text.c_str());
        uint8_t kind;
        ASSERT_EQ(t.Next(&kind), KXtokenread);
        EXPECT_EQ(std::string(t.GetTokenBuffer()), std::string(n, 'q')) << n;
        EXPECT_EQ(t.GetTokenText().length, n);
        ASSERT_EQ(t.Next(&kind), KXtokenread);
        // After the long word the buffer has to hold only the new one, with nothing left over from
        // the letters before.
        EXPECT_STREQ(t.GetTokenBuffer(), "x") << n;
        ASSERT_EQ(t.Next(&kind), KXtokenendofscript);
    }
    // A long operator run as well.
    std::string run(100000, '+');
    // The 100000 characters form a single operator token, so the read limit of Stream is not
    // reached.
    EXPECT_EQ(Stream(run + "a"), "5:" + run + " 14:a $");
}

TEST_F(Tokenizer, KeywordLookups)
{
    KXTokenizer t(nullptr, nullptr, "CARD cd <> \xad \"the\" 12 )");
    uint8_t kind;
    const KXKeywordEntry *entry = nullptr;
    // Nothing read yet: an empty token is never found.
    EXPECT_EQ(t.LookupKeyword(KXrowfactor, &entry), KXlookupnotfound);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    // The lookup ignores case and gives synonyms the same code: CARD and cd are both 45, and "<>"
    // and the single-byte sign are both 19.
    ASSERT_EQ(t.LookupKeyword(KXrowfactor, &entry), KXlookupfound);
    EXPECT_EQ(entry->type, 13u);
    EXPECT_EQ(entry->code, 45u);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.LookupKeyword(KXrowfactor, &entry), KXlookupfound);
    EXPECT_EQ(entry->code, 45u);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.LookupKeyword(KXrowfactor, &entry), KXlookupfound);
    EXPECT_EQ(entry->code, 19u);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.LookupKeyword(KXrowfactor, &entry), KXlookupfound);
    EXPECT_EQ(entry->code, 19u);
    // Looking up does not consume the token, so the same one can be tried in another row. An entry
    // in the factor row is not found through the command row.
    EXPECT_EQ(t.LookupKeyword(KXrowcommand, &entry), KXlookupnotfound);
    // An empty string is never found.
    KXTokenizer e(nullptr, nullptr, "\"\"");
    ASSERT_EQ(e.Next(&kind), KXtokenread);
    EXPECT_EQ(e.LookupKeyword(KXrowfactor, &entry), KXlookupnotfound);
}

TEST_F(Tokenizer, SkipKeyword)
{
    // SkipKeyword reads one token and either consumes it as the wanted keyword or backs up, so a
    // caller can probe for optional words one after another. Code 0 accepts any code of the type;
    // with another number the code has to match, as the parenthesis shows with 2 and then 1.
    KXTokenizer t(nullptr, nullptr, "of x ( then \"of\" 3");
    // Found with the type and any code: consumed.
    EXPECT_EQ(t.SkipKeyword(KXrowfactor, KXtypeof, 0), KXtokenread);
    // Wrong type: backed up, and the same word is read next.
    EXPECT_EQ(t.SkipKeyword(KXrowfactor, KXtypeof, 0), KXlookupnotfound);
    uint8_t kind;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_STREQ(t.GetTokenBuffer(), "x");
    // Wrong code, then the right one.
    EXPECT_EQ(t.SkipKeyword(KXrowfactor, KXtypeopenparenthesis, 2), KXlookupnotfound);
    EXPECT_EQ(t.SkipKeyword(KXrowfactor, KXtypeopenparenthesis, 1), KXtokenread);
    EXPECT_EQ(t.SkipKeyword(KXrowcommand, KXtypethen, 0), KXtokenread);
    // A quoted "of" is no keyword.
    EXPECT_EQ(t.SkipKeyword(KXrowfactor, KXtypeof, 0), KXlookupnotfound);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_EQ(kind, KXclassquote);
    // Reads the 3, the last token, so the next call has nothing left to read and passes on the end
    // of the script instead of "not found".
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    // At the end the reading result passes through.
    EXPECT_EQ(t.SkipKeyword(KXrowfactor, KXtypeof, 0), KXtokenendofscript);
}

TEST_F(Tokenizer, BuiltinConstantLookup)
{
    KXTokenizer t(nullptr, nullptr, "PI Null quote foo");
    uint8_t kind;
    const KXConstantEntry *entry = nullptr;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.LookupBuiltinConstant(&entry), KXlookupfound);
    EXPECT_EQ(entry->number, 3.141592653589793);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.LookupBuiltinConstant(&entry), KXlookupfound);
    // This constant is one zero byte and not empty text, so its length has to be used; a string
    // comparison would take it for empty. The special number marks a constant that has no numeric
    // value.
    EXPECT_EQ(entry->textLength, 1u);
    EXPECT_EQ(entry->text[0], '\0');
    EXPECT_EQ(entry->number, KXconstantnonumber);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.LookupBuiltinConstant(&entry), KXlookupfound);
    EXPECT_STREQ(entry->text, "\"");
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_EQ(t.LookupBuiltinConstant(&entry), KXlookupnotfound);
}

std::string Evaluate(KXExpression *node)
{
    KXWorkValue w;
    EXPECT_EQ(node->Eval(w), 1);
    KXStringRef text = w.GetText();
    // The marker is added only when the value holds both text and a number, so one string
    // comparison checks the content and the form together.
    return std::string(text.data, text.length) + (w.form == KXformtextnumber ? " (number)" : "");
}

TEST_F(Tokenizer, ConstantNodes)
{
    KXTokenizer t(nullptr, nullptr, "Pi null comma quote nothing \"\"");
    uint8_t kind;
    // The third entry is a comma followed by the marker, so the comma constant also comes with a
    // number form. The zero byte is built with a count because a string literal would end at it.
    // The two tokens without an entry here are read after the loop.
    const std::string expected[] = {"3.14159265358979323846 (number)", std::string(1, '\0'), ", (number)", "\""};
    for (const std::string &e : expected) {
        ASSERT_EQ(t.Next(&kind), KXtokenread);
        KXExpression *node = nullptr;
        ASSERT_EQ(t.LookupConstant(&node), KXlookupfound) << e;
        EXPECT_EQ(Evaluate(node), e) << e;
        delete node;
    }
    KXExpression *node = nullptr;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_EQ(t.LookupConstant(&node), KXlookupnotfound);
    // The empty string is never a constant, whatever the token buffer holds.
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_EQ(t.LookupConstant(&node), KXlookupnotfound);
    // A lookup that finds nothing leaves the caller's pointer as it was, so there is no node to
    // delete.
    EXPECT_EQ(node, nullptr);
}

TEST_F(Tokenizer, HandlerConstantsComeFirst)
{
    KXHandlerList list;
    KXHandler handler(1, false);
    // The handler is built by hand instead of being parsed from a script, so its link to the list
    // has to be set by hand as well.
    handler.owner = &list;
    KXName *pi = nullptr, *three = nullptr, *tau = nullptr, *six = nullptr;
    ASSERT_TRUE(KXNameCreate("pi", &pi));
    ASSERT_TRUE(KXNameCreate("3", &three));
    ASSERT_TRUE(KXNameCreate("tau", &tau));
    ASSERT_TRUE(KXNameCreate("6", &six));
    ASSERT_TRUE(handler.AddConstant(pi, three));
    ASSERT_TRUE(list.AddConstant(tau, six));

    KXTokenizer t(nullptr, &list, "PI tau pi tau");
    t.SetHandler(&handler);
    uint8_t kind;
    KXExpression *node = nullptr;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.LookupConstant(&node), KXlookupfound);
    // The value "3" without the number marker shows that the handler's own pi was found before the
    // built-in one. The capitals in the text do not matter.
    EXPECT_EQ(Evaluate(node), "3");
    delete node;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.LookupConstant(&node), KXlookupfound);
    EXPECT_EQ(Evaluate(node), "6");
    delete node;
    // At script level only the built-in constants are searched.
    t.SetHandler(nullptr);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    ASSERT_EQ(t.LookupConstant(&node), KXlookupfound);
    EXPECT_EQ(Evaluate(node), "3.14159265358979323846 (number)");
    delete node;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    EXPECT_EQ(t.LookupConstant(&node), KXlookupnotfound);
    KXNameRelease(pi);
    KXNameRelease(three);
    KXNameRelease(tau);
    KXNameRelease(six);
}

TEST_F(Tokenizer, Variables)
{
    KXName *x = nullptr, *y = nullptr;
    ASSERT_TRUE(KXNameCreate("x", &x));
    ASSERT_TRUE(KXNameCreate("y", &y));
    KXVariableRef *ref = nullptr;
    {
        // Without a script context there is nowhere to look or declare.
        KXTokenizer t(KXStringRef("x", 1));
        // Both calls answer 0 here, so a caller has to be ready for a failed declaration and not
        // only for a failed search.
        EXPECT_EQ(t.FindVariable(x, &ref), 0);
        EXPECT_EQ(t.EnsureVariable(x, &ref), 0);
    }
    KXHandlerList list;
    {
        // At script level a script local is declared once and found after.
        KXTokenizer t(nullptr, &list, "");
        // FindVariable only looks and declares nothing, so the count of 1 below comes from
        // EnsureVariable alone.
        EXPECT_EQ(t.FindVariable(x, &ref), 0);
        ASSERT_EQ(t.EnsureVariable(x, &ref), 1);
        ASSERT_NE(ref, nullptr);
        delete ref;
        // The reference belongs to the caller. Setting the pointer back to null keeps a deleted
        // one from being taken for the next result.
        ref = nullptr;
        EXPECT_EQ(list.GetScriptLocalCount(), 1);
    }
    {
        // In a handler new variables are its locals.
        KXHandler handler(1, false);
        handler.owner = &list;
        KXTokenizer t(nullptr, &list, "");
        t.SetHandler(&handler);
        EXPECT_EQ(t.FindVariable(y, &ref), 0);
        ASSERT_EQ(t.FindOrCreateVariable(y, nullptr, &ref), 1);
        delete ref;
        ref = nullptr;
        EXPECT_EQ(handler.GetLocalCount(), 1);
        // Finding the variable again makes a new reference but no second local. Both counts stay
        // at 1, which also shows that y did not end up among the script locals.
        ASSERT_EQ(t.FindVariable(y, &ref), 1);
        delete ref;
        ref = nullptr;
        EXPECT_EQ(handler.GetLocalCount(), 1);
        EXPECT_EQ(list.GetScriptLocalCount(), 1);
    }
    KXNameRelease(x);
    KXNameRelease(y);
}

TEST_F(Tokenizer, TokenName)
{
    KXTokenizer t(nullptr, nullptr, "MouseUp \"Hello\"");
    uint8_t kind;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    KXName *name = t.GetTokenName();
    ASSERT_NE(name, nullptr);
    // The name keeps the capitals of the script, while the token buffer folds words to lower case.
    // Asking again for the same token gives the same name object.
    EXPECT_STREQ(name->text, "MouseUp");
    EXPECT_EQ(t.GetTokenName(), name);
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    // For a quoted string the name is made from the text between the quotes, not from the buffer,
    // which can still hold the word before.
    name = t.GetTokenName();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->text, "Hello");
}

TEST_F(Tokenizer, ValueAndTextConstructors)
{
    KXWorkValue w;
    w.SetNumber(42.5);
    KXTokenizer fromNumber(w);
    EXPECT_EQ(fromNumber.GetLine(), 0);
    // The number is turned into its text first and then read like a script, so 42.5 comes back as
    // one number token.
    EXPECT_EQ(Stream(fromNumber), "7:42.5 $");

    std::string bytes = "a b";
    KXTokenizer fromText(KXStringRef(bytes.data(), uint32_t(bytes.size())));
    bytes[0] = 'z';  // the tokenizer reads its own copy
    EXPECT_EQ(Stream(fromText), "14:a 14:b $");
    // Columns count from 0 with this constructor: after the three bytes of "a b" the column is 3,
    // where a script would give 4.
    EXPECT_EQ(fromText.GetColumn(), 3);
}

TEST_F(Tokenizer, NameLists)
{
    KXWorkValue commands;
    ASSERT_TRUE(KXTokenizer::ListCommands(commands));
    std::string text(commands.GetText().data, commands.GetText().length);
    // The counts are tied to the keyword and constant tables, so adding or removing a listed word
    // means changing the number here too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 137);
    EXPECT_EQ(text.substr(0, 17), "_internal\naccept\n");
    // The word then can be looked up in the command row, as SkipKeyword shows, but it has a type
    // of its own and must not be listed as a command. The search also fails for a command name
    // that merely contains it.
    EXPECT_EQ(text.find("then"), std::string::npos);

    KXWorkValue functions;
    ASSERT_TRUE(KXTokenizer::ListKeywords(functions, KXtypefunction));
    text.assign(functions.GetText().data, functions.GetText().length);
    // 288 function words of the keyword table and "scriptlimits".
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 288);
    EXPECT_EQ(text.substr(0, 9), "abs\nacos\n");

    KXWorkValue properties;
    ASSERT_TRUE(KXTokenizer::ListKeywords(properties, KXtypeproperty));
    text.assign(properties.GetText().data, properties.GetText().length);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 714);

    KXWorkValue constants;
    ASSERT_TRUE(KXTokenizer::ListConstants(constants));
    text.assign(constants.GetText().data, constants.GetText().length);
    // Line breaks stand between the names and not after the last one, as the ending "zero" shows,
    // so 47 breaks mean 48 constants.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 47);
    EXPECT_EQ(text.substr(0, 16), "arrow\nbackslash\n");
    EXPECT_EQ(text.substr(text.size() - 5), "\nzero");
}

} // namespace
