// Printing onto the pages of a document (a PDF or PostScript file made by
// the graphics library). KXPageRecordingContext is the recording context of
// a card printed on such a page: it draws the recorded marks as vector
// drawing, text and images through a screen drawing context over the
// page, lays transparency groups over the page as groups, and rasterises at
// four times the resolution only what the page cannot take (layers with
// effects or with inks other than the plain ones, and stored pictures).
// KXPageDevice is the printer device of one such document.
#ifndef KX_PLATFORM_WINDOWS_PAGEDEVICE_H
#define KX_PLATFORM_WINDOWS_PAGEDEVICE_H

#include "graphics/library/gfx_document.h"
#include "platform/windows/win_printer.h"
#include "platform/windows/win_recordingcontext.h"

#include <string>

class KXPageDrawContext;

// Two six-point strips of a bevel (L-shaped, one inside the other, as a
// 3D border draws them) that share the edge between them, in either order:
// the outline of the two together, 6 to 8 points, into `joined`. False when
// the strips are no such pair. Filled once instead of twice, the pair has
// no seam where antialiasing would let the card show through.
bool KXPageJoinStrips(const KXPoint *first, const KXPoint *second, KXPoint joined[8], uint16_t *count);

class KXPageRecordingContext : public KXRecordingContext {
public:
    explicit KXPageRecordingContext(const KXRectangle &bounds);
    ~KXPageRecordingContext() override;

    // Renders the marks onto the open page of the document: the source
    // rectangle (card coordinates) onto the page rectangle (points from
    // the paper's corner, before the page's own scale). False when the
    // drawing failed.
    bool RenderToPage(KXGfxDocument *document, KXGfxContext *page, const KXPrinterArea &source,
                      const KXPrinterArea &area);

protected:
    bool CheckMark(KXRecordedMark *mark) override;
    void RenderMark(KXRecordedMark *mark) override;
    bool BeginRasterGroup(const KXRectangle &bounds, KXGfxContext **out) override;
    void EndRasterGroup() override;

private:
    KXRectangle m_bounds;
    KXGfxDocument *m_document = nullptr;
    KXGfxContext *m_page = nullptr;
    KXPageDrawContext *m_target = nullptr;
    KXGfxContext *m_raster = nullptr;
    KXRectangle m_raster_bounds = {0, 0, 0, 0};
    // Marks drawn together with one before them, still to come.
    uint32_t m_skip = 0;
    bool m_failed = false;

    // Draws the polygon and the next mark as one when they are two strips
    // of a bevel in one solid fill; false when they are not.
    bool RenderJoinedStrips(KXRecordedMark *mark);
    // Fills a polygon mark (no outline) cut to its clip: the same part of
    // it as the clip would leave, with no clip on the page when all of it
    // is inside. False when it is no such mark or the page is turned.
    bool RenderPolygonWithin(const KXRecordedPolygon *polygon);
};

// The polygon cut to the rectangle: what of it lies inside, in `out`
// (room for `room` points), its count in `count`. A concave polygon may
// keep edges along the rectangle's sides that enclose nothing. False when
// the room is too small.
bool KXPageCutPolygon(const KXGfxPoint *points, uint32_t count, const KXGfxRect &rect, KXGfxPoint *out,
                      uint32_t room, uint32_t *cut);

// The device of one document. The paper size and scale are those of the
// printer when the document began.
class KXPageDevice final : public KXPrinterDevice {
public:
    KXPageDevice(KXGfxDocument *document, double paper_width, double paper_height, double paper_scale);
    // A document still open is abandoned.
    ~KXPageDevice();
    KXPageDevice(const KXPageDevice &) = delete;
    KXPageDevice &operator=(const KXPageDevice &) = delete;

    const char *GetError() override;
    uint32_t Cancel() override;
    uint32_t Show() override;
    uint32_t Begin(const KXPrinterArea &source, const KXPrinterArea &page, KXRecordingContext **context) override;
    uint32_t End(KXRecordingContext *context) override;
    uint32_t Anchor(const char *name, double x, double y) override;
    uint32_t Link(const char *target, const KXPrinterArea &area, uint32_t kind) override;
    uint32_t Bookmark(const char *title, double x, double y, uint32_t level, bool closed) override;

    // Ends the open page and writes the file; a device result. After it
    // (as after Cancel) the device has no document.
    uint32_t EndDocument();
    bool WasCancelled() const { return m_cancelled; }
    // Pages begun so far.
    int32_t GetPageCount() const { return m_pages; }

private:
    // Begins a page when none is open; false after setting the error.
    bool EnsurePage();
    uint32_t Failed(const char *error);

    KXGfxDocument *m_document;
    KXGfxContext *m_page = nullptr;
    double m_paper_width;
    double m_paper_height;
    double m_paper_scale;
    bool m_cancelled = false;
    int32_t m_pages = 0;
    std::string m_error;
    KXPrinterArea m_source = {0, 0, 0, 0};
    KXPrinterArea m_area = {0, 0, 0, 0};
};

// A page device over the document at the printer's paper size, turned for
// landscape orientations; the document is aborted when none can be had.
uint32_t KXPageDeviceCreateFor(const KXPrinter &printer, KXGfxDocument *document, KXPrinterDevice **device);

#endif
