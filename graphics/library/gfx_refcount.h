// The plain (not atomic) reference counts of the library's main-thread
// objects: paths, contexts, canvases, paint sub-objects and fonts. Internal
// to the graphics library.
#ifndef KX_GRAPHICS_LIBRARY_REFCOUNT_H
#define KX_GRAPHICS_LIBRARY_REFCOUNT_H

// One more reference; none passes through.
template <typename T> T *KXGfxReferenceAdd(T *object)
{
    if (object != nullptr)
        object->references++;
    return object;
}

// One reference less; true when that was the last and the caller frees.
template <typename T> bool KXGfxReferenceDrop(T *object)
{
    return object != nullptr && --object->references == 0;
}

#endif
