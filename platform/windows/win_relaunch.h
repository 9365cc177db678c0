// One running instance per executable and stack for applications whose
// default stack takes the "relaunch" message: a second start hands its
// command line to the running instance and ends. Each running instance
// announces itself with a pid file in a private folder of the user's,
// locked for the instance's lifetime (a file nobody holds locked belongs
// to an instance that has gone), and takes requests on a local socket
// beside it, from processes of the same user only.
#ifndef KX_PLATFORM_WINDOWS_RELAUNCH_H
#define KX_PLATFORM_WINDOWS_RELAUNCH_H

#include <cstdint>
#include <string>
#include <vector>

// The request kind of a relaunch.
constexpr uint32_t KXrelaunchrequest = 1027;
// The folder's name within the user's runtime folder.
extern const char KXrelaunchfolder[];

// True when a running instance of this executable and identifying text
// (the default stack's name) took this start's command line: the caller
// then ends. Otherwise this instance announces itself, when it can, and
// runs on; no failure is reported.
bool KXSingleInstanceRelaunch(const char *text);

// The pid record: executable identity (4 words), digest of the text (4),
// time made, process id, window (0 here: the socket is found by the
// process id), and a spare word.
bool KXPidRecordMake(uint32_t record[12], const char *text);
// The pid file name of a record.
std::string KXPidFileName(const uint32_t record[12]);

// A relaunch text split into arguments: white space separates them; an
// argument that starts with a double quote runs to the next one, without
// the quotes; empty arguments are dropped.
std::vector<std::string> KXRelaunchArguments(const std::string &text);
// Handles a request on the main thread: a relaunch sends "relaunch" with
// the arguments to the first main stack. The answer: 0 when the request
// is not a relaunch or nothing handled it; 1 when the handler left
// "background" in the result or the default stack has no window; else
// the default stack's window id.
uint32_t KXRelaunchReceive(uint32_t kind, const std::string &data);

#endif
