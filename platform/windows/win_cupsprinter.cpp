#include "platform/windows/win_cupsprinter.h"

#include "foundation/fnd_taggedrecord.h"
#include "graphics/library/gfx_document.h"
#include "platform/shim/shim_lazylibrary.h"
#include "platform/windows/win_pagedevice.h"

#include <cups/cups.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

const uint32_t kSettingsVersion = 1;

// Hundredths of a millimetre to points.
int32_t PointsOf(int hundredths)
{
    return int32_t(std::lround(hundredths * 72.0 / 2540.0));
}

void PutWord(uint8_t *p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

uint32_t GetWord(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A queue of the server by name, or the default queue; null when there is
// none (or no server).
cups_dest_t *FindQueue(const char *name)
{
    if (!KXLazyLibrariesLoad("printing"))
        return nullptr;
    return cupsGetNamedDest(CUPS_HTTP_DEFAULT, name != nullptr && *name != 0 ? name : nullptr, nullptr);
}

// A job option, added to the list.
void AddOption(const char *name, const char *value, int *count, cups_option_t **options)
{
    *count = cupsAddOption(name, value, *count, options);
}

} // namespace

// ---- the printerSettings value ------------------------------------------------------------

bool KXCupsPrinterSettingsWrite(const char *name, const KXCupsJobSettings &settings, char **bytes,
                                uint32_t *length)
{
    *bytes = nullptr;
    *length = 0;
    if (name == nullptr || *name == 0)
        return false;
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
    name_bytes.length = uint32_t(std::strlen(name) + 1);
    record_bytes.data = reinterpret_cast<const char *>(record);
    record_bytes.length = sizeof record;
    uint8_t *flat = nullptr;
    uint32_t size = 0;
    if (!set.Set(KXTaggedRecordSet::kPrinterNameTag, name_bytes) ||
        !set.Set(KXTaggedRecordSet::kPrinterConfigTag, record_bytes) || !set.Flatten(&flat, &size))
        return false;
    *bytes = reinterpret_cast<char *>(flat);
    *length = size;
    return true;
}

bool KXCupsPrinterSettingsRead(const uint8_t *bytes, uint32_t length, std::string *name,
                               KXCupsJobSettings *settings)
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
    const uint8_t *r = reinterpret_cast<const uint8_t *>(record_bytes.data);
    KXCupsJobSettings read;
    read.paper_width = int32_t(GetWord(r + 4));
    read.paper_height = int32_t(GetWord(r + 8));
    read.orientation = GetWord(r + 12);
    read.scale_percent = GetWord(r + 16);
    read.copies = int32_t(GetWord(r + 20));
    read.collate = r[24] != 0;
    read.duplex = r[25];
    read.colors = r[26] != 0;
    if (GetWord(r) != kSettingsVersion || read.paper_width <= 0 || read.paper_height <= 0 ||
        read.paper_width > 14400 || read.paper_height > 14400 || read.orientation > 3 ||
        read.scale_percent == 0 || read.scale_percent > 10000 || read.copies < 1 || read.duplex > 2 ||
        r[24] > 1 || r[26] > 1)
        return false;
    name->assign(name_bytes.data, name_bytes.length - 1);
    *settings = read;
    return true;
}

// ---- the printer ----------------------------------------------------------------------------

KXCupsPrinter::~KXCupsPrinter() = default;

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

KXCupsJobSettings KXCupsPrinter::CurrentSettings()
{
    KXCupsJobSettings s;
    s.paper_width = GetPaperWidth();
    s.paper_height = GetPaperHeight();
    s.orientation = GetOrientation();
    double percent = std::floor(GetPaperScale() * 100.0);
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
    SetPaperScale(s.scale_percent / 100.0);
    SetCopies(s.copies);
    SetColors(s.colors);
    SetDuplex(s.duplex);
    SetCollate(s.collate);
}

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
            int32_t width = PointsOf(size.width - size.left - size.right);
            int32_t height = PointsOf(size.length - size.top - size.bottom);
            SetPageRectangle(KXRectangleClamped(left, top, width, height));
        }
        cupsFreeDestInfo(info);
    }
    SetFeatures(features);
    cupsFreeDests(1, dest);
}

bool KXCupsPrinter::DoResetSettings(const char *name)
{
    cups_dest_t *dest = FindQueue(name);
    if (dest == nullptr)
        return false;
    // The queue's defaults: its paper, copies, sides and colour.
    KXCupsJobSettings s = {612, 792, kKXPrinterPortrait, 100, 1, false, kKXPrinterDuplexNone, true};
    const char *media = cupsGetOption(CUPS_MEDIA, dest->num_options, dest->options);
    if (media != nullptr) {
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
    m_name = dest->name;
    m_valid = true;
    cupsFreeDests(1, dest);
    SetOutput(kKXPrinterOutputDevice, nullptr);
    ApplySettings(s);
    ReadQueueCapabilities();
    ClearSettingsChanged();
    return true;
}

bool KXCupsPrinter::DoLoadSettings(const KXStringRef &settings)
{
    if (settings.length == 0)
        return DoResetSettings(nullptr);
    std::string name;
    KXCupsJobSettings s;
    if (!KXCupsPrinterSettingsRead(reinterpret_cast<const uint8_t *>(settings.data), settings.length, &name, &s))
        return false;
    cups_dest_t *dest = FindQueue(name.c_str());
    if (dest == nullptr)
        return false;
    cupsFreeDests(1, dest);
    m_name = name;
    m_valid = true;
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
    if (m_valid)
        KXCupsPrinterSettingsWrite(m_name.c_str(), CurrentSettings(), bytes, length);
}

void KXCupsPrinter::DoResync()
{
    ReadQueueCapabilities();
    ClearSettingsChanged();
}

// The system has no print dialogs of its own to offer here.
uint32_t KXCupsPrinter::DoPrinterSetup(bool, KXWindowRef) { return kKXPrinterDialogUnavailable; }
uint32_t KXCupsPrinter::DoPageSetup(bool, KXWindowRef) { return kKXPrinterDialogUnavailable; }

uint32_t KXCupsPrinter::DoBeginPrint(const char *title, KXPrinterDevice **device)
{
    *device = nullptr;
    if (!m_valid)
        return kKXPrinterDeviceFailed;
    const char *file = GetOutputFile();
    m_job_submits = !(GetOutputKind() == kKXPrinterOutputFile && file != nullptr && *file != 0);
    if (m_job_submits) {
        const char *folder = std::getenv("TMPDIR");
        std::string path = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/kxprintXXXXXX";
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

uint32_t KXCupsPrinter::DoEndPrint(KXPrinterDevice *device)
{
    KXPageDevice *page_device = static_cast<KXPageDevice *>(device);
    if (page_device == nullptr)
        return kKXPrinterDeviceFailed;
    uint32_t result = page_device->EndDocument();
    bool pages = page_device->GetPageCount() > 0;
    delete page_device;
    if (!m_job_submits)
        return result;
    if (result == kKXPrinterDeviceDone && pages) {
        int count = 0;
        cups_option_t *options = nullptr;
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
        if (job == 0)
            result = kKXPrinterDeviceFailed;
    }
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
