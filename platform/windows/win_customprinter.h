// The custom printer: the open printing command given the printer name
// "pdf" and an output file prints into a PDF file of its own until the close
// printing, cancel printing or reset printing command ends it and the
// system printer becomes current again. Its pages are drawn by the graphics
// library: shapes and paths as vector drawing, text shaped by HarfBuzz and
// kept as text with its characters, images as images, and links, anchors
// and bookmarks as the PDF's own.
#ifndef KX_PLATFORM_WINDOWS_CUSTOMPRINTER_H
#define KX_PLATFORM_WINDOWS_CUSTOMPRINTER_H

#include "platform/windows/win_printer.h"

class KXCustomPrinter : public KXPrinter {
public:
    // The name is the one it was opened with; the file is where the PDF goes.
    KXCustomPrinter(const char *name);
    ~KXCustomPrinter() override;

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

private:
    char *m_name = nullptr;
};

// Whether the printer type names the custom printer ("pdf", in any case).
bool KXCustomPrinterIsKnown(const char *type);
// Makes a custom printer printing to the file, with the page settings of
// the current printer, and makes it current. False (the current printer
// unchanged) for an unknown type or when memory runs out.
bool KXCustomPrinterOpen(const char *type, const char *file);

#endif
