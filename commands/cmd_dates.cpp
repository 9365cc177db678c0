/*
 * Turns dates and times into text and back through small templates, using one walker that writes a
 * record out and another that reads text into a record. KXDateParse decides how the input is read:
 * a number of seconds, an exact template over the whole text, or looser templates tried in turn. A
 * bit mask of found fields travels with the record through these attempts, so missing parts can be
 * filled in before the move to universal time. Formatting runs the other way, from a universal
 * record through a localised copy to the template of the requested kind. Kind numbers carry the
 * locale choice as an added thousand or two thousand.
 */
#include "commands/cmd_dates.h"

#include "commands/cmd_globalprops.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "script/scr_workvalue.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// The order of the entries is the contract: readers add a weekday or month number to a KXlocale
// index, so each name list must stay contiguous, starting from Sunday and from January. Moving or
// dropping one entry shifts all that follow.
const KXDateLocale KXenglishdatelocale = {{
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
    "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat",
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
    "November", "December",
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
    "^%#m/%#d/%y",
    "%a, %b %#d, %#Y",
    "%A, %B %#d, %#Y",
    "!%#I:%M %p",
    "!%#I:%M:%S %p",
    "!%H:%M",
    "!%H:%M:%S",
    "AM",
    "PM",
}};

const char *const KXdateinternettemplate = "!%a, %#d %b %Y %H:%M:%S %z";
const char *const KXdateitemstemplate = "!%#Y,%#m,%#d,%#H,%#M,%#S,%#w";

namespace {

// Entry 0 is a filler so that months 1 to 12 index directly. February holds its common-year
// length; KXDateMonthLength handles leap years before it looks here.
const int32_t KXmonthlengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A fixed set of characters, so the result doesn't depend on the C locale as isspace would.
bool KXDateIsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Floor division and its non-negative remainder.
int64_t KXFloorDivide(int64_t a, int64_t b, int64_t *remainder)
{
    // C++ division rounds toward zero, so a negative remainder has to be moved up by one divisor.
    // For -110 and 60 it gives -1 and -50, corrected to -2 and 10. The divisor must be positive.
    int64_t q = a / b;
    int64_t r = a % b;
    if (r < 0) {
        r += b;
        q--;
    }
    *remainder = r;
    return q;
}

int32_t KXClampToInt32(int64_t x)
{
    if (x > INT32_MAX)
        return INT32_MAX;
    if (x < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

// ---- formatting ----

// A number in decimal, padded with zeros to width, "-" for negatives.
void KXDateAppendNumber(std::string &out, int64_t x, int width)
{
    char digits[32];
    // Negating in unsigned arithmetic keeps the smallest int64_t well defined, where -x would
    // overflow.
    uint64_t magnitude = x < 0 ? uint64_t(0) - uint64_t(x) : uint64_t(x);
    int n = snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(magnitude));
    if (x < 0)
        out += '-';
    // The width counts digits only, not the sign: -5 at width 4 becomes "-0005".
    for (int i = n; i < width; i++)
        out += '0';
    out.append(digits, static_cast<size_t>(n));
}

void KXDateFormatInto(const char *format, const KXDateLocale &locale, const KXDateTime &r, std::string &out)
{
    const char *f = format;
    // The prefix only steers parsing, so it is never written out.
    if (*f == '!' || *f == '^')
        f++;
    while (*f != '\0') {
        if (*f != '%') {
            out += *f++;
            continue;
        }
        f++;
        bool noZeros = false;
        if (*f == '#') {
            noZeros = true;
            f++;
        }
        char letter = *f;
        // A template ending in "%" or "%#" simply stops; stepping over the terminator would read
        // past the string.
        if (letter == '\0')
            break;
        f++;
        int width = noZeros ? 1 : 2;
        // Comes back as 1 to 7, hence the -1 when it indexes the weekday names. It is worked out
        // from the date, since the record's own fields hold no weekday here.
        int32_t weekday = KXDateDayOfWeek(r.year, r.month, r.day);
        switch (letter) {
        case 'A':
            out += locale.texts[KXlocaleweekdays + weekday - 1];
            break;
        case 'a':
            out += locale.texts[KXlocaleabbrevweekdays + weekday - 1];
            break;
        case 'B':
        case 'b':
            // A month outside 1 to 12 writes nothing instead of indexing outside the month names.
            if (r.month >= 1 && r.month <= 12)
                out += locale.texts[(letter == 'B' ? KXlocalemonths : KXlocaleabbrevmonths) + r.month - 1];
            break;
        case 'd':
            KXDateAppendNumber(out, r.day, width);
            break;
        case 'm':
            KXDateAppendNumber(out, r.month, width);
            break;
        case 'Y':
            KXDateAppendNumber(out, r.year, noZeros ? 1 : 4);
            break;
        // Floor division keeps the result in 0 to 99 for negative years as well: year -1 gives 99.
        // Two digits are written even with "#".
        case 'y': {
            int64_t remainder;
            KXFloorDivide(r.year, 100, &remainder);
            KXDateAppendNumber(out, remainder, 2);
            break;
        }
        case 'H':
            KXDateAppendNumber(out, r.hour, width);
            break;
        case 'I':
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            KXDateAppendNumber(out, r.hour % 12 == 0 ? 12 : r.hour % 12, width);
            break;
        case 'J':
            KXDateAppendNumber(out, r.hour % 12, width);
            break;
        case 'M':
            KXDateAppendNumber(out, r.minute, width);
            break;
        case 'S':
            KXDateAppendNumber(out, r.second, width);
            break;
        case 'p':
            out += locale.texts[r.hour < 12 ? KXlocaleam : KXlocalepm];
            break;
        case 'w':
            KXDateAppendNumber(out, weekday, 1);
            break;
        // The zone is held in minutes and written as hours and minutes side by side: 330 becomes 5
        // * 100 + 30, written "+0530". The sign is written apart so that the padding applies to
        // the digits alone.
        case 'z': {
            int32_t zone = r.zone < 0 ? -r.zone : r.zone;
            out += r.zone < 0 ? '-' : '+';
            KXDateAppendNumber(out, int64_t(zone / 60) * 100 + zone % 60, 4);
            break;
        }
        case '%':
            out += '%';
            break;
        // An unknown letter writes nothing here, while KXDateParseTemplate fails on one.
        default:
            break;
        }
    }
}

// ---- parsing ----

// The cursor of one parse.
struct KXDateCursor {
    // The text is bounded by end, not by a terminator, so each read has to be checked against end
    // first.
    const char *p;
    const char *end;

    bool AtEnd() const { return p >= end; }
    void SkipBlanks()
    {
        while (p < end && KXDateIsBlank(*p))
            p++;
    }
};

// An optional sign and at least one digit; *length the characters read.
bool KXDateReadNumber(KXDateCursor &c, int64_t *value, uint32_t *length)
{
    const char *start = c.p;
    const char *p = c.p;
    bool negative = false;
    if (p < c.end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        p++;
    }
    // The cursor has not moved yet, so a failed read leaves it where it was, even after a sign.
    if (p >= c.end || !isdigit(static_cast<unsigned char>(*p)))
        return false;
    int64_t x = 0;
    while (p < c.end && isdigit(static_cast<unsigned char>(*p))) {
        // Further digits are still consumed once the value reaches this limit, but no longer
        // added. The number therefore can't overflow, and stays large enough for KXClampToInt32 to
        // pin it at the int32_t limit later.
        if (x < 100000000000LL)
            x = x * 10 + (*p - '0');
        p++;
    }
    *value = negative ? -x : x;
    *length = static_cast<uint32_t>(p - start);
    c.p = p;
    return true;
}

// The first of count names (from first) that the text starts with,
// ignoring case; -1 for none. Empty names never match.
int32_t KXDateMatchName(KXDateCursor &c, const KXDateLocale &locale, uint32_t first, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        const char *name = locale.texts[first + i];
        size_t n = strlen(name);
        // The length test comes before the comparison so that a name longer than the remaining
        // text can't read past its end.
        if (n == 0 || static_cast<size_t>(c.end - c.p) < n)
            continue;
        if (KXTextCompareNoCase(c.p, name, n) == 0) {
            c.p += n;
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Whether the template from f on still holds a field at least four template
// characters away, which a tolerated literal would run past.
bool KXDateFieldFarAhead(const char *f)
{
    // The length is that of the whole remaining template: "/%#d/%y" has seven characters and
    // counts as far ahead, "/%y" has three and does not.
    return strlen(f) >= 4 && strchr(f, '%') != nullptr;
}

}  // namespace

bool KXDateIsLeapYear(int32_t year)
{
    // Century years need divisibility by 400: 2000 is a leap year, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t KXDateMonthLength(int32_t year, int32_t month)
{
    // A length of 0 leaves no valid day for such a month and keeps the table index in range.
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && KXDateIsLeapYear(year))
        return 29;
    return KXmonthlengths[month];
}

int32_t KXDateDayOfWeek(int32_t year, int32_t month, int32_t day)
{
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year. For 1 January 2024, y is 2023 and m is 13; x comes to 2549,
    // which leaves 1 modulo 7, and the result is 2, Monday.
    int64_t y = month <= 2 ? int64_t(year) - 1 : year;
    int64_t m = month <= 2 ? int64_t(month) + 12 : month;
    int64_t x = (m * 6 + 6) / 10 + day + y / 400 + 2 * m + y / 4 + y - y / 100 + 1;
    // Kept in 1..7 for years before the common era too.
    return static_cast<int32_t>(((x % 7) + 7) % 7 + 1);
}

bool KXDateIsValid(const KXDateTime &r)
{
    if (r.month < 1 || r.month > 12)
        return false;
    // Must follow the month check. The length depends on the year, so 29 February passes only in
    // leap years.
    if (r.day < 1 || r.day > KXDateMonthLength(r.year, r.month))
        return false;
    // Second 60 is refused, so leap seconds are not accepted. The zone is not examined.
    return r.hour >= 0 && r.hour <= 23 && r.minute >= 0 && r.minute <= 59 && r.second >= 0 && r.second <= 59;
}

// Works from the smallest unit up, since each carry feeds the next. Minute -110 at hour 0 becomes
// minute 10 and a carry of -2 hours, which becomes hour 22 of the day before. Floor division is
// what makes negative fields borrow correctly.
void KXDateNormalize(KXDateTime *r)
{
    int64_t remainder;
    int64_t minutes = r->minute + KXFloorDivide(r->second, 60, &remainder);
    r->second = static_cast<int32_t>(remainder);
    int64_t hours = r->hour + KXFloorDivide(minutes, 60, &remainder);
    r->minute = static_cast<int32_t>(remainder);
    int64_t days = r->day + KXFloorDivide(hours, 24, &remainder);
    r->hour = static_cast<int32_t>(remainder);
    // The month is settled before the days because month lengths depend on it. It is shifted to 0
    // to 11 for the division: month 13 gives remainder 0 and one extra year, so January of the
    // next year.
    int64_t year = r->year + KXFloorDivide(int64_t(r->month) - 1, 12, &remainder);
    int32_t month = static_cast<int32_t>(remainder) + 1;
    // Whole 400-year cycles (146,097 days) first, so the month walk below
    // stays short for any day count.
    const int64_t cycle = 146097;
    if (days > cycle || days < -cycle) {
        // The division rounds toward zero, so the days left over keep their sign. Removing whole
        // cycles doesn't disturb the leap pattern, which repeats every 400 years.
        int64_t cycles = days / cycle;
        days -= cycles * cycle;
        year += cycles * 400;
    }
    int32_t y = KXClampToInt32(year);
    // Steps back a month first and then adds that month's length: day 0 of March 2024 becomes 29
    // February.
    while (days < 1) {
        month--;
        if (month < 1) {
            month = 12;
            y--;
        }
        days += KXDateMonthLength(y, month);
    }
    while (days > KXDateMonthLength(y, month)) {
        days -= KXDateMonthLength(y, month);
        month++;
        if (month > 12) {
            month = 1;
            y++;
        }
    }
    r->year = y;
    r->month = month;
    r->day = static_cast<int32_t>(days);
}

bool KXDateFormatTemplate(const char *format, const KXDateLocale &locale, const KXDateTime &record,
                          KXWorkValue &value)
{
    std::string out;
    KXDateFormatInto(format, locale, record, out);
    return value.AppendBytes(out.data(), static_cast<uint32_t>(out.size()));
}

bool KXDateParseTemplate(const char *format, bool loose, const KXDateLocale &locale, uint16_t centuryCutoff,
                         const char **text, uint32_t *remaining, KXDateTime *out, uint32_t *found)
{
    // The prefix and the loose flag together set two freedoms. skipLiterals lets any mismatched
    // literal pass; flexible accepts either length of name and tolerates mismatched literals near
    // the template's end. With "!" both stay off, whatever loose says.
    const char *f = format;
    bool skipLiterals = false;
    bool flexible = false;
    if (*f == '!') {
        f++;
    } else if (*f == '^') {
        f++;
        flexible = loose;
    } else {
        skipLiterals = loose;
        flexible = loose;
    }
    KXDateCursor c{*text, *text + *remaining};
    int64_t fields[7] = {0, 0, 0, 0, 0, 0, 0};
    uint32_t got = 0;
    bool pm = false;
    while (*f != '\0') {
        // A run of blanks in the template matches any run in the text, including none.
        if (KXDateIsBlank(*f)) {
            while (KXDateIsBlank(*f))
                f++;
            c.SkipBlanks();
            continue;
        }
        if (*f != '%') {
            if (!c.AtEnd() && *c.p == *f) {
                c.p++;
                f++;
                continue;
            }
            // With "^", "3/5-24" passes "^%#m/%#d/%y" because only "/%y" remains at the mismatch,
            // but "3-5/24" fails because "/%#d/%y" is still to come.
            if (!skipLiterals && !(flexible && !KXDateFieldFarAhead(f)))
                return false;
            // A tolerated mismatch gives up one text character and the whole literal run up to the
            // next field. With "%a, %b %#d, %#Y", the blank after "Mon" in "Mon Jan 5 2024" stands
            // in for the comma, and reading goes on at "Jan".
            if (!c.AtEnd())
                c.p++;
            while (*f != '\0' && *f != '%')
                f++;
            c.SkipBlanks();
            continue;
        }
        f++;
        if (*f == '#')
            f++;
        char letter = *f;
        if (letter == '\0')
            break;
        f++;
        c.SkipBlanks();
        int64_t number = 0;
        uint32_t length = 0;
        switch (letter) {
        case 'A':
        case 'a': {
            uint32_t own = letter == 'A' ? KXlocaleweekdays : KXlocaleabbrevweekdays;
            uint32_t other = letter == 'A' ? KXlocaleabbrevweekdays : KXlocaleweekdays;
            // The weekday is read but not stored or compared with the date. In flexible mode a
            // name found in neither list doesn't fail the field, and the cursor stays put.
            if (KXDateMatchName(c, locale, own, 7) < 0 && !(flexible && KXDateMatchName(c, locale, other, 7) >= 0) &&
                !flexible)
                return false;
            break;
        }
        case 'B':
        case 'b': {
            uint32_t own = letter == 'B' ? KXlocalemonths : KXlocaleabbrevmonths;
            uint32_t other = letter == 'B' ? KXlocaleabbrevmonths : KXlocalemonths;
            int32_t month = KXDateMatchName(c, locale, own, 12);
            // The other list is tried only after the field's own, and only in flexible mode.
            // Unlike a weekday, a month that matches neither always fails.
            if (month < 0 && flexible)
                month = KXDateMatchName(c, locale, other, 12);
            if (month < 0)
                return false;
            fields[1] = month + 1;
            got |= KXdatefoundmonth;
            break;
        }
        case 'd':
        case 'm':
        case 'Y':
        case 'y':
        case 'H':
        case 'I':
        case 'J':
        case 'M':
        case 'S':
        // The weekday number must be present but is dropped by the inner switch, since the date
        // already determines it.
        case 'w':
            if (!KXDateReadNumber(c, &number, &length))
                return false;
            switch (letter) {
            case 'd':
                fields[2] = number;
                got |= KXdatefoundday;
                break;
            case 'm':
                fields[1] = number;
                got |= KXdatefoundmonth;
                break;
            case 'Y':
            case 'y':
                // Only years written with at most two characters get a century. With a cutoff of
                // 35, "34" becomes 2034 and "35" becomes 1935, while "0034" stays year 34.
                if (number < 100 && length <= 2)
                    number += number < centuryCutoff ? 2000 : 1900;
                fields[0] = number;
                got |= KXdatefoundyear;
                break;
            case 'I':
                // Twelve o'clock counts as hour 0 so that the PM shift after the loop works for
                // every hour: 12 AM gives 0, 12 PM gives 12 and 1 PM gives 13.
                if (number == 12)
                    number = 0;
                fields[3] = number;
                got |= KXdatefoundhour;
                break;
            case 'H':
            case 'J':
                fields[3] = number;
                got |= KXdatefoundhour;
                break;
            case 'M':
                fields[4] = number;
                got |= KXdatefoundminute;
                break;
            case 'S':
                fields[5] = number;
                got |= KXdatefoundsecond;
                break;
            default:
                break;
            }
            break;
        case 'p':
            if (KXDateMatchName(c, locale, KXlocalepm, 1) == 0)
                pm = true;
            else if (KXDateMatchName(c, locale, KXlocaleam, 1) != 0)
                return false;
            break;
        case 'z': {
            if (!KXDateReadNumber(c, &number, &length))
                return false;
            // The digits are split as HHMM into minutes: "+0530" reads as 530, giving 5 * 60 + 30
            // = 330. The sign is put back afterwards, so it covers hours and minutes alike.
            int64_t magnitude = number < 0 ? -number : number;
            int64_t minutes = (magnitude / 100) * 60 + magnitude % 100;
            fields[6] = number < 0 ? -minutes : minutes;
            break;
        }
        default:
            return false;
        }
    }
    // The template must end where a word ends. Without this test "!%H:%M" would accept the front
    // of "14:30:15" and leave ":15" behind.
    if (!c.AtEnd() && !KXDateIsBlank(*c.p))
        return false;
    // Trailing blanks are consumed, so callers can take a remaining count of 0 as the whole text
    // read, and a following template starts at real text.
    c.SkipBlanks();
    // The fields found must make a date, a time, or both.
    bool month = (got & KXdatefoundmonth) != 0;
    bool day = (got & KXdatefoundday) != 0;
    bool hour = (got & KXdatefoundhour) != 0;
    bool minute = (got & KXdatefoundminute) != 0;
    // A year needs a month, month and day come together, hour and minute come together, and
    // seconds need minutes. A date without a year passes and is completed later from today.
    if ((got & KXdatefoundyear) && !month)
        return false;
    if (month != day || hour != minute)
        return false;
    if ((got & KXdatefoundsecond) && !minute)
        return false;
    // Applied after the loop because a template may put the AM/PM field before the hour.
    if (pm)
        fields[3] += 12;
    // The order must follow the KXdatefound bits, as bit i selects target i. Fields that were not
    // found keep their earlier values, which lets a time be read into a record that already holds
    // a date.
    int32_t *targets[6] = {&out->year, &out->month, &out->day, &out->hour, &out->minute, &out->second};
    for (uint32_t i = 0; i < 6; i++)
        if (got & (1u << i))
            *targets[i] = KXClampToInt32(fields[i]);
    out->zone = KXClampToInt32(fields[6]);
    *found |= got;
    *text = c.p;
    *remaining = static_cast<uint32_t>(c.end - c.p);
    return true;
}

namespace {

// One template over the text; the record and cursor change only on success.
bool KXDateTryTemplate(const char *format, bool loose, const KXDateLocale &locale, uint16_t cutoff,
                       const char **text, uint32_t *remaining, KXDateTime *out, uint32_t *found)
{
    KXDateTime record = *out;
    const char *p = *text;
    uint32_t n = *remaining;
    uint32_t bits = 0;
    if (!KXDateParseTemplate(format, loose, locale, cutoff, &p, &n, &record, &bits))
        return false;
    *out = record;
    *text = p;
    *remaining = n;
    *found |= bits;
    return true;
}

// The whole text by one exact template.
bool KXDateParseWhole(const char *format, uint16_t cutoff, const std::string &text, KXDateTime *out)
{
    const char *p = text.data();
    uint32_t n = static_cast<uint32_t>(text.size());
    uint32_t found = 0;
    // Success needs the whole text consumed; a template that matches only the front is not enough.
    return KXDateTryTemplate(format, false, KXenglishdatelocale, cutoff, &p, &n, out, &found) && n == 0;
}

// The internet form: checked, then moved to universal time by its zone.
bool KXDateFromInternet(KXDateTime *r)
{
    // Checked before the shift because KXDateNormalize would quietly carry a wrong field, turning
    // 31 February into a day in March.
    if (!KXDateIsValid(*r))
        return false;
    // The written time is ahead of universal time by its zone, so the zone is subtracted: 10:00
    // +0200 has zone 120 and becomes 08:00. The minute may go far below zero until KXDateNormalize
    // carries it.
    r->minute -= r->zone;
    r->zone = 0;
    KXDateNormalize(r);
    return true;
}

// Date items are local: normalised, then made universal.
bool KXDateFromItems(KXDateTime *r)
{
    // Items are normalised without a validity check, so scripts can do arithmetic on them: day 32
    // of January becomes 1 February.
    KXDateNormalize(r);
    return KXLocalDateTimeToUniversal(r);
}

// Fills what the text did not give from today (date) or midnight (time),
// checks the record and makes it universal.
bool KXDateComplete(KXDateTime *r, uint32_t found)
{
    KXDateTime today;
    // The clock is read only when some part of the date is missing. A time alone thus falls on
    // today, and a month and day alone in the current year.
    if ((found & (KXdatefoundyear | KXdatefoundmonth | KXdatefoundday)) !=
        (KXdatefoundyear | KXdatefoundmonth | KXdatefoundday)) {
        if (!KXLocalDateTimeGet(&today))
            return false;
        if (!(found & KXdatefoundyear))
            r->year = today.year;
        if (!(found & KXdatefoundmonth))
            r->month = today.month;
        if (!(found & KXdatefoundday))
            r->day = today.day;
    }
    if (!(found & KXdatefoundhour)) {
        r->hour = 0;
        r->minute = 0;
        r->second = 0;
        r->zone = 0;
    } else if (!(found & KXdatefoundsecond)) {
        r->second = 0;
    }
    // Checked after filling in, because only then is the day known to fit its month and year.
    if (!KXDateIsValid(*r))
        return false;
    return KXLocalDateTimeToUniversal(r);
}

// The template that formats or parses a plain kind; null for none.
const char *KXDateTemplateOf(int32_t plain, const KXDateLocale &locale)
{
    // The setting picks the clock used for output only; parsing a time kind goes through
    // KXDateParseTimeOfDay, which tries both clocks.
    bool twelve = KXtwelvehourtime != 0;
    switch (plain) {
    case KXdatekindinternet:
    case KXdatekindinternetdate:
        return KXdateinternettemplate;
    case KXdatekinddateitems:
        return KXdateitemstemplate;
    // There is no separate abbreviated time template, so that kind shares the short one.
    case KXdatekindtime:
    case KXdatekindshorttime:
    case KXdatekindabbreviatedtime:
        return locale.texts[twelve ? KXlocaleshorttime12 : KXlocaleshorttime24];
    case KXdatekindlongtime:
        return locale.texts[twelve ? KXlocalelongtime12 : KXlocalelongtime24];
    case KXdatekinddate:
    case KXdatekindshortdate:
        return locale.texts[KXlocaleshortdate];
    case KXdatekindabbreviateddate:
        return locale.texts[KXlocaleabbrevdate];
    case KXdatekindlongdate:
        return locale.texts[KXlocalelongdate];
    default:
        return nullptr;
    }
}

// Parses one kind from the text (not the whole-text kinds 5, 6 and 15).
bool KXDateParseKind(int32_t kind, const KXWorkValue &value, const char **text, uint32_t *remaining,
                     KXDateTime *r, uint32_t *found)
{
    int32_t plain;
    const KXDateLocale &locale = KXDateDecodeKind(kind, value, &plain);
    // All time kinds read alike: a text with seconds is accepted for the short kind, and a 24-hour
    // time whatever the twelve-hour setting.
    if (plain >= KXdatekindtime && plain <= KXdatekindlongtime)
        return KXDateParseTimeOfDay(locale, value.centuryCutoff, text, remaining, r, found);
    const char *format = KXDateTemplateOf(plain, locale);
    // Automatic, seconds and the bare length words (1 to 3) have no template, so they fail here,
    // also when given as the second kind.
    if (format == nullptr)
        return false;
    const KXDateLocale &use = plain == KXdatekindinternet ? KXenglishdatelocale : locale;
    return KXDateTryTemplate(format, true, use, value.centuryCutoff, text, remaining, r, found);
}

// The flexible reading of kind 0: dates and times in any order.
bool KXDateParseFlexible(const KXDateLocale &locale, uint16_t cutoff, const std::string &text, KXDateTime *r)
{
    const char *p = text.data();
    uint32_t n = static_cast<uint32_t>(text.size());
    while (n > 0 && KXDateIsBlank(*p)) {
        p++;
        n--;
    }
    uint32_t found = 0;
    bool date = false;
    bool time = false;
    // A time may come first: in "3:45 PM 1/5/2024" no date template fits in the first round, the
    // time is read, and the second round reads the date. Each is taken at most once.
    while (n > 0 && !(date && time)) {
        bool progress = false;
        if (!date) {
            static const uint32_t order[3] = {KXlocalelongdate, KXlocaleabbrevdate, KXlocaleshortdate};
            for (uint32_t entry : order) {
                if (KXDateTryTemplate(locale.texts[entry], true, locale, cutoff, &p, &n, r, &found)) {
                    date = true;
                    progress = true;
                    break;
                }
            }
        }
        if (!time && n > 0 && KXDateParseTimeOfDay(locale, cutoff, &p, &n, r, &found)) {
            time = true;
            progress = true;
        }
        // A round that reads nothing would repeat forever on the same text.
        if (!progress)
            break;
    }
    // Leftover text means part of it was not understood. The test on found also rejects text made
    // only of blanks.
    if (n > 0 || found == 0)
        return false;
    return KXDateComplete(r, found);
}

// Whether the value is a number (its text one, for text).
bool KXDateValueIsNumber(KXWorkValue &value, double *number)
{
    // These forms already carry their number, so nothing has to be converted.
    if (value.form == KXformnumber || value.form == KXformtextnumber) {
        *number = value.number;
        return true;
    }
    if (value.form != KXformtext)
        return false;
    KXStringRef text = value.GetText();
    if (text.length == 0)
        return false;
    return KXTextToDouble(text, value.convertOctals != 0, number);
}

}  // namespace

bool KXDateParseTimeOfDay(const KXDateLocale &locale, uint16_t centuryCutoff, const char **text,
                          uint32_t *remaining, KXDateTime *out, uint32_t *found)
{
    // The 12-hour templates must come first. "!%H:%M" would accept the "3:45" of "3:45 PM" and
    // leave "PM" unread, losing the afternoon.
    static const uint32_t order[4] = {KXlocalelongtime12, KXlocaleshorttime12, KXlocalelongtime24,
                                      KXlocaleshorttime24};
    for (uint32_t entry : order)
        if (KXDateTryTemplate(KXenglishdatelocale.texts[entry], true, KXenglishdatelocale, centuryCutoff, text,
                              remaining, out, found))
            return true;
    // Compares addresses, not contents: the English templates were just tried, so a second pass
    // would only repeat the failures. This relies on the locale being passed on by reference, not
    // as a copy.
    if (&locale == &KXenglishdatelocale)
        return false;
    for (uint32_t entry : order)
        if (KXDateTryTemplate(locale.texts[entry], true, locale, centuryCutoff, text, remaining, out, found))
            return true;
    return false;
}

const KXDateLocale &KXDateDecodeKind(int32_t kind, const KXWorkValue &value, int32_t *plainKind)
{
    // The larger offset is tested first, since system kinds also exceed the English one. Kind 2013
    // yields the system locale and plain kind 13.
    if (kind >= KXdatekindsystem) {
        *plainKind = kind - KXdatekindsystem;
        return KXSystemLocaleGet();
    }
    if (kind >= KXdatekindenglish) {
        *plainKind = kind - KXdatekindenglish;
        return KXenglishdatelocale;
    }
    *plainKind = kind;
    return value.useSystemDate ? KXSystemLocaleGet() : KXenglishdatelocale;
}

bool KXDateParse(KXWorkValue &value, int32_t kind, int32_t secondKind, KXDateTime *out)
{
    double number = 0;
    bool isNumber = KXDateValueIsNumber(value, &number);
    KXStringRef ref = value.GetText();
    if (ref.length == 0)
        return false;
    std::string text(ref.data, ref.length);
    uint16_t cutoff = value.centuryCutoff;
    KXDateTime r = {0, 0, 0, 0, 0, 0, 0};
    int32_t plain;
    const KXDateLocale &locale = KXDateDecodeKind(kind, value, &plain);
    // The order settles ambiguous input: a number is always seconds, then come the two exact
    // whole-text forms, and the flexible reading is the last resort.
    if (plain == KXdatekindauto) {
        if (isNumber) {
            // Written as a negated range so that a NaN, for which both comparisons are false, is
            // rejected too.
            if (!(number >= KXdatetimefirstsecond && number <= KXdatetimelastsecond))
                return false;
            return KXSecondsToUniversalDateTime(number, out);
        }
        if (KXDateParseWhole(KXdateitemstemplate, cutoff, text, &r)) {
            if (!KXDateFromItems(&r))
                return false;
        } else if (KXDateParseWhole(KXdateinternettemplate, cutoff, text, &r)) {
            if (!KXDateFromInternet(&r))
                return false;
        } else if (!KXDateParseFlexible(locale, cutoff, text, &r)) {
            return false;
        }
        *out = r;
        return true;
    }
    if (plain == KXdatekindseconds) {
        if (!isNumber)
            return false;
        return KXSecondsToUniversalDateTime(number, out);
    }
    if (plain == KXdatekinddateitems) {
        if (!KXDateParseWhole(KXdateitemstemplate, cutoff, text, &r) || !KXDateFromItems(&r))
            return false;
        *out = r;
        return true;
    }
    if (plain == KXdatekindinternetdate) {
        if (!KXDateParseWhole(KXdateinternettemplate, cutoff, text, &r) || !KXDateFromInternet(&r))
            return false;
        *out = r;
        return true;
    }
    const char *p = text.data();
    uint32_t n = static_cast<uint32_t>(text.size());
    uint32_t found = 0;
    // Both kinds read from the same cursor into the same record, and found gathers the bits of
    // both. Filling in missing fields therefore has to wait until the second kind has been read.
    if (!KXDateParseKind(kind, value, &p, &n, &r, &found))
        return false;
    if (secondKind != 0 && !KXDateParseKind(secondKind, value, &p, &n, &r, &found))
        return false;
    if (n != 0)
        return false;
    if (!KXDateComplete(&r, found))
        return false;
    *out = r;
    return true;
}

bool KXDateFormatRecord(KXWorkValue &value, int32_t kind, int32_t secondKind, const KXDateTime &record)
{
    int32_t plain;
    const KXDateLocale &locale = KXDateDecodeKind(kind, value, &plain);
    // Seconds form a complete result by themselves, so a second kind is ignored.
    if (plain == KXdatekindseconds) {
        double seconds;
        if (!KXLocalDateTimeToSeconds(record, &seconds))
            return false;
        value.SetNumber(seconds);
        return true;
    }
    // A copy is taken because the record belongs to the caller and the conversion works in place.
    KXDateTime local = record;
    if (!KXLocalDateTimeNormalize(&local))
        return false;
    const char *format = KXDateTemplateOf(plain, locale);
    if (format == nullptr)
        return false;
    std::string out;
    bool english = plain == KXdatekindinternet || plain == KXdatekindinternetdate || plain == KXdatekinddateitems;
    KXDateFormatInto(format, english ? KXenglishdatelocale : locale, local, out);
    int32_t secondPlain = 0;
    // Kind 15 ignores a second kind, and date items as the second kind are skipped without an
    // error. Any other second kind that has no template makes the whole call fail.
    if (secondKind != 0 && plain != KXdatekindinternetdate) {
        const KXDateLocale &secondLocale = KXDateDecodeKind(secondKind, value, &secondPlain);
        if (secondPlain != KXdatekinddateitems) {
            const char *second = KXDateTemplateOf(secondPlain, secondLocale);
            if (second == nullptr)
                return false;
            out += ' ';
            bool secondEnglish = secondPlain == KXdatekindinternet || secondPlain == KXdatekindinternetdate;
            // The same localised record serves both parts, so they describe one moment. The second
            // part takes its locale from its own kind and may differ from the first.
            KXDateFormatInto(second, secondEnglish ? KXenglishdatelocale : secondLocale, local, out);
        }
    }
    return value.CopyText(out.data(), static_cast<uint32_t>(out.size()));
}

bool KXDateConvert(KXWorkValue &value, int32_t fromKind, int32_t fromSecondKind, int32_t toKind,
                   int32_t toSecondKind)
{
    KXDateTime record;
    bool parsed = KXDateParse(value, fromKind, fromSecondKind, &record);
    // Cleared once parsing is done with the text and before its outcome is tested, so a failed
    // parse also leaves the value empty.
    value.Clear();
    if (!parsed)
        return false;
    if (!KXDateFormatRecord(value, toKind, toSecondKind, record)) {
        value.Clear();
        return false;
    }
    return true;
}

bool KXDateToSeconds(KXWorkValue &value, double *seconds)
{
    KXDateTime record;
    // The parse runs first and the conversion only if it succeeds, so seconds is not set from an
    // unfilled record.
    return KXDateParse(value, KXdatekindauto, 0, &record) && KXLocalDateTimeToSeconds(record, seconds);
}

// ---- the script functions ----------------------------------------------------

namespace {

bool KXDateFormatLocal(const char *format, const KXDateLocale &locale, KXWorkValue &value)
{
    KXDateTime now;
    if (!KXLocalDateTimeGet(&now))
        return false;
    std::string out;
    KXDateFormatInto(format, locale, now, out);
    return value.CopyText(out.data(), static_cast<uint32_t>(out.size()));
}

// Names one per line: kind 1 the numbers, 2 the abbreviated names, others
// the full names.
bool KXDateNames(int32_t kind, KXWorkValue &value, uint32_t full, uint32_t abbreviated, uint32_t count)
{
    int32_t plain;
    const KXDateLocale &locale = KXDateDecodeKind(kind, value, &plain);
    std::string out;
    for (uint32_t i = 0; i < count; i++) {
        // Separators go between names, so the list has no newline at its end.
        if (i > 0)
            out += '\n';
        // Numbers start at 1, matching the weekday numbering from Sunday and the usual month
        // numbers.
        if (plain == KXdatekindshort)
            KXDateAppendNumber(out, i + 1, 1);
        else
            out += locale.texts[(plain == KXdatekindabbreviated ? abbreviated : full) + i];
    }
    return value.CopyText(out.data(), static_cast<uint32_t>(out.size()));
}

}  // namespace

bool KXDateFormatNow(int32_t kind, KXWorkValue &value)
{
    int32_t plain;
    const KXDateLocale &locale = KXDateDecodeKind(kind, value, &plain);
    // The internet form is fixed, so the locale part of the kind has no effect on it.
    if (plain == KXdatekindinternet)
        return KXDateFormatLocal(KXdateinternettemplate, KXenglishdatelocale, value);
    uint32_t entry = plain == KXdatekindabbreviated ? KXlocaleabbrevdate
                     : plain == KXdatekindlong     ? KXlocalelongdate
                                                   : KXlocaleshortdate;
    return KXDateFormatLocal(locale.texts[entry], locale, value);
}

bool KXTimeFormatNow(int32_t kind, KXWorkValue &value)
{
    int32_t plain;
    const KXDateLocale &locale = KXDateDecodeKind(kind, value, &plain);
    // Gives the same full date and time text as KXDateFormatNow does for this kind, not a time
    // alone.
    if (plain == KXdatekindinternet)
        return KXDateFormatLocal(KXdateinternettemplate, KXenglishdatelocale, value);
    bool twelve = KXtwelvehourtime != 0;
    uint32_t entry = plain == KXdatekindlong ? (twelve ? KXlocalelongtime12 : KXlocalelongtime24)
                                             : (twelve ? KXlocaleshorttime12 : KXlocaleshorttime24);
    return KXDateFormatLocal(locale.texts[entry], locale, value);
}

bool KXDateMonthNames(int32_t kind, KXWorkValue &value)
{
    return KXDateNames(kind == 0 ? KXdatekindlong : kind, value, KXlocalemonths, KXlocaleabbrevmonths, 12);
}

bool KXDateWeekdayNames(int32_t kind, KXWorkValue &value)
{
    return KXDateNames(kind == 0 ? KXdatekindlong : kind, value, KXlocaleweekdays, KXlocaleabbrevweekdays, 7);
}

bool KXDateGetFormat(int32_t kind, KXWorkValue &value)
{
    // Doesn't use KXDateDecodeKind, because here a kind without an offset means the system locale
    // whatever the value's useSystemDate says.
    const KXDateLocale &locale = kind >= KXdatekindenglish && kind < KXdatekindsystem ? KXenglishdatelocale
                                                                                      : KXSystemLocaleGet();
    // Drops the locale part: 2002 and 1002 both become 2.
    int32_t plain = kind % 1000;
    uint32_t entry = plain == KXdatekindabbreviated ? KXlocaleabbrevdate
                     : plain == KXdatekindlong     ? KXlocalelongdate
                                                   : KXlocaleshortdate;
    const char *format = locale.texts[entry];
    // The prefix is the parser's own marker, so the script sees only the pattern after it.
    if (*format == '!' || *format == '^')
        format++;
    return value.CopyCString(format);
}
