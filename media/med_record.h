// Sound recording into a file from the default audio input, with the
// settings the recording global properties hold; the compressors it can
// use, its input level and its settings dialog. Nothing here works while
// "dontUseQT" is set.
#ifndef KX_MEDIA_RECORD_H
#define KX_MEDIA_RECORD_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Record formats.
enum : uint16_t {
    KXrecordformataiff = 13,
    KXrecordformatwave = 14,
    KXrecordformatulaw = 15,
    KXrecordformatmovie = 16,
};

// The recording settings.
extern uint16_t KXrecordformat;
extern uint16_t KXrecordchannels;
extern uint16_t KXrecordsamplesize;
extern double KXrecordrate;          // kHz
extern char KXrecordcompression[5];  // four-character code
extern char KXrecordinput[5];

// Starts recording into the file at the absolute path; failures go into
// the result, success clears it.
void KXQuickTimeStartRecording(const char *path);
// Writes the running recording's file; nothing when none runs.
void KXQuickTimeStopRecording();
void KXQuickTimePauseRecording();
void KXQuickTimeResumeRecording();
bool KXQuickTimeIsRecording();
// What showing the recording settings dialog came to.
enum : int {
    KXrecorddialogshown = 0,    // *answer holds what the dialog left
    KXrecorddialogmissing = 1,  // there is no dialog to show
    KXrecorddialogfailed = 2,   // showing it failed with an execution error
};
// Shows the dialog with its request (the recording rate in kHz, the sample
// size, the channels and the compression code, one field each).
typedef std::function<int(const std::vector<std::string> &request, std::string *answer)> KXRecordDialogShow;
// Lets the user choose the recording settings through the dialog: its
// answer, the same four values one per line, becomes the settings; an
// empty answer puts "Cancel" into the result and changes nothing, as does
// an answer that is not four such values ("error -1 opening dialog").
// Other failures go into the result too; false only when showing the
// dialog failed with an execution error.
bool KXQuickTimeRecordDialog(const KXRecordDialogShow &show);
// The recording rate offered nearest above the rate asked for (kHz).
double KXRecordRateOffered(double asked);
// The input level while recording, 0 to 100 (0 when not recording).
uint32_t KXQuickTimeGetRecordLoudness();
// "No compression,raw " and a line "name,code" per compressor installed;
// empty when the media library is not available.
std::string KXQuickTimeListCompressionTypes();

#endif
