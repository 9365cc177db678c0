// The system printer: the print queues of the CUPS server (the server
// CUPS_SERVER names, else the system's). A printer is selected by queue
// name, or the server's default queue, with the queue's default paper,
// copies, sides and colour; each document is drawn into a PostScript file
// and handed to the queue as one job with the copies, collation, sides and
// colour of the settings, or, when the output is a file, written to that
// file. Without a CUPS server there is no queue: no printer is selected,
// its name and settings are empty and every job fails.
//
// The printerSettings value holds the queue's name and the job settings
// in the tagged record container: "NMEA" the name with its NUL, "W32A" the
// settings record (little-endian: version 1, paper width and height in
// points, orientation, paper scale in percent, copies, then collate,
// duplex and colours as bytes and one byte of padding; 28 bytes), and
// after the print or page-setup dialog "DLGS", the dialog's own state as
// text, so that the next dialog shows what the last one was left at (also
// in a later run that sets the value back).
//
// With the desktop toolkit's module on a display, the print and page-setup
// dialogs are the toolkit's, over the same queues: what the user chooses
// there (queue or file, copies, collation, pages, paper, orientation,
// scale, two-sided printing) becomes the printer's settings.
#ifndef KX_PLATFORM_WINDOWS_CUPSPRINTER_H
#define KX_PLATFORM_WINDOWS_CUPSPRINTER_H

#include "platform/windows/win_printer.h"

#include <string>
#include <utility>
#include <vector>

struct KXGtkPrintSettings;

// The job settings carried by a printerSettings value.
struct KXCupsJobSettings {
    int32_t paper_width;
    int32_t paper_height;
    uint32_t orientation;
    uint32_t scale_percent;
    int32_t copies;
    bool collate;
    uint32_t duplex;
    bool colors;
};

enum : uint32_t { kKXCupsSettingsRecordSize = 28 };

// The longest dialog state a printerSettings value may carry.
enum : uint32_t { kKXCupsDialogStateMaximum = 256 * 1024 };

// A new[] printerSettings value of the name, settings and dialog state
// (none when empty); false when memory runs out, there is no name or the
// state is too long.
bool KXCupsPrinterSettingsWrite(const char *name, const KXCupsJobSettings &settings, const std::string &state,
                                char **bytes, uint32_t *length);
// Reads a printerSettings value; false for a value that is not one (bad
// container, missing record, a settings record of another size or version,
// values out of range, a dialog state that is too long or holds a NUL).
// The state is empty when the value carries none.
bool KXCupsPrinterSettingsRead(const uint8_t *bytes, uint32_t length, std::string *name,
                               KXCupsJobSettings *settings, std::string *state);

// The job options the print dialog left in its state (the queue's options
// it chose, such as pages per side or the paper source), in the state's
// order; those that the printer's own settings give (copies, collation,
// sides, colour) are left out.
void KXCupsDialogJobOptions(const std::string &state, std::vector<std::pair<std::string, std::string>> *options);

class KXCupsPrinter : public KXPrinter {
public:
    ~KXCupsPrinter() override;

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
    // The settings as the job record, and back into the printer.
    KXCupsJobSettings CurrentSettings();
    void ApplySettings(const KXCupsJobSettings &settings);
    // Features and printable rectangle of the selected queue.
    void ReadQueueCapabilities();
    // Runs the toolkit's print or page-setup dialog; a dialog result.
    uint32_t RunDialog(bool page_setup);
    // The settings as they are, for the dialog to start from; pairs keeps
    // the page ranges' from and to that the answer points at.
    KXGtkPrintSettings DialogInput(std::vector<int> *pairs);
    // Selects a queue of the server by name; false when it has none of
    // that name (the selection is left).
    bool SelectQueue(const char *name);
    // Takes what the print dialog chose: the queue or the output file,
    // copies, collation, sides, scale and pages; false when the queue
    // chosen is none of the server's.
    bool TakePrintChoice(const KXGtkPrintSettings &out);
    // Takes the paper and orientation either dialog chose, and its state.
    void TakePaperChoice(const KXGtkPrintSettings &out);

    bool m_valid = false;
    std::string m_name;
    // What the last dialog was left at, as the toolkit keeps it; empty
    // until a dialog ran for the selected queue.
    std::string m_dialog_state;
    // The job of the open document: its title, the PostScript file, and
    // whether the file goes to the queue (else it is the output file).
    std::string m_job_title;
    std::string m_job_file;
    bool m_job_submits = false;
};

// The CUPS queues, one name a line, the default first; empty without a
// server.
std::string KXCupsPrinterList();

#endif
