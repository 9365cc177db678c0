// The date engine and the platform's date services. Expected texts and
// seconds come from python3's datetime and calendar.timegm (universal
// time), written into the tables.
#include "commands/cmd_dates.h"

#include "commands/cmd_globalprops.h"
#include "platform/shim/shim_locale.h"
#include "platform/windows/win_datetime.h"
#include "script/scr_workvalue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Every test runs in universal time unless it sets a zone of its own, and
// with the C library's "C" time locale as the system's.
struct UniversalZone {
    // This runs while the program's globals are built, before main and so before gtest starts a
    // test. A test therefore needs no zone or locale setup of its own.
    UniversalZone()
    {
        // The last argument replaces a TZ already in the environment. The tzset that follows makes
        // the C library read the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        // LC_ALL outranks LC_TIME and LANG, so the locale of the machine that runs the tests
        // cannot alter the texts that SystemLocaleOfTheCLocale expects.
        setenv("LC_ALL", "C", 1);
    }
} universalZone;

// Changes the zone of the whole process for as long as the object lives. Because the destructor
// does the undoing, an ASSERT that leaves a test early still restores the zone. It goes back to
// UTC, not to the zone that was set before, so scopes must not be nested.
class ZoneScope {
public:
    explicit ZoneScope(const char *zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Copies by length, so the text needs no terminator and the result outlives the work value.
// Results in seconds are compared through this too, as decimal text such as "1797178500".
std::string Text(KXWorkValue &w)
{
    KXStringRef t = w.GetText();
    return std::string(t.data, t.length);
}

// Converts text from one kind to another; "invalid" when it fails.
std::string Convert(const std::string &text, int32_t from, int32_t from2, int32_t to, int32_t to2)
{
    // The conversion works in place: the value that holds the source text holds the result
    // afterwards.
    KXWorkValue w;
    w.CopyText(text.data(), uint32_t(text.size()));
    if (!KXDateConvert(w, from, from2, to, to2))
        return "invalid";
    return Text(w);
}

// Starts from a number instead of text. With the automatic kind a number is taken as seconds since
// 1970 in universal time, so 0 gives 1 January 1970.
std::string ConvertNumber(double seconds, int32_t to, int32_t to2)
{
    KXWorkValue w;
    w.SetNumber(seconds);
    if (!KXDateConvert(w, KXdatekindauto, 0, to, to2))
        return "invalid";
    return Text(w);
}

// One moment and the text expected for it in each form. The items are year, month, day, hour,
// minute, second and weekday, with Sunday as 1: the row for Sunday, 13 December 2026 ends in 1 and
// the one for Tuesday, 29 February 2000 in 3.
struct FormatCase {
    double seconds;
    const char *items;
    const char *internet;
    const char *longDate;
    const char *abbreviatedDate;
    const char *shortDate;
    const char *shortTime;
    const char *longTime;
};

// python3: datetime.fromtimestamp(s, timezone.utc).strftime(...)
const FormatCase kFormatCases[] = {
    {1797183900, "2026,12,13,17,45,0,1", "Sun, 13 Dec 2026 17:45:00 +0000", "Sunday, December 13, 2026",
     "Sun, Dec 13, 2026", "12/13/26", "5:45 PM", "5:45:00 PM"},
    {951782400, "2000,2,29,0,0,0,3", "Tue, 29 Feb 2000 00:00:00 +0000", "Tuesday, February 29, 2000",
     "Tue, Feb 29, 2000", "2/29/00", "12:00 AM", "12:00:00 AM"},
    {0, "1970,1,1,0,0,0,5", "Thu, 1 Jan 1970 00:00:00 +0000", "Thursday, January 1, 1970", "Thu, Jan 1, 1970",
     "1/1/70", "12:00 AM", "12:00:00 AM"},
    {1709208000, "2024,2,29,12,0,0,5", "Thu, 29 Feb 2024 12:00:00 +0000", "Thursday, February 29, 2024",
     "Thu, Feb 29, 2024", "2/29/24", "12:00 PM", "12:00:00 PM"},
    {946684799, "1999,12,31,23,59,59,6", "Fri, 31 Dec 1999 23:59:59 +0000", "Friday, December 31, 1999",
     "Fri, Dec 31, 1999", "12/31/99", "11:59 PM", "11:59:59 PM"},
    {2147483648, "2038,1,19,3,14,8,3", "Tue, 19 Jan 2038 03:14:08 +0000", "Tuesday, January 19, 2038",
     "Tue, Jan 19, 2038", "1/19/38", "3:14 AM", "3:14:08 AM"},
    {1803862923, "2027,3,1,1,2,3,2", "Mon, 1 Mar 2027 01:02:03 +0000", "Monday, March 1, 2027",
     "Mon, Mar 1, 2027", "3/1/27", "1:02 AM", "1:02:03 AM"},
    {32535244799, "3001,1,1,7,59,59,5", "Thu, 1 Jan 3001 07:59:59 +0000", "Thursday, January 1, 3001",
     "Thu, Jan 1, 3001", "1/1/01", "7:59 AM", "7:59:59 AM"},
};

// The rows sit on edges: the epoch, leap days in 2000 and 2024, the last second of 1999, noon and
// midnight, 2147483648 as the first second that a signed 32-bit count cannot hold, and 32535244799
// as the last second that converts.
TEST(DateFormat, EveryFormOfSecondsMatchesThePythonTable)
{
    for (const FormatCase &c : kFormatCases) {
        // The loop gives no row number, so the items text marks the failing row in the output.
        SCOPED_TRACE(c.items);
        EXPECT_EQ(ConvertNumber(c.seconds, KXdatekinddateitems, 0), c.items);
        EXPECT_EQ(ConvertNumber(c.seconds, KXdatekindinternetdate, 0), c.internet);
        EXPECT_EQ(ConvertNumber(c.seconds, KXdatekindlongdate, 0), c.longDate);
        EXPECT_EQ(ConvertNumber(c.seconds, KXdatekindabbreviateddate, 0), c.abbreviatedDate);
        EXPECT_EQ(ConvertNumber(c.seconds, KXdatekindshortdate, 0), c.shortDate);
        // The plain date kind and, below, the plain time kind must give the same text as the short
        // forms.
        EXPECT_EQ(ConvertNumber(c.seconds, KXdatekinddate, 0), c.shortDate);
        EXPECT_EQ(ConvertNumber(c.seconds, KXdatekindshorttime, 0), c.shortTime);
        EXPECT_EQ(ConvertNumber(c.seconds, KXdatekindtime, 0), c.shortTime);
        EXPECT_EQ(ConvertNumber(c.seconds, KXdatekindlongtime, 0), c.longTime);
        // A second target kind adds its text after one space, as in "12/13/26 5:45:00 PM".
        EXPECT_EQ(ConvertNumber(c.seconds, KXdatekindshortdate, KXdatekindlongtime),
                  std::string(c.shortDate) + " " + c.longTime);
    }
}

// Takes the same table the other way, from text to seconds. Only forms that keep the full year and
// the seconds can return to the exact value, which is why the short time is left out as well.
TEST(DateFormat, EveryFormReadsBackToItsSeconds)
{
    for (const FormatCase &c : kFormatCases) {
        SCOPED_TRACE(c.items);
        char seconds[32];
        // Printing with no decimals gives the plain digits that the conversion returns;
        // 32535244799 is well inside the whole numbers a double holds exactly.
        snprintf(seconds, sizeof(seconds), "%.0f", c.seconds);
        for (const char *text : {c.items, c.internet}) {
            EXPECT_EQ(Convert(text, KXdatekindauto, 0, KXdatekindseconds, 0), seconds) << text;
        }
        // The same two texts again with their kind named, so that both the automatic recognition
        // and the direct route are covered.
        EXPECT_EQ(Convert(c.items, KXdatekinddateitems, 0, KXdatekindseconds, 0), seconds);
        EXPECT_EQ(Convert(c.internet, KXdatekindinternetdate, 0, KXdatekindseconds, 0), seconds);
        // Long and abbreviated dates with a long time: every field but
        // none lost (the short date's two-digit year is tested apart).
        std::string full = std::string(c.longDate) + " " + c.longTime;
        EXPECT_EQ(Convert(full, KXdatekindauto, 0, KXdatekindseconds, 0), seconds) << full;
        full = std::string(c.abbreviatedDate) + " " + c.longTime;
        EXPECT_EQ(Convert(full, KXdatekindauto, 0, KXdatekindseconds, 0), seconds) << full;
        full = std::string(c.longDate) + " " + c.longTime;
        // Here the two source kinds describe the two parts of the text: the first the date, the
        // second the time after it.
        EXPECT_EQ(Convert(full, KXdatekindlongdate, KXdatekindlongtime, KXdatekindseconds, 0), seconds) << full;
    }
}

// The offset in the text is taken away from its clock time to reach universal time, so a zone east
// of Greenwich gives an earlier second and a zone west of it a later one.
TEST(DateParse, InternetZonesMoveToUniversalTime)
{
    // 17:45 at +0130 is 16:15 universal: calendar.timegm((2026,12,13,16,15,0)).
    EXPECT_EQ(Convert("Sun, 13 Dec 2026 17:45:00 +0130", KXdatekindauto, 0, KXdatekindseconds, 0), "1797178500");
    // 17:45 at -0500 is 22:45 universal, which is 18000 seconds after the table's 1797183900.
    EXPECT_EQ(Convert("Sun, 13 Dec 2026 17:45:00 -0500", KXdatekindauto, 0, KXdatekindseconds, 0),
              std::to_string(1797183900 + 5 * 3600));
    // python's zero-padded day reads too.
    EXPECT_EQ(Convert("Thu, 01 Jan 1970 00:00:00 +0000", KXdatekindinternetdate, 0, KXdatekindseconds, 0), "0");
    // A day that the month lacks is refused here and not carried into March, unlike the date items
    // in DateItemsAreNormalised.
    EXPECT_EQ(Convert("Thu, 31 Feb 1970 00:00:00 +0000", KXdatekindinternetdate, 0, KXdatekindseconds, 0),
              "invalid");
    // With the internet kind named, the zone is a required part of the text.
    EXPECT_EQ(Convert("Sun, 13 Dec 2026 17:45:00", KXdatekindinternetdate, 0, KXdatekindseconds, 0), "invalid");
}

// Dates with slashes are checked against the calendar and do not carry: 2/29/2027 fails instead of
// becoming 1 March, and month 13 is not tried again as a day. A date that passes stands for
// midnight, so 2/29/2024 gives 1709164800, twelve hours before the noon row of the format table.
TEST(DateParse, LeapYearsAndMonthLengths)
{
    struct {
        const char *text;
        const char *seconds;
    } cases[] = {
        {"2/29/2027", "invalid"},   // 2027 is a common year
        {"2/29/2000", "951782400"}, // divisible by 400
        {"2/29/2024", "1709164800"},
        {"2/29/2100", "invalid"},   // divisible by 100 only
        {"4/31/2026", "invalid"},
        {"12/31/2026", "1798675200"},
        {"13/1/2026", "invalid"},
        {"0/1/2026", "invalid"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Convert(c.text, KXdatekindauto, 0, KXdatekindseconds, 0), c.seconds) << c.text;
    // 1900 and 2000 both divide by 100, but only 2000 divides by 400. A check for division by 4
    // alone would get 1900 wrong.
    EXPECT_FALSE(KXDateIsLeapYear(1900));
    EXPECT_TRUE(KXDateIsLeapYear(2000));
    EXPECT_TRUE(KXDateIsLeapYear(2024));
    EXPECT_FALSE(KXDateIsLeapYear(2027));
    EXPECT_EQ(KXDateMonthLength(1900, 2), 28);
    EXPECT_EQ(KXDateMonthLength(2000, 2), 29);
}

// Both limits are themselves accepted: -62135596800 is the first second that converts and
// 32535244799 the last. One second beyond either fails, whether the value comes as a number, as
// digits or as date items.
TEST(DateParse, SecondsLimits)
{
    EXPECT_EQ(ConvertNumber(32535244799.0, KXdatekindseconds, 0), "32535244799");
    EXPECT_EQ(ConvertNumber(32535244800.0, KXdatekindseconds, 0), "invalid");
    // Minus one is an ordinary moment, the second before 1970. It must not be mistaken for a
    // failure mark.
    EXPECT_EQ(ConvertNumber(-1, KXdatekindseconds, 0), "-1");
    EXPECT_EQ(ConvertNumber(0, KXdatekindseconds, 0), "0");
    // The first second of the year 1 is the first that converts.
    EXPECT_EQ(ConvertNumber(-62135596800.0, KXdatekinddateitems, 0), "1,1,1,0,0,0,2");
    EXPECT_EQ(ConvertNumber(-62135596801.0, KXdatekindseconds, 0), "invalid");
    // Leading zeros in the year are read as part of the number, so "0001" is the year 1.
    EXPECT_EQ(Convert("0001,1,1,0,0,0,2", KXdatekindauto, 0, KXdatekindseconds, 0), "-62135596800");
    EXPECT_EQ(Convert("0000,12,31,23,59,59,1", KXdatekindauto, 0, KXdatekindseconds, 0), "invalid");
    // Bare digits are recognised as seconds by the automatic kind and meet the same upper limit as
    // a number does.
    EXPECT_EQ(Convert("32535244800", KXdatekindauto, 0, KXdatekinddateitems, 0), "invalid");
    EXPECT_EQ(Convert("32535244799", KXdatekindseconds, 0, KXdatekinddateitems, 0), "3001,1,1,7,59,59,5");
    // Date items past the last second do not convert either.
    EXPECT_EQ(Convert("3001,1,1,8,0,0,1", KXdatekindauto, 0, KXdatekindseconds, 0), "invalid");
    // The C library's mktime also returns -1 when it fails, so this second shows whether a
    // conversion tells the two apart.
    EXPECT_EQ(Convert("1969,12,31,23,59,59,1", KXdatekindauto, 0, KXdatekindseconds, 0), "-1");
}

// Items may lie outside their ranges, because scripts can do date arithmetic by changing one item
// and converting again. The weekday item is not used on the way in: the first case passes 1 and
// gets 6, the Friday that 1 January 2027 is.
TEST(DateParse, DateItemsAreNormalised)
{
    // Out-of-range items carry: day 32 of December is 1 January; hour 24.
    EXPECT_EQ(Convert("2026,12,32,0,0,0,1", KXdatekindauto, 0, KXdatekinddateitems, 0), "2027,1,1,0,0,0,6");
    EXPECT_EQ(Convert("2026,12,13,24,0,0,0", KXdatekinddateitems, 0, KXdatekinddateitems, 0),
              "2026,12,14,0,0,0,2");
    // Month 13 of 2026 is January 2027, and second -1 steps back over midnight into 31 December
    // 2026, a Thursday.
    EXPECT_EQ(Convert("2026,13,1,0,0,-1,0", KXdatekindauto, 0, KXdatekinddateitems, 0), "2026,12,31,23,59,59,5");
    // Out-of-range items are carried, but missing ones are not filled in: five items fail.
    EXPECT_EQ(Convert("2026,12,13,17,45", KXdatekinddateitems, 0, KXdatekinddateitems, 0), "invalid");
}

// A text may give only half of a moment. A lone time is completed with the current local date, a
// lone date with midnight.
TEST(DateParse, OnlyATimeTakesTodayOnlyADateMidnight)
{
    KXDateTime today;
    ASSERT_TRUE(KXLocalDateTimeGet(&today));
    char expected[64];
    // The expected text stops after the comma that follows the seconds, so only that much of the
    // result is compared and the weekday of today need not be known.
    snprintf(expected, sizeof(expected), "%d,%d,%d,17,30,0,", today.year, today.month, today.day);
    std::string items = Convert("5:30 PM", KXdatekindauto, 0, KXdatekinddateitems, 0);
    EXPECT_EQ(items.substr(0, strlen(expected)), expected);
    EXPECT_EQ(Convert("12/13/2026", KXdatekindauto, 0, KXdatekinddateitems, 0), "2026,12,13,0,0,0,1");
    // A 24-hour time is understood on input even while the setting makes the output use twelve
    // hours.
    EXPECT_EQ(Convert("17:45", KXdatekindtime, 0, KXdatekindlongtime, 0), "5:45:00 PM");
    // Twelve is the odd hour of the 12-hour clock: 12:05 AM is five past midnight and 12:05 PM
    // five past noon. The next case also shows that the mark is read in lower case.
    EXPECT_EQ(Convert("12:05 AM", KXdatekindtime, 0, KXdatekindlongtime, 0), "12:05:00 AM");
    EXPECT_EQ(Convert("12:05 pm", KXdatekindtime, 0, KXdatekindlongtime, 0), "12:05:00 PM");
    EXPECT_EQ(Convert("not a date", KXdatekindauto, 0, KXdatekindseconds, 0), "invalid");
    EXPECT_EQ(Convert("", KXdatekindauto, 0, KXdatekindseconds, 0), "invalid");
    // The whole text must be used up; a valid date followed by other words fails.
    EXPECT_EQ(Convert("12/13/2026 junk", KXdatekindauto, 0, KXdatekindseconds, 0), "invalid");
}

// The setting is a global that later tests rely on, so it is put back at the end. The checks are
// EXPECT and not ASSERT because a fatal failure would return before that line.
TEST(DateParse, TwentyFourHourTimesFollowTheSetting)
{
    uint8_t saved = KXtwelvehourtime;
    KXtwelvehourtime = 0;
    EXPECT_EQ(ConvertNumber(1797183900, KXdatekindlongtime, 0), "17:45:00");
    EXPECT_EQ(ConvertNumber(1797183900, KXdatekindshorttime, 0), "17:45");
    KXtwelvehourtime = saved;
}

// One call of KXDateParseTemplate. The found mask is 7 for year, month and day, 24 for hour and
// minute, and 56 when the second is there too. The zone is in minutes east of universal time:
// +0130 is 90 and -0500 is -300. When ok is false the numbers are not looked at.
struct TemplateCase {
    const char *format;
    bool loose;
    const char *text;
    bool ok;
    int32_t year, month, day, hour, minute, second, zone;
    uint32_t found;
    uint32_t rest;  // bytes left
};

// With cutoff 35, "34" becomes 2034 and "35" becomes 1935. "-5" has two characters and lies below
// the cutoff, so it becomes 2000 - 5 = 1995, while "034" has three and stays 34. In the row that
// ends in "rest", the space is consumed and 4 bytes remain. The last row gives minute -2: a
// template reads signed numbers and does not check the range of a time.
const TemplateCase kTemplateCases[] = {
    // Century cutoff 35: two characters or fewer take a century.
    {"^%#m/%#d/%y", true, "1/2/34", true, 2034, 1, 2, 0, 0, 0, 0, 7, 0},
    {"^%#m/%#d/%y", true, "1/2/35", true, 1935, 1, 2, 0, 0, 0, 0, 7, 0},
    {"^%#m/%#d/%y", true, "1/2/034", true, 34, 1, 2, 0, 0, 0, 0, 7, 0},
    {"^%#m/%#d/%y", true, "1/2/-5", true, 1995, 1, 2, 0, 0, 0, 0, 7, 0},
    // Exact templates refuse other literals; loose ones pass one character.
    {"!%#m/%#d/%Y", false, "1-2-2026", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"%#m/%#d/%Y", true, "1-2-2026", true, 2026, 1, 2, 0, 0, 0, 0, 7, 0},
    // Names ignore case; flexible names take the other form.
    {"%B %#d, %#Y", true, "dec 13, 2026", true, 2026, 12, 13, 0, 0, 0, 0, 7, 0},
    {"%b %#d, %#Y", true, "DEC 13, 2026", true, 2026, 12, 13, 0, 0, 0, 0, 7, 0},
    // The own form is tried first and wins: "Dec" of "December" leaves "ember".
    {"%b %#d, %#Y", true, "December 13, 2026", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"!%B %#d, %#Y", false, "Dec 13, 2026", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"%A, %B %#d, %#Y", true, "Sunday, December 13, 2026 rest", true, 2026, 12, 13, 0, 0, 0, 0, 7, 4},
    // A field found alone makes no date.
    {"!%#Y", false, "2026", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"!%H:%M:%S", false, "17:45:30", true, 0, 0, 0, 17, 45, 30, 0, 56, 0},
    {"!%#I:%M %p", false, "12:10 AM", true, 0, 0, 0, 0, 10, 0, 0, 24, 0},
    {"!%#I:%M %p", false, "12:10 PM", true, 0, 0, 0, 12, 10, 0, 0, 24, 0},
    {"!%#I:%M %p", false, "1:10PM", true, 0, 0, 0, 13, 10, 0, 0, 24, 0},
    {"!%#I:%M %p", false, "1:10 XM", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"!%H:%M %z", false, "10:00 +0130", true, 0, 0, 0, 10, 0, 0, 90, 24, 0},
    {"!%H:%M %z", false, "10:00 -0500", true, 0, 0, 0, 10, 0, 0, -300, 24, 0},
    // The text must end or go on with white space.
    {"!%H:%M", false, "10:00x", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"!%H:%M", false, "10:", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"!%H:%M", false, "+1:-2", true, 0, 0, 0, 1, -2, 0, 0, 24, 0},
};

TEST(DateTemplate, ParseTable)
{
    for (const TemplateCase &c : kTemplateCases) {
        SCOPED_TRACE(std::string(c.format) + " | " + c.text);
        // No field is expected to come out as -9, so one that the parser reports as found but did
        // not write cannot pass as a zero.
        KXDateTime r = {-9, -9, -9, -9, -9, -9, -9};
        // The parser advances the pointer and the byte count through their addresses, so each row
        // needs its own copies.
        const char *text = c.text;
        uint32_t remaining = uint32_t(strlen(c.text));
        uint32_t found = 0;
        bool ok = KXDateParseTemplate(c.format, c.loose, KXenglishdatelocale, 35, &text, &remaining, &r, &found);
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            // After a failure the text pointer must stand where it started, which lets a caller
            // try another template on the same text.
            EXPECT_EQ(text, c.text);
            continue;
        }
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(remaining, c.rest);
        // Only fields whose bit is set hold a meaningful value. The day is checked under the
        // month's bit and the minute under the hour's, since these pairs are found together in
        // this table.
        if (found & KXdatefoundyear) {
            EXPECT_EQ(r.year, c.year);
        }
        if (found & KXdatefoundmonth) {
            EXPECT_EQ(r.month, c.month);
            EXPECT_EQ(r.day, c.day);
        }
        if (found & KXdatefoundhour) {
            EXPECT_EQ(r.hour, c.hour);
            EXPECT_EQ(r.minute, c.minute);
        }
        if (found & KXdatefoundsecond) {
            EXPECT_EQ(r.second, c.second);
        }
        // The zone is compared in every successful row, with no bit to guard it. A template
        // without a zone field must therefore set it to 0 and not leave the -9.
        EXPECT_EQ(r.zone, c.zone);
    }
}

TEST(DateTemplate, FormatFields)
{
    struct {
        const char *format;
        KXDateTime r;
        const char *text;
    } cases[] = {
        {"%#I|%I|%J|%H", {2026, 1, 1, 0, 0, 0, 0}, "12|12|00|00"},
        {"%#I|%I|%J|%p", {2026, 1, 1, 12, 0, 0, 0}, "12|12|00|PM"},
        {"%#I|%J|%p", {2026, 1, 1, 23, 0, 0, 0}, "11|11|PM"},
        {"%y|%Y|%#Y", {2005, 1, 1, 0, 0, 0, 0}, "05|2005|2005"},
        {"%Y|%#Y|%y", {33, 1, 1, 0, 0, 0, 0}, "0033|33|33"},
        {"%d.%m|%#d.%#m", {2026, 3, 7, 0, 0, 0, 0}, "07.03|7.3"},
        {"%M:%S|%#M:%#S", {2026, 3, 7, 0, 5, 9, 0}, "05:09|5:9"},
        {"%z", {2026, 1, 1, 0, 0, 0, 90}, "+0130"},
        {"%z", {2026, 1, 1, 0, 0, 0, -300}, "-0500"},
        {"%w %a %A %b %B", {2026, 12, 13, 0, 0, 0, 0}, "1 Sun Sunday Dec December"},
        {"100%% %q!", {2026, 12, 13, 0, 0, 0, 0}, "100% !"},
        {"!%H", {2026, 12, 13, 7, 0, 0, 0}, "07"},
    };
    for (const auto &c : cases) {
        KXWorkValue w;
        w.Clear();
        ASSERT_TRUE(KXDateFormatTemplate(c.format, KXenglishdatelocale, c.r, w));
        EXPECT_EQ(Text(w), c.text) << c.format;
    }
}

// Carries run from seconds up to years. In {2026, 1, 1, 25, 61, 61}, 61 seconds leave 1 and make
// 62 minutes, these leave 2 and make 26 hours, and these leave 2 and make it day 2. Month 0 is
// December of the year before, so month -12 of 2026 is December 2024. The zone passes through
// unchanged.
TEST(DateCalendar, NormaliseCarriesEveryField)
{
    struct {
        KXDateTime in;
        KXDateTime out;
    } cases[] = {
        {{2027, 2, 31, 0, 0, 0, 0}, {2027, 3, 3, 0, 0, 0, 0}},
        {{2024, 2, 31, 0, 0, 0, 0}, {2024, 3, 2, 0, 0, 0, 0}},
        {{2026, 1, 1, 0, 0, -1, 5}, {2025, 12, 31, 23, 59, 59, 5}},
        {{2026, 0, 15, 0, 0, 0, 0}, {2025, 12, 15, 0, 0, 0, 0}},
        {{2026, -12, 15, 0, 0, 0, 0}, {2024, 12, 15, 0, 0, 0, 0}},
        {{2026, 3, 0, 0, 0, 0, 0}, {2026, 2, 28, 0, 0, 0, 0}},
        {{2026, 1, 1, 25, 61, 61, 0}, {2026, 1, 2, 2, 2, 1, 0}},
        // 146,097 days are exactly 400 years.
        {{2000, 1, 146098, 0, 0, 0, 0}, {2400, 1, 1, 0, 0, 0, 0}},
        {{2000, 1, 1 - 146097, 0, 0, 0, 0}, {1600, 1, 1, 0, 0, 0, 0}},
    };
    for (auto &c : cases) {
        KXDateTime r = c.in;
        KXDateNormalize(&r);
        EXPECT_EQ(r.year, c.out.year);
        EXPECT_EQ(r.month, c.out.month);
        EXPECT_EQ(r.day, c.out.day);
        EXPECT_EQ(r.hour, c.out.hour);
        EXPECT_EQ(r.minute, c.out.minute);
        EXPECT_EQ(r.second, c.out.second);
        EXPECT_EQ(r.zone, c.out.zone);
    }
    // Extreme fields stay in range and never overflow.
    KXDateTime big = {2026, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0};
    // INT32_MAX seconds alone carry more than 35 million minutes into a minute field that is
    // already at its maximum, so the sums do not fit in 32 bits. Just the validity of the result
    // is checked, not which date it is.
    KXDateNormalize(&big);
    EXPECT_TRUE(KXDateIsValid(big));
}

// The engine counts weekdays from Sunday as 1 to Saturday as 7. 1 March 1900 follows 28 February
// directly and so catches a wrong leap day in that year.
TEST(DateCalendar, DayOfWeekAgreesWithPython)
{
    // python3: (date(y, m, d).isoweekday() % 7) + 1
    struct {
        int32_t y, m, d, w;
    } cases[] = {{2026, 12, 13, 1}, {2000, 2, 29, 3}, {1970, 1, 1, 5}, {2027, 3, 1, 2},
                 {1900, 3, 1, 5},   {2024, 1, 1, 2},  {2024, 2, 29, 5}, {1600, 1, 1, 7}};
    for (auto &c : cases)
        EXPECT_EQ(KXDateDayOfWeek(c.y, c.m, c.d), c.w) << c.y << "-" << c.m << "-" << c.d;
}

// The same work value serves all the calls, and each result replaces the one before it.
TEST(DateFunctions, NamesAndFormats)
{
    KXWorkValue w;
    ASSERT_TRUE(KXDateMonthNames(KXdatekindshort, w));
    // The short names of the months are their numbers; only the abbreviated and the full kinds
    // give words.
    EXPECT_EQ(Text(w), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
    ASSERT_TRUE(KXDateMonthNames(KXdatekindabbreviated, w));
    EXPECT_EQ(Text(w), "Jan\nFeb\nMar\nApr\nMay\nJun\nJul\nAug\nSep\nOct\nNov\nDec");
    ASSERT_TRUE(KXDateWeekdayNames(0, w));
    EXPECT_EQ(Text(w), "Sunday\nMonday\nTuesday\nWednesday\nThursday\nFriday\nSaturday");
    ASSERT_TRUE(KXDateGetFormat(KXdatekindenglish + KXdatekindshort, w));
    EXPECT_EQ(Text(w), "%#m/%#d/%y");
    ASSERT_TRUE(KXDateGetFormat(KXdatekindenglish + KXdatekindlong, w));
    EXPECT_EQ(Text(w), "%A, %B %#d, %#Y");
    // A plain request reads the system locale even with useSystemDate off.
    ASSERT_TRUE(KXDateGetFormat(KXdatekindshort, w));
    // Locale texts begin with a mark, "^" or "!", that belongs to the parser. KXDateGetFormat
    // leaves it out, so the comparison skips the first character.
    std::string system = KXSystemLocaleGet().texts[KXlocaleshortdate];
    EXPECT_EQ(Text(w), system.substr(1));
}

// The formatted time must lie between two readings of the clock. The internet form is used because
// it carries the zone, so parsing it gives universal seconds that can be compared with time().
TEST(DateFunctions, NowFollowsTheLocalClock)
{
    time_t before = time(nullptr);
    KXWorkValue w;
    ASSERT_TRUE(KXDateFormatNow(KXdatekindinternet, w));
    std::string text = Text(w);
    time_t after = time(nullptr);
    KXWorkValue parsed;
    parsed.CopyText(text.data(), uint32_t(text.size()));
    ASSERT_TRUE(KXDateConvert(parsed, KXdatekindinternetdate, 0, KXdatekindseconds, 0)) << text;
    double seconds = parsed.number;
    // Both bounds are inclusive, since all three readings usually fall within the same second.
    EXPECT_GE(seconds, double(before));
    EXPECT_LE(seconds, double(after));
}

// ---- the platform layer ----

TEST(PlatformDates, PictureConversions)
{
    // System pictures on the left, the engine's templates on the right. A single letter means no
    // leading zero, so "d" becomes %#d and "dd" becomes %d. Quoted text is copied without its
    // quotes, and a quote that is never closed runs to the end.
    struct {
        const char *in;
        const char *out;
        bool time;
    } cases[] = {
        {"dd/MM/yyyy", "%d/%m/%Y", false},
        {"d MMMM yyyy", "%#d %B %Y", false},
        {"dddd, MMM d, yy", "%A, %b %#d, %y", false},
        {"d 'de' MMMM", "%#d de %B", false},
        {"d 'unclosed", "%#d unclosed", false},
        {"yyy", "%", false},
        {"h:mm tt", "%#I:%M %p", true},
        {"HH:mm:ss", "%H:%M:%S", true},
        {"H 'h' m", "%#H h %#M", true},
        {"hh:mm:ss t", "%I:%M:%S %p", true},
    };
    for (auto &c : cases) {
        // Dates and times have separate converters.
        std::string out = c.time ? KXTimePictureConvert(c.in) : KXDatePictureConvert(c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string picture = "%A, %#B %d %a";
    // Works on the string in place and keeps the flag: %#B becomes %#b, and fields that are
    // already short stay as they are.
    KXPictureAbbreviateNames(picture);
    EXPECT_EQ(picture, "%a, %#b %d %a");
}

// The two flags choose whether date fields and time fields are kept. Dropping the time from "%a %b
// %e %H:%M:%S %Y" must also drop its colons and leave one space before the year. In "%Hh%M" the
// literal h is quoted, because a bare h in a picture would mean the hour.
TEST(PlatformDates, StrftimePicturesBecomeSystemPictures)
{
    EXPECT_EQ(KXLocalePictureFromStrftime("%m/%d/%y", true, false), "MM/dd/yy");
    EXPECT_EQ(KXLocalePictureFromStrftime("%a %b %e %H:%M:%S %Y", true, false), "ddd MMM d yyyy");
    EXPECT_EQ(KXLocalePictureFromStrftime("%I:%M:%S %p", false, true), "hh:mm:ss tt");
    EXPECT_EQ(KXLocalePictureFromStrftime("%T", false, true), "HH:mm:ss");
    EXPECT_EQ(KXLocalePictureFromStrftime("%d.%m.%Y", true, false), "dd.MM.yyyy");
    EXPECT_EQ(KXLocalePictureFromStrftime("%Hh%M", false, true), "HH'h'mm");
}

TEST(PlatformDates, SystemLocaleOfTheCLocale)
{
    // The "C" locale: D_FMT "%m/%d/%y", D_T_FMT "%a %b %e %H:%M:%S %Y",
    // T_FMT_AMPM "%I:%M:%S %p".
    const KXDateLocale &system = KXSystemLocaleGet();
    EXPECT_STREQ(system.texts[KXlocaleweekdays], "Sunday");
    EXPECT_STREQ(system.texts[KXlocaleweekdays + 1], "Monday");
    EXPECT_STREQ(system.texts[KXlocaleabbrevweekdays + 6], "Sat");
    EXPECT_STREQ(system.texts[KXlocalemonths + 11], "December");
    EXPECT_STREQ(system.texts[KXlocaleabbrevmonths], "Jan");
    EXPECT_STREQ(system.texts[KXlocaleshortdate], "^%m/%d/%y");
    // This is the date part of D_T_FMT, which names the weekday and month in short form already.
    // Abbreviating it changes nothing, so the next check expects the same text.
    EXPECT_STREQ(system.texts[KXlocalelongdate], "%a %b %#d %Y");
    EXPECT_STREQ(system.texts[KXlocaleabbrevdate], "%a %b %#d %Y");
    EXPECT_STREQ(system.texts[KXlocaleshorttime12], "!%I:%M %p");
    EXPECT_STREQ(system.texts[KXlocalelongtime12], "!%I:%M:%S %p");
    EXPECT_STREQ(system.texts[KXlocalelongtime24], "!%I:%M:%S %p");
    EXPECT_STREQ(system.texts[KXlocaleam], "AM");
    EXPECT_STREQ(system.texts[KXlocalepm], "PM");
    // Its forms format and read back.
    EXPECT_EQ(ConvertNumber(1797183900, KXdatekindsystem + KXdatekindlongdate, 0), "Sun Dec 13 2026");
    EXPECT_EQ(ConvertNumber(1797183900, KXdatekindsystem + KXdatekindshortdate, KXdatekindsystem + KXdatekindlongtime),
              "12/13/26 05:45:00 PM");
    // The long date has no time and so means midnight: 1797183900 less the 63900 seconds of 17:45
    // is 1797120000.
    EXPECT_EQ(Convert("Sun Dec 13 2026", KXdatekindsystem + KXdatekindlongdate, 0, KXdatekindseconds, 0),
              "1797120000");
    KXWorkValue w;
    // This flag on the value makes the automatic kind read by the system locale's forms, with no
    // system kind named in the call.
    w.useSystemDate = 1;
    EXPECT_TRUE(w.CopyCString("12/13/26 05:45:00 PM"));
    ASSERT_TRUE(KXDateConvert(w, KXdatekindauto, 0, KXdatekindseconds, 0));
    EXPECT_EQ(Text(w), "1797183900");
}

// Fractions go to the nearest second on both sides of 1970: -0.4 becomes 0, but -0.6 becomes -1,
// which is 23:59:59 on 31 December 1969. Cutting off the fraction would turn -0.6 into 0.
TEST(PlatformDates, SecondsRounding)
{
    KXDateTime r;
    ASSERT_TRUE(KXSecondsToUniversalDateTime(0.5, &r));
    EXPECT_EQ(r.second, 1);
    ASSERT_TRUE(KXSecondsToUniversalDateTime(-0.4, &r));
    EXPECT_EQ(r.year, 1970);
    EXPECT_EQ(r.second, 0);
    // Before 1970 the nearest second is the earlier one past the half.
    ASSERT_TRUE(KXSecondsToUniversalDateTime(-0.6, &r));
    EXPECT_EQ(r.year, 1969);
    EXPECT_EQ(r.second, 59);
    ASSERT_TRUE(KXSecondsToUniversalDateTime(-1.4, &r));
    EXPECT_EQ(r.second, 59);
    ASSERT_TRUE(KXSecondsToUniversalDateTime(-1.6, &r));
    EXPECT_EQ(r.second, 58);
    EXPECT_FALSE(KXSecondsToUniversalDateTime(-62135596801.0, &r));
    // Such values have to be refused while they are still doubles, since converting one to an
    // integer type that cannot hold it is undefined in C++.
    EXPECT_FALSE(KXSecondsToUniversalDateTime(1e300, &r));
    EXPECT_FALSE(KXSecondsToUniversalDateTime(-1e300, &r));
}

TEST(PlatformDates, LocalTimesBefore1970)
{
    // POSIX zone strings count westward, so CET-1 is one hour ahead of universal time.
    ZoneScope zone("CET-1");
    // The last second of 1969 in universal time is no failure.
    KXDateTime r = {1970, 1, 1, 0, 59, 59, 0};
    ASSERT_TRUE(KXLocalDateTimeToUniversal(&r));
    EXPECT_EQ(r.year, 1969);
    EXPECT_EQ(r.hour, 23);
    EXPECT_EQ(r.second, 59);
    r = {1935, 1, 2, 12, 0, 0, 0};
    ASSERT_TRUE(KXLocalDateTimeToUniversal(&r));
    EXPECT_EQ(r.hour, 11);
    // KXLocalDateTimeNormalize goes the other way: it takes a universal time with zone 0 and
    // returns the local time with its offset in minutes, here 11:00 to 12:00 with zone 60.
    r = {1935, 1, 2, 11, 0, 0, 0};
    ASSERT_TRUE(KXLocalDateTimeNormalize(&r));
    EXPECT_EQ(r.hour, 12);
    EXPECT_EQ(r.zone, 60);
    // The text has no zone and is read as local time, so noon means 11:00 universal. The year 35
    // is taken as 1935.
    EXPECT_EQ(Convert("1/2/35 12:00 PM", KXdatekindauto, 0, KXdatekindseconds, 0), "-1104411600");
    EXPECT_EQ(ConvertNumber(-1104411600, KXdatekindinternetdate, 0), "Wed, 2 Jan 1935 12:00:00 +0100");
}

TEST(PlatformDates, ZonesWithDaylightSaving)
{
    // Summer time runs from the last Sunday of March to the last Sunday of October, ending at
    // 3:00. The offset therefore depends on the date: 120 minutes in July and 60 in January.
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    KXDateTime r = {2026, 7, 1, 12, 0, 0, 0};
    ASSERT_TRUE(KXLocalDateTimeNormalize(&r));
    EXPECT_EQ(r.hour, 14);
    EXPECT_EQ(r.zone, 120);
    r = {2026, 1, 1, 12, 0, 0, 0};
    ASSERT_TRUE(KXLocalDateTimeNormalize(&r));
    EXPECT_EQ(r.hour, 13);
    EXPECT_EQ(r.zone, 60);
    r = {2026, 7, 1, 14, 0, 0, 0};
    ASSERT_TRUE(KXLocalDateTimeToUniversal(&r));
    EXPECT_EQ(r.hour, 12);
    // The result is universal time, and its zone must say so; a zone left at 120 would shift it
    // again.
    EXPECT_EQ(r.zone, 0);
    // Formatting shows local time with its zone; parsing takes it back.
    EXPECT_EQ(ConvertNumber(1797183900, KXdatekindinternetdate, 0), "Sun, 13 Dec 2026 18:45:00 +0100");
    EXPECT_EQ(Convert("12/13/2026 6:45 PM", KXdatekindauto, 0, KXdatekindseconds, 0), "1797183900");
    KXDateTime now;
    ASSERT_TRUE(KXLocalDateTimeGet(&now));
    // Which offset applies depends on the day the test is run, so both are accepted.
    EXPECT_TRUE(now.zone == 60 || now.zone == 120);
}

}  // namespace
