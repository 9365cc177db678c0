// SSL on script sockets: the context with its trusted certificates, the
// client handshake with its certificate and host-name checks, ending SSL
// when a socket closes, and the texts of SSL failures.
#include "services/svc_security.h"
#include "services/svc_socket.h"

#include "foundation/fnd_memory.h"
#include "services/svc_file.h"
#include "services/svc_system.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

// The text the certificate check or the host-name check left for the
// next SSL error report.
std::string s_pending_text;
bool s_pending = false;

void KXSSLPendingSet(const std::string &text)
{
    s_pending_text = text;
    s_pending = true;
}

// Builds the report of a certificate the library refused; the handshake
// then fails.
int KXSSLVerifyCallback(int acceptable, X509_STORE_CTX *store)
{
    if (acceptable)
        return acceptable;
    X509 *certificate = KXsecurity.X509_STORE_CTX_get_current_cert(store);
    int depth = KXsecurity.X509_STORE_CTX_get_error_depth(store);
    int code = KXsecurity.X509_STORE_CTX_get_error(store);
    char issuer[256] = "";
    char subject[256] = "";
    if (certificate != nullptr) {
        KXsecurity.X509_NAME_oneline(KXsecurity.X509_get_issuer_name(certificate), issuer, sizeof(issuer));
        KXsecurity.X509_NAME_oneline(KXsecurity.X509_get_subject_name(certificate), subject, sizeof(subject));
    }
    char text[3000];
    std::snprintf(text, sizeof(text), "-Error with certificate at depth: %i  issuer   = %s  subject  = %s  err %i:%s\n",
                  depth, issuer, subject, code, KXsecurity.X509_verify_cert_error_string(code));
    KXSSLPendingSet(text);
    return 0;
}

// Whether a name ends in ".pem" (case counting).
bool KXEndsWithPem(const char *name)
{
    size_t length = std::strlen(name);
    return length >= 4 && std::strcmp(name + length - 4, ".pem") == 0;
}

// Loads one line of the certificates setting: a file, or every ".pem" file
// of a folder.
bool KXSSLLoadLocation(SSL_CTX *context, const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
    if (S_ISREG(status.st_mode))
        return KXsecurity.SSL_CTX_load_verify_locations(context, path.c_str(), nullptr) == 1;
    if (!S_ISDIR(status.st_mode))
        return false;
    DIR *folder = opendir(path.c_str());
    if (folder == nullptr)
        return false;
    bool loaded = true;
    while (struct dirent *entry = readdir(folder)) {
        if (!KXEndsWithPem(entry->d_name))
            continue;
        std::string file = path + "/" + entry->d_name;
        if (stat(file.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
            continue;
        if (KXsecurity.SSL_CTX_load_verify_locations(context, file.c_str(), nullptr) != 1)
            loaded = false;
    }
    closedir(folder);
    return loaded;
}

// The host a handshake checks: the host asked for, else the socket's name
// up to its port (or its identifier).
std::string KXSSLHostToCheck(const KXSocket *socket)
{
    if (socket->verify_host != nullptr && socket->verify_host[0] != '\0')
        return socket->verify_host;
    std::string name = socket->name != nullptr ? socket->name : "";
    size_t cut = name.find(':');
    if (cut == std::string::npos)
        cut = name.find('|');
    return name.substr(0, cut);
}

// Whether a host text is a numeric address.
bool KXIsAddressLiteral(const std::string &host)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

char *KXSSLPendingErrorTake()
{
    if (!s_pending)
        return nullptr;
    s_pending = false;
    char *copy = nullptr;
    KXCStringClone(s_pending_text.c_str(), &copy);
    s_pending_text.clear();
    return copy;
}

bool KXSSLContextLoadCertificates(SSL_CTX *context, char **error)
{
    *error = nullptr;
    if (KXsslcertificates != nullptr && KXsslcertificates[0] != '\0') {
        std::string lines = KXsslcertificates;
        size_t start = 0;
        while (start <= lines.size()) {
            size_t end = lines.find('\n', start);
            if (end == std::string::npos)
                end = lines.size();
            std::string line = lines.substr(start, end - start);
            start = end + 1;
            if (line.empty())
                continue;
            std::string path;
            if (!KXPathResolveNative(line.c_str(), &path) || !KXSSLLoadLocation(context, path)) {
                KXCStringFormat(error, "Error loading CA file and/or directory %s", path.empty() ? line.c_str()
                                                                                                 : path.c_str());
                return false;
            }
        }
        return true;
    }
    // The system's trusted store.
    if (KXsecurity.SSL_CTX_set_default_verify_paths(context) != 1) {
        KXCStringClone("Error loading default CAs", error);
        return false;
    }
    return true;
}

long KXSSLCheckHostName(SSL *ssl, const char *host)
{
    X509 *certificate = KXsecurity.SSL_get1_peer_certificate(ssl);
    if (certificate == nullptr)
        return X509_V_ERR_APPLICATION_VERIFICATION;
    long answer = X509_V_ERR_APPLICATION_VERIFICATION;
    if (host != nullptr && host[0] != '\0') {
        // The library's own check: names compare without case, a wildcard
        // stands only for a whole left-most label, and the common name
        // counts only when the certificate has no alternative names.
        bool matches = KXIsAddressLiteral(host)
                           ? KXsecurity.X509_check_ip_asc(certificate, host, 0) == 1
                           : KXsecurity.X509_check_host(certificate, host, std::strlen(host),
                                                        X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
        if (matches)
            answer = KXsecurity.SSL_get_verify_result(ssl);
    }
    KXsecurity.X509_free(certificate);
    return answer;
}

bool KXSocket::SSLPrepare()
{
    if (!KXSSLInitialize())
        return false;
    if (ssl_context != nullptr)
        return true;
    ssl_context = KXsecurity.SSL_CTX_new(KXsecurity.TLS_method());
    if (ssl_context == nullptr)
        return false;
    // Nothing older than TLS 1.2 is spoken.
    KXsecurity.SSL_CTX_ctrl(ssl_context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    char *text = nullptr;
    if (!KXSSLContextLoadCertificates(ssl_context, &text)) {
        KXSSLPendingSet(text != nullptr ? text : "");
        KXCStringFree(text);
        return false;
    }
    KXsecurity.SSL_CTX_set_verify(ssl_context, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, KXSSLVerifyCallback);
    KXsecurity.SSL_CTX_set_verify_depth(ssl_context, 9);
    return true;
}

bool KXSocket::SSLConnect()
{
    ssl_flags &= ~(kKXSSLHandshakeDue | kKXSSLWantsRead | kKXSSLWantsWrite);
    if (!SSLPrepare())
        return false;
    std::string host = KXSSLHostToCheck(this);
    if (ssl == nullptr) {
        ssl = KXsecurity.SSL_new(ssl_context);
        if (ssl == nullptr)
            return false;
        KXsecurity.SSL_set_connect_state(ssl);
        KXsecurity.SSL_set_fd(ssl, handle);
        // The server learns which of its names is asked for.
        if (!host.empty() && !KXIsAddressLiteral(host))
            KXsecurity.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                const_cast<char *>(host.c_str()));
    }
    KXsecurity.ERR_clear_error();
    int result = KXsecurity.SSL_connect(ssl);
    if (result == 1) {
        // What the certificate check noted without stopping the handshake
        // (a socket that does not verify) is no error to report later.
        char *noted = KXSSLPendingErrorTake();
        KXCStringFree(noted);
        if (verify) {
            long code = KXSSLCheckHostName(ssl, host.c_str());
            if (code != 0) {
                KXSSLPendingSet(KXsecurity.X509_verify_cert_error_string(code));
                KXErrnoSet(32);
                return false;
            }
        }
        ssl_flags |= kKXSSLHandshakeDone;
    } else {
        int code = KXsecurity.SSL_get_error(ssl, result);
        KXErrnoSet(code);
        if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE)
            return false;
        ssl_flags |= kKXSSLHandshakeDue | (code == SSL_ERROR_WANT_READ ? kKXSSLWantsRead : kKXSSLWantsWrite);
    }
    UpdateEvents();
    return true;
}

void KXSocket::SSLShutdown()
{
    if (ssl_context == nullptr)
        return;
    if (ssl != nullptr) {
        if ((ssl_flags & kKXSSLHandshakeDone) != 0)
            KXsecurity.SSL_shutdown(ssl);
        else
            KXsecurity.SSL_clear(ssl);
        KXsecurity.SSL_free(ssl);
    }
    KXsecurity.SSL_CTX_free(ssl_context);
    ssl = nullptr;
    ssl_context = nullptr;
    ssl_flags = 0;
}

char *KXSocket::SSLErrorText()
{
    char *text = nullptr;
    if (!KXSecuritySSLReady()) {
        KXCStringClone("cannot load SSL library", &text);
        return text;
    }
    text = KXSSLPendingErrorTake();
    if (text != nullptr)
        return text;
    char buffer[256];
    if (KXSecurityErrorText(buffer) == 0)
        return nullptr;
    KXCStringClone(buffer, &text);
    return text;
}
