/*
 * Reads and writes the printing properties of the script language, turning each property code into
 * a call on the one current printer. Both entry points first turn away codes outside their range,
 * then switch on the code. Readings build text, numbers or rectangles in the work value, while
 * settings parse the value's text before they touch the printer. Malformed text therefore changes
 * nothing and ends in one shared error carrying that text. Apart from the printer and display
 * globals, no state is kept here, so properties can be read and set in any order.
 */
#include "commands/cmd_printprops.h"

#include "commands/cmd_common.h"
#include "commands/cmd_globalprops.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "objects/runtime/rt_security.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_printer.h"
#include "script/scr_workvalue.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

namespace {

// The codes must stay one unbroken run: both entry points test only against the first and the last
// of them, so a code added outside those two would be reported as not handled.
enum : uint32_t {
    kAvailablePrinters = 84,
    kPrintCommand = 85,
    kPrintFontTable = 86,
    kPrintCardBorders = 87,
    kPrintGutters = 88,
    kPrintMargins = 89,
    kPrintRotated = 90,
    kPrintRowsFirst = 91,
    kPrintScale = 92,
    kPrinterName = 93,
    kPrinterSettings = 94,
    kPrinterOutput = 95,
    kPrinterFeatures = 96,
    kPrintRectangle = 97,
    kPrintPaperSize = 98,
    kPrintPaperOrientation = 99,
    kPrintPaperScale = 100,
    kPrintPaperRectangle = 101,
    kPrintTitle = 102,
    kPrintColors = 103,
    kPrintCopies = 104,
    kPrintCollate = 105,
    kPrintDuplex = 106,
    kPrintRanges = 107,
    kPrintPageNumber = 108,
    kPrintTextAlign = 109,
    kPrintTextFont = 110,
    kPrintTextHeight = 111,
    kPrintTextSize = 112,
    kPrintTextStyle = 113,
};

// The orientation and duplex words, indexed by their setting.
const char *const kOrientationNames[] = {"portrait", "reverse portrait", "landscape", "reverse landscape"};
// A word's position is the number handed to the printer and the number read back from it, so
// reordering either table changes what scripts set as well as what they read. The setters also
// pass the table sizes (4 and 3) as literals that must follow any change here.
const char *const kDuplexNames[] = {"none", "short edge", "long edge"};

// The feature bits with their names, in the order they are listed.
struct KXFeatureName {
    // A mask tested against the printer's feature word, not an index.
    uint32_t bit;
    const char *name;
};
const KXFeatureName kFeatureNames[] = {{kKXPrinterFeatureCollate, "collate"},
                                       {kKXPrinterFeatureCopies, "copies"},
                                       {kKXPrinterFeatureColor, "color"},
                                       {kKXPrinterFeatureDuplex, "duplex"}};

// Requires that the current printer has been set up before a property reaches it. The pointer is
// fetched again on each call, so a change of current printer takes effect at the next access.
KXPrinter *Printer()
{
    assert(KXprinter != nullptr);
    return KXprinter;
}

// The value's text as a C string (an embedded NUL ends it, as it ends the
// printer's copy).
std::string ValueText(KXWorkValue &w)
{
    // The copy adds the terminator that the printer's C string setters need; the reference itself
    // carries only a pointer and a length.
    KXStringRef text = w.GetText();
    return std::string(text.data, text.length);
}

// Adds the setting's error with the value's text.
int SettingFails(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // Every setter reports through here, so a failed setting has the same error code whichever
    // property it was, and the offending text tells them apart.
    return KXCommandFail(KXerrorprintsetting, line, column, ValueText(w));
}

// Whether the text is the word, in any case.
bool IsWord(const KXStringRef &text, const char *word)
{
    // The whole text has to match: the word's length is part of the comparison, so neither a
    // prefix nor trailing blanks are accepted.
    return text.EqualsNoCase(KXStringRef(word, uint32_t(std::char_traits<char>::length(word))));
}

// The index of the word among count words (any case), or -1.
int WordIndex(const KXStringRef &text, const char *const *words, int count)
{
    for (int i = 0; i < count; i++) {
        if (IsWord(text, words[i]))
            return i;
    }
    return -1;
}

// A number setting: the value's own number when it has one, else its text
// read as a number.
bool ValueToDouble(KXWorkValue &w, double *value)
{
    // Both forms already carry a number, so it is taken directly and not parsed again from text.
    if (w.form == KXformnumber || w.form == KXformtextnumber) {
        *value = w.number;
        return true;
    }
    return KXTextToDouble(w.GetText(), false, value);
}

// ---- readings ----------------------------------------------------------------

// False when memory runs out.
bool GetOutput(KXWorkValue &w)
{
    // The words returned here are the ones SetOutput accepts, so a reading can be stored and set
    // again later.
    KXPrinter *printer = Printer();
    switch (printer->GetOutputKind()) {
    case kKXPrinterOutputPreview:
        return w.CopyCString("preview");
    case kKXPrinterOutputDevice:
        return w.CopyCString("device");
    case kKXPrinterOutputFile: {
        const char *file = printer->GetOutputFile();
        // The append runs only if the first copy succeeded. A printer without a file name reads as
        // "file:" with nothing after it.
        return w.CopyCString("file:") && w.AppendCString(file != nullptr ? file : "");
    }
    case kKXPrinterOutputSystem:
        return w.CopyCString("system");
    default:
        // Any other kind has no text. The value in hand may be left over
        // from an earlier expression, so it is emptied rather than kept.
        w.Clear();
        return true;
    }
}

void GetFeatures(KXWorkValue &w)
{
    // Goes through the name table rather than the bits, so the table fixes the order. With only
    // the duplex and collate bits set the result is "collate,duplex".
    uint32_t features = Printer()->GetFeatures();
    w.Clear();
    bool first = true;
    for (const KXFeatureName &feature : kFeatureNames) {
        if ((features & feature.bit) == 0)
            continue;
        // The flag is cleared only once a name has been added, not after the first pass, so
        // features that are skipped at the start leave no leading comma.
        w.ConcatCString(feature.name, KXdelimitercomma, first);
        first = false;
    }
}

int GetSettings(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // The printer hands over a buffer that this function then owns. It is released with delete[]
    // on every path, including a failed conversion, and deleting null is harmless when there were
    // no settings.
    char *bytes = nullptr;
    uint32_t length = 0;
    Printer()->GetSettings(&bytes, &length);
    int status = KXglobalpropdone;
    // No settings is a valid state: the value becomes empty and the status stays at done.
    if (bytes == nullptr || length == 0)
        w.Clear();
    else
        status = KXGlobalTextGet(w, bytes, length, line, column);
    delete[] bytes;
    return status;
}

// False when memory runs out.
bool GetRanges(KXWorkValue &w)
{
    KXPrinter *printer = Printer();
    // The count does double duty: two special values stand for the current page and the selection.
    // They are compared before the test for zero or less, which would otherwise report such a
    // value as "all" if it were not positive.
    int32_t count = printer->GetPageRangeCount();
    if (count == kKXPrinterRangesCurrent)
        return w.CopyCString("current");
    if (count == kKXPrinterRangesSelection)
        return w.CopyCString("selection");
    if (count <= 0)
        return w.CopyCString("all");
    const KXPrinterPageRange *ranges = printer->GetPageRanges();
    w.Clear();
    for (int32_t i = 0; i < count; i++) {
        if (i > 0)
            w.AppendChar(',');
        // A range of one page is written as a single number, so the ranges 1 to 3 and 7 to 7 read
        // as "1-3,7", the form ParseRanges takes.
        if (ranges[i].from == ranges[i].to)
            w.AppendFormat("%d", int(ranges[i].from));
        else
            w.AppendFormat("%d-%d", int(ranges[i].from), int(ranges[i].to));
    }
    return true;
}

// ---- settings ----------------------------------------------------------------

// A boolean setting: "true" or "false" in any case.
int SetFlag(KXWorkValue &w, uint16_t line, uint16_t column, void (KXPrinter::*setter)(bool))
{
    // Has no value until the conversion succeeds, so the setter may only be called after the
    // check.
    bool on;
    if (!KXTextToBool(w.GetText(), &on))
        return SettingFails(w, line, column);
    (Printer()->*setter)(on);
    return KXglobalpropdone;
}

// A text setting copied by the printer.
int SetText(KXWorkValue &w, uint16_t line, uint16_t column, bool (KXPrinter::*setter)(const char *))
{
    // Held in a local so that the pointer stays valid throughout the setter call. The setter can
    // refuse the text, unlike those used by SetFlag and SetNumber, and a refusal is reported like
    // bad input.
    std::string text = ValueText(w);
    if (!(Printer()->*setter)(text.c_str()))
        return SettingFails(w, line, column);
    return KXglobalpropdone;
}

int SetOutput(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // The plain words are tried first; only other text is split at a colon and has to begin with
    // the word file.
    KXStringRef text = w.GetText();
    bool stored;
    if (IsWord(text, "preview")) {
        stored = Printer()->SetOutput(kKXPrinterOutputPreview, nullptr);
    } else if (IsWord(text, "device")) {
        stored = Printer()->SetOutput(kKXPrinterOutputDevice, nullptr);
    } else {
        KXStringRef kind, path;
        KXStringRefSplitAt(text, ':', &kind, &path);
        // Equal lengths mean that no colon was found, so "file" alone is an error, while "file:"
        // passes with an empty path.
        if (kind.length == text.length || !IsWord(kind, "file"))
            return SettingFails(w, line, column);
        // An empty path may come with a null pointer, which must not reach the string constructor.
        // The copy also supplies the terminator.
        std::string file(path.data != nullptr ? path.data : "", path.length);
        stored = Printer()->SetOutput(kKXPrinterOutputFile, file.c_str());
    }
    // A printer that declines the output gives the same error as text that could not be
    // understood.
    return stored ? KXglobalpropdone : SettingFails(w, line, column);
}

int SetPaperSize(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // Width comes first, then height, matching the order in which the property is read.
    int32_t width, height;
    if (!KXTextToInt32Pair(w.GetText(), &width, &height))
        return SettingFails(w, line, column);
    Printer()->SetPaperSize(width, height);
    return KXglobalpropdone;
}

int SetMargins(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // The order is left, top, right, bottom, both here and in the reading.
    int32_t left, top, right, bottom;
    if (!KXTextToInt32Quad(w.GetText(), &left, &top, &right, &bottom))
        return SettingFails(w, line, column);
    Printer()->SetMargins(left, top, right, bottom);
    return KXglobalpropdone;
}

int SetGutters(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // The first number is the gap between rows and the second the gap between columns; the reading
    // writes them in the same order.
    int32_t row_gap, column_gap;
    if (!KXTextToInt32Pair(w.GetText(), &row_gap, &column_gap))
        return SettingFails(w, line, column);
    Printer()->SetGutters(row_gap, column_gap);
    return KXglobalpropdone;
}

int SetNumber(KXWorkValue &w, uint16_t line, uint16_t column, void (KXPrinter::*setter)(double))
{
    // Serves both the card scale and the paper scale; the member pointer decides which one is
    // stored.
    double value;
    if (!ValueToDouble(w, &value))
        return SettingFails(w, line, column);
    (Printer()->*setter)(value);
    return KXglobalpropdone;
}

int SetCopies(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // Goes through the text even if the value holds a number, because a whole number is needed
    // here.
    int32_t copies;
    if (!KXTextToInt32(w.GetText(), &copies))
        return SettingFails(w, line, column);
    Printer()->SetCopies(copies);
    return KXglobalpropdone;
}

int SetOrientation(KXWorkValue &w, uint16_t line, uint16_t column)
{
    int index = WordIndex(w.GetText(), kOrientationNames, 4);
    // Has to come before the cast: -1 turned into an unsigned number would become a huge setting,
    // far beyond the name table.
    if (index < 0)
        return SettingFails(w, line, column);
    Printer()->SetOrientation(uint32_t(index));
    return KXglobalpropdone;
}

int SetRotated(KXWorkValue &w, uint16_t line, uint16_t column)
{
    bool rotated;
    if (!KXTextToBool(w.GetText(), &rotated))
        return SettingFails(w, line, column);
    // A boolean cannot express the reverse orientations. With "reverse landscape" set, the rotated
    // property reads true, yet setting it to true switches to plain landscape.
    Printer()->SetOrientation(rotated ? kKXPrinterLandscape : kKXPrinterPortrait);
    return KXglobalpropdone;
}

int SetDuplex(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // The match gives the setting itself: "short edge" is stored as 1 and "long edge" as 2.
    int index = WordIndex(w.GetText(), kDuplexNames, 3);
    if (index < 0)
        return SettingFails(w, line, column);
    Printer()->SetDuplex(uint32_t(index));
    return KXglobalpropdone;
}

// Reads a run of decimal digits at *at; false when there is none or the
// number does not fit in 32 bits.
bool ScanPage(const KXStringRef &text, uint32_t *at, int32_t *page)
{
    // Remembered so that the end can tell whether any digit was read.
    uint32_t start = *at;
    int64_t value = 0;
    while (*at < text.length && text.data[*at] >= '0' && text.data[*at] <= '9') {
        // The 64-bit value cannot overflow, since it is at most INT32_MAX before each step. For
        // "2147483648" it is 214748364 after nine digits, and the tenth makes it 2147483648, one
        // above the limit, so the scan fails.
        value = value * 10 + (text.data[*at] - '0');
        if (value > INT32_MAX)
            return false;
        (*at)++;
    }
    *page = int32_t(value);
    // Without a digit the position has not moved, which rejects a missing number as in "-3" or
    // "1-".
    return *at > start;
}

// Reads a list of pages and page ranges ("1-3,7"); false when the text is
// no such list.
bool ParseRanges(const KXStringRef &text, std::vector<KXPrinterPageRange> *ranges)
{
    // For "1-3,7" the first pass reads 1, steps over the hyphen, reads 3 and steps over the comma;
    // the second reads 7 as both ends. Blanks are not skipped, so "1, 3" fails. On failure the
    // vector may already hold earlier ranges, and the caller must discard it.
    uint32_t at = 0;
    while (at < text.length) {
        KXPrinterPageRange range;
        if (!ScanPage(text, &at, &range.from))
            return false;
        // A page without a hyphen is a range that starts and ends on itself.
        range.to = range.from;
        if (at < text.length && text.data[at] == '-') {
            at++;
            if (!ScanPage(text, &at, &range.to))
                return false;
        }
        // After a range only a comma or the end of the text may follow, so "1-2-3" is refused at
        // the second hyphen.
        if (at < text.length && text.data[at] != ',')
            return false;
        // The comma is consumed without requiring a range after it, so "1," gives the same list as
        // "1".
        if (at < text.length)
            at++;
        // Pages given the wrong way round still name the pages between.
        if (range.to < range.from)
            std::swap(range.from, range.to);
        ranges->push_back(range);
    }
    return true;
}

// Sorts the ranges and merges those that overlap or touch: the printer
// looks pages up in sorted, disjoint ranges.
void NormalizeRanges(std::vector<KXPrinterPageRange> *ranges)
{
    // Ordering by first page lets the loop compare each range with the last merged one alone. From
    // 7, 4-5, 2 and 1-3 the sorted order is 1-3, 2, 4-5, 7, and the result is 1-5 and 7.
    std::sort(ranges->begin(), ranges->end(),
              [](const KXPrinterPageRange &a, const KXPrinterPageRange &b) { return a.from < b.from; });
    std::vector<KXPrinterPageRange> merged;
    for (const KXPrinterPageRange &range : *ranges) {
        // The sum is done in 64 bits because a range may end at INT32_MAX, where adding one would
        // overflow. The added one joins neighbours such as 1-3 and 4-5. Taking the larger end
        // keeps a range that lies inside the previous one from shortening it.
        if (!merged.empty() && int64_t(range.from) <= int64_t(merged.back().to) + 1)
            merged.back().to = std::max(merged.back().to, range.to);
        else
            merged.push_back(range);
    }
    ranges->swap(merged);
}

int SetRanges(KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXStringRef text = w.GetText();
    KXPrinter *printer = Printer();
    bool stored;
    // Empty text means no restriction, just as "all" does; both are stored as a count of zero,
    // which reads back as "all".
    if (text.length == 0 || IsWord(text, "all")) {
        stored = printer->SetPageRanges(0, nullptr);
    } else if (IsWord(text, "current")) {
        stored = printer->SetPageRanges(kKXPrinterRangesCurrent, nullptr);
    } else if (IsWord(text, "selection")) {
        stored = printer->SetPageRanges(kKXPrinterRangesSelection, nullptr);
    } else {
        std::vector<KXPrinterPageRange> ranges;
        // Parsing finishes before the printer is touched, so a mistake late in the list leaves the
        // earlier ranges in force. The size limit protects the cast to a 32-bit count below.
        if (!ParseRanges(text, &ranges) || ranges.empty() || ranges.size() > size_t(INT32_MAX))
            return SettingFails(w, line, column);
        NormalizeRanges(&ranges);
        // The array belongs to a vector that ends with this branch, so the pointer is good only
        // for the duration of the call.
        stored = printer->SetPageRanges(int32_t(ranges.size()), ranges.data());
    }
    return stored ? KXglobalpropdone : SettingFails(w, line, column);
}

}  // namespace

// Leaves the result in the work value and returns a status. Codes that are not printing properties
// come back as not handled with the value untouched.
int KXPrintPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    if (code < kAvailablePrinters || code > kPrintTextStyle)
        return KXglobalpropnothandled;
    KXPrinter *printer = Printer();
    switch (code) {
    case kAvailablePrinters:
        // Permission is settled before the display is asked, so a refusal ends the reading without
        // any printer being listed.
        if (!KXSecurityCheckPrinting(line, column))
            return KXglobalpropfailed;
        // Having no display is not an error; the list is simply empty.
        if (KXdisplay != nullptr)
            return KXGlobalReadingResult(KXdisplay->ListPrinters(w), line, column);
        w.Clear();
        return KXglobalpropdone;
    case kPrinterName:
        return KXGlobalCStringGet(w, printer->GetName(), line, column);
    case kPrinterSettings:
        return GetSettings(w, line, column);
    case kPrinterOutput:
        // Helpers that return a bool pass through this call, which turns their success or failure
        // into a property status for the given position.
        return KXGlobalReadingResult(GetOutput(w), line, column);
    case kPrinterFeatures:
        GetFeatures(w);
        return KXglobalpropdone;
    case kPrintCommand:
        return KXGlobalCStringGet(w, printer->GetCommand(), line, column);
    case kPrintFontTable:
        return KXGlobalCStringGet(w, printer->GetFontTable(), line, column);
    case kPrintTitle:
        return KXGlobalCStringGet(w, printer->GetTitle(), line, column);
    case kPrintPaperSize:
        return KXGlobalReadingResult(w.Format("%d,%d", int(printer->GetPaperWidth()), int(printer->GetPaperHeight())),
                                     line, column);
    case kPrintPaperOrientation: {
        uint32_t orientation = printer->GetOrientation();
        // The number is used directly as an index into the name table, so it has to lie within the
        // known orientations.
        assert(orientation <= kKXPrinterReverseLandscape);
        return KXGlobalCStringGet(w, kOrientationNames[orientation], line, column);
    }
    case kPrintRotated: {
        uint32_t orientation = printer->GetOrientation();
        // Both landscape directions count as rotated; the exact one is available from the
        // orientation property.
        w.SetBoolean(orientation == kKXPrinterLandscape || orientation == kKXPrinterReverseLandscape);
        return KXglobalpropdone;
    }
    case kPrintPaperScale:
        w.SetNumber(printer->GetPaperScale());
        return KXglobalpropdone;
    case kPrintRectangle:
        w.SetRect(printer->GetPageRectangle());
        return KXglobalpropdone;
    case kPrintPaperRectangle:
        w.SetRect(printer->GetPaperRectangle());
        return KXglobalpropdone;
    case kPrintMargins: {
        int32_t left, top, right, bottom;
        printer->GetMargins(&left, &top, &right, &bottom);
        w.SetRectangle(left, top, right, bottom);
        return KXglobalpropdone;
    }
    case kPrintGutters: {
        int32_t row_gap, column_gap;
        printer->GetGutters(&row_gap, &column_gap);
        return KXGlobalReadingResult(w.Format("%d,%d", int(row_gap), int(column_gap)), line, column);
    }
    case kPrintScale:
        w.SetNumber(printer->GetScale());
        return KXglobalpropdone;
    case kPrintRowsFirst:
        w.SetBoolean(printer->GetRowsFirst());
        return KXglobalpropdone;
    case kPrintCardBorders:
        w.SetBoolean(printer->GetCardBorders());
        return KXglobalpropdone;
    case kPrintColors:
        w.SetBoolean(printer->GetColors());
        return KXglobalpropdone;
    case kPrintCopies:
        w.SetInteger(printer->GetCopies());
        return KXglobalpropdone;
    case kPrintCollate:
        w.SetBoolean(printer->GetCollate());
        return KXglobalpropdone;
    case kPrintDuplex: {
        uint32_t duplex = printer->GetDuplex();
        assert(duplex <= kKXPrinterDuplexLongEdge);
        return KXGlobalCStringGet(w, kDuplexNames[duplex], line, column);
    }
    case kPrintRanges:
        return KXGlobalReadingResult(GetRanges(w), line, column);
    case kPrintPageNumber:
        // A page number has meaning only while a print job is open. Outside one the value is
        // emptied, so scripts can tell "no job" from a real page.
        if (printer->GetJobDepth() > 0)
            w.SetInteger(printer->GetPageNumber());
        else
            w.Clear();
        return KXglobalpropdone;
    default:
        // The text settings of printing are accepted and ignored; they
        // read as empty (the value in hand may be left over from an earlier
        // expression and must not show through).
        w.Clear();
        return KXglobalpropdone;
    }
}

// Unlike the reading side, it fetches the printer only in the branches that use it; ignored and
// read-only properties return without needing one.
int KXPrintPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    if (code < kAvailablePrinters || code > kPrintTextStyle)
        return KXglobalpropnothandled;
    switch (code) {
    case kPrinterName:
        // The setter gives no result to check, so setting a name always reports done here. The
        // temporary string lasts until the call returns.
        Printer()->SetName(ValueText(w).c_str());
        return KXglobalpropdone;
    case kPrinterSettings: {
        // Passed on with its length rather than as a C string, because a zero byte inside the
        // settings would otherwise cut them short.
        KXStringRef blob = w.GetText();
        Printer()->SetSettings(blob);
        return KXglobalpropdone;
    }
    case kPrinterOutput:
        return SetOutput(w, line, column);
    case kPrintCommand:
        return SetText(w, line, column, &KXPrinter::SetCommand);
    case kPrintFontTable:
        return SetText(w, line, column, &KXPrinter::SetFontTable);
    case kPrintTitle:
        return SetText(w, line, column, &KXPrinter::SetTitle);
    case kPrintPaperSize:
        return SetPaperSize(w, line, column);
    case kPrintPaperOrientation:
        return SetOrientation(w, line, column);
    case kPrintRotated:
        return SetRotated(w, line, column);
    case kPrintPaperScale:
        return SetNumber(w, line, column, &KXPrinter::SetPaperScale);
    case kPrintMargins:
        return SetMargins(w, line, column);
    case kPrintGutters:
        return SetGutters(w, line, column);
    case kPrintScale:
        return SetNumber(w, line, column, &KXPrinter::SetScale);
    case kPrintRowsFirst:
        return SetFlag(w, line, column, &KXPrinter::SetRowsFirst);
    case kPrintCardBorders:
        return SetFlag(w, line, column, &KXPrinter::SetCardBorders);
    case kPrintColors:
        return SetFlag(w, line, column, &KXPrinter::SetColors);
    case kPrintCopies:
        return SetCopies(w, line, column);
    case kPrintCollate:
        return SetFlag(w, line, column, &KXPrinter::SetCollate);
    case kPrintDuplex:
        return SetDuplex(w, line, column);
    case kPrintRanges:
        return SetRanges(w, line, column);
    // These report done without looking at the value, so no text given to them can raise an error
    // and a script that sets them carries on.
    case kPrintTextAlign:
    case kPrintTextFont:
    case kPrintTextHeight:
    case kPrintTextSize:
    case kPrintTextStyle:
        return KXglobalpropdone;
    default:
        // availablePrinters, printerFeatures, printRect, printPaperRect and
        // printPageNumber are read only.
        return KXglobalpropnothandled;
    }
}
