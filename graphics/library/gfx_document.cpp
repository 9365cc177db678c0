#include "graphics/library/gfx_document.h"

#include "graphics/library/gfx_canvas.h"
#include "platform/shim/shim_descriptor.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

struct KXGfxDocument {
    uint32_t kind;
    std::string path;
    int fd;               // the file written, -1 once closed
    bool write_failed;    // a write to the file failed (a full disk, a size limit)
    cairo_surface_t *surface;
    KXGfxContext *page;  // the open page's context, or null
    int32_t page_count;  // pages begun so far
    std::vector<int> outline;  // outline entry of each level, the last one made
    std::string error;
};

namespace {

// The largest page side a document takes, in points (about 5 metres).
const double kLargestPage = 14400.0;

// Quotes a text as a value of Cairo's tag attributes.
std::string Quoted(const char *text)
{
    std::string quoted = "'";
    for (const char *p = text != nullptr ? text : ""; *p != 0; p++) {
        if (*p == '\'' || *p == '\\')
            quoted += '\\';
        quoted += *p;
    }
    quoted += '\'';
    return quoted;
}

std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) ? value : 0.0);
    return text;
}

void Fail(KXGfxDocument *document, const char *text)
{
    if (document->error.empty())
        document->error = text;
}

// A canvas drawing onto the document's surface. Its bitmap carries the
// page's extent in points and no pixels.
bool PageCanvasCreate(cairo_surface_t *surface, double width, double height, KXGfxCanvas **out)
{
    KXGfxCanvas *canvas = new (std::nothrow) KXGfxCanvas;
    if (canvas == nullptr)
        return false;
    canvas->references = 1;
    canvas->save_depth = 0;
    canvas->surface = cairo_surface_reference(surface);
    canvas->cr = cairo_create(surface);
    if (cairo_status(canvas->cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(canvas->cr);
        cairo_surface_destroy(canvas->surface);
        delete canvas;
        return false;
    }
    canvas->bitmap.width = uint32_t(std::ceil(width));
    canvas->bitmap.height = uint32_t(std::ceil(height));
    *out = canvas;
    return true;
}

cairo_t *PageCairo(const KXGfxDocument *document)
{
    return document->page != nullptr ? document->page->layer->canvas->cr : nullptr;
}

} // namespace

namespace {

// Takes the surface's output: every byte goes to the file, and a write
// that fails fails the document.
cairo_status_t DocumentWrite(void *closure, const unsigned char *data, unsigned int length)
{
    KXGfxDocument *document = static_cast<KXGfxDocument *>(closure);
    if (document->write_failed || document->fd < 0 || !KXDescriptorWriteAll(document->fd, data, length)) {
        document->write_failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

// Closes the file; false when the close reports a failed write.
bool DocumentClose(KXGfxDocument *document)
{
    if (document->fd < 0)
        return true;
    bool closed = close(document->fd) == 0;
    document->fd = -1;
    return closed;
}

} // namespace

bool KXGfxDocumentCreate(uint32_t kind, const char *path, const char *title, KXGfxDocument **out)
{
    if (path == nullptr || *path == 0 || (kind != kKXGfxDocumentPDF && kind != kKXGfxDocumentPostScript))
        return false;
    KXGfxDocument *document = new (std::nothrow) KXGfxDocument;
    if (document == nullptr)
        return false;
    // Only a regular file is written, or a new one made: a FIFO or a
    // device in its place would block the engine or take the document
    // nowhere.
    document->fd = KXRegularFileOpen(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (document->fd < 0) {
        delete document;
        return false;
    }
    document->kind = kind;
    document->path = path;
    document->write_failed = false;
    document->page = nullptr;
    document->page_count = 0;
    // The size is set again for every page.
    cairo_surface_t *surface = kind == kKXGfxDocumentPDF
                                   ? cairo_pdf_surface_create_for_stream(DocumentWrite, document, 612, 792)
                                   : cairo_ps_surface_create_for_stream(DocumentWrite, document, 612, 792);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        DocumentClose(document);
        std::remove(path);
        delete document;
        return false;
    }
    document->surface = surface;
    if (title != nullptr && *title != 0) {
        if (kind == kKXGfxDocumentPDF) {
            cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title);
        } else {
            // A DSC comment is one line of at most 255 characters.
            std::string comment = "%%Title: ";
            for (const char *p = title; *p != 0 && comment.size() < 250; p++)
                comment += (*p == '\n' || *p == '\r') ? ' ' : *p;
            cairo_ps_surface_dsc_comment(surface, comment.c_str());
        }
    }
    *out = document;
    return true;
}

bool KXGfxDocumentBeginPage(KXGfxDocument *document, double width, double height, KXGfxContext **out)
{
    if (document->page != nullptr || !(width >= 1.0 && width <= kLargestPage) ||
        !(height >= 1.0 && height <= kLargestPage))
        return false;
    if (document->kind == kKXGfxDocumentPDF)
        cairo_pdf_surface_set_size(document->surface, width, height);
    else
        cairo_ps_surface_set_size(document->surface, width, height);
    KXGfxCanvas *canvas = nullptr;
    if (!PageCanvasCreate(document->surface, width, height, &canvas))
        return false;
    KXGfxContext *context = nullptr;
    // The context takes its own reference to the canvas through a bitmap
    // context made empty and then given the page's canvas.
    KXGfxBitmap one;
    if (!KXGfxBitmapAllocate(1, 1, false, false, &one) || !KXGfxContextCreateWithSkBitmap(one, &context)) {
        KXGfxBitmapReset(&one);
        KXGfxCanvasRelease(canvas);
        return false;
    }
    KXGfxBitmapReset(&one);
    KXGfxCanvasRelease(context->layer->canvas);
    context->layer->canvas = canvas;
    document->page = context;
    document->page_count++;
    *out = context;
    return true;
}

bool KXGfxDocumentPageIsOpen(const KXGfxDocument *document)
{
    return document->page != nullptr;
}

bool KXGfxDocumentEndPage(KXGfxDocument *document)
{
    cairo_t *cr = PageCairo(document);
    if (cr == nullptr)
        return false;
    cairo_show_page(cr);
    bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    KXGfxContextRelease(document->page);
    document->page = nullptr;
    if (!drawn)
        Fail(document, cairo_status_to_string(cairo_status(cr)));
    return drawn;
}

void KXGfxDocumentBeginGroup(KXGfxDocument *document)
{
    cairo_t *cr = PageCairo(document);
    if (cr != nullptr)
        cairo_push_group(cr);
}

void KXGfxDocumentEndGroup(KXGfxDocument *document, double opacity)
{
    cairo_t *cr = PageCairo(document);
    if (cr == nullptr)
        return;
    cairo_pop_group_to_source(cr);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

bool KXGfxDocumentAnchor(KXGfxDocument *document, const char *name, double x, double y)
{
    cairo_t *cr = PageCairo(document);
    if (cr == nullptr)
        return false;
    if (document->kind != kKXGfxDocumentPDF)
        return true;
    std::string attributes = "name=" + Quoted(name) + " x=" + Number(x) + " y=" + Number(y);
    cairo_tag_begin(cr, CAIRO_TAG_DEST, attributes.c_str());
    cairo_tag_end(cr, CAIRO_TAG_DEST);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

bool KXGfxDocumentLink(KXGfxDocument *document, const char *target, double left, double top, double right,
                       double bottom, bool to_anchor)
{
    cairo_t *cr = PageCairo(document);
    if (cr == nullptr)
        return false;
    if (document->kind != kKXGfxDocumentPDF)
        return true;
    std::string attributes = (to_anchor ? "dest=" : "uri=") + Quoted(target) + " rect=[" + Number(left) + " " +
                             Number(top) + " " + Number(right - left) + " " + Number(bottom - top) + "]";
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
    cairo_tag_end(cr, CAIRO_TAG_LINK);
    cairo_restore(cr);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

bool KXGfxDocumentBookmark(KXGfxDocument *document, const char *title, double x, double y, uint32_t level,
                           bool closed)
{
    if (document->page == nullptr)
        return false;
    if (document->kind != kKXGfxDocumentPDF)
        return true;
    // A level deeper than one below the last entry hangs under that entry.
    std::vector<int> &outline = document->outline;
    size_t depth = level < outline.size() ? level : outline.size();
    int parent = depth == 0 ? CAIRO_PDF_OUTLINE_ROOT : outline[depth - 1];
    std::string destination = "page=" + std::to_string(document->page_count) + " pos=[" + Number(x) + " " +
                              Number(y) + "]";
    int id = cairo_pdf_surface_add_outline(document->surface, parent, title != nullptr ? title : "",
                                           destination.c_str(),
                                           closed ? cairo_pdf_outline_flags_t(0) : CAIRO_PDF_OUTLINE_FLAG_OPEN);
    outline.resize(depth);
    outline.push_back(id);
    return cairo_surface_status(document->surface) == CAIRO_STATUS_SUCCESS;
}

bool KXGfxDocumentFinish(KXGfxDocument *document)
{
    bool written = true;
    if (document->page != nullptr)
        written = KXGfxDocumentEndPage(document);
    cairo_surface_finish(document->surface);
    if (cairo_surface_status(document->surface) != CAIRO_STATUS_SUCCESS)
        written = false;
    cairo_surface_destroy(document->surface);
    if (!DocumentClose(document) || document->write_failed)
        written = false;
    // A document that could not be written whole leaves no part behind.
    if (!written)
        std::remove(document->path.c_str());
    delete document;
    return written;
}

void KXGfxDocumentAbort(KXGfxDocument *document)
{
    if (document->page != nullptr) {
        KXGfxContextRelease(document->page);
        document->page = nullptr;
    }
    cairo_surface_finish(document->surface);
    cairo_surface_destroy(document->surface);
    DocumentClose(document);
    std::remove(document->path.c_str());
    delete document;
}

const char *KXGfxDocumentGetError(const KXGfxDocument *document)
{
    return document->error.empty() ? nullptr : document->error.c_str();
}
