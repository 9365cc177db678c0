#include "media/med_record.h"

#include "script/scr_workvalue.h"
#include "services/svc_result.h"

uint16_t KXrecordformat = KXrecordformataiff;
uint16_t KXrecordchannels = 1;
uint16_t KXrecordsamplesize = 8;
double KXrecordrate = 22.05;
char KXrecordcompression[5] = "raw ";
char KXrecordinput[5] = "dflt";

// What every use of the missing movie library reports.
static void KXQuickTimeUnavailable()
{
    KXServicesResultSet("could not initialize quicktime");
}

void KXQuickTimeStartRecording(const char *path)
{
    // Without the movie library there is no sound input to record from.
    (void)path;
    KXQuickTimeUnavailable();
}

void KXQuickTimeStopRecording()
{
    // No recording can be running.
}

void KXQuickTimePauseRecording()
{
}

void KXQuickTimeResumeRecording()
{
}

bool KXQuickTimeIsRecording()
{
    return false;
}

void KXQuickTimeEffectDialog(KXWorkValue &value)
{
    value.Clear();
    KXQuickTimeUnavailable();
}

void KXQuickTimeRecordDialog()
{
    KXQuickTimeUnavailable();
}
