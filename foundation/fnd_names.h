// Interned, reference-counted names. Every message, handler, property and
// variable name is one. Names that differ only in the case of A-Z share a
// key record, so caseless equality is a pointer test of the keys.
// Main thread only.
#ifndef KX_FOUNDATION_NAMES_H
#define KX_FOUNDATION_NAMES_H

#include "foundation/fnd_memory.h"

#include <cstdint>

struct KXName {
    uint32_t references;
    KXName *next;      // bucket chain
    KXName *key;       // key of the caseless group; a key points to itself
    char *text;        // NUL-terminated, in the record's own block
    uint32_t length;   // bytes, without the NUL
    uint32_t hash;     // caseless hash, shared by a key and its variants
};

// Creation gives the caller one reference; false when memory runs out.
bool KXNameCreateWithChars(const char *chars, uint32_t length, KXName **out);
bool KXNameCreate(const char *s, KXName **out);
bool KXNameCreateWithStringRef(const KXStringRef &s, KXName **out);
bool KXNameRetain(KXName *name, KXName **out);
KXName *KXNameRetain(KXName *name);
void KXNameRelease(KXName *name);

// Lookup without creating; the result is not retained.
KXName *KXNameLookup(const char *chars, uint32_t length, bool caseless);
KXName *KXNameLookupCString(const char *s, bool caseless);
KXName *KXNameLookupStringRef(const KXStringRef &s, bool caseless);

inline KXName *KXNameGetKey(const KXName *name) { return name->key; }
inline const char *KXNameGetCString(const KXName *name) { return name->text; }
inline void KXNameGetStringRef(const KXName *name, KXStringRef *out)
{
    out->data = name->text;
    out->length = name->length;
}
inline KXStringRef KXNameGetStringRef(const KXName *name)
{
    return KXStringRef(name->text, name->length);
}
inline char KXNameGetCharAt(const KXName *name, uint32_t index) { return name->text[index]; }
inline bool KXNameIsEmpty(const KXName *name) { return name->length == 0; }

bool KXNameIsEqualTo(const KXName *a, const KXName *b, bool caseless);
bool KXNameIsEqualToCString(const KXName *name, const char *s);
bool KXNameIsEqualToStringRef(const KXName *name, const KXStringRef &s);
bool KXNameIsEqualToChars(const KXName *name, const char *chars, uint32_t length);

// Caseless hash: h = h * 9 + lower(byte), wrapping at 32 bits.
uint32_t KXNameHash(const char *chars, uint32_t length);

bool KXNameTableInitialize();
void KXNameTableFinalize();
// The empty name (owned by the table; not retained).
KXName *KXNameEmpty();
// Table figures, for tests and diagnostics.
uint32_t KXNameTableBucketCount();
uint32_t KXNameTableKeyCount();

#endif
