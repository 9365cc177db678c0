// A printed document: pages written to a PDF or PostScript file. Each page
// hands out a graphics context whose user space is the page in points from
// the paper's top-left corner, so that everything the library draws goes to
// the file as vector drawing, text as text and images as images. Named
// destinations, links and outline entries go into PDF documents; PostScript
// has no place for them and takes them without effect.
#ifndef KX_GRAPHICS_LIBRARY_DOCUMENT_H
#define KX_GRAPHICS_LIBRARY_DOCUMENT_H

#include "graphics/library/gfx_context.h"

#include <cstdint>

struct KXGfxDocument;

enum KXGfxDocumentKind : uint32_t {
    kKXGfxDocumentPDF = 1,
    kKXGfxDocumentPostScript = 2,
};

// Opens the file for writing; the title goes into the document's
// information. False when the file cannot be made.
bool KXGfxDocumentCreate(uint32_t kind, const char *path, const char *title, KXGfxDocument **out);
// Starts a page of the size in points and hands out its context, which the
// document keeps (the caller does not release it). False when a page is
// already open or the size is unusable.
bool KXGfxDocumentBeginPage(KXGfxDocument *document, double width, double height, KXGfxContext **out);
bool KXGfxDocumentPageIsOpen(const KXGfxDocument *document);
// Ends the open page; false when the drawing failed.
bool KXGfxDocumentEndPage(KXGfxDocument *document);
// Draws what follows, until the group ends, as one group laid over the
// page with the opacity (0..1). Groups nest.
void KXGfxDocumentBeginGroup(KXGfxDocument *document);
void KXGfxDocumentEndGroup(KXGfxDocument *document, double opacity);
// A named destination at a point of the open page.
bool KXGfxDocumentAnchor(KXGfxDocument *document, const char *name, double x, double y);
// A link area (left, top, right, bottom in points) of the open page: to a
// named destination when `to_anchor` is set, else to a URL.
bool KXGfxDocumentLink(KXGfxDocument *document, const char *target, double left, double top, double right,
                       double bottom, bool to_anchor);
// An outline entry at the level (0 the top) pointing at a point of the open
// page; a closed entry starts with its children hidden.
bool KXGfxDocumentBookmark(KXGfxDocument *document, const char *title, double x, double y, uint32_t level,
                           bool closed);
// Ends an open page, writes the rest of the file and closes it; false when
// anything failed. The document is destroyed in every case.
bool KXGfxDocumentFinish(KXGfxDocument *document);
// Abandons the document: the file is closed and removed.
void KXGfxDocumentAbort(KXGfxDocument *document);
// Text of the first failure, or null.
const char *KXGfxDocumentGetError(const KXGfxDocument *document);

#endif
