// Three small services shared by the whole engine: the pseudo-random number
// generator behind the random function, the randomSeed property and the
// random card and object placements; the table of sines and cosines that
// ovals and arcs are drawn from; and the stable merge sort behind the sort
// command and the statistical median.
#ifndef KX_FOUNDATION_RANDOM_H
#define KX_FOUNDATION_RANDOM_H

#include <cstddef>
#include <cstdint>

// ---- random numbers --------------------------------------------------------

// The value of the randomSeed property. Setting the property stores the new
// seed here and calls KXRandomSeed.
extern int32_t KXrandomseed;

// Fills the angle table and seeds the generator from the time, the process
// and the program's own address; that sum also becomes KXrandomseed. Called
// once at start-up.
void KXRandomTablesInit();
// Reseeds the generator from KXrandomseed (its low 32 bits).
void KXRandomSeed();
// The next fraction of the 48-bit linear congruential sequence, in [0, 1).
double KXRandomNext();
// The next fraction times n, truncated: a whole number from 0 to n - 1
// (0 when n is 0).
uint32_t KXRandomInteger(uint32_t n);

// ---- angle table -----------------------------------------------------------

// One degree of the quarter circle: sine times 32767 and 32767 less cosine
// times 32767, each product truncated toward zero.
struct KXAngleEntry {
    int16_t sine;
    int16_t cosine;
};

// Entries for 0 to 90 degrees, filled by KXRandomTablesInit (or
// KXAngleTableFill).
extern KXAngleEntry KXangletable[91];
void KXAngleTableFill();
// The angle table, filled on first use when start-up has not filled it.
const KXAngleEntry *KXAngleTableGet();

// ---- stable sorting --------------------------------------------------------

// Sort directions and key types: the codes of the sort command's options.
enum : uint16_t {
    KXsorttext = 7,           // key texts byte by byte, unsigned
    KXsortnumeric = 8,        // key numbers
    KXsortinternational = 9,  // key texts by the C library's collation
    KXsortdatetime = 10,      // key numbers (the caller converts the dates)
    KXsortascending = 11,
    KXsortdescending = 12,
};

// One record to sort: the key (text or number, by the sort type) and the
// caller's item, which the sort carries along untouched.
struct KXSortRecord {
    const char *keyText;  // NUL-terminated, not owned; read for text sorts
    union {
        double keyNumber;    // read for numeric and date sorts
        uint64_t keyPrefix;  // a text sort's own: the key's first bytes
    };
    union {
        void *pointer;
        size_t index;
    } item;
};

// Sorts count records in place, stably in both directions: records whose
// keys are equal keep their input order. A sort by text (KXsorttext) uses
// keyNumber's room for its own purpose: read it after such a sort no more.
// False, with the records as they were, when the work array cannot be
// allocated.
bool KXSortRecords(KXSortRecord *records, size_t count, uint16_t direction, uint16_t type);

#endif
