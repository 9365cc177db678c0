// Sound recording into a file from the default audio input, with the
// settings the recording global properties hold; the compressors it can
// use, its input level and its settings dialog. Nothing here works while
// "dontUseQT" is set.
#ifndef KX_MEDIA_RECORD_H
#define KX_MEDIA_RECORD_H

#include <cstdint>
#include <string>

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
// Lets the user choose the recording settings; failures go into the result.
void KXQuickTimeRecordDialog();
// The input level while recording, 0 to 100 (0 when not recording).
uint32_t KXQuickTimeGetRecordLoudness();
// "No compression,raw " and a line "name,code" per compressor installed;
// empty when the media library is not available.
std::string KXQuickTimeListCompressionTypes();

#endif
