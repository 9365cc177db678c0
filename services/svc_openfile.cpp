/*
 * Keeps the open entries in one array, oldest first, that is reallocated on each add and closed up
 * on each removal. Adding leaves the indexes that a lookup gave valid but moves the entries, so
 * pointers to them go stale; closing also shifts the indexes of later entries.
 */
#include "services/svc_openfile.h"

#include "foundation/fnd_memory.h"

#include <cstring>
#include <new>

KXOpenFileEntry *KXopenfiles = nullptr;
uint16_t KXopenfilecount = 0;

bool KXOpenFileLookup(const char *name, uint16_t *index)
{
    return KXOpenFileTableFind(KXopenfiles, KXopenfilecount, name, index);
}

bool KXOpenFileAdd(const char *name, int32_t mode, KXStream *readstream, KXStream *writestream, bool text)
{
    // The count is 16 bits wide, so at 65535 entries one more would wrap it to 0.
    if (name == nullptr || KXopenfilecount == UINT16_MAX)
        return false;
    size_t length = std::strlen(name);
    char *copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr)
        return false;
    std::memcpy(copy, name, length + 1);
    // Both allocations come before the table is touched, so a failure leaves it as it was.
    KXOpenFileEntry *grown = new (std::nothrow) KXOpenFileEntry[KXopenfilecount + 1];
    if (grown == nullptr) {
        delete[] copy;
        return false;
    }
    if (KXopenfilecount > 0)
        std::memcpy(grown, KXopenfiles, sizeof(KXOpenFileEntry) * KXopenfilecount);
    delete[] KXopenfiles;
    KXopenfiles = grown;
    KXopenfiles[KXopenfilecount] = KXOpenFileEntry{copy, mode, readstream, writestream, uint8_t(text ? 1 : 0)};
    KXopenfilecount++;
    return true;
}

bool KXOpenFileClose(const char *name)
{
    uint16_t index;
    if (!KXOpenFileLookup(name, &index))
        return false;
    KXOpenFileEntry &entry = KXopenfiles[index];
    // A file rewritten shorter than before loses its old tail.
    if (entry.readstream == nullptr && entry.writestream != nullptr &&
        (entry.writestream->flags & KX_STREAM_WRITTEN) != 0 &&
        (entry.writestream->flags & KX_STREAM_REPOSITIONED) == 0)
        KXStreamTruncate(entry.writestream);
    if (entry.readstream != nullptr) {
        // An update entry holds one stream in both fields; clearing one keeps it from being closed
        // twice.
        if (entry.writestream == entry.readstream)
            entry.writestream = nullptr;
        KXStreamClose(&entry.readstream);
    }
    if (entry.writestream != nullptr)
        KXStreamClose(&entry.writestream);
    delete[] entry.name;
    // Closing index 1 of 4 moves 4 - 1 - 1 = 2 entries down; from here `entry` no longer names the
    // closed one.
    std::memmove(&KXopenfiles[index], &KXopenfiles[index + 1],
                 sizeof(KXOpenFileEntry) * size_t(KXopenfilecount - index - 1));
    KXopenfilecount--;
    if (KXopenfilecount == 0) {
        delete[] KXopenfiles;
        KXopenfiles = nullptr;
    }
    return true;
}
