#include "platform/shim/shim_locale.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_unicode.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace {

// The user's time locale, made once; the "C" locale when the environment
// names none that exists.
locale_t KXLocaleTimeGet()
{
    static locale_t locale = nullptr;
    if (locale == nullptr) {
        locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (locale == nullptr)
            locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }
    return locale;
}

// A text of the locale in the native character set.
std::string KXLocaleText(nl_item item)
{
    locale_t locale = KXLocaleTimeGet();
    if (locale == nullptr)
        return std::string();
    const char *text = nl_langinfo_l(item, locale);
    if (text == nullptr)
        return std::string();
    const char *codeset = nl_langinfo_l(CODESET, locale);
    if (codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0)) {
        char *native = nullptr;
        if (!KXCStringToWindows1252(text, &native))
            return std::string();
        std::string result(native);
        KXMemoryDeallocate(native);
        return result;
    }
    return std::string(text);
}

bool KXIsDateField(char c)
{
    return strchr("aAbBdemhyYCD", c) != nullptr;
}

bool KXIsTimeField(char c)
{
    return strchr("HkIlMSprRTpP", c) != nullptr;
}

// Appends a literal byte, quoting letters the picture language would read.
void KXAppendLiteral(std::string &out, char c)
{
    if (c == '\'' || strchr("dMyhHmst", c) != nullptr) {
        out += '\'';
        out += c;
        out += '\'';
        return;
    }
    out += c;
}

// The system picture of one strftime field; empty for fields it lacks.
const char *KXFieldPicture(char c)
{
    switch (c) {
    case 'd': return "dd";
    case 'e': return "d";
    case 'm': return "MM";
    case 'b':
    case 'h': return "MMM";
    case 'B': return "MMMM";
    case 'a': return "ddd";
    case 'A': return "dddd";
    case 'y': return "yy";
    case 'Y': return "yyyy";
    case 'H': return "HH";
    case 'k': return "H";
    case 'I': return "hh";
    case 'l': return "h";
    case 'M': return "mm";
    case 'S': return "ss";
    case 'p': return "tt";
    default: return "";
    }
}

// The expansion of a composite field, or null.
const char *KXCompositeField(char c)
{
    switch (c) {
    case 'D': return "%m/%d/%y";
    case 'F': return "%Y-%m-%d";
    case 'T': return "%H:%M:%S";
    case 'R': return "%H:%M";
    case 'r': return "%I:%M:%S %p";
    default: return nullptr;
    }
}

// Converts picture into out; pending holds literals seen since the last
// field kept, written only when another kept field follows.
void KXConvertPicture(const char *picture, bool dateOnly, bool timeOnly, std::string &out, std::string &pending,
                      uint32_t depth)
{
    for (const char *p = picture; *p != '\0'; p++) {
        if (*p != '%') {
            pending += *p;
            continue;
        }
        p++;
        // Flags and widths of the GNU forms ("%-d", "%Ey") are passed over.
        while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#' || *p == 'E' || *p == 'O')
            p++;
        if (*p == '\0')
            break;
        if (*p == '%') {
            pending += '%';
            continue;
        }
        const char *composite = KXCompositeField(*p);
        if (composite != nullptr) {
            if (depth < 2)
                KXConvertPicture(composite, dateOnly, timeOnly, out, pending, depth + 1);
            continue;
        }
        bool keep = *KXFieldPicture(*p) != '\0';
        if (dateOnly && KXIsTimeField(*p))
            keep = false;
        if (timeOnly && KXIsDateField(*p))
            keep = false;
        if (!keep) {
            // A dropped field takes the literals before it along.
            pending.clear();
            continue;
        }
        if (!out.empty())
            for (char c : pending)
                KXAppendLiteral(out, c);
        pending.clear();
        out += KXFieldPicture(*p);
    }
}

}  // namespace

std::string KXLocalePictureFromStrftime(const char *picture, bool dateOnly, bool timeOnly)
{
    std::string out;
    std::string pending;
    if (picture != nullptr)
        KXConvertPicture(picture, dateOnly, timeOnly, out, pending, 0);
    return out;
}

bool KXLocaleInfoGet(uint32_t item, std::string &out)
{
    out.clear();
    if (item >= KXlocaleinfodayname1 && item < KXlocaleinfodayname1 + 7) {
        // The system counts from Monday, the C library from Sunday.
        out = KXLocaleText(DAY_1 + (item - KXlocaleinfodayname1 + 1) % 7);
    } else if (item >= KXlocaleinfoabbrevdayname1 && item < KXlocaleinfoabbrevdayname1 + 7) {
        out = KXLocaleText(ABDAY_1 + (item - KXlocaleinfoabbrevdayname1 + 1) % 7);
    } else if (item >= KXlocaleinfomonthname1 && item < KXlocaleinfomonthname1 + 12) {
        out = KXLocaleText(MON_1 + (item - KXlocaleinfomonthname1));
    } else if (item >= KXlocaleinfoabbrevmonthname1 && item < KXlocaleinfoabbrevmonthname1 + 12) {
        out = KXLocaleText(ABMON_1 + (item - KXlocaleinfoabbrevmonthname1));
    } else {
        switch (item) {
        case KXlocaleinfoshortdate:
            out = KXLocalePictureFromStrftime(KXLocaleText(D_FMT).c_str(), true, false);
            break;
        case KXlocaleinfolongdate:
            // The C library has no long date of its own: the date part of
            // the date-and-time picture.
            out = KXLocalePictureFromStrftime(KXLocaleText(D_T_FMT).c_str(), true, false);
            break;
        case KXlocaleinfoam:
            out = KXLocaleText(AM_STR);
            break;
        case KXlocaleinfopm:
            out = KXLocaleText(PM_STR);
            break;
        case KXlocaleinfoshorttime: {
            // Hours and minutes of the time picture.
            std::string picture = KXLocaleText(T_FMT_AMPM);
            if (picture.empty() || KXLocaleText(AM_STR).empty())
                picture = KXLocaleText(T_FMT);
            std::string full = KXLocalePictureFromStrftime(picture.c_str(), false, true);
            size_t seconds = full.find("ss");
            if (seconds != std::string::npos) {
                size_t start = seconds;
                while (start > 0 && full[start - 1] != 'm')
                    start--;
                full.erase(start, seconds + 2 - start);
            }
            out = full;
            break;
        }
        case KXlocaleinfotimeformat: {
            std::string picture = KXLocaleText(T_FMT_AMPM);
            if (picture.empty() || KXLocaleText(AM_STR).empty())
                picture = KXLocaleText(T_FMT);
            out = KXLocalePictureFromStrftime(picture.c_str(), false, true);
            break;
        }
        default:
            break;
        }
    }
    return !out.empty();
}
