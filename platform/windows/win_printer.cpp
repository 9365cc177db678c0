/*
 * Holds the print settings and runs print jobs that place cards on pages and pass them to a
 * device. Settings start as defaults, and the first setter or getter that needs them runs the
 * printer kind's own set-up. Jobs nest: statements such as PrintCard wrap their work in Open and
 * Close, so inside a job they add to its document and outside one they make a document of their
 * own. Device answers pass through SetStatus, which ends the document on the first cancellation or
 * failure; later drawing steps then see IsPrinting false and do nothing. Open, Close and Cancel
 * copy the status into the result variable.
 */
#include "platform/windows/win_printer.h"

#include "objects/obj_card.h"
#include "objects/obj_drawopen.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_recordingcontext.h"
#include "script/scr_variable.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

KXPrinter *KXprinter = nullptr;
KXPrinter *KXsystemprinter = nullptr;
uint8_t KXsystemprintselector = 1;

static const char *const kKXPrintingFailed = "printing failed";
static const char *const kKXUnknownPrinter = "unknown printer";

// ---- small helpers -----------------------------------------------------------------

// Layout arithmetic runs in 64 bits; what is stored is kept in 32.
static int32_t KXPrinterClamp(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

// ceil(value) as a 32-bit size; not-a-number and negatives give 0.
static int32_t KXPrinterCeilSize(double value)
{
    double size = std::ceil(value);
    // The negated test also catches not-a-number, for which every comparison is false. Both range
    // checks must stay ahead of the cast, because converting a double outside the integer's range
    // is undefined.
    if (!(size >= 0.0))
        return 0;
    if (size >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(size);
}

// A paper extent as a rectangle size, kept within 16 bits.
static uint16_t KXPrinterPaperExtent(double value)
{
    double size = std::ceil(value);
    if (!(size >= 0.0))
        return 0;
    // An infinite extent also ends here, for instance a paper width of 612 divided by a paper
    // scale of 0.
    if (size >= 65535.0)
        return 65535;
    return uint16_t(size);
}

// Replaces an owned text by a copy of text (null for none).
static bool KXPrinterTextReplace(char **field, const char *text)
{
    // The copy is made before the old text is freed. A failed copy leaves the field as it was, and
    // text may even be the field's own current text.
    char *copy = nullptr;
    if (text != nullptr && !KXCStringClone(text, &copy))
        return false;
    KXCStringFree(*field);
    *field = copy;
    return true;
}

static void KXPrinterTextFree(char **field)
{
    KXCStringFree(*field);
    *field = nullptr;
}

// Sets the result variable to a fixed message.
static void KXPrinterResultSetStatic(const char *text)
{
    if (KXresult == nullptr)
        return;
    KXStringRef message;
    message.SetCString(text);
    KXresult->SetStaticText(message);
}

static void KXPrinterResultClear()
{
    if (KXresult != nullptr)
        KXresult->Clear();
}

// Whether value lies in one of the sorted, disjoint ranges.
static bool KXPrinterRangesContain(const KXPrinterPageRange *ranges, int32_t count, int32_t value)
{
    // Binary search, so the caller must supply the ranges in order; SetPageRanges copies them as
    // given. With ranges 1-3 and 7-9 and value 5, the first probe moves low to 1, the second moves
    // high to 0, and the loop ends with false. A count of 0 gives false at once.
    int32_t low = 0;
    int32_t high = count - 1;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        if (value < ranges[middle].from)
            high = middle - 1;
        else if (value > ranges[middle].to)
            low = middle + 1;
        else
            return true;
    }
    return false;
}

static KXPrinterArea KXPrinterAreaFromRectangle(const KXRectangle &r)
{
    // The origin is widened to double before the extent is added, so the far edges cannot
    // overflow: x 10 with width 100 gives left 10 and right 110.
    return {double(r.x), double(r.y), double(r.x) + r.width, double(r.y) + r.height};
}

// ---- the printer -------------------------------------------------------------------

KXPrinter::KXPrinter() = default;

// Frees only what this class owns. A virtual call made here would no longer reach the derived
// kind, so Finalize must run before the object is deleted if DoFinalize is to be called.
KXPrinter::~KXPrinter()
{
    FreeSettings();
}

// Each pointer is null afterwards, so calling this again is harmless. The range count is left
// alone: Initialize and Finalize set it to 0 themselves, and any new caller must do so too, or
// PageIsPrinted would search a null array.
void KXPrinter::FreeSettings()
{
    KXPrinterTextFree(&m_output_file);
    KXPrinterTextFree(&m_command);
    KXPrinterTextFree(&m_font_table);
    KXPrinterTextFree(&m_title);
    KXPrinterTextFree(&m_error_text);
    delete[] m_ranges;
    m_ranges = nullptr;
}

void KXPrinter::Initialize()
{
    assert(m_device == nullptr);
    FreeSettings();
    // Starts as changed so that the first GetPageRectangle or GetFeatures asks the printer kind
    // for real values through DoResync instead of returning these defaults.
    m_settings_changed = true;
    m_output_kind = kKXPrinterOutputDevice;
    m_page_rectangle = KXRectangleMake(0, 0, 612, 792);
    m_features = 0;
    m_paper_width = 612;
    m_paper_height = 792;
    m_orientation = kKXPrinterPortrait;
    m_margin_left = m_margin_top = m_margin_right = m_margin_bottom = 72;
    m_paper_scale = 1.0;
    m_copies = 1;
    m_collate = false;
    m_duplex = kKXPrinterDuplexNone;
    m_colors = true;
    m_range_count = 0;
    m_card_borders = false;
    m_row_gap = 36;
    m_column_gap = 36;
    m_scale = 1.0;
    m_rows_first = true;
    m_job_depth = 0;
    m_cursor_x = 0;
    m_cursor_y = 0;
    m_line_extent = 0;
    m_job_status = kKXPrinterJobRunning;
    m_page_number = 0;
    m_device = nullptr;
    m_setup_due = true;
}

void KXPrinter::CompleteSetUp() const
{
    assert(m_setup_due && m_job_depth == 0 && m_device == nullptr);
    // Cleared before DoInitialize runs, because that operation may use the public setters and
    // getters. They call EnsureSetUp, which would start the set-up again without end if the flag
    // were still set.
    m_setup_due = false;
    // The object is never defined const; only the getters that start the
    // set-up are.
    const_cast<KXPrinter *>(this)->DoInitialize();
}

void KXPrinter::Finalize()
{
    // A document still open at this point would never be finished: end it
    // so that its device is freed.
    if (m_device != nullptr) {
        KXPrinterDevice *device = m_device;
        m_device = nullptr;
        DoEndPrint(device);
    }
    // Runs before FreeSettings so that the printer kind can still read the texts and ranges. It is
    // also called for a printer that was never used, whose DoInitialize has not run.
    DoFinalize();
    FreeSettings();
    m_range_count = 0;
    // From here the getters no longer trigger a set-up; Initialize must be called before the
    // printer is used again.
    m_setup_due = false;
}

void KXPrinter::Reset()
{
    uint32_t outcome = kKXPrinterJobRunning;
    if (m_job_depth > 0) {
        if (m_job_status == kKXPrinterJobRunning)
            SetStatus(m_device->Cancel());
        // The outcome is saved now because the last Close puts the status back to running. With
        // two levels open and a device that answers cancelled, the status becomes cancelled, both
        // levels are closed without ending the document a second time, and the result finally
        // reads "Cancel".
        outcome = m_job_status;
        SetResult();
        while (m_job_depth > 0)
            Close();
    }
    Finalize();
    Initialize();
    if (outcome == kKXPrinterJobCancelled)
        KXPrinterResultSetStatic("Cancel");
    else if (outcome == kKXPrinterJobFailed)
        KXPrinterResultSetStatic(kKXPrintingFailed);
    else
        KXPrinterResultClear();
}

// ---- setters -----------------------------------------------------------------------

bool KXPrinter::SetOutput(uint32_t kind, const char *file)
{
    EnsureSetUp();
    // The output kind changes only after the file name was copied, so running out of memory leaves
    // the old pair of kind and file intact.
    if (!KXPrinterTextReplace(&m_output_file, file))
        return false;
    m_output_kind = kind;
    return true;
}

bool KXPrinter::SetCommand(const char *command)
{
    EnsureSetUp();
    return KXPrinterTextReplace(&m_command, KXCStringIsEmpty(command) ? nullptr : command);
}

bool KXPrinter::SetFontTable(const char *table)
{
    EnsureSetUp();
    return KXPrinterTextReplace(&m_font_table, table);
}

bool KXPrinter::SetTitle(const char *title)
{
    EnsureSetUp();
    return KXPrinterTextReplace(&m_title, title);
}

bool KXPrinter::SetPageRanges(int32_t count, const KXPrinterPageRange *ranges)
{
    EnsureSetUp();
    KXPrinterPageRange *copy = nullptr;
    if (count > 0) {
        assert(ranges != nullptr);
        // Allocated before the old array is released, so a failure keeps the previous ranges and
        // their count.
        copy = new (std::nothrow) KXPrinterPageRange[size_t(count)];
        if (copy == nullptr)
            return false;
        std::memcpy(copy, ranges, sizeof(KXPrinterPageRange) * size_t(count));
    }
    delete[] m_ranges;
    m_ranges = copy;
    // A negative count is stored as it is: it tells the current-page and selection choices apart
    // for GetPageRangeCount, while PageIsPrinted treats every count of 0 or less as all pages.
    m_range_count = count;
    return true;
}

void KXPrinter::SetPaperSize(int32_t width, int32_t height)
{
    EnsureSetUp();
    // Only a real difference sets the flag, so storing the same size again does not cost another
    // DoResync. The other setters that mark the settings changed follow the same pattern.
    if (width != m_paper_width || height != m_paper_height) {
        m_paper_width = width;
        m_paper_height = height;
        m_settings_changed = true;
    }
}

void KXPrinter::SetOrientation(uint32_t orientation)
{
    EnsureSetUp();
    if (orientation != m_orientation) {
        m_orientation = orientation;
        m_settings_changed = true;
    }
}

void KXPrinter::SetPaperScale(double scale)
{
    EnsureSetUp();
    if (scale != m_paper_scale) {
        m_paper_scale = scale;
        m_settings_changed = true;
    }
}

void KXPrinter::SetCopies(int32_t copies)
{
    EnsureSetUp();
    if (copies != m_copies) {
        m_copies = copies;
        m_settings_changed = true;
    }
}

void KXPrinter::SetCollate(bool collate)
{
    EnsureSetUp();
    if (collate != m_collate) {
        m_collate = collate;
        m_settings_changed = true;
    }
}

void KXPrinter::SetDuplex(uint32_t duplex)
{
    EnsureSetUp();
    if (duplex != m_duplex) {
        m_duplex = duplex;
        m_settings_changed = true;
    }
}

void KXPrinter::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    EnsureSetUp();
    // Margins do not mark the settings changed, as LayoutCard reads them directly. Changing them
    // during a job moves the page limits at once, but the layout cursor stays where it is until
    // the next ResetLayout.
    m_margin_left = left;
    m_margin_top = top;
    m_margin_right = right;
    m_margin_bottom = bottom;
}

void KXPrinter::SetColors(bool colors)
{
    EnsureSetUp();
    m_colors = colors;
}

void KXPrinter::SetCardBorders(bool borders)
{
    EnsureSetUp();
    m_card_borders = borders;
}

void KXPrinter::SetRowsFirst(bool rows_first)
{
    EnsureSetUp();
    m_rows_first = rows_first;
}

void KXPrinter::SetGutters(int32_t row_gap, int32_t column_gap)
{
    EnsureSetUp();
    m_row_gap = row_gap;
    m_column_gap = column_gap;
}

void KXPrinter::SetScale(double scale)
{
    EnsureSetUp();
    // Not-a-number fails this test too and is ignored. A scale of 0 is accepted and makes
    // LayoutCard place cards of size 0.
    if (scale >= 0.0)
        m_scale = scale;
}

void KXPrinter::SetPageRectangle(const KXRectangle &rectangle)
{
    EnsureSetUp();
    m_page_rectangle = rectangle;
}

void KXPrinter::SetFeatures(uint32_t features)
{
    EnsureSetUp();
    m_features = features;
}

void KXPrinter::GetMargins(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) const
{
    EnsureSetUp();
    *left = m_margin_left;
    *top = m_margin_top;
    *right = m_margin_right;
    *bottom = m_margin_bottom;
}

void KXPrinter::GetGutters(int32_t *row_gap, int32_t *column_gap) const
{
    EnsureSetUp();
    *row_gap = m_row_gap;
    *column_gap = m_column_gap;
}

void KXPrinter::GetLayoutCursor(int32_t *x, int32_t *y, int32_t *line_extent) const
{
    *x = m_cursor_x;
    *y = m_cursor_y;
    *line_extent = m_line_extent;
}

KXRectangle KXPrinter::GetPageRectangle()
{
    EnsureSetUp();
    if (m_settings_changed)
        DoResync();
    return m_page_rectangle;
}

uint32_t KXPrinter::GetFeatures()
{
    EnsureSetUp();
    if (m_settings_changed)
        DoResync();
    return m_features;
}

KXRectangle KXPrinter::GetPaperRectangle() const
{
    EnsureSetUp();
    // The division comes before the exchange of sides. Paper of 612 by 792 at a paper scale of 0.5
    // gives 1224 by 1584, and 1584 by 1224 in landscape.
    uint16_t width = KXPrinterPaperExtent(m_paper_width / m_paper_scale);
    uint16_t height = KXPrinterPaperExtent(m_paper_height / m_paper_scale);
    if (m_orientation == kKXPrinterLandscape || m_orientation == kKXPrinterReverseLandscape)
        return KXRectangleMake(0, 0, height, width);
    return KXRectangleMake(0, 0, width, height);
}

const char *KXPrinter::GetName()
{
    EnsureSetUp();
    return DoFetchName();
}

void KXPrinter::GetSettings(char **bytes, uint32_t *length)
{
    EnsureSetUp();
    DoFetchSettings(bytes, length);
}

void KXPrinter::SetName(const char *name)
{
    EnsureSetUp();
    if (DoResetSettings(name))
        KXPrinterResultClear();
    else
        KXPrinterResultSetStatic(kKXUnknownPrinter);
}

void KXPrinter::SetSettings(const KXStringRef &settings)
{
    EnsureSetUp();
    // For an empty blob the answer of DoResetSettings is ignored and the result variable is not
    // written here. Unlike SetName, a successful load does not clear the result either.
    if (settings.length == 0)
        DoResetSettings(nullptr);
    else if (!DoLoadSettings(settings))
        KXPrinterResultSetStatic(kKXUnknownPrinter);
}

// ---- dialogs -----------------------------------------------------------------------

// The window that owns the printer dialogs: the default stack's window,
// else the top stack's. Stack windows do not exist in this build yet, so
// the dialogs have no owner.
static KXWindowRef KXPrinterDialogOwner()
{
    return KXWindowRef{0, 0};
}

bool KXPrinterHasSystemDialogs()
{
    return KXsystemprintselector != 0 && KXdisplay != nullptr && KXdisplay->HasFeature(KXdisplayfeatureprintdialogs);
}

// The result text of a dialog's answer.
static const char *KXPrinterDialogAnswer(uint32_t result)
{
    // The lower-case "cancel" belongs to dialogs; a cancelled job reports "Cancel". Any answer
    // other than done or cancelled counts as a dialog that could not be opened.
    switch (result) {
    case kKXPrinterDialogDone:
        return nullptr;
    case kKXPrinterDialogCancelled:
        return "cancel";
    default:
        return "unable to open dialog";
    }
}

const char *KXPrinter::ChoosePrinter(bool sheet)
{
    EnsureSetUp();
    if (!KXPrinterHasSystemDialogs())
        return "non-system printer dialogs not supported";
    return KXPrinterDialogAnswer(DoPrinterSetup(sheet, KXPrinterDialogOwner()));
}

const char *KXPrinter::ChoosePaper(bool sheet)
{
    EnsureSetUp();
    if (!KXPrinterHasSystemDialogs())
        return "non-system page setup dialogs not supported";
    return KXPrinterDialogAnswer(DoPageSetup(sheet, KXPrinterDialogOwner()));
}

// ---- jobs --------------------------------------------------------------------------

// The document title: the printTitle text, else the default stack's title,
// else its name. Stacks do not carry titles in this build yet, so without a
// printTitle the document is untitled.
static const char *KXPrinterJobTitle(const char *title)
{
    return title != nullptr ? title : "";
}

void KXPrinter::ResetLayout()
{
    m_cursor_x = m_margin_left;
    m_cursor_y = m_margin_top;
    m_line_extent = 0;
}

void KXPrinter::Open()
{
    EnsureSetUp();
    if (m_job_depth == 0 && m_job_status == kKXPrinterJobRunning) {
        KXPrinterDevice *device = nullptr;
        uint32_t result = DoBeginPrint(KXPrinterJobTitle(m_title), &device);
        // A running job must have a device, since Cancel, ShowPage and the drawing methods call
        // m_device without a null check once the status is known to be running.
        if (result == kKXPrinterDeviceDone && device == nullptr)
            result = kKXPrinterDeviceFailed;
        // Stored before SetStatus so that a device handed out along with a failure is found there
        // and ended.
        m_device = device;
        SetStatus(result);
        ResetLayout();
        m_page_number = 1;
    }
    // The level counts even when the document failed to start, so every Open needs its Close. The
    // failed status keeps nested statements from drawing and from trying to start the document
    // again.
    m_job_depth++;
    SetResult();
}

void KXPrinter::Close()
{
    if (m_job_depth == 0)
        return;
    m_job_depth--;
    if (m_job_depth > 0) {
        SetResult();
        return;
    }
    if (m_job_status == kKXPrinterJobRunning) {
        // The member is cleared first. If DoEndPrint answers a failure, SetStatus then finds no
        // device and does not end the same document twice.
        KXPrinterDevice *device = m_device;
        m_device = nullptr;
        SetStatus(DoEndPrint(device));
    }
    // The outcome must be reported before the next two steps wipe it: the status returns to
    // running so that the next Open can start a document, and the error text is freed.
    SetResult();
    m_job_status = kKXPrinterJobRunning;
    KXPrinterTextFree(&m_error_text);
}

void KXPrinter::Cancel()
{
    if (m_job_depth == 0)
        return;
    if (m_job_status == kKXPrinterJobRunning)
        SetStatus(m_device->Cancel());
    SetResult();
}

void KXPrinter::SetStatus(uint32_t result)
{
    // Done never undoes an earlier cancellation or failure. Only the last Close and Initialize set
    // the status back to running.
    if (result == kKXPrinterDeviceDone)
        return;
    if (result == kKXPrinterDeviceCancelled) {
        m_job_status = kKXPrinterJobCancelled;
        KXPrinterTextFree(&m_error_text);
    } else {
        m_job_status = kKXPrinterJobFailed;
        // When the copy fails the text is dropped, and SetResult falls back to the fixed message.
        if (!KXPrinterTextReplace(&m_error_text, kKXPrintingFailed))
            KXPrinterTextFree(&m_error_text);
    }
    // The document is over: end it now. A document that never started has
    // no device and nothing to end.
    if (m_device != nullptr) {
        KXPrinterDevice *device = m_device;
        m_device = nullptr;
        DoEndPrint(device);
    }
}

void KXPrinter::SetResult()
{
    switch (m_job_status) {
    case kKXPrinterJobRunning:
        KXPrinterResultClear();
        break;
    case kKXPrinterJobCancelled:
        KXPrinterResultSetStatic("Cancel");
        break;
    default:
        if (KXresult == nullptr)
            break;
        // The inner break leaves the whole switch once the text was assigned. Without a text, or
        // when AssignText answers false, control goes on to the fixed message below.
        if (m_error_text != nullptr) {
            KXStringRef text;
            text.SetCString(m_error_text);
            if (KXresult->AssignText(text))
                break;
        }
        KXPrinterResultSetStatic(kKXPrintingFailed);
        break;
    }
}

bool KXPrinter::PageIsPrinted() const
{
    EnsureSetUp();
    return m_range_count <= 0 || KXPrinterRangesContain(m_ranges, m_range_count, m_page_number);
}

void KXPrinter::ShowPage()
{
    if (!IsPrinting())
        return;
    if (PageIsPrinted())
        SetStatus(m_device->Show());
    // Pages outside the ranges are counted too, though the device never sees them. With the single
    // range 2-3, the first call skips Show and moves to page 2, which is then printed.
    m_page_number++;
}

void KXPrinter::PrintBreak()
{
    Open();
    ShowPage();
    // The cursor returns to the corner only while the job still runs. ShowPage itself leaves the
    // cursor alone, which PrintCards relies on.
    if (IsPrinting())
        ResetLayout();
    Close();
}

bool KXPrinter::LayoutCard(const KXRectangle &source, KXPrinterPlacement *placed)
{
    EnsureSetUp();
    int64_t width = KXPrinterCeilSize(source.width * m_scale);
    int64_t height = KXPrinterCeilSize(source.height * m_scale);
    // The limits are those of the page the cards land on: the paper turned
    // for the landscape orientations and divided by the paper scale, as
    // the page device lays it out.
    KXRectangle paper = GetPaperRectangle();
    int64_t right_limit = int64_t(paper.width) - m_margin_right;
    int64_t bottom_limit = int64_t(paper.height) - m_margin_bottom;
    int64_t x = m_cursor_x;
    int64_t y = m_cursor_y;
    int64_t extent = m_line_extent;
    bool page_break = false;

    // A card at the corner is placed there even if it is larger than the printable area. Breaking
    // for it would gain no room and would only put out an empty page first.
    bool at_corner = x == m_margin_left && y == m_margin_top;
    // With 612 by 792 paper, margins of 72 and gaps of 36, the limits are 540 and 720. Cards of
    // 200 by 150 go to x 72 and 308; the third would start at 544 and pass 540, so it wraps to x
    // 72 and y 72 + 36 + 150 = 258.
    if (!at_corner && m_rows_first && x + width > right_limit) {
        x = m_margin_left;
        y += int64_t(m_row_gap) + extent;
        extent = height;
        if (y + height > bottom_limit) {
            page_break = true;
            x = m_margin_left;
            y = m_margin_top;
        }
    } else if (!at_corner && !m_rows_first && y + height > bottom_limit) {
        // The same steps with the axes exchanged: a full column moves right by the widest card in
        // it plus the column gap, and a page breaks when the new column passes the right limit.
        x += int64_t(m_column_gap) + extent;
        y = m_margin_top;
        extent = width;
        if (x + width > right_limit) {
            page_break = true;
            x = m_margin_left;
            y = m_margin_top;
        }
    }

    placed->x = KXPrinterClamp(x);
    placed->y = KXPrinterClamp(y);
    placed->width = int32_t(width);
    placed->height = int32_t(height);

    if (m_rows_first) {
        extent = extent > height ? extent : height;
        x += int64_t(m_column_gap) + width;
    } else {
        extent = extent > width ? extent : width;
        y += int64_t(m_row_gap) + height;
    }
    // The cursor now points past this card. After a page break it already belongs to the new page,
    // so the caller must end the old page before drawing and must not reset the layout, or the
    // next card would land on this one.
    m_cursor_x = KXPrinterClamp(x);
    m_cursor_y = KXPrinterClamp(y);
    m_line_extent = KXPrinterClamp(extent);
    return page_break;
}

// ---- printing cards ----------------------------------------------------------------

// Goes to the card with messages locked, unless it is already current.
static void KXPrinterGoToCard(KXCard *card)
{
    KXStack *stack = card->GetStack();
    if (stack == nullptr || stack->currentCard == card)
        return;
    // The previous lock value is put back rather than 0, because PrintCards calls down to here
    // with messages already locked.
    uint8_t saved = KXlockmessages;
    KXlockmessages = 1;
    stack->GoToCard(card, false, false);
    KXlockmessages = saved;
}

void KXPrinter::PrintCardRect(KXCard *card, const KXRectangle &source, const KXRectangle &page)
{
    // Tested before any card is changed, so a page outside the ranges costs no navigation and the
    // device is not asked to begin anything.
    if (!IsPrinting() || !PageIsPrinted())
        return;
    KXStack *stack = card->GetStack();
    KXObject *previous = stack != nullptr ? stack->currentCard : nullptr;
    KXPrinterGoToCard(card);
    DrawCardRect(card, source, page);
    if (previous != nullptr)
        KXPrinterGoToCard(static_cast<KXCard *>(previous));
}

void KXPrinter::DrawCardRect(KXCard *card, const KXRectangle &source, const KXRectangle &page)
{
    KXRecordingContext *context = nullptr;
    SetStatus(m_device->Begin(KXPrinterAreaFromRectangle(source), KXPrinterAreaFromRectangle(page), &context));
    // If Begin failed, SetStatus has already ended the document and m_device is null, so nothing
    // below may run. A null context with a running job just means there is nothing to draw.
    if (!IsPrinting() || context == nullptr)
        return;
    KXDrawContext *drawing = context;
    drawing->ClipToRect(source);
    // A card of a stack never shown holds its controls closed.
    KXOpenedForDrawing opened(card);
    card->Draw(drawing, source);
    // The qualified name calls KXObject's own DrawBorder directly, whatever a derived class may
    // override.
    if (m_card_borders)
        card->KXObject::DrawBorder(drawing, source, 1);
    // Every path that got a context to draw into must reach this call, because End is what frees
    // it. The card is still held open here, as opened lives until the method returns.
    SetStatus(m_device->End(context));
}

void KXPrinter::PrintCards(KXCard *first, int32_t count, const KXRectangle &source, bool marked_only)
{
    if (!IsPrinting() || first == nullptr)
        return;
    KXStack *stack = first->GetStack();
    if (stack == nullptr)
        return;
    KXObject *remembered = stack->currentCard;
    uint8_t saved = KXlockmessages;
    KXlockmessages = 1;
    KXCard *card = first;
    for (int32_t i = 0; i < count && IsPrinting() && card != nullptr; i++) {
        stack->GoToCard(card, false, false);
        KXPrinterPlacement placed;
        // LayoutCard has already moved to the next page's corner, so the old page is ended before
        // the card is drawn. If that fails, PrintCardRect returns without drawing and the loop
        // condition stops the run.
        if (LayoutCard(source, &placed))
            ShowPage();
        KXRectangle page = KXRectangleClamped(placed.x, placed.y, placed.width, placed.height);
        PrintCardRect(card, source, page);
        // The next card of the ring that passes the filter.
        KXCard *next = card;
        // The search begins after the current card and stops at the latest when it comes back to
        // it. A count larger than the number of matching cards therefore goes round the ring and
        // prints cards again.
        do {
            next = static_cast<KXCard *>(next->Next());
        } while (next != card && !next->Matches(0, marked_only));
        card = next;
    }
    // Returns to the remembered card while messages are still locked; the lock is released only
    // afterwards.
    if (remembered != nullptr && stack->currentCard != remembered)
        stack->GoToCard(static_cast<KXCard *>(remembered), false, false);
    KXlockmessages = saved;
}

// The cards of the stack, or its marked cards.
static int32_t KXPrinterCountCards(KXStack *stack, bool marked_only)
{
    KXCard *first = static_cast<KXCard *>(stack->cards);
    if (first == nullptr)
        return 0;
    int32_t count = 0;
    KXCard *card = first;
    // The cards form a ring, so the walk tests the first card before comparing and ends on
    // reaching it again.
    do {
        if (card->Matches(0, marked_only))
            count++;
        card = static_cast<KXCard *>(card->Next());
    } while (card != first);
    return count;
}

// The card's rectangle in card coordinates.
static KXRectangle KXPrinterCardRect(KXCard *card)
{
    KXStack *stack = card->GetStack();
    if (stack != nullptr)
        return stack->GetCardRect();
    return KXRectangleMake(0, 0, card->rect.width, card->rect.height);
}

void KXPrinter::PrintCardRange(KXStack *stack, bool marked_only, const KXRectangle *source)
{
    Open();
    if (stack != nullptr && IsPrinting()) {
        int32_t count = KXPrinterCountCards(stack, marked_only);
        KXCard *first = static_cast<KXCard *>(stack->currentCard);
        // The loop below ends only because a count other than 0 proves that a marked card is on
        // the ring. With cards 1 to 4, cards 1 and 3 marked and card 2 current, printing starts at
        // 3 and then wraps to 1.
        if (marked_only && count != 0 && first != nullptr) {
            while (!first->Matches(0, true))
                first = static_cast<KXCard *>(first->Next());
        }
        if (first != nullptr && count > 0)
            PrintCards(first, count, source != nullptr ? *source : KXPrinterCardRect(first), marked_only);
    }
    Close();
}

// The current card's rectangle below the default stack's vertical scroll.
static KXRectangle KXPrinterScrolledCardRect(KXCard *card)
{
    KXRectangle r = KXPrinterCardRect(card);
    int32_t scroll = KXdefaultstack != nullptr ? KXdefaultstack->GetScroll() : 0;
    // A scroll of 100 on a card 400 high moves the top down by 100 and leaves a height of 300. A
    // scroll of the full height or more gives 0, as the difference would otherwise wrap in the
    // unsigned field.
    if (scroll > 0) {
        r.y = int16_t(r.y + scroll);
        r.height = uint16_t(r.height > scroll ? r.height - scroll : 0);
    }
    return r;
}

void KXPrinter::PrintSomeCards(KXStack *stack, int32_t count, const KXRectangle *source)
{
    Open();
    if (stack != nullptr && count > 0 && stack->currentCard != nullptr) {
        KXCard *card = static_cast<KXCard *>(stack->currentCard);
        PrintCards(card, count, source != nullptr ? *source : KXPrinterScrolledCardRect(card), false);
    }
    Close();
}

void KXPrinter::PrintCard(KXCard *card, const KXRectangle *source)
{
    Open();
    if (card != nullptr)
        PrintCards(card, 1, source != nullptr ? *source : KXPrinterScrolledCardRect(card), false);
    Close();
}

// Only a page that is printed draws the card.
void KXPrinter::PrintCardInto(KXCard *card, const KXRectangle &source, const KXRectangle &page)
{
    // The caller supplies the page rectangle, so LayoutCard is not involved: the layout cursor
    // stays put and no page break is made.
    Open();
    if (card != nullptr)
        PrintCardRect(card, source, page);
    Close();
}

// ---- anchors, links and bookmarks ---------------------------------------------------

void KXPrinter::PrintAnchor(const char *name, int32_t x, int32_t y)
{
    // On a page outside the ranges the anchor is dropped, not moved to a later page. Links and
    // bookmarks behave the same way.
    if (IsPrinting() && PageIsPrinted())
        SetStatus(m_device->Anchor(name, double(x), double(y)));
}

void KXPrinter::PrintLink(const char *target, const KXRectangle &area, uint32_t kind)
{
    if (IsPrinting() && PageIsPrinted())
        SetStatus(m_device->Link(target, KXPrinterAreaFromRectangle(area), kind));
}

void KXPrinter::PrintBookmark(const char *title, int32_t x, int32_t y, uint32_t level, bool closed)
{
    if (IsPrinting() && PageIsPrinted())
        SetStatus(m_device->Bookmark(title, double(x), double(y), level, closed));
}

void KXPrinter::PrintAnchorStatement(const char *name, int32_t x, int32_t y)
{
    // Outside a job this level starts and ends a document of its own. Inside one it only nests,
    // and PrintAnchor works on the page being filled.
    Open();
    PrintAnchor(name, x, y);
    Close();
}

void KXPrinter::PrintLinkStatement(const char *target, const KXRectangle &area, uint32_t kind)
{
    Open();
    PrintLink(target, area, kind);
    Close();
}

void KXPrinter::PrintBookmarkStatement(const char *title, int32_t x, int32_t y, uint32_t level, bool closed)
{
    Open();
    PrintBookmark(title, x, y, level, closed);
    Close();
}

void KXPrinterRestoreSystem()
{
    if (KXprinter == KXsystemprinter || KXprinter == nullptr || KXsystemprinter == nullptr ||
        KXprinter->GetJobDepth() > 0)
        return;
    // Must come before the delete, since the destructor does not run the printer kind's
    // DoFinalize. The printer must have been created with new, and pointers to it are invalid
    // afterwards.
    KXprinter->Finalize();
    delete KXprinter;
    KXprinter = KXsystemprinter;
}

// ---- the null printer ---------------------------------------------------------------

void KXNullPrinter::DoInitialize() {}
void KXNullPrinter::DoFinalize() {}
// Answering false makes SetName, and SetSettings with a blob that is not empty, report "unknown
// printer".
bool KXNullPrinter::DoResetSettings(const char *) { return false; }
bool KXNullPrinter::DoLoadSettings(const KXStringRef &) { return false; }
const char *KXNullPrinter::DoFetchName() { return ""; }

void KXNullPrinter::DoFetchSettings(char **bytes, uint32_t *length)
{
    *bytes = nullptr;
    *length = 0;
}

// Leaves the settings-changed flag set, so each GetPageRectangle and GetFeatures calls this again
// and then returns the stored values.
void KXNullPrinter::DoResync() {}
uint32_t KXNullPrinter::DoPrinterSetup(bool, KXWindowRef) { return kKXPrinterDialogUnavailable; }
uint32_t KXNullPrinter::DoPageSetup(bool, KXWindowRef) { return kKXPrinterDialogUnavailable; }

uint32_t KXNullPrinter::DoBeginPrint(const char *, KXPrinterDevice **device)
{
    *device = nullptr;
    // Open takes this as a failed job but still counts the level, so print statements run through
    // without drawing and Close reports "printing failed".
    return kKXPrinterDeviceFailed;
}

// DoBeginPrint hands out no device and no job ever runs, so the base class has no document to end
// here.
uint32_t KXNullPrinter::DoEndPrint(KXPrinterDevice *) { return kKXPrinterDeviceFailed; }
