// Large blocks of memory straight from the system, for the engine's bulk
// stores (array arenas, files read whole). Sizes are multiples of
// KXpageblocksize and blocks are aligned to it, so that the kernel can back
// them with huge pages. A released block is kept for the next request of
// the same size (up to KXpageblockskeptlimit bytes in all), since on some
// systems touching fresh pages costs far more than the work done in them;
// beyond the first KXpageblockshotlimit bytes kept, the pages of a kept
// block are offered back to the kernel, which takes them only when memory
// runs short.
#ifndef KX_FOUNDATION_PAGEBLOCKS_H
#define KX_FOUNDATION_PAGEBLOCKS_H

#include <cstddef>

const size_t KXpageblocksize = 2 * 1024 * 1024;
const size_t KXpageblockskeptlimit = 512u * 1024 * 1024;
const size_t KXpageblockshotlimit = 64u * 1024 * 1024;

// The size a request of n bytes takes: n rounded up to the block size (0
// when that overflows).
size_t KXPageBlockRound(size_t n);
// A block of size bytes (a multiple of KXpageblocksize): a kept one of that
// size (one whose pages were not offered back first), else a fresh one;
// null when the system has none to give. Its contents are undefined.
void *KXPageBlockAcquire(size_t size);
// Gives a block back (kept or returned to the system).
void KXPageBlockRelease(void *block, size_t size);
// Makes a block of oldSize bytes newSize bytes long (both multiples of
// KXpageblocksize) by remapping its pages: the bytes in both sizes stay as
// they were and none is copied, the block may move, and bytes added are
// undefined. Null, the block unchanged, when the system has no room.
void *KXPageBlockResize(void *block, size_t oldSize, size_t newSize);
// Bytes of released blocks kept for reuse, and of those whose pages were
// not offered back.
size_t KXPageBlockKeptBytes();
size_t KXPageBlockHotBytes();
// Returns every kept block to the system.
void KXPageBlockTrim();

#endif
