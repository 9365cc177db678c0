// Sound recording into a file, with the settings the recording global
// properties hold, and the movie library's dialogs that choose a visual
// effect or the recording settings. Recording and those dialogs go through
// the movie library, which this system does not have: starting a
// recording or asking for a dialog reports that the library could not be
// initialised, and no recording is ever running.
#ifndef KX_MEDIA_RECORD_H
#define KX_MEDIA_RECORD_H

#include <cstdint>

class KXWorkValue;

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
// The effect the user chose into the value (empty when none was chosen);
// failures go into the result.
void KXQuickTimeEffectDialog(KXWorkValue &value);
// Lets the user choose the recording settings; failures go into the result.
void KXQuickTimeRecordDialog();

#endif
