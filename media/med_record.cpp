#include "media/med_record.h"

#include "commands/cmd_soundprops.h"
#include "platform/shim/shim_media.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_result.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

uint16_t KXrecordformat = KXrecordformataiff;
uint16_t KXrecordchannels = 1;
uint16_t KXrecordsamplesize = 8;
double KXrecordrate = 22.05;
char KXrecordcompression[5] = "raw ";
char KXrecordinput[5] = "dflt";

namespace {

// The running recording: it records into a temporary file, written to
// the destination when it stops.
struct KXRecording {
    KXMediaRecorder *recorder;
    std::string temporary;
    std::string destination;
};
KXRecording KXrecording = {nullptr, std::string(), std::string()};

// The sample rate of every format but the movie, which takes the
// recording rate.
const uint32_t kRecordExportRate = 44100;

// Whether the media library may be used, initialising it on first use.
bool KXQuickTimeReady()
{
    return KXdontuseqt == 0 && KXMediaInitialize();
}

void KXQuickTimeUnavailable()
{
    KXServicesResultSet("could not initialize quicktime");
}

// The result keeps its own copy of the message: the text is made here.
void KXRecordErrorSet(const char *format, int code)
{
    char text[64];
    snprintf(text, sizeof text, format, code);
    KXServicesResultSetCopy(text);
}

int KXRecordContainer(uint16_t format)
{
    switch (format) {
    case KXrecordformatwave: return KXmediacontainerwave;
    case KXrecordformatulaw: return KXmediacontainerulaw;
    case KXrecordformatmovie: return KXmediacontainermovie;
    default: return KXmediacontaineraiff;
    }
}

// The encoder of the recording compression: empty for none; false for a
// code no installed encoder has.
bool KXRecordEncoder(std::string *factory)
{
    factory->clear();
    if (strcmp(KXrecordcompression, "raw ") == 0)
        return true;
    for (const KXMediaEncoder &encoder : KXMediaListEncoders()) {
        if (encoder.code == KXrecordcompression) {
            *factory = encoder.factory;
            return true;
        }
    }
    return false;
}

// The system's error number when the destination cannot be written, 0
// when it can. The destination is written only when the recording stops:
// a file made here to find out is removed again, and one that exists is
// left as it is.
int KXRecordDestinationError(const char *path)
{
    int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
        close(descriptor);
        unlink(path);
        return 0;
    }
    if (errno != EEXIST)
        return errno;
    descriptor = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    close(descriptor);
    return 0;
}

// Moves the recorded file to the destination, copying when it lies on
// another file system: 0, or the system's error number of the step that
// failed.
int KXRecordMove(const std::string &from, const std::string &to)
{
    KXFileDelete(to.c_str());
    if (rename(from.c_str(), to.c_str()) == 0) {
        // The recording becomes an ordinary file of the user's.
        mode_t mask = umask(0);
        umask(mask);
        chmod(to.c_str(), 0666 & ~mask);
        return 0;
    }
    FILE *in = fopen(from.c_str(), "rb");
    FILE *out = in != nullptr ? fopen(to.c_str(), "wb") : nullptr;
    int error = out == nullptr ? (errno != 0 ? errno : EIO) : 0;
    char block[8192];
    size_t got;
    while (error == 0 && (got = fread(block, 1, sizeof block, in)) > 0) {
        if (fwrite(block, 1, got, out) != got)
            error = errno != 0 ? errno : EIO;
    }
    if (error == 0 && ferror(in) != 0)
        error = EIO;
    if (in != nullptr)
        fclose(in);
    if (out != nullptr && fclose(out) != 0 && error == 0)
        error = errno;
    KXFileDelete(from.c_str());
    return error;
}

// The recording rates offered (kHz), each with the largest asked rate
// that takes it; anything above the last bound takes 48.
struct KXRateStep {
    double upTo;
    double rate;
};
const KXRateStep kRateSteps[] = {{9.5125, 8},      {11.076, 11.025}, {16.5885, 12}, {22.1525, 22.05},
                                 {27.1275, 24},    {38.05, 32},      {46.05, 44.1}};

// The four settings the recording dialog answers.
struct KXRecordSettingsAnswer {
    double rate;
    uint16_t sampleSize;
    uint16_t channels;
    char compression[5];
};

// Reads the dialog's answer: four lines, a rate above 0, a sample size of
// 8 or 16, 1 or 2 channels and a four-character compression code.
bool KXRecordSettingsParse(const std::string &answer, KXRecordSettingsAnswer *settings)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (lines.size() < 5) {
        size_t end = answer.find('\n', at);
        lines.push_back(answer.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (lines.size() != 4)
        return false;
    char *end = nullptr;
    settings->rate = strtod(lines[0].c_str(), &end);
    if (lines[0].empty() || *end != '\0' || !std::isfinite(settings->rate) || settings->rate <= 0)
        return false;
    if (lines[1] != "8" && lines[1] != "16")
        return false;
    settings->sampleSize = lines[1] == "8" ? 8 : 16;
    if (lines[2] != "1" && lines[2] != "2")
        return false;
    settings->channels = lines[2] == "1" ? 1 : 2;
    if (lines[3].size() != 4)
        return false;
    memcpy(settings->compression, lines[3].c_str(), 5);
    return true;
}

}  // namespace

void KXQuickTimeStartRecording(const char *path)
{
    if (!KXQuickTimeReady()) {
        KXQuickTimeUnavailable();
        return;
    }
    KXQuickTimeStopRecording();
    // A recording that could not be kept is refused before it starts.
    if (int error = KXRecordDestinationError(path)) {
        KXRecordErrorSet("error %d starting recording", error);
        return;
    }
    const char *temporary = KXTempFileName();
    if (temporary == nullptr) {
        KXRecordErrorSet("error %d starting recording", -1);
        return;
    }
    KXMediaRecordSettings settings;
    settings.container = KXRecordContainer(KXrecordformat);
    settings.rate = settings.container == KXmediacontainermovie ? uint32_t(KXrecordrate * 1000.0 + 0.5)
                                                                : kRecordExportRate;
    settings.channels = KXrecordchannels;
    settings.bitsPerSample = KXrecordsamplesize;
    std::string recordingFile = temporary;
    if (!KXRecordEncoder(&settings.encoder)) {
        KXFileDelete(recordingFile.c_str());
        KXRecordErrorSet("error %d starting recording", -1);
        return;
    }
    KXMediaRecorder *recorder = nullptr;
    int error = 0;
    if (KXMediaRecordStart(settings, recordingFile.c_str(), &recorder, &error) != KXmediadone) {
        KXFileDelete(recordingFile.c_str());
        KXRecordErrorSet("error %d starting recording", error);
        return;
    }
    KXrecording = KXRecording{recorder, recordingFile, path};
    KXServicesResultClear();
}

void KXQuickTimeStopRecording()
{
    if (KXrecording.recorder == nullptr)
        return;
    KXServicesResultClear();
    KXMediaRecorder *recorder = KXrecording.recorder;
    KXrecording.recorder = nullptr;
    int status = KXMediaRecordStop(recorder);
    if (status != KXmediadone) {
        KXFileDelete(KXrecording.temporary.c_str());
        KXRecordErrorSet("error %d exporting recording", status);
        return;
    }
    if (int error = KXRecordMove(KXrecording.temporary, KXrecording.destination))
        KXRecordErrorSet("error %d exporting recording", error);
}

void KXQuickTimePauseRecording()
{
    if (KXrecording.recorder != nullptr)
        KXMediaRecordPause(KXrecording.recorder, true);
}

void KXQuickTimeResumeRecording()
{
    if (KXrecording.recorder != nullptr)
        KXMediaRecordPause(KXrecording.recorder, false);
}

bool KXQuickTimeIsRecording()
{
    return KXrecording.recorder != nullptr;
}

uint32_t KXQuickTimeGetRecordLoudness()
{
    if (KXrecording.recorder == nullptr)
        return 0;
    return uint32_t(KXMediaRecordLevel(KXrecording.recorder) * 100.0 + 0.5);
}

std::string KXQuickTimeListCompressionTypes()
{
    if (!KXQuickTimeReady())
        return std::string();
    std::string text = "No compression,raw ";
    for (const KXMediaEncoder &encoder : KXMediaListEncoders())
        text += "\n" + encoder.name + "," + encoder.code;
    return text;
}

double KXRecordRateOffered(double asked)
{
    for (const KXRateStep &step : kRateSteps) {
        if (asked <= step.upTo)
            return step.rate;
    }
    return 48;
}

bool KXQuickTimeRecordDialog(const KXRecordDialogShow &show)
{
    if (!KXQuickTimeReady()) {
        KXQuickTimeUnavailable();
        return true;
    }
    // The media library has no sound settings dialog of its own: the
    // engine's dialog shows the settings and answers them.
    char rate[32];
    snprintf(rate, sizeof rate, "%g", KXrecordrate);
    std::vector<std::string> request = {rate, std::to_string(KXrecordsamplesize), std::to_string(KXrecordchannels),
                                        KXrecordcompression};
    std::string answer;
    int shown = show(request, &answer);
    if (shown == KXrecorddialogfailed)
        return false;
    if (shown == KXrecorddialogmissing) {
        KXServicesResultSet("can't open dialog");
        return true;
    }
    if (answer.empty()) {
        KXServicesResultSet("Cancel");
        return true;
    }
    KXRecordSettingsAnswer settings = {};
    if (!KXRecordSettingsParse(answer, &settings)) {
        KXRecordErrorSet("error %d opening dialog", -1);
        return true;
    }
    KXrecordrate = KXRecordRateOffered(settings.rate);
    KXrecordsamplesize = settings.sampleSize;
    KXrecordchannels = settings.channels;
    memcpy(KXrecordcompression, settings.compression, sizeof KXrecordcompression);
    return true;
}
