// Sound recording into a file from the default audio input, with the
// settings the recording global properties hold; the compressors it can
// use, its input level, the visual effects the media library offers and
// its dialogs. Nothing here works while "dontUseQT" is set.
#ifndef KX_MEDIA_RECORD_H
#define KX_MEDIA_RECORD_H

#include <cstdint>
#include <string>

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
// The input level while recording, 0 to 100 (0 when not recording).
uint32_t KXQuickTimeGetRecordLoudness();
// "No compression,raw " and a line "name,code" per compressor installed;
// empty when the media library is not available.
std::string KXQuickTimeListCompressionTypes();
// The names of the visual effects, one per line, sorted.
std::string KXQuickTimeListEffects();

#endif
