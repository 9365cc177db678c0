#include "platform/windows/win_datetime.h"

#include "platform/shim/shim_locale.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>

namespace {

// Whether a count of seconds lies in the range the engine represents.
bool KXSecondsInRange(double seconds)
{
    return seconds >= KXdatetimefirstsecond && seconds <= KXdatetimelastsecond;
}

void KXRecordToTm(const KXDateTime &record, struct tm *out)
{
    memset(out, 0, sizeof(*out));
    out->tm_year = record.year - 1900;
    out->tm_mon = record.month - 1;
    out->tm_mday = record.day;
    out->tm_hour = record.hour;
    out->tm_min = record.minute;
    out->tm_sec = record.second;
}

void KXTmToRecord(const struct tm &in, int32_t zone, KXDateTime *out)
{
    out->year = in.tm_year + 1900;
    out->month = in.tm_mon + 1;
    out->day = in.tm_mday;
    out->hour = in.tm_hour;
    out->minute = in.tm_min;
    out->second = in.tm_sec;
    out->zone = zone;
}

// The fields as universal time: seconds since 1970, or false when the
// fields are far outside any calendar.
bool KXRecordToUniversalSeconds(const KXDateTime &record, time_t *out)
{
    // Fields far out of range would overflow the library's arithmetic.
    const int32_t limit = 100000000;
    if (record.year < -limit || record.year > limit || record.month < -limit || record.month > limit ||
        record.day < -limit || record.day > limit || record.hour < -limit || record.hour > limit ||
        record.minute < -limit || record.minute > limit || record.second < -limit || record.second > limit)
        return false;
    struct tm fields;
    KXRecordToTm(record, &fields);
    time_t t = timegm(&fields);
    if (t == static_cast<time_t>(-1) && !(fields.tm_year == 69 && fields.tm_mon == 11 && fields.tm_mday == 31))
        return false;
    *out = t;
    return true;
}

}  // namespace

bool KXLocalDateTimeGet(KXDateTime *out)
{
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return false;
    KXTmToRecord(local, static_cast<int32_t>(local.tm_gmtoff / 60), out);
    return true;
}

bool KXLocalDateTimeNormalize(KXDateTime *record)
{
    time_t t;
    if (!KXRecordToUniversalSeconds(*record, &t) || !KXSecondsInRange(static_cast<double>(t)))
        return false;
    struct tm local;
    if (localtime_r(&t, &local) == nullptr)
        return false;
    KXTmToRecord(local, static_cast<int32_t>(local.tm_gmtoff / 60), record);
    return true;
}

bool KXLocalDateTimeToUniversal(KXDateTime *record)
{
    const int32_t limit = 100000000;
    if (record->year < -limit || record->year > limit)
        return false;
    struct tm fields;
    KXRecordToTm(*record, &fields);
    fields.tm_isdst = -1;
    // -1 is also the last second of 1969: only the error code tells them
    // apart.
    errno = 0;
    time_t t = mktime(&fields);
    if ((t == static_cast<time_t>(-1) && errno != 0) || !KXSecondsInRange(static_cast<double>(t)))
        return false;
    struct tm universal;
    if (gmtime_r(&t, &universal) == nullptr)
        return false;
    KXTmToRecord(universal, 0, record);
    return true;
}

bool KXLocalDateTimeToSeconds(const KXDateTime &record, double *seconds)
{
    time_t t;
    if (!KXRecordToUniversalSeconds(record, &t) || !KXSecondsInRange(static_cast<double>(t)))
        return false;
    *seconds = static_cast<double>(t);
    return true;
}

bool KXSecondsToUniversalDateTime(double seconds, KXDateTime *out)
{
    // To the nearest second, halves upward, before 1970 as after it:
    // -0.4 gives 0, -0.6 gives -1.
    double rounded = std::floor(seconds + 0.5);
    if (std::isnan(seconds) || !KXSecondsInRange(rounded)) {
        *out = KXDateTime{1899, 0, -1, -1, -1, -1, 0};
        return false;
    }
    time_t t = static_cast<time_t>(rounded);
    struct tm universal;
    if (gmtime_r(&t, &universal) == nullptr)
        return false;
    KXTmToRecord(universal, 0, out);
    return true;
}

// ---- pictures ---------------------------------------------------------------

namespace {

// Copies quoted literal text at *p (past the opening quote) up to the
// closing one, or to the end.
void KXPictureCopyQuoted(const char **p, std::string &out)
{
    const char *s = *p + 1;
    while (*s != '\0' && *s != '\'')
        out += *s++;
    if (*s == '\'')
        s++;
    *p = s;
}

size_t KXPictureRun(const char *p)
{
    size_t n = 1;
    while (p[n] == p[0])
        n++;
    return n;
}

// The engine fields of runs of one to four of a picture letter; null for
// lengths the letter has no field of.
struct KXPictureLetter {
    char letter;
    const char *fields[4];
};

const KXPictureLetter KXdatepictureletters[] = {
    {'M', {"%#m", "%m", "%b", "%B"}},
    {'d', {"%#d", "%d", "%a", "%A"}},
    {'y', {"%#y", "%y", nullptr, "%Y"}},
};

const KXPictureLetter KXtimepictureletters[] = {
    {'H', {"%#H", "%H", nullptr, nullptr}},
    {'h', {"%#I", "%I", nullptr, nullptr}},
    {'m', {"%#M", "%M", nullptr, nullptr}},
    {'s', {"%#S", "%S", nullptr, nullptr}},
    {'t', {"%p", "%p", "%p", "%p"}},
};

// Converts a system picture by a table of letters: quoted text is copied
// without its quotes, a run of a letter becomes its field (a lone "%" for
// a length it has none of; any run of "t" is "%p"), other characters are
// copied.
std::string KXPictureConvert(const char *picture, const KXPictureLetter *letters, size_t count)
{
    std::string out;
    const char *p = picture;
    while (*p != '\0') {
        if (*p == '\'') {
            KXPictureCopyQuoted(&p, out);
            continue;
        }
        size_t n = KXPictureRun(p);
        const KXPictureLetter *letter = nullptr;
        for (size_t i = 0; i < count; i++)
            if (letters[i].letter == *p)
                letter = &letters[i];
        if (letter == nullptr) {
            out.append(p, n);
        } else if (letter->letter == 't') {
            out += "%p";
        } else {
            const char *field = n <= 4 ? letter->fields[n - 1] : nullptr;
            out += field != nullptr ? field : "%";
        }
        p += n;
    }
    return out;
}

}  // namespace

std::string KXDatePictureConvert(const char *picture)
{
    return KXPictureConvert(picture, KXdatepictureletters, std::size(KXdatepictureletters));
}

std::string KXTimePictureConvert(const char *picture)
{
    return KXPictureConvert(picture, KXtimepictureletters, std::size(KXtimepictureletters));
}

void KXPictureAbbreviateNames(std::string &picture)
{
    for (size_t i = 0; i + 1 < picture.size(); i++) {
        if (picture[i] != '%')
            continue;
        size_t letter = i + 1;
        if (picture[letter] == '#' && letter + 1 < picture.size())
            letter++;
        if (picture[letter] == 'A')
            picture[letter] = 'a';
        else if (picture[letter] == 'B')
            picture[letter] = 'b';
        i = letter;
    }
}

// ---- the system locale --------------------------------------------------------

namespace {

struct KXSystemLocaleStore {
    std::string texts[KXlocaleentries];
    KXDateLocale locale;
};

std::string KXLocaleItem(uint32_t item)
{
    std::string text;
    KXLocaleInfoGet(item, text);
    return text;
}

void KXSystemLocaleBuild(KXSystemLocaleStore &store)
{
    std::string *t = store.texts;
    // Sunday first: the system's seventh day, then its first to sixth.
    t[KXlocaleweekdays] = KXLocaleItem(KXlocaleinfodayname1 + 6);
    t[KXlocaleabbrevweekdays] = KXLocaleItem(KXlocaleinfoabbrevdayname1 + 6);
    for (uint32_t i = 0; i < 6; i++) {
        t[KXlocaleweekdays + 1 + i] = KXLocaleItem(KXlocaleinfodayname1 + i);
        t[KXlocaleabbrevweekdays + 1 + i] = KXLocaleItem(KXlocaleinfoabbrevdayname1 + i);
    }
    for (uint32_t i = 0; i < 12; i++) {
        t[KXlocalemonths + i] = KXLocaleItem(KXlocaleinfomonthname1 + i);
        t[KXlocaleabbrevmonths + i] = KXLocaleItem(KXlocaleinfoabbrevmonthname1 + i);
    }
    t[KXlocaleshortdate] = "^" + KXDatePictureConvert(KXLocaleItem(KXlocaleinfoshortdate).c_str());
    t[KXlocalelongdate] = KXDatePictureConvert(KXLocaleItem(KXlocaleinfolongdate).c_str());
    t[KXlocaleabbrevdate] = t[KXlocalelongdate];
    KXPictureAbbreviateNames(t[KXlocaleabbrevdate]);
    t[KXlocaleshorttime12] = "!" + KXTimePictureConvert(KXLocaleItem(KXlocaleinfoshorttime).c_str());
    std::string timeFormat = "!" + KXTimePictureConvert(KXLocaleItem(KXlocaleinfotimeformat).c_str());
    t[KXlocalelongtime12] = timeFormat;
    t[KXlocaleshorttime24] = timeFormat;
    t[KXlocalelongtime24] = timeFormat;
    t[KXlocaleam] = KXLocaleItem(KXlocaleinfoam);
    t[KXlocalepm] = KXLocaleItem(KXlocaleinfopm);
    for (uint32_t i = 0; i < KXlocaleentries; i++)
        store.locale.texts[i] = t[i].c_str();
}

}  // namespace

const KXDateLocale &KXSystemLocaleGet()
{
    static KXSystemLocaleStore *store = nullptr;
    if (store == nullptr) {
        // Kept for the life of the process.
        store = new KXSystemLocaleStore;
        KXSystemLocaleBuild(*store);
    }
    return store->locale;
}
