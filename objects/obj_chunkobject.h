// How a chunk expression finds the object its object levels or its special
// word name: the levels' expressions are evaluated and the reference is
// walked by the object resolver. Installed into the chunk's object
// services at start-up.
#ifndef KX_OBJECTS_CHUNKOBJECT_H
#define KX_OBJECTS_CHUNKOBJECT_H

#include <cstdint>

class KXChunk;
class KXObject;
class KXWorkValue;

// 1 with the object and the card id it was reached through, 0 when the
// chunk names none (after the error of the level that failed, if any).
int KXChunkObjectResolve(KXChunk &chunk, KXWorkValue &w, KXObject **object, uint32_t *partId, bool resolveValues);
// Makes chunks resolve through this component.
void KXChunkObjectServicesInstall();

#endif
