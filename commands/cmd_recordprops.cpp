/*
 * Reads and writes the recording settings that scripts see as global properties. Each call
 * switches on the property code and moves one value between the work value and a KXrecord
 * variable, or asks the QuickTime layer about a running recording or to stop it. A code outside
 * the group answers KXglobalpropnothandled, so the caller can tell it from a failure. Numbers and
 * format names are fitted to a supported setting, while codes of the wrong length are refused.
 */
#include "commands/cmd_recordprops.h"

#include "commands/cmd_common.h"
#include "commands/cmd_globalprops.h"
#include "foundation/fnd_memory.h"
#include "media/med_record.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <string>

namespace {

// Both switches below use these codes, so a new property needs a case in the getter and in the
// setter.
enum : uint32_t {
    kRecording = 176,
    kRecordRate = 177,
    kRecordChannels = 178,
    kRecordSampleSize = 179,
    kRecordCompression = 180,
    kRecordFormat = 181,
    kRecordInput = 182,
};

// A format other than the three listed reads as "movie", which mirrors the fallback in
// FormatFromName.
const char *FormatName(uint16_t format)
{
    switch (format) {
    case KXrecordformataiff: return "aiff";
    case KXrecordformatwave: return "wave";
    case KXrecordformatulaw: return "ulaw";
    default: return "movie";
    }
}

uint16_t FormatFromName(const char *name)
{
    // Comparing against FormatName keeps each spelling in one place. "WAVE" matches wave, as case
    // is ignored.
    for (uint16_t format : {KXrecordformataiff, KXrecordformatwave, KXrecordformatulaw}) {
        if (KXCStringIsEqualCaseless(name, FormatName(format)))
            return format;
    }
    // An unknown name is no error: it selects the movie format, as "movie" itself does.
    return KXrecordformatmovie;
}

// Stores a four-character code; any other length adds the error with the
// text (at no position).
int SetFourCharacterCode(KXWorkValue &w, char *code, uint16_t error)
{
    // The length counts bytes and must be exactly 4: "jpeg" is stored, "raw" fails and leaves the
    // old code in place. The buffer needs five bytes, the last for the NUL that lets the getter
    // read it as a C string.
    KXStringRef text = w.GetText();
    if (text.length != 4)
        return KXCommandFail(error, 0, 0, std::string(text.data, text.length));
    std::memcpy(code, text.data, 4);
    code[4] = '\0';
    return KXglobalpropdone;
}

}  // namespace

int KXRecordPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    case kRecording:
        return KXGlobalCStringGet(w, KXQuickTimeIsRecording() ? "true" : "false", line, column);
    case kRecordRate:
        w.SetNumber(KXrecordrate);
        return KXglobalpropdone;
    case kRecordChannels:
        w.SetUnsigned(KXrecordchannels);
        return KXglobalpropdone;
    case kRecordSampleSize:
        w.SetUnsigned(KXrecordsamplesize);
        return KXglobalpropdone;
    case kRecordCompression:
        return KXGlobalCStringGet(w, KXrecordcompression, line, column);
    case kRecordInput:
        return KXGlobalCStringGet(w, KXrecordinput, line, column);
    case kRecordFormat:
        return KXGlobalCStringGet(w, FormatName(KXrecordformat), line, column);
    default:
        return KXglobalpropnothandled;
    }
}

int KXRecordPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    case kRecording: {
        // The value must read as a boolean even when it is true and nothing is then done.
        uint8_t on = 0;
        if (KXBooleanSet(w, line, column, &on) != KXglobalpropdone)
            return KXglobalpropfailed;
        // Only stopping has an effect: a recording starts with record.
        if (!on)
            KXQuickTimeStopRecording();
        return KXglobalpropdone;
    }
    case kRecordRate: {
        double rate;
        if (!w.RequireReal(line, column, KXerrorpropertyunsigned, &rate))
            return KXglobalpropfailed;
        // The stored rate is what KXRecordRateOffered answers for the number, so reading the
        // property back may give another value than the one set.
        KXrecordrate = KXRecordRateOffered(rate);
        return KXglobalpropdone;
    }
    case kRecordChannels:
    case kRecordSampleSize: {
        int32_t value;
        // Both settings take any integer and snap it to one of two values: channels 0 or 1 give 1
        // and 5 gives 2; a sample size of 8 or less gives 8 and 12 gives 16.
        if (!w.RequireInt32(line, column, KXerrorpropertyunsigned, &value))
            return KXglobalpropfailed;
        if (code == kRecordChannels)
            KXrecordchannels = value <= 1 ? 1 : 2;
        else
            KXrecordsamplesize = value <= 8 ? 8 : 16;
        return KXglobalpropdone;
    }
    case kRecordCompression:
        return SetFourCharacterCode(w, KXrecordcompression, KXerrorrecordcompression);
    case kRecordInput:
        return SetFourCharacterCode(w, KXrecordinput, KXerrorrecordinput);
    case kRecordFormat:
        KXrecordformat = FormatFromName(w.GetCString());
        return KXglobalpropdone;
    default:
        return KXglobalpropnothandled;
    }
}
