#include "media/med_record.h"

#include "services/svc_result.h"

uint16_t KXrecordformat = KXrecordformataiff;
uint16_t KXrecordchannels = 1;
uint16_t KXrecordsamplesize = 8;
double KXrecordrate = 22.05;
char KXrecordcompression[5] = "raw ";
char KXrecordinput[5] = "dflt";

void KXQuickTimeStartRecording(const char *path)
{
    // Without the movie library there is no sound input to record from.
    (void)path;
    KXServicesResultSet("could not initialize quicktime");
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
