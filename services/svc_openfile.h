// The table of files and devices that scripts open with the open file and
// open driver commands; the read, write, seek and close commands find them
// here by name. Main thread only.
#ifndef KX_SERVICES_OPENFILE_H
#define KX_SERVICES_OPENFILE_H

#include "services/svc_stream.h"

#include <cstdint>
#include <cstring>

// Open modes of an entry.
enum : int32_t {
    KX_OPEN_APPEND = 0,
    KX_OPEN_READ = 3,
    KX_OPEN_WRITE = 4,
    KX_OPEN_UPDATE = 5,
};

struct KXOpenFileEntry {
    char *name;              // owned: the name the script used
    int32_t mode;
    KXStream *readstream;    // read and update
    KXStream *writestream;   // write, append and update (the read stream for update)
    uint8_t text;            // 1 text mode, 0 binary
};

extern KXOpenFileEntry *KXopenfiles;
extern uint16_t KXopenfilecount;

// Searches from the last entry back for the name (case counting); serves
// every table whose entries carry their name in a `name` field.
template <typename Entry>
bool KXOpenFileTableFind(const Entry *entries, uint16_t count, const char *name, uint16_t *index)
{
    if (name == nullptr)
        return false;
    for (uint16_t i = count; i-- > 0;) {
        if (entries[i].name != nullptr && std::strcmp(entries[i].name, name) == 0) {
            *index = i;
            return true;
        }
    }
    return false;
}
bool KXOpenFileLookup(const char *name, uint16_t *index);
// Adds an entry at the end, taking a copy of the name and ownership of the
// streams; false (nothing taken) when the table is full or memory runs out.
bool KXOpenFileAdd(const char *name, int32_t mode, KXStream *readstream, KXStream *writestream, bool text);
// Closes the newest entry of that name: a file written and never moved by a
// seek is cut at its current position first. False when no entry has it.
bool KXOpenFileClose(const char *name);

#endif
