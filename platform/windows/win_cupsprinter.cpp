/*
 * Selects a CUPS queue, keeps its job settings and turns each printed document into one job or one
 * output file. A queue is taken from the server's defaults, a saved settings value or a dialog;
 * each route fills m_name and m_valid first, since the capability query reads both. The saved
 * value is a tagged record set whose reader refuses what it cannot use whole. Printing runs in two
 * steps that share the m_job_ fields: DoBeginPrint picks the file and opens a PostScript document
 * on it, and DoEndPrint closes it, submits it with the current settings and removes the temporary
 * file.
 */
#include "platform/windows/win_cupsprinter.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_rangelist.h"
#include "foundation/fnd_taggedrecord.h"
#include "graphics/library/gfx_document.h"
#include "platform/shim/shim_lazylibrary.h"
#include "platform/windows/win_gtkmodule.h"
#include "platform/windows/win_pagedevice.h"

#include <cups/cups.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <unistd.h>

namespace {

// Written as the first word of the settings record; the reader refuses a record with another
// number, so a change of the record's layout needs a new one.
const uint32_t kSettingsVersion = 1;
// The tag of the dialog state's record: "DLGS".
const uint32_t kDialogStateTag = 0x444C4753;

// Hundredths of a millimetre to points.
int32_t PointsOf(int hundredths)
{
    // Rounds to the nearest point: 21000 (210 mm) gives 595.28, so 595, and 29700 gives 841.89, so
    // 842.
    return int32_t(std::lround(hundredths * 72.0 / 2540.0));
}

// Stores the low byte first whatever the machine's own byte order, to match KXReadLE32 on the way
// back: 612 is 0x264 and becomes 64 02 00 00.
void PutWord(uint8_t *p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// A queue of the server by name, or the default queue; null when there is
// none (or no server).
cups_dest_t *FindQueue(const char *name)
{
    // The CUPS library is loaded on demand, so this has to succeed before the first cups call. A
    // caller that gets a queue owns it and releases it with cupsFreeDests(1, dest).
    if (!KXLazyLibrariesLoad("printing"))
        return nullptr;
    return cupsGetNamedDest(CUPS_HTTP_DEFAULT, name != nullptr && *name != 0 ? name : nullptr, nullptr);
}

// A job option, added to the list.
void AddOption(const char *name, const char *value, int *count, cups_option_t **options)
{
    *count = cupsAddOption(name, value, *count, options);
}

// A value of the dialog state's text (a key file) with its escapes undone.
std::string StateValue(const std::string &text)
{
    // Goes through the text once, so an escaped backslash cannot start a second escape: "a\sb"
    // becomes "a b", and two backslashes followed by s become one backslash and an s. An unknown
    // escape gives its second character, and a lone backslash at the end is kept.
    std::string value;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char e = text[++i];
            c = e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        }
        value += c;
    }
    return value;
}

} // namespace

// Scans the state line by line and keeps the "cups-" keys of the [Print Settings] group with the
// prefix cut off: "cups-number-up=2" becomes the pair "number-up" and "2". DoEndPrint adds these
// pairs to the job ahead of the printer's own settings.
void KXCupsDialogJobOptions(const std::string &state, std::vector<std::pair<std::string, std::string>> *options)
{
    options->clear();
    // The options the printer's own settings give are left to them.
    static const char *const own[] = {CUPS_COPIES, "multiple-document-handling", CUPS_SIDES, "Duplex",
                                      CUPS_PRINT_COLOR_MODE};
    static const char kPrefix[] = "cups-";
    bool inSettings = false;
    size_t start = 0;
    while (start < state.size()) {
        size_t end = state.find('\n', start);
        if (end == std::string::npos)
            end = state.size();
        std::string line = state.substr(start, end - start);
        // Steps past the line break. After a last line without one, start is size + 1, which ends
        // the loop as well.
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            // Any other group heading switches collecting off again, so an equal key in another
            // group, such as the page setup, is not taken.
            inSettings = line == "[Print Settings]";
            continue;
        }
        size_t equals = line.find('=');
        if (!inSettings || equals == std::string::npos || line.compare(0, sizeof kPrefix - 1, kPrefix) != 0)
            continue;
        // The line starts with "cups-", which holds no equals sign, so equals is at least 5 and
        // the length cannot go below zero. "cups-=x" gives an empty name, which is dropped as
        // governed.
        std::string name = line.substr(sizeof kPrefix - 1, equals - (sizeof kPrefix - 1));
        bool governed = name.empty();
        for (const char *word : own)
            governed = governed || name == word;
        if (!governed)
            options->emplace_back(name, StateValue(line.substr(equals + 1)));
    }
}

namespace {

} // namespace

// ---- the printerSettings value ------------------------------------------------------------

bool KXCupsPrinterSettingsWrite(const char *name, const KXCupsJobSettings &settings, const std::string &state,
                                char **bytes, uint32_t *length)
{
    *bytes = nullptr;
    *length = 0;
    // The same limit on the state is applied by KXCupsPrinterSettingsRead, so a longer state would
    // give a value that could not be loaded again.
    if (name == nullptr || *name == 0 || state.size() > kKXCupsDialogStateMaximum)
        return false;
    // Zero-filled, so the padding byte at offset 27 has a fixed value and equal settings give
    // equal records. The offsets below must stay in step with those in KXCupsPrinterSettingsRead.
    uint8_t record[kKXCupsSettingsRecordSize] = {};
    PutWord(record, kSettingsVersion);
    PutWord(record + 4, uint32_t(settings.paper_width));
    PutWord(record + 8, uint32_t(settings.paper_height));
    PutWord(record + 12, settings.orientation);
    PutWord(record + 16, settings.scale_percent);
    PutWord(record + 20, uint32_t(settings.copies));
    record[24] = settings.collate ? 1 : 0;
    record[25] = uint8_t(settings.duplex);
    record[26] = settings.colors ? 1 : 0;
    KXTaggedRecordSet set;
    KXStringRef name_bytes, record_bytes;
    name_bytes.data = name;
    // The terminating NUL is counted in, because the reader demands it as the record's last byte.
    name_bytes.length = uint32_t(std::strlen(name) + 1);
    record_bytes.data = reinterpret_cast<const char *>(record);
    record_bytes.length = sizeof record;
    uint8_t *flat = nullptr;
    uint32_t size = 0;
    // Records go in front of those set before: the state is set first so
    // that it comes last.
    KXStringRef state_bytes;
    state_bytes.data = state.data();
    state_bytes.length = uint32_t(state.size());
    if (!state.empty() && !set.Set(kDialogStateTag, state_bytes))
        return false;
    // The outputs are set only after flattening has succeeded, so on failure the caller still
    // finds a null pointer and a length of zero.
    if (!set.Set(KXTaggedRecordSet::kPrinterNameTag, name_bytes) ||
        !set.Set(KXTaggedRecordSet::kPrinterConfigTag, record_bytes) || !set.Flatten(&flat, &size))
        return false;
    *bytes = reinterpret_cast<char *>(flat);
    *length = size;
    return true;
}

// Checks the container, then the name, the settings record and the dialog state. The three outputs
// are written only after the last check, so a refused value leaves the caller's variables as they
// were.
bool KXCupsPrinterSettingsRead(const uint8_t *bytes, uint32_t length, std::string *name,
                               KXCupsJobSettings *settings, std::string *state)
{
    KXTaggedRecordSet set;
    if (bytes == nullptr || !set.Unflatten(bytes, length))
        return false;
    KXStringRef name_bytes, record_bytes;
    if (!set.Get(KXTaggedRecordSet::kPrinterNameTag, &name_bytes) ||
        !set.Get(KXTaggedRecordSet::kPrinterConfigTag, &record_bytes))
        return false;
    // The name ends at its NUL, which must be its last byte.
    if (name_bytes.length < 2 || name_bytes.data[name_bytes.length - 1] != 0 ||
        std::memchr(name_bytes.data, 0, name_bytes.length - 1) != nullptr)
        return false;
    if (record_bytes.length != kKXCupsSettingsRecordSize)
        return false;
    // The exact size was checked just before, so the fixed offsets up to 26 lie inside the record.
    const uint8_t *r = reinterpret_cast<const uint8_t *>(record_bytes.data);
    KXCupsJobSettings read;
    read.paper_width = int32_t(KXReadLE32(r + 4));
    read.paper_height = int32_t(KXReadLE32(r + 8));
    read.orientation = KXReadLE32(r + 12);
    read.scale_percent = KXReadLE32(r + 16);
    read.copies = int32_t(KXReadLE32(r + 20));
    read.collate = r[24] != 0;
    read.duplex = r[25];
    read.colors = r[26] != 0;
    // The signed fields are tested from below too: a stored word of 0x80000000 or more reads as a
    // negative number and fails here. The flag bytes must be exactly 0 or 1, though the conversion
    // to bool above would accept any value.
    if (KXReadLE32(r) != kSettingsVersion || read.paper_width <= 0 || read.paper_height <= 0 ||
        read.paper_width > 14400 || read.paper_height > 14400 || read.orientation > 3 ||
        read.scale_percent == 0 || read.scale_percent > 10000 || read.copies < 1 || read.duplex > 2 ||
        r[24] > 1 || r[26] > 1)
        return false;
    KXStringRef state_bytes;
    // The dialog state is optional: a value saved before any dialog ran has no such record and is
    // read as having an empty state.
    if (!set.Get(kDialogStateTag, &state_bytes))
        state_bytes.length = 0;
    if (state_bytes.length > kKXCupsDialogStateMaximum ||
        (state_bytes.length != 0 && std::memchr(state_bytes.data, 0, state_bytes.length) != nullptr))
        return false;
    // The length without the NUL, so that the string compares equal to a queue name.
    name->assign(name_bytes.data, name_bytes.length - 1);
    *settings = read;
    state->assign(state_bytes.length != 0 ? state_bytes.data : "", state_bytes.length);
    return true;
}

// ---- the printer ----------------------------------------------------------------------------

KXCupsPrinter::~KXCupsPrinter() = default;

// Tries the server's default queue. When there is none, DoResetSettings returns before it changes
// anything, so the printer stays without a selection, as set here first.
void KXCupsPrinter::DoInitialize()
{
    m_valid = false;
    m_name.clear();
    DoResetSettings(nullptr);
}

void KXCupsPrinter::DoFinalize()
{
    m_valid = false;
    m_name.clear();
}

// Collects the settings in a form that fits the saved record; DoFetchSettings passes the answer
// straight to KXCupsPrinterSettingsWrite.
KXCupsJobSettings KXCupsPrinter::CurrentSettings()
{
    KXCupsJobSettings s;
    s.paper_width = GetPaperWidth();
    s.paper_height = GetPaperHeight();
    s.orientation = GetOrientation();
    double percent = std::floor(GetPaperScale() * 100.0);
    // A percentage outside 1 to 10000 is replaced by 100, and a copy count below 1 by 1, since the
    // reader of the record refuses such values.
    s.scale_percent = percent >= 1 && percent <= 10000 ? uint32_t(percent) : 100;
    s.copies = GetCopies() >= 1 ? GetCopies() : 1;
    s.collate = GetCollate();
    s.duplex = GetDuplex();
    s.colors = GetColors();
    return s;
}

void KXCupsPrinter::ApplySettings(const KXCupsJobSettings &s)
{
    SetPaperSize(s.paper_width, s.paper_height);
    SetOrientation(s.orientation);
    // The record holds whole percent and the printer a factor: 150 becomes 1.5.
    SetPaperScale(s.scale_percent / 100.0);
    SetCopies(s.copies);
    SetColors(s.colors);
    SetDuplex(s.duplex);
    SetCollate(s.collate);
}

// Asks the server what the selected queue can do, so m_valid and m_name must be set before the
// call. Without a queue the features are cleared and the page rectangle is left alone; a queue
// that gives no information also ends with no features.
void KXCupsPrinter::ReadQueueCapabilities()
{
    cups_dest_t *dest = m_valid ? FindQueue(m_name.c_str()) : nullptr;
    if (dest == nullptr) {
        SetFeatures(0);
        return;
    }
    cups_dinfo_t *info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    uint32_t features = 0;
    if (info != nullptr) {
        if (cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest, info, CUPS_COPIES, nullptr))
            features |= kKXPrinterFeatureCopies;
        if (cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest, info, "multiple-document-handling",
                                   "separate-documents-collated-copies"))
            features |= kKXPrinterFeatureCollate;
        if (cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest, info, CUPS_PRINT_COLOR_MODE, "color"))
            features |= kKXPrinterFeatureColor;
        if (cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest, info, CUPS_SIDES, CUPS_SIDES_TWO_SIDED_PORTRAIT))
            features |= kKXPrinterFeatureDuplex;
        cups_size_t size;
        if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size)) {
            int32_t left = PointsOf(size.left), top = PointsOf(size.top);
            // The margins are taken off before rounding, so the width is rounded only once: 21000
            // with margins of 423 on both sides leaves 20154, which is 571 points, starting at 12.
            int32_t width = PointsOf(size.width - size.left - size.right);
            int32_t height = PointsOf(size.length - size.top - size.bottom);
            SetPageRectangle(KXRectangleClamped(left, top, width, height));
        }
        cupsFreeDestInfo(info);
    }
    SetFeatures(features);
    cupsFreeDests(1, dest);
}

// Selects the named queue, or the default for a null or empty name, and takes its defaults. If the
// queue is not found, it returns before touching the present selection and settings.
bool KXCupsPrinter::DoResetSettings(const char *name)
{
    cups_dest_t *dest = FindQueue(name);
    if (dest == nullptr)
        return false;
    // The queue's defaults: its paper, copies, sides and colour.
    KXCupsJobSettings s = {612, 792, kKXPrinterPortrait, 100, 1, false, kKXPrinterDuplexNone, true};
    // The option texts belong to dest, so they must be used before cupsFreeDests below. An option
    // the queue does not give leaves the starting value in s.
    const char *media = cupsGetOption(CUPS_MEDIA, dest->num_options, dest->options);
    if (media != nullptr) {
        // Media names come in two forms, the standard self-describing one and older short ones
        // such as "A4", so the second lookup follows when the first finds nothing.
        pwg_media_t *pwg = pwgMediaForPWG(media);
        if (pwg == nullptr)
            pwg = pwgMediaForLegacy(media);
        if (pwg != nullptr && pwg->width > 0 && pwg->length > 0) {
            s.paper_width = PointsOf(pwg->width);
            s.paper_height = PointsOf(pwg->length);
        }
    }
    const char *copies = cupsGetOption(CUPS_COPIES, dest->num_options, dest->options);
    if (copies != nullptr && std::atoi(copies) >= 1)
        s.copies = std::atoi(copies);
    const char *sides = cupsGetOption(CUPS_SIDES, dest->num_options, dest->options);
    if (sides != nullptr && std::strcmp(sides, CUPS_SIDES_TWO_SIDED_PORTRAIT) == 0)
        s.duplex = kKXPrinterDuplexLongEdge;
    else if (sides != nullptr && std::strcmp(sides, CUPS_SIDES_TWO_SIDED_LANDSCAPE) == 0)
        s.duplex = kKXPrinterDuplexShortEdge;
    const char *color = cupsGetOption(CUPS_PRINT_COLOR_MODE, dest->num_options, dest->options);
    if (color != nullptr && std::strcmp(color, CUPS_PRINT_COLOR_MODE_MONOCHROME) == 0)
        s.colors = false;
    // The queue's own name is copied, not the argument, which may be null when the default was
    // asked for. The old dialog state goes, as it belonged to the earlier selection.
    m_name = dest->name;
    m_valid = true;
    m_dialog_state.clear();
    cupsFreeDests(1, dest);
    SetOutput(kKXPrinterOutputDevice, nullptr);
    ApplySettings(s);
    ReadQueueCapabilities();
    // Comes after the setters, so that taking over the queue's defaults does not count as a change
    // of settings.
    ClearSettingsChanged();
    return true;
}

// An empty value means the default queue. Otherwise the value must be readable and its queue must
// exist on the server; both are tested before any member changes, so a failed load keeps the old
// printer.
bool KXCupsPrinter::DoLoadSettings(const KXStringRef &settings)
{
    if (settings.length == 0)
        return DoResetSettings(nullptr);
    std::string name, state;
    KXCupsJobSettings s;
    if (!KXCupsPrinterSettingsRead(reinterpret_cast<const uint8_t *>(settings.data), settings.length, &name, &s,
                                   &state))
        return false;
    cups_dest_t *dest = FindQueue(name.c_str());
    if (dest == nullptr)
        return false;
    // The queue was looked up only to see that it exists; its defaults are not used, as the
    // settings come from the value.
    cupsFreeDests(1, dest);
    m_name = name;
    m_valid = true;
    m_dialog_state = state;
    SetOutput(kKXPrinterOutputDevice, nullptr);
    ApplySettings(s);
    ReadQueueCapabilities();
    ClearSettingsChanged();
    return true;
}

const char *KXCupsPrinter::DoFetchName()
{
    return m_valid ? m_name.c_str() : "";
}

void KXCupsPrinter::DoFetchSettings(char **bytes, uint32_t *length)
{
    *bytes = nullptr;
    *length = 0;
    // The bytes pass to the caller. Without a selected queue, or when writing fails, the caller
    // gets null and zero.
    if (m_valid)
        KXCupsPrinterSettingsWrite(m_name.c_str(), CurrentSettings(), m_dialog_state, bytes, length);
}

void KXCupsPrinter::DoResync()
{
    ReadQueueCapabilities();
    ClearSettingsChanged();
}

// The sheet flag and the owner window have no use here: the toolkit's
// dialogs are modal windows of their own.
uint32_t KXCupsPrinter::DoPrinterSetup(bool, KXWindowRef) { return RunDialog(false); }
uint32_t KXCupsPrinter::DoPageSetup(bool, KXWindowRef) { return RunDialog(true); }

namespace {

// The module's texts and ranges of a dialog's answer, freed when it goes.
struct KXDialogAnswer {
    // Kept here because the texts must go back to the module that made them. The destructor runs
    // on each way out of RunDialog, whether the dialog was cancelled, failed or was accepted.
    const KXGtkInterface *module;
    KXGtkPrintSettings settings;
    ~KXDialogAnswer()
    {
        module->release(settings.printer);
        module->release(settings.file);
        module->release(settings.ranges);
        module->release(settings.state);
    }
};

// A point size of the dialog's, as the printer keeps it.
int32_t WholePoints(double points)
{
    // Zero stands for an unusable size; a value that is not a number fails both comparisons and
    // gives zero too. 595.28 becomes 595. The upper bound is the one the settings reader enforces.
    return points >= 1 && points <= 14400 ? int32_t(std::lround(points)) : 0;
}

// The pages the dialog starts from, for the printer's page range count.
int DialogPagesOf(int32_t count)
{
    // The two special values are tested before count > 0, since they share the parameter with real
    // counts. Zero means all pages.
    return count == kKXPrinterRangesCurrent     ? KXGTK_PAGES_CURRENT
           : count == kKXPrinterRangesSelection ? KXGTK_PAGES_SELECTION
           : count > 0                          ? KXGTK_PAGES_RANGES
                                                : KXGTK_PAGES_ALL;
}

// The ranges the dialog chose, sorted and merged; a range that ends before
// the first page or runs backwards is dropped.
std::vector<KXPrinterPageRange> ChosenRanges(const KXGtkPrintSettings &out)
{
    KXRange *list = nullptr;
    uint32_t size = 0;
    // The ranges are read only when the dialog chose ranges; in other modes the result is empty.
    // Each range takes two numbers, so range i is at 2 * i and 2 * i + 1.
    for (int i = 0; out.pages == KXGTK_PAGES_RANGES && i < out.range_count; i++) {
        int from = out.ranges[2 * i], to = out.ranges[2 * i + 1];
        if (from <= to && to >= 1)
            KXRangeListAdd(&list, &size, from, to);
    }
    std::vector<KXPrinterPageRange> merged;
    for (uint32_t i = 0; i < size; i++)
        merged.push_back({list[i].from, list[i].to});
    // The list belongs to this function and is released once its entries are copied.
    KXRangeListFree(&list, &size);
    return merged;
}

} // namespace

// Shows one of the two dialogs and takes over its answer. A cancelled or failed dialog returns
// before any setting changes.
uint32_t KXCupsPrinter::RunDialog(bool page_setup)
{
    const KXGtkInterface *module = KXGtkModuleGet();
    if (module == nullptr || module->print_dialog == nullptr || module->page_setup_dialog == nullptr)
        return kKXPrinterDialogUnavailable;
    // Declared here because in.ranges points into it, so it has to outlive the dialog call.
    std::vector<int> pairs;
    KXGtkPrintSettings in = DialogInput(&pairs);
    KXDialogAnswer answer{module, {}};
    int shown = page_setup ? module->page_setup_dialog(GetTitle(), &in, &answer.settings)
                           : module->print_dialog(GetTitle(), &in, &answer.settings);
    if (shown == KXGTK_CANCELLED)
        return kKXPrinterDialogCancelled;
    if (shown != KXGTK_CHOSEN)
        return kKXPrinterDialogUnavailable;
    const KXGtkPrintSettings &out = answer.settings;
    if (!page_setup && !TakePrintChoice(out))
        return kKXPrinterDialogUnavailable;
    // The page-setup dialog may have been asked for another printer's
    // papers: that printer is then the one in use (if the server has it).
    if (page_setup && out.printer != nullptr && (!m_valid || m_name != out.printer))
        SelectQueue(out.printer);
    TakePaperChoice(out);
    // The queue may have changed, so its features and page rectangle are read again before the
    // change mark is cleared.
    ReadQueueCapabilities();
    ClearSettingsChanged();
    return kKXPrinterDialogDone;
}

// The answer borrows its pointers from m_name, m_dialog_state and pairs. It must be used before
// one of them changes; RunDialog takes over the choices only after the dialog has returned.
KXGtkPrintSettings KXCupsPrinter::DialogInput(std::vector<int> *pairs)
{
    int32_t count = GetPageRangeCount();
    for (int32_t i = 0; i < count; i++) {
        pairs->push_back(GetPageRanges()[i].from);
        pairs->push_back(GetPageRanges()[i].to);
    }
    KXGtkPrintSettings in = {};
    in.printer = m_valid ? &m_name[0] : nullptr;
    in.copies = GetCopies() >= 1 ? GetCopies() : 1;
    in.collate = GetCollate() ? 1 : 0;
    in.pages = DialogPagesOf(count);
    in.ranges = pairs->empty() ? nullptr : pairs->data();
    // Two numbers per range: 1 to 3 and 6 to 8 are stored as 1, 3, 6, 8, which gives a count of 2.
    in.range_count = int(pairs->size() / 2);
    in.paper_width = GetPaperWidth();
    in.paper_height = GetPaperHeight();
    in.orientation = int(GetOrientation());
    in.scale = GetPaperScale() * 100.0;
    in.duplex = int(GetDuplex());
    in.state = m_dialog_state.empty() ? nullptr : &m_dialog_state[0];
    return in;
}

// Changes only the selection, unlike DoResetSettings: the queue's defaults are not applied,
// because the dialog's own choices follow.
bool KXCupsPrinter::SelectQueue(const char *name)
{
    cups_dest_t *dest = FindQueue(name);
    if (dest == nullptr)
        return false;
    m_name = dest->name;
    m_valid = true;
    cupsFreeDests(1, dest);
    return true;
}

bool KXCupsPrinter::TakePrintChoice(const KXGtkPrintSettings &out)
{
    // A queue the dialog chose must be one of the server's; printing to a
    // file keeps the queue selected.
    if (out.file == nullptr) {
        // Tested before the first setter, so a queue the server does not have leaves the settings
        // untouched.
        if (out.printer == nullptr || !SelectQueue(out.printer))
            return false;
        SetOutput(kKXPrinterOutputDevice, nullptr);
    } else {
        SetOutput(kKXPrinterOutputFile, out.file);
    }
    SetCopies(out.copies >= 1 ? out.copies : 1);
    SetCollate(out.collate != 0);
    SetDuplex(out.duplex >= 0 && out.duplex <= 2 ? uint32_t(out.duplex) : kKXPrinterDuplexNone);
    // The dialog speaks in percent and the printer in factors: 50 becomes 0.5. A percentage out of
    // range keeps the present scale.
    if (out.scale >= 1 && out.scale <= 10000)
        SetPaperScale(out.scale / 100.0);
    if (out.pages == KXGTK_PAGES_CURRENT) {
        SetPageRanges(kKXPrinterRangesCurrent, nullptr);
    } else if (out.pages == KXGTK_PAGES_SELECTION) {
        SetPageRanges(kKXPrinterRangesSelection, nullptr);
    } else {
        std::vector<KXPrinterPageRange> ranges = ChosenRanges(out);
        // An empty list is passed as count 0, which stands for all pages.
        SetPageRanges(int32_t(ranges.size()), ranges.empty() ? nullptr : ranges.data());
    }
    return true;
}

void KXCupsPrinter::TakePaperChoice(const KXGtkPrintSettings &out)
{
    int32_t width = WholePoints(out.paper_width), height = WholePoints(out.paper_height);
    // Both sides must be usable; otherwise the old paper stays whole and no mixed size arises.
    if (width > 0 && height > 0)
        SetPaperSize(width, height);
    if (out.orientation >= 0 && out.orientation <= 3)
        SetOrientation(uint32_t(out.orientation));
    // A state over the limit is dropped, since KXCupsPrinterSettingsWrite would otherwise refuse
    // the whole value, name and settings included.
    m_dialog_state = out.state != nullptr && std::strlen(out.state) <= kKXCupsDialogStateMaximum ? out.state : "";
}

// Chooses the job's file and opens a PostScript document on it. What it leaves in the m_job_
// fields is read by DoEndPrint, so the two calls belong together.
uint32_t KXCupsPrinter::DoBeginPrint(const char *title, KXPrinterDevice **device)
{
    *device = nullptr;
    if (!m_valid)
        return kKXPrinterDeviceFailed;
    const char *file = GetOutputFile();
    // A file output without a file name counts as a job for the queue.
    m_job_submits = !(GetOutputKind() == kKXPrinterOutputFile && file != nullptr && *file != 0);
    if (m_job_submits) {
        const char *folder = std::getenv("TMPDIR");
        std::string path = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/kxprintXXXXXX";
        // Creates the file under a unique name and writes that name over the six X characters in
        // path. The descriptor is closed because the document opens the file by its name.
        int fd = mkstemp(&path[0]);
        if (fd < 0)
            return kKXPrinterDeviceFailed;
        close(fd);
        m_job_file = path;
    } else {
        m_job_file = file;
    }
    m_job_title = title != nullptr ? title : "";
    KXGfxDocument *document = nullptr;
    if (!KXGfxDocumentCreate(kKXGfxDocumentPostScript, m_job_file.c_str(), title, &document)) {
        if (m_job_submits)
            std::remove(m_job_file.c_str());
        return kKXPrinterDeviceFailed;
    }
    return KXPageDeviceCreateFor(*this, document, device);
}

// Ends the document, deletes the device and submits the file if it was meant for the queue. The
// device must be the one DoBeginPrint gave out, as the cast does not check its type.
uint32_t KXCupsPrinter::DoEndPrint(KXPrinterDevice *device)
{
    KXPageDevice *page_device = static_cast<KXPageDevice *>(device);
    if (page_device == nullptr)
        return kKXPrinterDeviceFailed;
    uint32_t result = page_device->EndDocument();
    // Read now because the device is deleted on the next line.
    bool pages = page_device->GetPageCount() > 0;
    delete page_device;
    // The file is the user's output here, so it is neither submitted nor removed.
    if (!m_job_submits)
        return result;
    // A document without pages sends no job but still returns the result of ending it.
    if (result == kKXPrinterDeviceDone && pages) {
        int count = 0;
        cups_option_t *options = nullptr;
        // What the print dialog chose beyond the printer's settings first,
        // then the settings.
        std::vector<std::pair<std::string, std::string>> chosen;
        // These come first because cupsAddOption replaces an option of the same name, so the
        // printer's settings below win.
        KXCupsDialogJobOptions(m_dialog_state, &chosen);
        for (const auto &option : chosen)
            AddOption(option.first.c_str(), option.second.c_str(), &count, &options);
        char copies[16];
        std::snprintf(copies, sizeof copies, "%d", GetCopies() >= 1 ? GetCopies() : 1);
        AddOption(CUPS_COPIES, copies, &count, &options);
        AddOption("multiple-document-handling",
                  GetCollate() ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies",
                  &count, &options);
        AddOption(CUPS_SIDES,
                  GetDuplex() == kKXPrinterDuplexLongEdge    ? CUPS_SIDES_TWO_SIDED_PORTRAIT
                  : GetDuplex() == kKXPrinterDuplexShortEdge ? CUPS_SIDES_TWO_SIDED_LANDSCAPE
                                                             : CUPS_SIDES_ONE_SIDED,
                  &count, &options);
        AddOption(CUPS_PRINT_COLOR_MODE, GetColors() ? CUPS_PRINT_COLOR_MODE_COLOR : CUPS_PRINT_COLOR_MODE_MONOCHROME,
                  &count, &options);
        int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, m_name.c_str(), m_job_file.c_str(),
                                 m_job_title.empty() ? "untitled" : m_job_title.c_str(), count, options);
        cupsFreeOptions(count, options);
        // CUPS answers job number 0 when the job was not accepted.
        if (job == 0)
            result = kKXPrinterDeviceFailed;
    }
    // The file has been passed to the server by now, so it is removed whether the job was accepted
    // or not.
    std::remove(m_job_file.c_str());
    return result;
}

std::string KXCupsPrinterList()
{
    if (!KXLazyLibrariesLoad("printing"))
        return std::string();
    cups_dest_t *dests = nullptr;
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::string list;
    // The default queue first, then the others in the server's order.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < count; i++) {
            // Named instances repeat the name of their queue and are skipped. Pass 0 takes the
            // default and pass 1 the rest: queues A, B and C with B as default are listed as B, A,
            // C.
            if (dests[i].instance != nullptr || (dests[i].is_default != 0) != (pass == 0))
                continue;
            if (!list.empty())
                list += '\n';
            list += dests[i].name;
        }
    }
    cupsFreeDests(count, dests);
    return list;
}
