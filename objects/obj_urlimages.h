// Images made from URLs: a script that names an image by a text holding
// ":" which no stack's image answers gets one made from the URL's bytes,
// named after the URL and kept for later lookups while it is in use.
#ifndef KX_OBJECTS_URLIMAGES_H
#define KX_OBJECTS_URLIMAGES_H

class KXObject;

// The cached image of that name, else one made from the URL's content
// (fetched through the URL messages, or read for file URLs) when secure
// mode allows the access and the fetch leaves the result empty; null
// otherwise. Cached images no longer open are dropped on the way.
KXObject *KXURLImageFind(const char *url);
// Deletes every cached image.
void KXURLImageCacheFree();

#endif
