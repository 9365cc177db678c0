// The engine's printer: the settings that the print properties read and
// write (paper, margins, orientation, copies, page ranges, card layout), the
// printer and page-setup dialogs, and the print job in which cards are laid
// out on pages. The class is abstract: each platform operation is a virtual
// Do... operation of a printer kind. KXNullPrinter is the printer of the
// display without printing: it has no printer, no dialogs and fails every
// job.
//
// During a job the printer talks to a KXPrinterDevice, the device of one
// document, which the printer kind makes when the document starts
// (DoBeginPrint) and frees when it ends (DoEndPrint).
#ifndef KX_PLATFORM_WINDOWS_PRINTER_H
#define KX_PLATFORM_WINDOWS_PRINTER_H

#include "foundation/fnd_geometry.h"
#include "foundation/fnd_memory.h"
#include "platform/windows/win_display.h"

#include <cstdint>

class KXCard;
class KXRecordingContext;
class KXStack;

// Where the output goes.
enum KXPrinterOutput : uint32_t {
    kKXPrinterOutputPreview = 0,
    kKXPrinterOutputDevice = 1,
    kKXPrinterOutputFile = 2,
    kKXPrinterOutputSystem = 4,
};

enum KXPrinterOrientation : uint32_t {
    kKXPrinterPortrait = 0,
    kKXPrinterReversePortrait = 1,
    kKXPrinterLandscape = 2,
    kKXPrinterReverseLandscape = 3,
};

enum KXPrinterDuplex : uint32_t {
    kKXPrinterDuplexNone = 0,
    kKXPrinterDuplexShortEdge = 1,
    kKXPrinterDuplexLongEdge = 2,
};

// What the selected printer supports, one bit each.
enum KXPrinterFeature : uint32_t {
    kKXPrinterFeatureCollate = 1,
    kKXPrinterFeatureCopies = 2,
    kKXPrinterFeatureColor = 4,
    kKXPrinterFeatureDuplex = 8,
};

// The state of the open job.
enum KXPrinterJobStatus : uint32_t {
    kKXPrinterJobRunning = 0,
    kKXPrinterJobCancelled = 1,
    kKXPrinterJobFailed = 2,
};

// What a device operation (and starting or ending a document) answers.
enum KXPrinterDeviceResult : uint32_t {
    kKXPrinterDeviceDone = 0,
    kKXPrinterDeviceCancelled = 2,
    kKXPrinterDeviceFailed = 3,
};

// What the printer and page-setup dialogs answer.
enum KXPrinterDialogResult : uint32_t {
    kKXPrinterDialogDone = 0,
    kKXPrinterDialogCancelled = 1,
    kKXPrinterDialogUnavailable = 2,
};

// Special page range counts: every page is printed under both.
const int32_t kKXPrinterRangesCurrent = -1;
const int32_t kKXPrinterRangesSelection = -2;

// An inclusive range of page numbers.
struct KXPrinterPageRange {
    int32_t from;
    int32_t to;
};

// A rectangle handed to a device: left, top, right and bottom.
struct KXPrinterArea {
    double left;
    double top;
    double right;
    double bottom;
};

// Where the layout put a card on the page, in points.
struct KXPrinterPlacement {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The device of one document. Operations answer a KXPrinterDeviceResult.
// The printer kind that made a device frees it in DoEndPrint, so a device
// is never deleted through this interface.
//
// Only the printer that made it calls a device, on the main thread, while
// its job runs: once an operation answered cancelled or failed the printer
// ends the document (DoEndPrint) and calls the device no more. Pages are
// opened by the first operation that needs one and closed by Show or by
// the end of the document. Page coordinates are points on the paper as it
// is printed (the paper size divided by the paper scale, turned for the
// landscape orientations), from its top-left corner; the device applies the
// paper scale itself. The one kind there is, KXPageDevice
// (win_pagedevice.h), prints into a PDF or PostScript document for the
// custom and the CUPS printers; a device whose document was cancelled
// answers done and does nothing.
class KXPrinterDevice {
public:
    // The text of the device's first failure, null when none (the printer
    // reports every failure as "printing failed").
    virtual const char *GetError() = 0;
    // Aborts the document; answers kKXPrinterDeviceCancelled.
    virtual uint32_t Cancel() = 0;
    // Ends the current page, starting an empty one first when none is open.
    virtual uint32_t Show() = 0;
    // Starts a page when none is open and hands out a recording context
    // that draws the source (card coordinates) into the page area (points).
    // The context may be null with a result of done (nothing to print
    // into); one handed out is the caller's to draw the card into and to
    // give back to End.
    virtual uint32_t Begin(const KXPrinterArea &source, const KXPrinterArea &page,
                           KXRecordingContext **context) = 0;
    // Renders what the context recorded onto the page and frees it (also
    // when the rendering failed).
    virtual uint32_t End(KXRecordingContext *context) = 0;
    // A named destination at a point of the current page.
    virtual uint32_t Anchor(const char *name, double x, double y) = 0;
    // A link area of the current page; kind 0, 1 (anchor) or 2 (URL).
    virtual uint32_t Link(const char *target, const KXPrinterArea &area, uint32_t kind) = 0;
    // An outline entry pointing at a point of the current page, at the
    // level (0 the top); a closed entry starts with its children hidden.
    virtual uint32_t Bookmark(const char *title, double x, double y, uint32_t level, bool closed) = 0;

protected:
    ~KXPrinterDevice() = default;
};

class KXPrinter {
public:
    KXPrinter();
    virtual ~KXPrinter();
    KXPrinter(const KXPrinter &) = delete;
    KXPrinter &operator=(const KXPrinter &) = delete;

    // ---- platform operations of a printer kind -----------------------------
    // The kinds: KXNullPrinter (a display without printing), KXCupsPrinter
    // (the system printer) and KXCustomPrinter (a PDF file of its own).
    // Only the base class calls them, on the main thread. A kind reads and
    // changes the settings through the public setters and getters.

    // The set-up, run on the first use of the printer (a kind may select
    // its default printer here).
    virtual void DoInitialize() = 0;
    // The clean-up, run by Finalize after an open document was ended; the
    // settings are freed after it.
    virtual void DoFinalize() = 0;
    // Selects a printer by name (the default one for null or empty) with
    // its default settings.
    virtual bool DoResetSettings(const char *name) = 0;
    // Restores name and settings from a printerSettings blob.
    virtual bool DoLoadSettings(const KXStringRef &settings) = 0;
    // The current printer's name, kept by the printer.
    virtual const char *DoFetchName() = 0;
    // A new printerSettings blob (new[], the caller frees it with delete[])
    // or null with length 0.
    virtual void DoFetchSettings(char **bytes, uint32_t *length) = 0;
    // Brings page rectangle and features up to date with changed settings
    // and clears the settings-changed flag (ClearSettingsChanged). Called
    // by GetPageRectangle and GetFeatures while the flag is set.
    virtual void DoResync() = 0;
    // Run the native dialogs; answer a KXPrinterDialogResult. What the user
    // confirmed becomes the printer's settings before they answer.
    virtual uint32_t DoPrinterSetup(bool sheet, KXWindowRef owner) = 0;
    virtual uint32_t DoPageSetup(bool sheet, KXWindowRef owner) = 0;
    // Starts a document and makes its device; answers a device result. A
    // device handed out with a failure is ended at once (DoEndPrint); done
    // without a device counts as failed.
    virtual uint32_t DoBeginPrint(const char *title, KXPrinterDevice **device) = 0;
    // Finishes the document and frees its device; answers a device result.
    // After a device operation answered cancelled or failed it is called at
    // once and its answer ignored. The device is never null and is not
    // used after.
    virtual uint32_t DoEndPrint(KXPrinterDevice *device) = 0;

    // ---- settings ------------------------------------------------------------

    // Every field to its default. The platform set-up (DoInitialize, which
    // may ask a print server for its default printer) is left for the first
    // use of the printer.
    void Initialize();
    // Platform clean-up, then the owned texts and ranges are freed.
    void Finalize();
    // The reset printing command: cancels an open job and returns to the
    // defaults; the job's outcome goes to the result.
    void Reset();

    // Text setters copy; each answers false when memory runs out.
    bool SetOutput(uint32_t kind, const char *file);
    // An empty text clears the command.
    bool SetCommand(const char *command);
    bool SetFontTable(const char *table);
    bool SetTitle(const char *title);
    // Replaces the ranges by a copy of count pairs; a count of 0 or less
    // (all pages, current, selection) keeps no array.
    bool SetPageRanges(int32_t count, const KXPrinterPageRange *ranges);

    // Paper size, orientation, paper scale, copies, collate and duplex mark
    // the settings changed when the value differs.
    void SetPaperSize(int32_t width, int32_t height);
    void SetOrientation(uint32_t orientation);
    void SetPaperScale(double scale);
    void SetCopies(int32_t copies);
    void SetCollate(bool collate);
    void SetDuplex(uint32_t duplex);
    void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetColors(bool colors);
    void SetCardBorders(bool borders);
    void SetRowsFirst(bool rows_first);
    void SetGutters(int32_t row_gap, int32_t column_gap);
    // A negative scale is ignored.
    void SetScale(double scale);
    // For the platform code.
    void SetPageRectangle(const KXRectangle &rectangle);
    void SetFeatures(uint32_t features);

    // Resync first when the settings changed.
    KXRectangle GetPageRectangle();
    uint32_t GetFeatures();
    // The paper as it is printed: the size divided by the paper scale,
    // width and height exchanged for the landscape orientations.
    KXRectangle GetPaperRectangle() const;

    const char *GetName();
    // A new blob the caller frees with delete[], or null with length 0.
    void GetSettings(char **bytes, uint32_t *length);
    // Selects a printer by name; the result becomes "unknown printer" on
    // failure and is cleared on success.
    void SetName(const char *name);
    // An empty blob selects the default printer; an unusable one makes the
    // result "unknown printer".
    void SetSettings(const KXStringRef &settings);

    bool GetSettingsChanged() const { EnsureSetUp(); return m_settings_changed; }
    uint32_t GetOutputKind() const { EnsureSetUp(); return m_output_kind; }
    const char *GetOutputFile() const { EnsureSetUp(); return m_output_file; }
    const char *GetCommand() const { EnsureSetUp(); return m_command; }
    const char *GetFontTable() const { EnsureSetUp(); return m_font_table; }
    int32_t GetPaperWidth() const { EnsureSetUp(); return m_paper_width; }
    int32_t GetPaperHeight() const { EnsureSetUp(); return m_paper_height; }
    uint32_t GetOrientation() const { EnsureSetUp(); return m_orientation; }
    void GetMargins(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) const;
    double GetPaperScale() const { EnsureSetUp(); return m_paper_scale; }
    int32_t GetCopies() const { EnsureSetUp(); return m_copies; }
    bool GetCollate() const { EnsureSetUp(); return m_collate; }
    const char *GetTitle() const { EnsureSetUp(); return m_title; }
    uint32_t GetDuplex() const { EnsureSetUp(); return m_duplex; }
    bool GetColors() const { EnsureSetUp(); return m_colors; }
    int32_t GetPageRangeCount() const { EnsureSetUp(); return m_range_count; }
    const KXPrinterPageRange *GetPageRanges() const { EnsureSetUp(); return m_ranges; }
    bool GetCardBorders() const { EnsureSetUp(); return m_card_borders; }
    void GetGutters(int32_t *row_gap, int32_t *column_gap) const;
    double GetScale() const { EnsureSetUp(); return m_scale; }
    bool GetRowsFirst() const { EnsureSetUp(); return m_rows_first; }

    // ---- dialogs -------------------------------------------------------------

    // Answer the text for the result, or null when the dialog was confirmed.
    const char *ChoosePrinter(bool sheet);
    const char *ChoosePaper(bool sheet);

    // ---- jobs ----------------------------------------------------------------

    // Opens a nesting level; the first starts the document.
    void Open();
    // Closes a nesting level; the last ends the document and reports.
    void Close();
    // The cancel printing command.
    void Cancel();
    // Takes a device result into the job status; a cancelled or failed
    // document is ended at once.
    void SetStatus(uint32_t result);
    // The job status into the result variable.
    void SetResult();
    // Ends the current page (when it is printed) and counts it.
    void ShowPage();
    // The print break statement.
    virtual void PrintBreak();
    // Places the next card; answers whether a page break must come first.
    bool LayoutCard(const KXRectangle &source, KXPrinterPlacement *placed);
    // Whether the current page lies in the page ranges.
    bool PageIsPrinted() const;

    // The print card statements. A printer kind that lays out and draws
    // cards its own way takes them over.
    virtual void PrintCardRange(KXStack *stack, bool marked_only, const KXRectangle *source);
    virtual void PrintSomeCards(KXStack *stack, int32_t count, const KXRectangle *source);
    virtual void PrintCard(KXCard *card, const KXRectangle *source);
    virtual void PrintCardInto(KXCard *card, const KXRectangle &source, const KXRectangle &page);

    // The print anchor, link and bookmark statements.
    void PrintAnchorStatement(const char *name, int32_t x, int32_t y);
    void PrintLinkStatement(const char *target, const KXRectangle &area, uint32_t kind);
    void PrintBookmarkStatement(const char *title, int32_t x, int32_t y, uint32_t level, bool closed);
    void PrintAnchor(const char *name, int32_t x, int32_t y);
    void PrintLink(const char *target, const KXRectangle &area, uint32_t kind);
    void PrintBookmark(const char *title, int32_t x, int32_t y, uint32_t level, bool closed);

    uint32_t GetJobDepth() const { return m_job_depth; }
    uint32_t GetJobStatus() const { return m_job_status; }
    // The page being filled while a job is open, else -1.
    int32_t GetPageNumber() const { return m_job_depth > 0 ? m_page_number : -1; }
    const char *GetErrorText() const { return m_error_text; }
    void GetLayoutCursor(int32_t *x, int32_t *y, int32_t *line_extent) const;
    KXPrinterDevice *GetDevice() const { return m_device; }

protected:
    // For DoResync of a printer kind.
    void ClearSettingsChanged() { m_settings_changed = false; }

private:
    // Invariant: while m_setup_due is set, the printer kind's DoInitialize
    // has not run yet and no job is open. Every public member that reads or
    // changes the settings, runs a dialog or opens a job calls EnsureSetUp
    // first, so nothing sees the settings before the set-up ran; the job
    // state needs no call, as a job opens only through Open. The getters
    // stay const: the set-up is completed on the object itself, which is
    // never defined const.
    void EnsureSetUp() const
    {
        if (m_setup_due)
            CompleteSetUp();
    }
    void CompleteSetUp() const;
    // Frees the owned texts and the ranges.
    void FreeSettings();
    // Puts the layout cursor at the top-left margin corner.
    void ResetLayout();
    // Whether a job is open and still running.
    bool IsPrinting() const { return m_job_depth > 0 && m_job_status == kKXPrinterJobRunning; }
    // Lays out and prints count cards from the first, stepping through the
    // stack's cards (only the marked ones when asked), and comes back to
    // the card that was current.
    void PrintCards(KXCard *first, int32_t count, const KXRectangle &source, bool marked_only);
    // Draws the source rectangle of the card into the page rectangle, on
    // the card for the while: the stack's current card stays as it was.
    void PrintCardRect(KXCard *card, const KXRectangle &source, const KXRectangle &page);
    // The drawing itself, on the card that is current.
    void DrawCardRect(KXCard *card, const KXRectangle &source, const KXRectangle &page);

    mutable bool m_setup_due = false;
    bool m_settings_changed = false;
    uint32_t m_output_kind = 0;
    char *m_output_file = nullptr;
    char *m_command = nullptr;
    char *m_font_table = nullptr;
    KXRectangle m_page_rectangle = {0, 0, 0, 0};
    uint32_t m_features = 0;
    int32_t m_paper_width = 0;
    int32_t m_paper_height = 0;
    uint32_t m_orientation = 0;
    int32_t m_margin_left = 0;
    int32_t m_margin_top = 0;
    int32_t m_margin_right = 0;
    int32_t m_margin_bottom = 0;
    double m_paper_scale = 0.0;
    int32_t m_copies = 0;
    bool m_collate = false;
    char *m_title = nullptr;
    uint32_t m_duplex = 0;
    bool m_colors = false;
    int32_t m_range_count = 0;
    KXPrinterPageRange *m_ranges = nullptr;  // new[]
    bool m_card_borders = false;
    int32_t m_row_gap = 0;
    int32_t m_column_gap = 0;
    double m_scale = 0.0;
    bool m_rows_first = false;
    uint32_t m_job_depth = 0;
    int32_t m_cursor_x = 0;
    int32_t m_cursor_y = 0;
    int32_t m_line_extent = 0;
    char *m_error_text = nullptr;
    uint32_t m_job_status = 0;
    int32_t m_page_number = 0;
    KXPrinterDevice *m_device = nullptr;
};

// The printer of a display without printing: no printer to select, no
// dialogs, and every job fails.
class KXNullPrinter : public KXPrinter {
public:
    void DoInitialize() override;
    void DoFinalize() override;
    bool DoResetSettings(const char *name) override;
    bool DoLoadSettings(const KXStringRef &settings) override;
    const char *DoFetchName() override;
    void DoFetchSettings(char **bytes, uint32_t *length) override;
    void DoResync() override;
    uint32_t DoPrinterSetup(bool sheet, KXWindowRef owner) override;
    uint32_t DoPageSetup(bool sheet, KXWindowRef owner) override;
    uint32_t DoBeginPrint(const char *title, KXPrinterDevice **device) override;
    uint32_t DoEndPrint(KXPrinterDevice *device) override;
};

// The current printer, which every print property and command uses, and
// the printer the display made at start-up. They are the same object
// unless another printer was opened for a job.
extern KXPrinter *KXprinter;
extern KXPrinter *KXsystemprinter;
// The systemPrintSelector setting: whether the answer printer and answer
// page setup commands may use the system's dialogs.
extern uint8_t KXsystemprintselector;
// Whether the system's print dialogs may be used: the setting is on and
// the display has them.
bool KXPrinterHasSystemDialogs();

// Once no job is open, a current printer other than the system printer (a
// printer installed for a job) is deleted and the system printer becomes
// current again; a printer with a job still open is kept until it closes.
void KXPrinterRestoreSystem();

#endif
