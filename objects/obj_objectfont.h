// The font an object draws its text with: opened from its own text
// attributes, or shared with its owner's, and made again when attributes
// along the owner chain change.
#ifndef KX_OBJECTS_OBJECTFONT_H
#define KX_OBJECTS_OBJECTFONT_H

class KXObject;
class KXFont;

// Opens the object's font (nothing for images): its own when it sets text
// attributes or is a stack laid out for printing, else its owner's shared.
void KXObjectOpenFont(KXObject *object);
void KXObjectReleaseFont(KXObject *object);
// With own attributes the font is made again (true when it changed);
// otherwise the object takes the parent's font (true when it had another).
bool KXObjectRecomputeFont(KXObject *object, KXFont *parentFont);
// Recomputes the fonts of an open object and of everything it holds,
// owners before their contents.
void KXObjectRecomputeFontTree(KXObject *object);

#endif
