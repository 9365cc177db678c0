// Scratch arrays of the image code: working memory whose size an image, a
// file or a script decides, taken from the reporting family so that its
// failure is an answer the caller checks rather than an exception.
#ifndef KX_MEDIA_SCRATCH_H
#define KX_MEDIA_SCRATCH_H

#include "foundation/fnd_memory.h"

#include <cstddef>

// A zeroed scratch array of the reporting family, released with its holder.
template <typename Item>
class KXMediaScratch {
public:
    KXMediaScratch() = default;
    KXMediaScratch(const KXMediaScratch &) = delete;
    KXMediaScratch &operator=(const KXMediaScratch &) = delete;
    ~KXMediaScratch() { KXMemoryDeleteArray(items); }

    // False (and the array unchanged) when the count overflows or memory
    // runs out.
    bool Allocate(size_t count)
    {
        void *block;
        if (!KXMemoryNewArray(count, sizeof(Item), &block))
            return false;
        KXMemoryDeleteArray(items);
        items = static_cast<Item *>(block);
        length = count;
        return true;
    }
    Item *Data() const { return items; }
    size_t Length() const { return length; }

private:
    Item *items = nullptr;
    size_t length = 0;
};

#endif
