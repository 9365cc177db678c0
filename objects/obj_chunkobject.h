// The object access that chunk expressions use: a chunk's object levels
// and special kind resolved to an object, and objects counted. Installed
// into the chunk node at start-up.
#ifndef KX_OBJECTS_CHUNKOBJECT_H
#define KX_OBJECTS_CHUNKOBJECT_H

#include "foundation/fnd_memory.h"

#include <cstdint>

class KXChunk;
class KXObject;
class KXWorkValue;

// The object a chunk names: 1 with the object and the card it is seen
// through, or 0 (after the error of the level that failed, or without an
// error for a chunk that names no object).
int KXChunkObjectResolve(KXChunk &chunk, KXWorkValue &w, KXObject **object, uint32_t *partId, bool resolveValues);
// The number of objects of a type in what the chunk names (the default
// stack when it names nothing), into w.
int KXChunkObjectCount(KXChunk &chunk, uint32_t type, KXWorkValue &w);
// The number of objects of a type in a stack (its current card's for
// controls), a card or a group, into w; 0 without an object.
int KXObjectCountIn(KXObject *object, uint32_t type, KXWorkValue &w);
// Deletes the object the chunk names: the object must agree (else error
// 76), and is then handed to the deletion pool. Not found: error 77.
int KXChunkObjectDelete(KXChunk &chunk, KXWorkValue &w);
// Parses the text as an object reference and resolves it, recording no
// error either way; null when the text names no object.
KXObject *KXChunkObjectFromText(const KXStringRef &text, KXWorkValue &context);
// Whether the bytes are a stack file: its text marker anywhere, or the
// binary magic at the start.
bool KXIsStackData(const KXStringRef &data);

void KXChunkObjectServicesInstall();

#endif
