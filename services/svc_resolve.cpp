/*
 * Resolves host names to IPv4 addresses and addresses to names, and builds socket-name parsing and
 * the script functions on that. A request is filled by a blocking resolver call on a detached
 * worker, then posted to the notification queue, whose completion calls the caller back. That
 * completion frees an asynchronous request; a synchronous one is waited for in the display's loop
 * and freed by the waiter, unless the waiter gave up first. The done and abandoned flags settle
 * which side still owns the request. With no display, a synchronous request runs entirely in the
 * calling thread.
 */
#include "services/svc_resolve.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_number.h"
#include "objects/obj_deletion.h"
#include "objects/obj_object.h"
#include "platform/shim/shim_process.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_notify.h"
#include "services/svc_result.h"
#include "services/svc_socket.h"
#include "services/svc_system.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <new>
#include <pthread.h>
#include <string>
#include <unistd.h>

// ---- worker threads -----------------------------------------------------------------

namespace {

// Carries the function and its argument across pthread_create, which passes a single pointer. The
// new thread owns it once creation succeeds.
struct KXThreadRecord {
    void (*function)(void *);
    void *argument;
};

void *KXThreadMain(void *parameter)
{
    KXThreadRecord *record = static_cast<KXThreadRecord *>(parameter);
    record->function(record->argument);
    delete record;
    return nullptr;
}

// Travels from KXThreadRunThenNotify through the worker to the main thread. Whichever of
// completion or cancelled runs, the record is deleted right after it, while data stays the
// business of those functions.
struct KXNotifyRecord {
    void (*completion)(void *);
    void (*cancelled)(void *);
    void (*worker)(void *);
    void *data;
};

// Runs on the main thread from the notification queue.
void KXNotifyRecordDeliver(void *user, int cancelled)
{
    KXNotifyRecord *record = static_cast<KXNotifyRecord *>(user);
    if (cancelled != 0)
        record->cancelled(record->data);
    else
        record->completion(record->data);
    delete record;
}

// Body of the worker thread. Once the post succeeds the record belongs to the main thread, which
// may already have deleted it, so nothing here touches it afterwards.
void KXNotifyRecordRun(void *user)
{
    KXNotifyRecord *record = static_cast<KXNotifyRecord *>(user);
    record->worker(record->data);
    if (!KXNotifyPost(KXNotifyRecordDeliver, record, false, false)) {
        // The engine is shutting down: nobody will run the completion.
        record->cancelled(record->data);
        delete record;
    }
}

}  // namespace

bool KXThreadStart(void (*function)(void *), void *argument)
{
    KXThreadRecord *record = new (std::nothrow) KXThreadRecord{function, argument};
    if (record == nullptr)
        return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete record;
        return false;
    }
    // Nobody joins these threads, so they are detached and the system reclaims their resources
    // when they end.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int status = pthread_create(&thread, &attributes, KXThreadMain, record);
    pthread_attr_destroy(&attributes);
    if (status != 0) {
        // pthread_create returns its error number instead of setting errno, so it is stored by
        // hand. No thread exists in this branch, which leaves the record to be deleted here.
        KXErrnoSet(status);
        delete record;
        return false;
    }
    return true;
}

bool KXThreadRunThenNotify(void (*completion)(void *), void (*cancelled)(void *), void (*worker)(void *),
                           void *data)
{
    KXNotifyRecord *record = new (std::nothrow) KXNotifyRecord{completion, cancelled, worker, data};
    if (record == nullptr)
        return false;
    // On false none of the three functions has run or will run, so the caller still owns data and
    // must free it.
    if (!KXThreadStart(KXNotifyRecordRun, record)) {
        delete record;
        return false;
    }
    return true;
}

// ---- resolution requests ---------------------------------------------------------------

namespace {

// What a request shares between its caller, its worker and its completion.
// A synchronous caller that gives up (the engine quits while it waits)
// marks the request abandoned, and the completion then frees it without
// calling back into the caller's frame.
struct KXResolveCommon {
    // Decides who frees the request after the callback: the waiting caller when true, the
    // completion when false.
    bool synchronous = false;
    bool success = false;
    // Atomic because a cancellation can set it from the worker thread while the main thread polls
    // it in KXResolveWait.
    std::atomic<bool> done{false};
    std::atomic<bool> abandoned{false};
};

// Host and service are copies, since an asynchronous caller's strings may be gone before the
// worker reads them.
struct KXForwardRequest : KXResolveCommon {
    std::string host;
    std::string service;
    bool has_service = false;
    int socktype = SOCK_STREAM;
    int error = 0;
    // The list from getaddrinfo, owned by the request. It is set back to null once freed, so that
    // KXResolveFree does not free it a second time.
    struct addrinfo *result = nullptr;
    KXHostResolveCallback callback = nullptr;
    void *user = nullptr;
};

// Holds its own copy of the address, in storage large enough for any socket family, and the buffer
// the worker writes the name into.
struct KXReverseRequest : KXResolveCommon {
    struct sockaddr_storage address;
    socklen_t length = 0;
    char text[NI_MAXHOST] = {0};
    KXAddressResolveCallback callback = nullptr;
    void *user = nullptr;
};

void KXForwardWork(void *data)
{
    KXForwardRequest *request = static_cast<KXForwardRequest *>(data);
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    // Restricting the family to IPv4 here lets the later steps work with sockaddr_in. The rest of
    // the hints must be zero, hence the memset.
    hints.ai_family = AF_INET;
    hints.ai_socktype = request->socktype;
    request->error = getaddrinfo(request->host.c_str(), request->has_service ? request->service.c_str() : nullptr,
                                 &hints, &request->result);
    request->success = request->error == 0;
}

// Overloaded for each request type so that the templates below delete the concrete type.
// KXResolveCommon has no virtual destructor, so deleting through a pointer to it would be wrong.
void KXResolveFree(KXForwardRequest *request)
{
    if (request->result != nullptr)
        freeaddrinfo(request->result);
    delete request;
}

void KXResolveFree(KXReverseRequest *request)
{
    delete request;
}

// Delivers the answers to the callback, on the main thread.
void KXForwardComplete(void *data)
{
    KXForwardRequest *request = static_cast<KXForwardRequest *>(data);
    // Tested before the callback runs: after an abandoned wait, user may point into a stack frame
    // that has already returned.
    if (request->abandoned) {
        KXResolveFree(request);
        return;
    }
    if (request->success) {
        // The last flag comes from looking ahead in the list, so three addresses give false,
        // false, true. A callback that returns false ends the walk early.
        for (struct addrinfo *entry = request->result; entry != nullptr; entry = entry->ai_next) {
            if (!request->callback(request->user, true, entry->ai_next == nullptr, entry->ai_addr,
                                   entry->ai_addrlen))
                break;
        }
    } else {
        KXErrnoSet(request->error);
        request->callback(request->user, false, true, nullptr, 0);
    }
    if (request->result != nullptr) {
        freeaddrinfo(request->result);
        request->result = nullptr;
    }
    // Setting done is the final touch on a synchronous request, because the waiter frees it after
    // seeing the flag.
    if (request->synchronous)
        request->done = true;
    else
        KXResolveFree(request);
}

void KXReverseWork(void *data)
{
    KXReverseRequest *request = static_cast<KXReverseRequest *>(data);
    // With no flags set, getnameinfo falls back to the numeric form when the address has no name,
    // and that still counts as success.
    int status = getnameinfo(reinterpret_cast<struct sockaddr *>(&request->address), request->length,
                             request->text, sizeof(request->text), nullptr, 0, 0);
    request->success = status == 0;
}

void KXReverseComplete(void *data)
{
    KXReverseRequest *request = static_cast<KXReverseRequest *>(data);
    if (request->abandoned) {
        KXResolveFree(request);
        return;
    }
    // The text lies inside the request, so a callback that wants to keep it must copy it before
    // returning.
    request->callback(request->user, request->success, request->success ? request->text : nullptr);
    if (request->synchronous)
        request->done = true;
    else
        KXResolveFree(request);
}

// The engine shut down before the answer could be handed over: a waiting
// caller learns of the failure, anything else is freed.
template <typename Request> void KXResolveCancel(void *data)
{
    Request *request = static_cast<Request *>(data);
    // The callback is not called on this path. A synchronous caller still waiting reads the
    // failure from the request and frees it; an abandoned or asynchronous request has no other
    // owner left and is freed here.
    if (request->synchronous && !request->abandoned) {
        // This may run on the worker thread, so success has to be stored before done; once done is
        // seen, the waiter can read the flag and free the request.
        request->success = false;
        request->done = true;
        return;
    }
    KXResolveFree(request);
}

// Keeps the engine responsive until a synchronous request is done; false
// when the engine began to quit first (the request is then abandoned).
bool KXResolveWait(KXResolveCommon *request)
{
    while (!request->done) {
        // A true answer from Wait is taken as the engine quitting. Done is checked again because
        // the answer may have been delivered during that same call, and then the request counts as
        // finished, not abandoned.
        if (KXdisplay->Wait(KXsockettimeout, true, true) && !request->done) {
            request->abandoned = true;
            return false;
        }
    }
    return true;
}

// Runs a request on a worker thread, or here when there is no display to
// keep running; a synchronous one is waited for and freed.
template <typename Request>
bool KXResolveRun(Request *request, void (*work)(void *), void (*complete)(void *))
{
    // Without a display there is no loop to wait in, so both steps run here in order. An
    // asynchronous request still goes to a worker thread.
    if (request->synchronous && KXdisplay == nullptr) {
        work(request);
        complete(request);
        bool success = request->success;
        KXResolveFree(request);
        return success;
    }
    // When the thread could not be started, neither completion nor cancellation will see the
    // request, so it is freed here and the callback is never called.
    if (!KXThreadRunThenNotify(complete, KXResolveCancel<Request>, work, request)) {
        KXResolveFree(request);
        return false;
    }
    if (!request->synchronous)
        return true;
    // The request must not be freed or read after a false answer: it has been marked abandoned and
    // now belongs to the completion or the cancellation.
    if (!KXResolveWait(request))
        return false;
    // The flag is copied out first because the next line destroys the request that holds it.
    bool success = request->success;
    KXResolveFree(request);
    return success;
}

}  // namespace

// For an asynchronous call true means merely that the worker was started; a failed lookup is
// reported later through the callback. A false answer means that the callback will not be called
// for this request.
bool KXHostResolveAsync(const char *host, const char *service, int socktype, bool synchronous,
                        KXHostResolveCallback callback, void *user)
{
    KXForwardRequest *request = new (std::nothrow) KXForwardRequest;
    if (request == nullptr)
        return false;
    request->host = host != nullptr ? host : "";
    request->has_service = service != nullptr;
    if (service != nullptr)
        request->service = service;
    request->socktype = socktype;
    request->synchronous = synchronous;
    request->callback = callback;
    request->user = user;
    return KXResolveRun(request, KXForwardWork, KXForwardComplete);
}

bool KXAddressResolveName(const struct sockaddr *address, socklen_t length, bool synchronous,
                          KXAddressResolveCallback callback, void *user)
{
    // Guards the copy below, which would otherwise run past the fixed address storage in the
    // request.
    if (length > sizeof(struct sockaddr_storage))
        return false;
    KXReverseRequest *request = new (std::nothrow) KXReverseRequest;
    if (request == nullptr)
        return false;
    std::memcpy(&request->address, address, length);
    request->length = length;
    request->synchronous = synchronous;
    request->callback = callback;
    request->user = user;
    return KXResolveRun(request, KXReverseWork, KXReverseComplete);
}

namespace {

// Keeps the text of a synchronous reverse answer.
void KXKeepNameText(void *user, bool success, const char *text)
{
    char **out = static_cast<char **>(user);
    if (success)
        KXCStringClone(text, out);
}

}  // namespace

// Chooses among three routes: an asynchronous lookup that leaves *text null and answers through
// the callback, a synchronous one that stores a clone in *text, and a direct conversion to numeric
// text.
bool KXAddressToName(const struct sockaddr *address, socklen_t length, bool resolve, char **text,
                     KXAddressResolveCallback callback, void *user)
{
    *text = nullptr;
    if (resolve) {
        if (callback != nullptr)
            return KXAddressResolveName(address, length, false, callback, user);
        // The lookup can succeed while cloning the name fails, so the pointer is checked as well
        // as the success flag.
        return KXAddressResolveName(address, length, true, KXKeepNameText, text) && *text != nullptr;
    }
    char buffer[NI_MAXHOST];
    // NI_NUMERICHOST merely formats the address and asks no name server, so this can run directly
    // on the calling thread.
    if (getnameinfo(address, length, buffer, sizeof(buffer), nullptr, 0, NI_NUMERICHOST) != 0)
        return false;
    return KXCStringClone(buffer, text);
}

bool KXAddressToText(const struct sockaddr *address, socklen_t length, bool resolve, char **text)
{
    return KXAddressToName(address, length, resolve, text, nullptr, nullptr);
}

// ---- address syntax ---------------------------------------------------------------------

namespace {

struct KXServiceEntry {
    const char *name;
    // In host byte order; KXSocketAddressParse applies htons when it fills the address.
    uint16_t port;
};

// The built-in service names; the first entry of a name is the one found.
const KXServiceEntry kKXServices[] = {
    {"tcpmux", 1}, {"echo", 7}, {"discard", 9}, {"sink", 9}, {"null", 9}, {"systat", 11},
    {"users", 11}, {"daytime", 13}, {"netstat", 15}, {"qotd", 17}, {"quote", 17}, {"msp", 18},
    {"chargen", 19}, {"ftp-data", 20}, {"ftp", 21}, {"fsp", 21}, {"fspd", 21}, {"ssh", 22},
    {"telnet", 23}, {"private", 24}, {"smtp", 25}, {"mail", 25}, {"unassigned", 26}, {"timserver", 37},
    {"time", 37}, {"rlp", 39}, {"nameserver", 42}, {"name", 42}, {"whois", 43}, {"re-mail-ck", 50},
    {"domain", 53}, {"mtp", 57}, {"bootps", 67}, {"bootpc", 68}, {"tftp", 69}, {"gopher", 70},
    {"rje", 77}, {"finger", 79}, {"http", 80}, {"www", 80}, {"link", 87}, {"ttylink", 87},
    {"kerberos", 88}, {"kerberos5", 88}, {"krb5", 88}, {"supdup", 95}, {"reserved", 100}, {"hostnames", 101},
    {"hostname", 101}, {"iso-tsap", 102}, {"tsap", 102}, {"csnet-ns", 105}, {"3com-tsmux", 106}, {"poppassd", 106},
    {"rtelnet", 107}, {"pop-2", 109}, {"postoffice", 109}, {"pop-3", 110}, {"portmapper", 111}, {"sunrpc", 111},
    {"authentication", 113}, {"auth", 113}, {"tap", 113}, {"sftp", 115}, {"uucp-path", 117}, {"nntp", 119},
    {"readnews", 119}, {"ntp", 123}, {"netbios-ns", 137}, {"netbios-dgm", 138}, {"netbios-ssn", 139}, {"imap", 143},
    {"imap2", 143}, {"snmp", 161}, {"snmp-trap", 162}, {"snmptrap", 162}, {"cmip-man", 163}, {"cmip-agent", 164},
    {"xdmcp", 177}, {"nextstep", 178}, {"bgp", 179}, {"prospero", 191}, {"irc", 194}, {"smux", 199},
    {"at-rtmp", 201}, {"at-nbp", 202}, {"at-echo", 204}, {"at-zis", 206}, {"qmtp", 209}, {"wais", 210},
    {"z3950", 210}, {"ipx", 213}, {"imap3", 220}, {"rpc2portmap", 369}, {"codaauth2", 370}, {"ulistserv", 372},
    {"https", 443}, {"snpp", 444}, {"saft", 487}, {"npmp-local", 610}, {"npmp-gui", 611}, {"hmmp-ind", 612},
    {"exec", 512}, {"biff", 512}, {"login", 513}, {"who", 513}, {"shell", 514}, {"syslog", 514},
    {"printer", 515}, {"talk", 517}, {"ntalk", 518}, {"route", 520}, {"router", 520}, {"routerd", 520},
    {"timed", 525}, {"timeserver", 525}, {"tempo", 526}, {"newdate", 526}, {"courier", 530}, {"rpc", 530},
    {"conference", 531}, {"chat", 531}, {"netnews", 532}, {"netwall", 533}, {"uucp", 540}, {"uucpd", 540},
    {"afpovertcp", 548}, {"remotefs", 556}, {"klogin", 543}, {"kshell", 544}, {"krcmd", 544}, {"kerberos-adm", 749},
    {"webster", 765}, {"ingreslock", 1524}, {"prospero-np", 1525}, {"datametrics", 1645}, {"sa-msg-port", 1646}, {"radius", 1812},
    {"radacct", 1813}, {"cvspserver", 2401}, {"venus", 2430}, {"venus-se", 2431}, {"codasrv", 2432}, {"codasrv-se", 2433},
    {"mysql", 3306}, {"rfe", 5002}, {"cfengine", 5308}, {"bbs", 7000}, {"kerberos4", 750}, {"kerberos_master", 751},
    {"passwd_server", 752}, {"krb_prop", 754}, {"krbupdate", 760}, {"kpasswd", 761}, {"kpop", 1109}, {"knetd", 2053},
    {"zephyr-srv", 2102}, {"zephyr-clt", 2103}, {"zephyr-hm", 2104}, {"eklogin", 2105}, {"supfilesrv", 871}, {"supfiledbg", 1127},
    {"rtmp", 1}, {"nbp", 2}, {"echo", 4}, {"zip", 6}, {"mailq", 174}, {"ssmtp", 465},
    {"gdomap", 538}, {"snews", 563}, {"ssl-ldap", 636}, {"omirr", 808}, {"rsync", 873}, {"simap", 993},
    {"spop3", 995}, {"socks", 1080}, {"rmtcfg", 1236}, {"xtel", 1313}, {"support", 1529}, {"cfinger", 2003},
    {"ninstall", 2150}, {"afbackup", 2988}, {"icp", 3130}, {"postgres", 5432}, {"fax", 4557}, {"hylafax", 4559},
    {"noclog", 5354}, {"hostmon", 5355}, {"ircd", 6667}, {"webcache", 8080}, {"tproxy", 8081}, {"mandelspawn", 9359},
    {"amanda", 10080}, {"kamanda", 10081}, {"amandaidx", 10082}, {"amidxtape", 10083}, {"isdnlog", 20011}, {"vboxd", 20012},
    {"binkp", 24554}, {"asp", 27374}, {"tfido", 60177}, {"fido", 60179}, {"linuxconf", 98}, {"swat", 901},
};

}  // namespace

// A linear search in table order, so the order of entries matters: "echo" is listed with 7 and
// again further down with 4, and the answer is 7. When nothing matches, *port is left as it was.
bool KXServicePortFind(const char *name, uint16_t *port)
{
    for (const KXServiceEntry &entry : kKXServices) {
        if (std::strcmp(entry.name, name) == 0) {
            *port = entry.port;
            return true;
        }
    }
    return false;
}

// Tries the text as an integer first and as a service name last. For example "8080" gives 8080,
// "smtp" gives 25 through the table, and "70000" is refused by the range check.
bool KXSocketPortParse(const char *text, uint16_t *port)
{
    KXStringRef ref;
    ref.SetCString(text);
    int32_t number;
    if (KXTextToInt32(ref, &number)) {
        // A port never wraps into another one: out of range is an error.
        if (number < 0 || number > 65535)
            return false;
        *port = uint16_t(number);
        return true;
    }
    double real;
    // Text that reads as a real number is refused here, so no numeric text reaches the service
    // table.
    if (KXTextToDouble(ref, false, &real))
        return false;
    return KXServicePortFind(text, port);
}

// Splits a socket name into its host and the port; false (with the result
// set) for a bad port.
static bool KXSocketNameSplit(const char *text, std::string *host, uint16_t *port)
{
    std::string name = text != nullptr ? text : "";
    // The bar is cut off before the colon is looked for, so a colon in the identifier is not
    // mistaken for the port separator. "localhost:25|a:b" becomes "localhost:25", then host
    // "localhost" and port 25.
    size_t bar = name.find('|');
    if (bar != std::string::npos)
        name.erase(bar);
    *port = 80;
    size_t colon = name.find(':');
    if (colon != std::string::npos) {
        if (!KXSocketPortParse(name.c_str() + colon + 1, port)) {
            KXServicesResultSet("not a valid port");
            return false;
        }
        name.erase(colon);
    }
    *host = name;
    return true;
}

namespace {

// Keeps the first IPv4 address of a synchronous answer.
bool KXKeepFirstAddress(void *user, bool success, bool, const struct sockaddr *address, socklen_t)
{
    struct sockaddr_in *out = static_cast<struct sockaddr_in *>(user);
    // Copies the address alone, which leaves the port that KXSocketAddressParse stored beforehand
    // untouched.
    if (success && address != nullptr && address->sa_family == AF_INET)
        out->sin_addr = reinterpret_cast<const struct sockaddr_in *>(address)->sin_addr;
    return false;
}

}  // namespace

// The port is parsed and stored before the lookup starts, so a bad port fails without any resolver
// call. In the asynchronous case *address keeps a zero address, and the callback has to take the
// real one from its own arguments.
bool KXSocketAddressParse(const char *text, struct sockaddr_in *address, KXHostResolveCallback callback,
                          void *user)
{
    if (!KXSocketsStartup())
        return false;
    std::string host;
    uint16_t port;
    if (!KXSocketNameSplit(text, &host, &port))
        return false;
    std::memset(address, 0, sizeof(*address));
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    // No service is passed on, so the addresses the callback receives carry no port; that is found
    // in *address.
    if (callback != nullptr)
        return KXHostResolveAsync(host.c_str(), nullptr, SOCK_STREAM, false, callback, user);
    return KXHostResolveAsync(host.c_str(), nullptr, SOCK_STREAM, true, KXKeepFirstAddress, address);
}

bool KXSocketAddressParseSync(const char *text, struct sockaddr_in *address)
{
    return KXSocketAddressParse(text, address, nullptr, nullptr);
}

// ---- host names for scripts ----------------------------------------------------------------

bool KXHostNameGet(KXWorkValue &value)
{
    char name[65];
    // One byte is held back for the terminator written below, since gethostname need not terminate
    // a name it had to cut. A failure still answers true with an empty value, because false is
    // kept for running out of memory.
    if (!KXSocketsStartup() || gethostname(name, sizeof(name) - 1) != 0) {
        value.Clear();
        return true;
    }
    name[sizeof(name) - 1] = '\0';
    return value.CopyCString(name);
}

namespace {

// The host part of a name: up to the first "|" or ":".
std::string KXHostPart(const std::string &text)
{
    // With neither separator present, find_first_of gives npos and substr returns the whole text.
    return text.substr(0, text.find_first_of("|:"));
}

// Appends one numeric address line.
void KXAppendAddressLine(std::string *lines, const struct sockaddr *address)
{
    char text[INET_ADDRSTRLEN];
    const struct sockaddr_in *in = reinterpret_cast<const struct sockaddr_in *>(address);
    if (address->sa_family != AF_INET || inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr)
        return;
    if (!lines->empty())
        lines->push_back('\n');
    lines->append(text);
}

// Returns true each time so that the walk goes on through the full address list; a failed lookup
// adds nothing.
bool KXCollectAddressLines(void *user, bool success, bool, const struct sockaddr *address, socklen_t)
{
    if (success && address != nullptr)
        KXAppendAddressLine(static_cast<std::string *>(user), address);
    return true;
}

// A background lookup for a script: the message goes to the object with
// the host as given and the addresses found.
struct KXHostLookup {
    // A handle instead of a plain pointer, because the object may be deleted while the lookup
    // runs; Get is then checked for null before the message is posted.
    KXObjectHandle *target;
    KXName *message;
    std::string host;
    std::string lines;
};

void KXHostLookupFree(KXHostLookup *lookup)
{
    if (lookup->target != nullptr)
        lookup->target->Release();
    KXNameRelease(lookup->message);
    delete lookup;
}

// Gathers lines call by call and posts the message on the last one. A failure is a single call
// with last set, so the object still gets its message, with empty address text.
bool KXHostLookupAnswer(void *user, bool success, bool last, const struct sockaddr *address, socklen_t)
{
    KXHostLookup *lookup = static_cast<KXHostLookup *>(user);
    if (success && address != nullptr)
        KXAppendAddressLine(&lookup->lines, address);
    if (!last)
        return true;
    KXObject *object = lookup->target != nullptr ? lookup->target->Get() : nullptr;
    if (object != nullptr && KXdisplay != nullptr) {
        KXStringRef texts[2] = {KXStringRef(lookup->host.data(), uint32_t(lookup->host.size())),
                                KXStringRef(lookup->lines.data(), uint32_t(lookup->lines.size()))};
        KXParameter *parameters = KXParametersFromTexts(texts, 2);
        if (parameters != nullptr)
            KXdisplay->AddPendingMessage(object, lookup->message, KXTimeNow(), parameters);
    }
    // The last call ends the lookup's life, so neither this function nor its caller may use it
    // afterwards.
    KXHostLookupFree(lookup);
    return false;
}

}  // namespace

// The text is read out of the value before anything clears it. Resolution uses the trimmed host,
// but the message carries the text as given, so "example.org:80" comes back with its port.
void KXHostNameToAddress(KXWorkValue &value, KXName *message)
{
    std::string given = KXServicesValueText(value);
    std::string host = KXHostPart(given);
    if (message == nullptr || message->length == 0) {
        value.Clear();
        std::string lines;
        if (!KXSocketsStartup() ||
            !KXHostResolveAsync(host.c_str(), nullptr, SOCK_STREAM, true, KXCollectAddressLines, &lines)) {
            KXServicesResultSet("invalid host address");
            return;
        }
        KXServicesValueSet(value, lines);
        KXServicesResultClear();
        return;
    }
    KXHostLookup *lookup = new (std::nothrow) KXHostLookup{nullptr, KXNameRetain(message), given, std::string()};
    if (lookup == nullptr) {
        KXServicesResultSet("invalid host address");
        return;
    }
    // The handle has to be taken before the value is cleared below, while the value still refers
    // to the object.
    if (value.object != nullptr)
        lookup->target = value.object->GetHandle();
    value.Clear();
    if (!KXSocketsStartup() ||
        !KXHostResolveAsync(host.c_str(), nullptr, SOCK_STREAM, false, KXHostLookupAnswer, lookup)) {
        // The request was not started, so KXHostLookupAnswer will not run and the lookup has to be
        // freed here.
        KXHostLookupFree(lookup);
        KXServicesResultSet("invalid host address");
        return;
    }
    KXServicesResultClear();
}

// Works in two steps, resolving the text to its first IPv4 address and then looking up the name of
// that address. A failure of either empties the value and still answers true; false comes solely
// from a failed copy of the name.
bool KXHostAddressToName(KXWorkValue &value)
{
    std::string text = KXHostPart(KXServicesValueText(value));
    struct sockaddr_in address;
    char *name = nullptr;
    if (!KXSocketAddressParseSync(text.c_str(), &address) ||
        !KXAddressToText(reinterpret_cast<struct sockaddr *>(&address), sizeof(address), true, &name)) {
        KXServicesResultSet("invalid host address");
        value.Clear();
        return true;
    }
    bool copied = value.CopyCString(name);
    KXCStringFree(name);
    if (copied)
        KXServicesResultClear();
    return copied;
}

// Passes the text straight to the resolver, without the splitting at "|" or ":" that socket names
// get. An address left at zero is treated as no answer and gives null.
char *KXAddressToDottedText(const char *text)
{
    struct sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    if (!KXSocketsStartup() ||
        !KXHostResolveAsync(text, nullptr, SOCK_STREAM, true, KXKeepFirstAddress, &address) ||
        address.sin_addr.s_addr == 0)
        return nullptr;
    char buffer[INET_ADDRSTRLEN];
    char *copy = nullptr;
    if (inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof(buffer)) == nullptr || !KXCStringClone(buffer, &copy))
        return nullptr;
    return copy;
}

char *KXNetworkInterfacesList()
{
    struct ifaddrs *list;
    if (getifaddrs(&list) != 0)
        return nullptr;
    char *copy = nullptr;
    for (struct ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Entries without an address can occur in this list, so the pointer is tested before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char buffer[INET_ADDRSTRLEN];
        const struct sockaddr_in *in = reinterpret_cast<const struct sockaddr_in *>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof(buffer)) != nullptr)
            KXCStringClone(buffer, &copy);
        // The search ends at the first interface that passes the tests, even if its text could not
        // be made, and copy then stays null.
        break;
    }
    freeifaddrs(list);
    return copy;
}

// The answer points into a static string, so it holds until the next successful call replaces the
// text; callers must not free it.
const char *KXAddressGet()
{
    static std::string address;
    char name[65];
    if (!KXSocketsStartup() || gethostname(name, sizeof(name) - 1) != 0)
        return "unknown";
    name[sizeof(name) - 1] = '\0';
    char path[4096];
    size_t length = KXModulePathGet(path, sizeof(path));
    // A path length that does not fit the buffer is replaced by 0, which leaves the host name and
    // the colon with no path after them.
    address = std::string(name) + ":" + std::string(path, length < sizeof(path) ? length : 0);
    return address.c_str();
}
