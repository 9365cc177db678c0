// The recording settings as global properties: recording, recordRate,
// recordChannels, recordSampleSize, recordCompression, recordInput and
// recordFormat.
#ifndef KX_COMMANDS_RECORDPROPS_H
#define KX_COMMANDS_RECORDPROPS_H

#include <cstdint>

class KXWorkValue;

// Execution errors of a code that is not four characters.
enum : uint16_t {
    KXerrorrecordcompression = 481,
    KXerrorrecordinput = 482,
};

// As KXGlobalPropertyGet and KXGlobalPropertySet for the recording codes,
// KXglobalpropnothandled for others.
int KXRecordPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);
int KXRecordPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
