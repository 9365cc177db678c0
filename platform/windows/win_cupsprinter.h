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
// duplex and colours as bytes and one byte of padding; 28 bytes).
#ifndef KX_PLATFORM_WINDOWS_CUPSPRINTER_H
#define KX_PLATFORM_WINDOWS_CUPSPRINTER_H

#include "platform/windows/win_printer.h"

#include <string>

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

// A new[] printerSettings value of the name and settings; false when memory
// runs out or there is no name.
bool KXCupsPrinterSettingsWrite(const char *name, const KXCupsJobSettings &settings, char **bytes,
                                uint32_t *length);
// Reads a printerSettings value; false for a value that is not one (bad
// container, missing record, a settings record of another size or version,
// or values out of range).
bool KXCupsPrinterSettingsRead(const uint8_t *bytes, uint32_t length, std::string *name,
                               KXCupsJobSettings *settings);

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

    bool m_valid = false;
    std::string m_name;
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
