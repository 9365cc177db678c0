// Shared blocks for short texts made together: the paragraphs a stack
// file holds are read into a few large slabs instead of each taking a heap
// block of its own. A slab counts the texts still in it and goes with the
// last of them, so a text may outlive the load that made it and be
// released at any time, in any order, with no tie to its neighbours.
//
// A slab text is released with KXTextSlabRelease and never with
// KXMemoryDeallocate; its owner keeps note of which kind it holds. Its
// bytes are the owner's to change in place, but it cannot grow: an owner
// that needs more room takes a heap block and releases the slab text.
#ifndef KX_FOUNDATION_TEXTSLAB_H
#define KX_FOUNDATION_TEXTSLAB_H

#include <cstddef>

// The size (and alignment) of a slab, and the longest text one takes:
// longer texts are left to heap blocks of their own.
const size_t KXtextslabsize = 64 * 1024;
const size_t KXtextslablongest = 4096;

// n bytes (1 to KXtextslablongest) in the slab being filled, a new one
// when it has no room left; false when memory ran out.
bool KXTextSlabAllocate(size_t n, void **text);
// Releases a text KXTextSlabAllocate made; its slab is freed once no text
// is left in it and it is not the slab being filled.
void KXTextSlabRelease(void *text);
// Lets go of the slab being filled, which then goes with its last text;
// the next text starts a new one.
void KXTextSlabFinish();

#endif
