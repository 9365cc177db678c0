/*
 * Checks start-up in growing steps: splitting a command line and building it again, turning
 * environment entries into globals, reading options, and at last opening and closing the whole
 * runtime. Helpers convert between std::string and the character and pointer arrays that the
 * start-up functions take. Results land in process-wide variables, so the fixtures reset these
 * before each read that depends on them. OptionsTest sets up the name table and error lists itself
 * and frees them in reverse order, while RuntimeTest leaves that to KXRuntimeInitialize, which has
 * to be paired with KXRuntimeClose before the next opening.
 */
#include "objects/runtime/rt_startup.h"

#include "foundation/fnd_names.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The entries after argv[0] that splitting a command line gives.
std::vector<std::string> Split(const std::string &line)
{
    // The splitter takes a writable, null-ended buffer, so the line is copied first.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    std::vector<char *> argv(kKXArgumentsMaximum, nullptr);
    uint32_t count = KXArgumentsSplit(buffer.data(), argv.data(), 1, kKXArgumentsMaximum);
    // The count includes slot 0, which is left for the program name: "a b" gives 3, and the
    // entries are slots 1 and 2. They are copied into strings before the buffer goes away.
    return std::vector<std::string>(argv.begin() + 1, argv.begin() + count);
}

// The text of a global variable, or "<none>" when there is none.
std::string Global(const char *name)
{
    KXVariable *variable = KXVariableFindGlobalByText(name);
    if (variable == nullptr)
        return "<none>";
    KXStringRef text = variable->value.GetText();
    return std::string(text.data != nullptr ? text.data : "", text.length);
}

// Pointers to the texts, as argv and envp hand them over (null-ended).
std::vector<char *> Pointers(std::vector<std::string> &texts)
{
    // The pointers lead into the given strings, so these must stay alive and unchanged for as long
    // as the result is used.
    std::vector<char *> pointers;
    for (std::string &s : texts)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

TEST(StartupTest, CommandLineSplitting)
{
    struct Case {
        const char *line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"a b", {"a", "b"}},
        {"a b  ", {"a", "b", ""}},       // two trailing blanks: one empty entry
        {"a b ", {"a", "b"}},            // one does not
        {"\"a b\" c", {"a b", "c"}},     // quotes keep blanks
        {"\"open", {"open"}},            // an open quote runs to the end
        {"\"\" x", {"", "x"}},
        {"\ta\r\nb", {"a", "b"}},
        {"", {""}},
    };
    // In the tab case the return and line feed between the words act as one gap and make no empty
    // entry, unlike the two blanks at the end of a line.
    for (const Case &c : cases)
        EXPECT_EQ(Split(c.line), c.arguments) << "[" << c.line << "]";
}

TEST(StartupTest, SplittingStopsAt256Entries)
{
    std::string line;
    for (int i = 0; i < 300; i++)
        line += "w" + std::to_string(i) + " ";
    std::vector<std::string> arguments = Split(line);
    // The limit of 256 counts slot 0, which leaves room for w0 to w254. The remaining words are
    // dropped, not joined to the last entry.
    ASSERT_EQ(arguments.size(), 255u);
    EXPECT_EQ(arguments.back(), "w254");
}

TEST(StartupTest, BuildingTheCommandLineKeepsEveryArgument)
{
    std::vector<std::string> original = {"prog", "plain", "two words", "", "tab\there", "-d"};
    std::vector<char *> argv;
    for (std::string &s : original)
        argv.push_back(s.data());
    // The program name is left out. Arguments that are empty or hold a blank or tab are put in
    // quotes, without which the split below would break them up or lose them.
    std::string line = KXCommandLineBuild(int(argv.size()), argv.data());
    EXPECT_EQ(line, "plain \"two words\" \"\" \"tab\there\" -d");
    std::vector<std::string> back = Split(line);
    EXPECT_EQ(back, std::vector<std::string>(original.begin() + 1, original.end()));
}

TEST(StartupTest, ElevatedHelperForm)
{
    // The form is exact: eight characters after the prefix, where seven or nine are refused, and
    // the prefix in lower case.
    EXPECT_TRUE(KXCommandLineIsElevatedHelper("-elevated-slave0000abcd"));
    EXPECT_FALSE(KXCommandLineIsElevatedHelper("-elevated-slave0000abc"));
    EXPECT_FALSE(KXCommandLineIsElevatedHelper("-elevated-slave0000abcde"));
    EXPECT_FALSE(KXCommandLineIsElevatedHelper("-Elevated-slave0000abcd"));
}

TEST(StartupTest, EnvironmentEntriesThatMakeGlobals)
{
    // An entry makes a global when its name starts with a capital letter. The name ends at the
    // first equals sign, so "A=b=c" gives $A the value "b=c", and an empty value still counts.
    struct Case {
        const char *entry;
        bool makes;
        const char *name, *value;
    } cases[] = {
        {"HOME=/root", true, "$HOME", "/root"},
        {"KXNOFILES=", true, "$KXNOFILES", ""},
        {"A=b=c", true, "$A", "b=c"},
        {"lower=x", false, nullptr, nullptr},
        {"_X=1", false, nullptr, nullptr},
        {"=C:=x", false, nullptr, nullptr},
        {"NOEQUALS", false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        std::string name;
        const char *value = nullptr;
        ASSERT_EQ(KXEnvironmentEntryName(c.entry, &name, &value), c.makes) << c.entry;
        // Name and value are looked at only when the entry is accepted.
        if (c.makes) {
            EXPECT_EQ(name, c.name);
            EXPECT_STREQ(value, c.value);
        }
    }
}

// Runs the option reader over argv and answers the variables "$0".."$#".
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        // Positional arguments are numbered from this counter, so a value left by an earlier test
        // would shift "$0".
        KXargumentcounter = 0;
        KXnoui = 0;
        KXsecuremodeon = 0;
        KXsecuremode = 0;
        KXdisplayname = nullptr;
        KXcommandname = "engine";
    }
    void TearDown() override
    {
        // Globals go while the name table is still up. The argument array is then cleared along
        // with its count, so the next test does not find a freed pointer.
        KXVariableDeleteAllGlobals();
        KXMemoryDeleteArray(KXarguments);
        KXarguments = nullptr;
        KXargumentcount = 0;
        KXErrorListsDestroy();
        KXNameTableFinalize();
    }
    bool Read(std::vector<std::string> arguments)
    {
        // Strings and pointers are members because the tests look at KXdisplayname and KXarguments
        // after this call returns.
        storage = arguments;
        storage.insert(storage.begin(), "engine");
        argv = Pointers(storage);
        // The argument count comes from the strings, as the pointer list has one more entry, its
        // ending null. "$#" is set only if the options were read without error.
        return KXOptionsRead(int(storage.size()), argv.data()) && KXArgumentCountSet(KXargumentcounter);
    }
    std::vector<std::string> storage;
    std::vector<char *> argv;
};

TEST_F(OptionsTest, OptionsAndPositionalArguments)
{
    // "-display" takes "host" as its value. "-h", "-D" and "-dx" are no options, the second
    // because case matters, so they stay positional together with "x": four in all, "$0" to "$3".
    // The program name gets no variable from this step.
    ASSERT_TRUE(Read({"-u", "-h", "", "-D", "x", "-display", "host", "-dx", "-f"}));
    EXPECT_EQ(KXnoui, 1);
    EXPECT_STREQ(KXdisplayname, "host");
    EXPECT_EQ(KXsecuremodeon, 1);
    EXPECT_EQ(KXsecuremode, 1023u);
    // Positional arguments are numbered from 0 as made; the empty one is skipped.
    EXPECT_EQ(Global("$0"), "-h");
    EXPECT_EQ(Global("$1"), "-D");
    EXPECT_EQ(Global("$2"), "x");
    EXPECT_EQ(Global("$3"), "-dx");
    EXPECT_EQ(Global("$4"), "<none>");
    EXPECT_EQ(Global("$#"), "4");
    ASSERT_EQ(KXargumentcount, 4);
    EXPECT_STREQ(KXarguments[3], "-dx");
}

TEST_F(OptionsTest, BadOptionsFail)
{
    // A display name is refused when missing or when the next word starts with a dash. A visual id
    // must be a number to its last character and not negative.
    struct Case {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"-d"}, "engine: bad display name\n"},
        {{"-d", "-u"}, "engine: bad display name\n"},
        {{"-geometry"}, "engine: bad geometry\n"},
        {{"-v", "12x"}, "engine: bad visual id\n"},
        {{"-v", "-1"}, "engine: bad visual id\n"},
    };
    for (const Case &c : cases) {
        // Descriptor 2 is captured anew for each case, so every message is compared alone.
        kxtest::CapturedOutput stderrTaken(2);
        EXPECT_FALSE(Read(c.arguments)) << c.message;
        EXPECT_EQ(stderrTaken.Take(), c.message);
    }
    // Geometry, unlike the display name, accepts a value that starts with a dash.
    ASSERT_TRUE(Read({"-g", "-anything", "-v", "33"}));
    EXPECT_EQ(KXvisualid, 33u);
}

// A whole start-up and shutdown, as the entry point runs them.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXargumentcounter = 0;
        KXnoui = 0;
        KXsecuremodeon = 0;
        KXsecuremode = 0;
        KXexitcode = 0;
    }
    // The first argument is the program name here, given by the caller. The members keep the texts
    // alive until the runtime is closed.
    bool Open(std::vector<std::string> arguments, std::vector<std::string> environment)
    {
        storage = arguments;
        argv = Pointers(storage);
        env_storage = environment;
        envp = Pointers(env_storage);
        return KXRuntimeInitialize(int(storage.size()), argv.data(), envp.data());
    }
    std::vector<std::string> storage, env_storage;
    std::vector<char *> argv, envp;
};

TEST_F(RuntimeTest, OpenMakesTheGlobalsAndCloseFreesThem)
{
    ASSERT_TRUE(Open({"/opt/app/engine", "-u", "doc"}, {"HOME=/home/x", "lower=y", "KXNOFILES=0"}));
    // In a whole start-up the program path becomes "$0" and counts in "$#". The option "-u" does
    // neither, so "doc" is "$1" and the count is 2.
    EXPECT_EQ(Global("$0"), "/opt/app/engine");
    EXPECT_EQ(Global("$1"), "doc");
    EXPECT_EQ(Global("$#"), "2");
    EXPECT_EQ(Global("$HOME"), "/home/x");
    EXPECT_EQ(Global("$lower"), "<none>");
    EXPECT_EQ(Global("msg"), "");
    EXPECT_EQ(KXsecuremodeon, 0);
    ASSERT_NE(KXdisplay, nullptr);
    EXPECT_NE(KXresult, nullptr);
    EXPECT_NE(KXparseerrors, nullptr);
    EXPECT_STREQ(KXstackfiletype, "KXRDMSTK");
    EXPECT_STREQ(KXfiletype, "ttxtTEXT");
    EXPECT_STREQ(KXNameGetCString(KXnamemsg), "msg");
    EXPECT_STREQ(KXNameGetCString(KXnameupdatevariable), "updateVariable");
    EXPECT_TRUE(KXNameIsEqualToCString(KXnamemouseup, "MOUSEUP"));

    KXexitcode = 3;
    // Closing returns the exit code set before it and leaves null pointers and an empty name
    // table, so that the same process can start the runtime again, as the loops in the tests below
    // do.
    EXPECT_EQ(KXRuntimeClose(), 3);
    EXPECT_EQ(KXdisplay, nullptr);
    EXPECT_EQ(KXresult, nullptr);
    EXPECT_EQ(KXnamemsg, nullptr);
    EXPECT_EQ(KXNameTableBucketCount(), 0u);
}

TEST_F(RuntimeTest, SecureModeFromTheEnvironment)
{
    // A value starting with 0 leaves secure mode off, even "01", while an empty one turns it on.
    // The variable's name must be in capitals.
    struct Case {
        const char *entry;
        bool secure;
    } cases[] = {{"KXNOFILES=0", false}, {"KXNOFILES=1", true}, {"KXNOFILES=", true},
                 {"KXNOFILES=01", false}, {"kxnofiles=1", false}};
    for (const Case &c : cases) {
        // The framework calls SetUp once per test, so each round calls it again; otherwise secure
        // mode from one case would carry over into the next.
        SetUp();
        ASSERT_TRUE(Open({"engine", "-u"}, {c.entry}));
        EXPECT_EQ(KXsecuremodeon, c.secure) << c.entry;
        EXPECT_EQ(KXsecuremode, c.secure ? 1023u : 0u) << c.entry;
        KXRuntimeClose();
    }
}

TEST_F(RuntimeTest, StackFileTypeFollowsTheProgramName)
{
    // Only the last part of the path decides, in either case: "SABsetup" gets the other type, a
    // folder named "sab" does not.
    struct Case {
        const char *program, *type;
    } cases[] = {{"/x/SABsetup", "SabrRSTK"}, {"sab", "SabrRSTK"}, {"/sab/engine", "KXRDMSTK"}};
    for (const Case &c : cases) {
        SetUp();
        ASSERT_TRUE(Open({c.program, "-u"}, {}));
        EXPECT_STREQ(KXstackfiletype, c.type) << c.program;
        KXRuntimeClose();
    }
}

} // namespace
