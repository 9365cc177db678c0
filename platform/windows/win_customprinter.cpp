/*
 * Prints into a PDF file by acting as one more printer behind the common printer interface.
 * KXCustomPrinterOpen checks the type, copies the page settings of the printer in KXprinter and
 * then puts the new printer in its place. A print job runs through DoBeginPrint, which creates the
 * PDF document and a page device over it, and DoEndPrint, which ends the document and deletes that
 * device. There are no dialogs and no stored settings, so those calls give fixed answers.
 */
#include "platform/windows/win_customprinter.h"

#include "graphics/library/gfx_document.h"
#include "platform/windows/win_pagedevice.h"

#include <new>

static const char *const kKXCustomPrinterType = "pdf";

KXCustomPrinter::KXCustomPrinter(const char *name)
{
    // When the copy fails the name stays null; DoFetchName then answers the empty text and
    // DoResetSettings refuses.
    if (!KXCStringClone(name, &m_name))
        m_name = nullptr;
}

KXCustomPrinter::~KXCustomPrinter()
{
    // Called here, while the object is still a KXCustomPrinter; from the base destructor a virtual
    // call would no longer reach this class.
    Finalize();
    KXCStringFree(m_name);
}

void KXCustomPrinter::DoInitialize() {}
void KXCustomPrinter::DoFinalize() {}
void KXCustomPrinter::DoResync() {}

bool KXCustomPrinter::DoResetSettings(const char *name)
{
    return name != nullptr && m_name != nullptr && KXCStringCompareNoCase(name, m_name) == 0;
}

bool KXCustomPrinter::DoLoadSettings(const KXStringRef &settings)
{
    return settings.length == 0;
}

const char *KXCustomPrinter::DoFetchName()
{
    return m_name != nullptr ? m_name : "";
}

void KXCustomPrinter::DoFetchSettings(char **bytes, uint32_t *length)
{
    *bytes = nullptr;
    *length = 0;
}

uint32_t KXCustomPrinter::DoPrinterSetup(bool, KXWindowRef) { return kKXPrinterDialogUnavailable; }
uint32_t KXCustomPrinter::DoPageSetup(bool, KXWindowRef) { return kKXPrinterDialogUnavailable; }

uint32_t KXCustomPrinter::DoBeginPrint(const char *title, KXPrinterDevice **device)
{
    *device = nullptr;
    KXGfxDocument *document = nullptr;
    if (!KXGfxDocumentCreate(kKXGfxDocumentPDF, GetOutputFile(), title, &document))
        return kKXPrinterDeviceFailed;
    return KXPageDeviceCreateFor(*this, document, device);
}

uint32_t KXCustomPrinter::DoEndPrint(KXPrinterDevice *device)
{
    // The cast holds only for a device made by DoBeginPrint.
    KXPageDevice *page_device = static_cast<KXPageDevice *>(device);
    if (page_device == nullptr)
        return kKXPrinterDeviceFailed;
    uint32_t result = page_device->EndDocument();
    delete page_device;
    return result;
}

bool KXCustomPrinterIsKnown(const char *type)
{
    return type != nullptr && KXCStringCompareNoCase(type, kKXCustomPrinterType) == 0;
}

bool KXCustomPrinterOpen(const char *type, const char *file)
{
    if (!KXCustomPrinterIsKnown(type) || KXprinter == nullptr)
        return false;
    KXCustomPrinter *printer = new (std::nothrow) KXCustomPrinter(type);
    if (printer == nullptr)
        return false;
    printer->Initialize();
    if (!printer->SetOutput(kKXPrinterOutputFile, file)) {
        delete printer;
        return false;
    }
    printer->SetName(type);
    // The page settings come from the printer current until now.
    KXPrinter *previous = KXprinter;
    // Read before KXPrinterRestoreSystem below, since the previous printer may be the custom one
    // being replaced.
    int32_t left, top, right, bottom, row_gap, column_gap;
    previous->GetMargins(&left, &top, &right, &bottom);
    previous->GetGutters(&row_gap, &column_gap);
    printer->SetPaperSize(previous->GetPaperWidth(), previous->GetPaperHeight());
    printer->SetOrientation(previous->GetOrientation());
    printer->SetMargins(left, top, right, bottom);
    printer->SetPaperScale(previous->GetPaperScale());
    printer->SetCardBorders(previous->GetCardBorders());
    printer->SetGutters(row_gap, column_gap);
    printer->SetRowsFirst(previous->GetRowsFirst());
    printer->SetScale(previous->GetScale());
    // Follows the paper settings above, as it is taken from the new printer's own paper rectangle.
    printer->SetPageRectangle(printer->GetPaperRectangle());
    // A custom printer left current by an earlier job is replaced.
    if (KXprinter != KXsystemprinter)
        KXPrinterRestoreSystem();
    KXprinter = printer;
    return true;
}
