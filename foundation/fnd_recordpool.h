// Small records made and freed in large numbers (interned names, a card's
// references to its controls, ...): a stack of thousands of objects makes
// tens of thousands of them at once. They are carved out of large blocks
// in slots whose size is rounded up to 16 bytes, and a freed slot waits in
// a list of its size for the next record of that size: no general-purpose
// allocator bookkeeping per record, and the records made together lie
// together in memory. Blocks are kept for the life of the process. Each
// allocation counts as one against an injected failure
// (fnd_memoryfailure.h), as any other does. Under the address sanitizer
// every record is a block of its own, so that the sanitizer still sees
// each one. Main thread only.
#ifndef KX_FOUNDATION_RECORDPOOL_H
#define KX_FOUNDATION_RECORDPOOL_H

#include <cstddef>

// The largest record the pool holds; larger ones are plain blocks.
const size_t KXrecordpoollargest = 256;

// A block for a record of size bytes, or null when memory runs out (or an
// injected failure falls on it). Its contents are undefined.
void *KXRecordAllocate(size_t size);
// The same for a throwing `new`: it does not count against an injected
// failure, and running out of memory ends the process (KXMemoryExhausted).
void *KXRecordAllocateOrExit(size_t size);
// Gives back a record made by KXRecordAllocate with the same size; null
// is ignored.
void KXRecordFree(void *record, size_t size);

#endif
