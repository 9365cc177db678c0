// The clipboard and the selection of the display over a window system
// that has its own (an X server's CLIPBOARD and PRIMARY): publishing
// writes a pasteboard's types as clipboard formats and hands them to the
// system's clipboard; reading lists the formats the owner offers and reads
// them through the same pasteboard of formats as the in-memory store.
#ifndef KX_PLATFORM_WINDOWS_X11CLIPBOARD_H
#define KX_PLATFORM_WINDOWS_X11CLIPBOARD_H

class KXShimClipboard;
struct KXPasteboard;

// Makes the pasteboard's types the clipboard's data; false when a type
// cannot be written or the clipboard cannot be taken.
bool KXSystemClipboardPublish(KXShimClipboard *clipboard, KXPasteboard *pasteboard);
// What the clipboard's owner offers, as a new pasteboard; null when nobody
// owns it or the owner does not say what it offers.
KXPasteboard *KXSystemClipboardRead(KXShimClipboard *clipboard);

#endif
