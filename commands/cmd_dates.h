// The date and time text engine: formatting the current moment or a given
// record through templates, parsing date and time text back into a record,
// normalising records, and converting between the forms scripts name
// (seconds, date items, short, abbreviated, long and internet dates and
// times). The date and time functions, the convert command, sorting by date
// and time and the date comparisons come here.
//
// Templates are written in a small language of the engine's own. A leading
// "!" makes a template exact and a leading "^" keeps only the flexible
// names of loose parsing; "%" starts a field, optionally followed by "#"
// (no leading zeros): %A %a weekday names, %B %b month names, %d day, %m
// month, %Y year, %y two-digit year, %H hour 0-23, %I hour 1-12, %J hour
// 0-11, %M minute, %S second, %p AM/PM, %w weekday number (1 = Sunday),
// %z zone as +HHMM, %% a percent sign. Other characters are literals.
#ifndef KX_COMMANDS_DATES_H
#define KX_COMMANDS_DATES_H

#include "platform/windows/win_datetime.h"

#include <cstdint>

class KXWorkValue;

// Conversion kinds. The script words add up to them: "short" 1,
// "abbreviated" 2, "long"/"detailed" 3, "internet" 4, "seconds" 5,
// "dateitems" 6, "time" 7, "date" 11; "english" adds 1000 and "system"
// 2000. Kind 0 as an input reads any form.
enum : int32_t {
    KXdatekindauto = 0,
    KXdatekindshort = 1,
    KXdatekindabbreviated = 2,
    KXdatekindlong = 3,
    KXdatekindinternet = 4,
    KXdatekindseconds = 5,
    KXdatekinddateitems = 6,
    KXdatekindtime = 7,
    KXdatekindshorttime = 8,
    KXdatekindabbreviatedtime = 9,
    KXdatekindlongtime = 10,
    KXdatekinddate = 11,
    KXdatekindshortdate = 12,
    KXdatekindabbreviateddate = 13,
    KXdatekindlongdate = 14,
    KXdatekindinternetdate = 15,
    KXdatekindenglish = 1000,
    KXdatekindsystem = 2000,
};

// Bits of the fields a parse found.
enum : uint32_t {
    KXdatefoundyear = 1,
    KXdatefoundmonth = 2,
    KXdatefoundday = 4,
    KXdatefoundhour = 8,
    KXdatefoundminute = 16,
    KXdatefoundsecond = 32,
};

// The built-in English locale.
extern const KXDateLocale KXenglishdatelocale;
// The two fixed templates, always used with the English locale.
extern const char *const KXdateinternettemplate;   // "!%a, %#d %b %Y %H:%M:%S %z"
extern const char *const KXdateitemstemplate;      // "!%#Y,%#m,%#d,%#H,%#M,%#S,%#w"

// ---- the script functions; each answers true with the text in value
// Today's local date: kinds 1-3 short, abbreviated, long (other kinds 1),
// 4 internet (English). +1000/+2000 choose the locale.
bool KXDateFormatNow(int32_t kind, KXWorkValue &value);
// The local time: kind 2 short (other kinds too), 3 long, 4 internet; the
// 12- or 24-hour templates by the twelveHourTime setting.
bool KXTimeFormatNow(int32_t kind, KXWorkValue &value);
// Kind 1 the numbers, 2 the abbreviated names, others (0 counts as 3) the
// full names; one per line.
bool KXDateMonthNames(int32_t kind, KXWorkValue &value);
bool KXDateWeekdayNames(int32_t kind, KXWorkValue &value);
// The dateformat function: the short, abbreviated or long date template
// without its prefix; plain kinds and +2000 take the system locale.
bool KXDateGetFormat(int32_t kind, KXWorkValue &value);

// ---- conversion
// The value's text (or number) as a universal record; false when it is no
// date of the input kinds (0: any form).
bool KXDateParse(KXWorkValue &value, int32_t kind, int32_t secondKind, KXDateTime *out);
// A universal record into value in the output kinds (5: a number of
// seconds); a second kind is appended after a space. False when the record
// cannot be represented.
bool KXDateFormatRecord(KXWorkValue &value, int32_t kind, int32_t secondKind, const KXDateTime &record);
// Parse, then format, in place. On failure the value is empty.
bool KXDateConvert(KXWorkValue &value, int32_t fromKind, int32_t fromSecondKind, int32_t toKind,
                   int32_t toSecondKind);
// The value as seconds since 1970 for sorting and comparing (input any
// form); false when it is no date.
bool KXDateToSeconds(KXWorkValue &value, double *seconds);

// ---- building blocks
// The locale of a kind (+1000 English, +2000 system, else by useSystemDate)
// and the kind without its locale part.
const KXDateLocale &KXDateDecodeKind(int32_t kind, const KXWorkValue &value, int32_t *plainKind);
// Appends the record formatted with the template to value.
bool KXDateFormatTemplate(const char *format, const KXDateLocale &locale, const KXDateTime &record,
                          KXWorkValue &value);
// Parses *text (*remaining bytes) with one template; on success the text
// pointer and count move past what was read, the found fields are stored
// in *out (the zone always) and their bits added to *found.
bool KXDateParseTemplate(const char *format, bool loose, const KXDateLocale &locale, uint16_t centuryCutoff,
                         const char **text, uint32_t *remaining, KXDateTime *out, uint32_t *found);
// A time of day by the 12- and 24-hour templates, English first.
bool KXDateParseTimeOfDay(const KXDateLocale &locale, uint16_t centuryCutoff, const char **text,
                          uint32_t *remaining, KXDateTime *out, uint32_t *found);
// Carries seconds, minutes, hours, months and days into range.
void KXDateNormalize(KXDateTime *record);
bool KXDateIsValid(const KXDateTime &record);
// 1 = Sunday .. 7 = Saturday.
int32_t KXDateDayOfWeek(int32_t year, int32_t month, int32_t day);
bool KXDateIsLeapYear(int32_t year);
// Days of a month (1-12) of a year.
int32_t KXDateMonthLength(int32_t year, int32_t month);

#endif
