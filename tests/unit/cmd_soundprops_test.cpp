// The beep settings among the global properties go to the display and
// come back from it: a display that keeps them, as a display with a sound
// device does, shows which property code each one is asked with and what
// number it is handed. (The display without a user interface keeps none
// of them; the script tests cover what scripts see of that one.)
#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"

#include "tests/support/script_probe.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

class BeepDisplay : public KXDisplay {
public:
    void GetBeepProperty(uint32_t property, KXWorkValue &value) override
    {
        asked.push_back(property);
        if (kept.count(property) != 0) {
            EXPECT_TRUE(value.CopyCString(kept[property].c_str()));
        }
    }
    void SetBeepProperty(uint32_t property, KXWorkValue &value) override
    {
        KXStringRef text = value.GetText();
        handed.emplace_back(property, std::string(text.data, text.length));
        kept[property] = handed.back().second;
    }
    bool SetBeepSound(const char *sound) override
    {
        sounds.push_back(sound);
        return KXDisplay::SetBeepSound(sound);
    }

    std::map<uint32_t, std::string> kept;
    std::vector<uint32_t> asked;
    std::vector<std::pair<uint32_t, std::string>> handed;
    std::vector<std::string> sounds;
};

class BeepProperties : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        display = new BeepDisplay;
        KXdisplay = display;
        // Runs the statements; gLog holds what they put there, or the
        // codes of the errors they ended with (the last, 162, is do's).
        ASSERT_NO_FATAL_FAILURE(probe.Start("probeRun", "on probeRun pStatements\n"
                                                        "  global gLog\n"
                                                        "  put empty into gLog\n"
                                                        "  try\n"
                                                        "    do pStatements\n"
                                                        "  catch tError\n"
                                                        "    repeat for each line tLine in tError\n"
                                                        "      put item 1 of tLine & space after gLog\n"
                                                        "    end repeat\n"
                                                        "  end try\n"
                                                        "end probeRun\n"));
    }
    void TearDown() override
    {
        probe.Stop();
        KXdisplay = nullptr;
        delete display;
        kxtest::ScriptRuntimeStop();
    }
    std::string Run(const std::string &statements) { return probe.Ask(log, {statements.c_str()}); }

    KXVariable *log = nullptr;
    kxtest::ScriptProbe probe;
    BeepDisplay *display = nullptr;
};

// Each of the three settings is read from the display under its own code.
TEST_F(BeepProperties, ReadingAsksTheDisplay)
{
    display->kept = {{36, "100"}, {37, "440"}, {38, "250"}};
    const struct {
        const char *name;
        uint32_t code;
        const char *answer;
    } cases[] = {{"beepLoudness", 36, "100"}, {"beepPitch", 37, "440"}, {"beepDuration", 38, "250"}};
    for (const auto &c : cases) {
        display->asked.clear();
        EXPECT_EQ(Run(std::string("put the ") + c.name + " into gLog"), c.answer) << c.name;
        EXPECT_EQ(display->asked, std::vector<uint32_t>{c.code}) << c.name;
    }
}

// A setting reaches the display as a whole signed number under the
// property's code; what the display then keeps is what reads back.
TEST_F(BeepProperties, SettingHandsTheRoundedNumber)
{
    const struct {
        const char *name;
        const char *value;
        uint32_t code;
        const char *handed;
    } cases[] = {
        {"beepPitch", "-1", 37, "-1"},
        {"beepPitch", "880.6", 37, "881"},
        {"beepDuration", "1e3", 38, "1000"},
        {"beepLoudness", "-2147483648", 36, "-2147483648"},
    };
    for (const auto &c : cases) {
        display->handed.clear();
        EXPECT_EQ(Run(std::string("set the ") + c.name + " to " + c.value + "\nput the " + c.name + " into gLog"),
                  c.handed)
            << c.name << " " << c.value;
        ASSERT_EQ(display->handed.size(), 1u) << c.name << " " << c.value;
        EXPECT_EQ(display->handed[0].first, c.code);
        EXPECT_EQ(display->handed[0].second, c.handed);
    }
}

// A value that is no number never reaches the display: the conversion's
// error, then the beep setting's.
TEST_F(BeepProperties, NoNumberIsRefusedBeforeTheDisplay)
{
    for (const char *name : {"beepLoudness", "beepPitch", "beepDuration"}) {
        display->handed.clear();
        EXPECT_EQ(Run(std::string("set the ") + name + " to \"high\""), "622 443 535 162 ") << name;
        EXPECT_TRUE(display->handed.empty()) << name;
    }
}

// The beep sound is the display's to accept or refuse.
TEST_F(BeepProperties, BeepSoundIsTheDisplays)
{
    EXPECT_EQ(Run("set the beepSound to \"internal\"\nput the beepSound into gLog"), "internal");
    EXPECT_EQ(Run("set the beepSound to \"chime\""), "535 162 ");
    EXPECT_EQ(display->sounds, (std::vector<std::string>{"internal", "chime"}));
    EXPECT_EQ(Run("put the beepSound into gLog"), "internal");
}

}  // namespace
