// Dates and times from the platform: the current local time with its offset
// from universal time, conversions between broken-down times and seconds,
// and the user's date locale (day and month names, the date and time
// pictures in the engine's own picture language). Calendar arithmetic and
// formatting are the date engine's (commands/cmd_dates); this layer only
// answers what the system knows.
//
// Times are represented from -62,135,596,800 to 32,535,244,799 seconds
// since 1970 (0001-01-01 00:00:00 to 3001-01-01 07:59:59 universal time):
// seconds before 1970 are negative, the Gregorian calendar is carried back
// to the year 1, and every local time up to the end of the year 3000 fits;
// a conversion outside that range answers false.
#ifndef KX_PLATFORM_WINDOWS_DATETIME_H
#define KX_PLATFORM_WINDOWS_DATETIME_H

#include <cstdint>
#include <string>

// A broken-down date and time; records that travel between parsing and
// formatting are universal (zone 0).
struct KXDateTime {
    int32_t year;    // full year, e.g. 2026
    int32_t month;   // 1-12
    int32_t day;     // 1-31
    int32_t hour;    // 0-23
    int32_t minute;
    int32_t second;
    int32_t zone;    // minutes east of universal time, daylight saving included
};

// Entries of a date locale.
enum : uint32_t {
    KXlocaleweekdays = 0,        // 7 full names, Sunday first
    KXlocaleabbrevweekdays = 7,  // 7 abbreviated names
    KXlocalemonths = 14,         // 12 full names
    KXlocaleabbrevmonths = 26,   // 12 abbreviated names
    KXlocaleshortdate = 38,
    KXlocaleabbrevdate = 39,
    KXlocalelongdate = 40,
    KXlocaleshorttime12 = 41,
    KXlocalelongtime12 = 42,
    KXlocaleshorttime24 = 43,
    KXlocalelongtime24 = 44,
    KXlocaleam = 45,
    KXlocalepm = 46,
    KXlocaleentries = 47,
};

// Names and templates of one language: NUL-terminated native texts, an
// item the system does not supply being the empty text.
struct KXDateLocale {
    const char *texts[KXlocaleentries];
};

// The first and last second that converts.
const double KXdatetimefirstsecond = -62135596800.0;
const double KXdatetimelastsecond = 32535244799.0;

// The current local time with its zone.
bool KXLocalDateTimeGet(KXDateTime *out);
// Takes the fields (zone ignored) as universal time and replaces them by
// the local time with its zone; false when not representable.
bool KXLocalDateTimeNormalize(KXDateTime *record);
// Takes the fields as local time (daylight saving as the system decides)
// and replaces them by universal time, zone 0; false when not representable.
bool KXLocalDateTimeToUniversal(KXDateTime *record);
// The fields taken as universal time, as seconds since 1970; false when not
// representable.
bool KXLocalDateTimeToSeconds(const KXDateTime &record, double *seconds);
// Seconds rounded to the nearest second as a universal record; false when
// not representable (the record is then all -1 fields but a year of 1899
// and a month of 0, as the run-time library answers).
bool KXSecondsToUniversalDateTime(double seconds, KXDateTime *out);

// The system's date locale, built on first use and kept for the process.
const KXDateLocale &KXSystemLocaleGet();

// Picture conversions from the system's date and time pictures ("dd/MM/yyyy",
// "h:mm tt") to the engine's ("%d/%m/%Y", "%#I:%M %p").
std::string KXDatePictureConvert(const char *picture);
std::string KXTimePictureConvert(const char *picture);
// "%A" and "%B" (also after "%#") become "%a" and "%b".
void KXPictureAbbreviateNames(std::string &picture);

#endif
