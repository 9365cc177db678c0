/*
 * Loads OpenSSL while the program runs instead of linking to it, and builds symmetric encryption,
 * a cipher list and RSA on top. A table of names is resolved with dlsym into the global
 * KXsecurity, through which the library is then called. KXSecurityInitialize does this on first
 * need; the cipher, RSA and error text functions start with it themselves, so their callers need
 * no earlier call. KXSSLInitialize adds the start-up of the SSL part. KXSecurityFinalize gives
 * back the providers, closes both modules and clears the addresses, after which a later call can
 * load everything again.
 */
#include "services/svc_security.h"

#include "foundation/fnd_memory.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_result.h"

#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <new>
#include <string>
#include <unistd.h>

// The addresses are null until KXSecurityInitialize has succeeded and again after
// KXSecurityFinalize, so a call through this table must come after a successful initialization.
KXSecurityFunctions KXsecurity;

namespace {

// The values serve as indexes into kKXSecurityLibraries and KXSecurityState::modules, so the three
// must keep the same order.
enum KXSecurityPart : uint8_t { kKXCryptoPart = 0, kKXSSLPart = 1 };

// One name of the security library. The engine knows the library by the
// names of its older API; `current` is the name to resolve today when the
// function was renamed or replaced (empty: the function is gone and its
// work now happens by itself, so nothing is resolved). `slot` receives the
// address when the engine calls the function.
struct KXSecurityName {
    const char *name;
    // Null means the name is unchanged and `name` itself is looked up.
    const char *current;
    KXSecurityPart part;
    // When this is true, a library without the name is refused as a whole. When false, loading
    // goes on and the slot is left null.
    bool required;
    // Null for a name that is only checked for presence. Where several old names share one current
    // name, as with OPENSSL_init_crypto, one row carries the slot and the others leave it null.
    void **slot;
};

// Views a function pointer member of KXsecurity as a void pointer, so that one loop can store
// addresses of functions with different signatures. This relies on the POSIX rule that a function
// address fits in a void pointer, the same rule dlsym depends on.
#define KX_SLOT(function) reinterpret_cast<void **>(&KXsecurity.function)

// A function the engine wants to call needs both a member in KXSecurityFunctions and a row here
// with its slot; without the row the member stays null. The part must name the library that
// exports the function, since the lookup goes through that module's handle.
const KXSecurityName kKXSecurityNames[] = {
    // The crypto part. Names the older API had and the current one renamed
    // or replaced are mapped here, and only here.
    {"OpenSSL_add_all_ciphers", "OPENSSL_init_crypto", kKXCryptoPart, true, KX_SLOT(OPENSSL_init_crypto)},
    {"OPENSSL_add_all_algorithms_noconf", "OPENSSL_init_crypto", kKXCryptoPart, true, nullptr},
    {"ERR_load_crypto_strings", "OPENSSL_init_crypto", kKXCryptoPart, true, nullptr},
    {"EVP_CIPHER_CTX_init", "EVP_CIPHER_CTX_new", kKXCryptoPart, true, KX_SLOT(EVP_CIPHER_CTX_new)},
    {"EVP_CIPHER_CTX_cleanup", "EVP_CIPHER_CTX_free", kKXCryptoPart, true, KX_SLOT(EVP_CIPHER_CTX_free)},
    {"EVP_cleanup", "", kKXCryptoPart, true, nullptr},
    {"ERR_free_strings", "", kKXCryptoPart, true, nullptr},
    {"sk_num", "OPENSSL_sk_num", kKXCryptoPart, true, nullptr},
    {"sk_value", "OPENSSL_sk_value", kKXCryptoPart, true, nullptr},
    {"sk_new", "OPENSSL_sk_new", kKXCryptoPart, true, nullptr},
    {"sk_free", "OPENSSL_sk_free", kKXCryptoPart, true, nullptr},
    {"sk_push", "OPENSSL_sk_push", kKXCryptoPart, true, nullptr},
    {"sk_pop", "OPENSSL_sk_pop", kKXCryptoPart, true, nullptr},
    {"EVP_CIPHER_key_length", "EVP_CIPHER_get_key_length", kKXCryptoPart, false, KX_SLOT(EVP_CIPHER_get_key_length)},
    {"EVP_CIPHER_CTX_key_length", "EVP_CIPHER_CTX_get_key_length", kKXCryptoPart, false,
     KX_SLOT(EVP_CIPHER_CTX_get_key_length)},
    {"EVP_CIPHER_CTX_block_size", "EVP_CIPHER_CTX_get_block_size", kKXCryptoPart, false,
     KX_SLOT(EVP_CIPHER_CTX_get_block_size)},
    // Names that are the same in both.
    {"EVP_CipherInit", nullptr, kKXCryptoPart, true, KX_SLOT(EVP_CipherInit)},
    {"EVP_CipherUpdate", nullptr, kKXCryptoPart, true, KX_SLOT(EVP_CipherUpdate)},
    {"EVP_CipherFinal", nullptr, kKXCryptoPart, true, KX_SLOT(EVP_CipherFinal)},
    {"EVP_CIPHER_CTX_set_key_length", nullptr, kKXCryptoPart, true, KX_SLOT(EVP_CIPHER_CTX_set_key_length)},
    {"EVP_BytesToKey", nullptr, kKXCryptoPart, true, KX_SLOT(EVP_BytesToKey)},
    {"EVP_get_cipherbyname", nullptr, kKXCryptoPart, true, KX_SLOT(EVP_get_cipherbyname)},
    {"EVP_md5", nullptr, kKXCryptoPart, true, KX_SLOT(EVP_md5)},
    {"EVP_PKEY_free", nullptr, kKXCryptoPart, true, KX_SLOT(EVP_PKEY_free)},
    {"EVP_PKEY_get1_RSA", nullptr, kKXCryptoPart, true, KX_SLOT(EVP_PKEY_get1_RSA)},
    {"ERR_error_string", nullptr, kKXCryptoPart, true, nullptr},
    {"ERR_error_string_n", nullptr, kKXCryptoPart, true, KX_SLOT(ERR_error_string_n)},
    {"ERR_get_error", nullptr, kKXCryptoPart, true, KX_SLOT(ERR_get_error)},
    {"ERR_get_error_line_data", nullptr, kKXCryptoPart, true, nullptr},
    {"ERR_load_ERR_strings", nullptr, kKXCryptoPart, true, nullptr},
    {"ERR_print_errors_fp", nullptr, kKXCryptoPart, true, nullptr},
    {"ERR_reason_error_string", nullptr, kKXCryptoPart, true, KX_SLOT(ERR_reason_error_string)},
    {"ERR_remove_state", nullptr, kKXCryptoPart, true, nullptr},
    {"RAND_seed", nullptr, kKXCryptoPart, true, KX_SLOT(RAND_seed)},
    {"RAND_bytes", nullptr, kKXCryptoPart, true, KX_SLOT(RAND_bytes)},
    {"X509_CRL_free", nullptr, kKXCryptoPart, true, nullptr},
    {"X509_EXTENSION_get_object", nullptr, kKXCryptoPart, true, nullptr},
    {"X509_NAME_oneline", nullptr, kKXCryptoPart, true, KX_SLOT(X509_NAME_oneline)},
    {"X509_NAME_get_text_by_NID", nullptr, kKXCryptoPart, true, nullptr},
    {"X509_STORE_add_cert", nullptr, kKXCryptoPart, true, nullptr},
    {"X509_STORE_add_crl", nullptr, kKXCryptoPart, true, nullptr},
    {"X509_STORE_CTX_get_error", nullptr, kKXCryptoPart, true, KX_SLOT(X509_STORE_CTX_get_error)},
    {"X509_STORE_CTX_get_error_depth", nullptr, kKXCryptoPart, true, KX_SLOT(X509_STORE_CTX_get_error_depth)},
    {"X509_STORE_CTX_get_current_cert", nullptr, kKXCryptoPart, true, KX_SLOT(X509_STORE_CTX_get_current_cert)},
    {"X509_verify_cert_error_string", nullptr, kKXCryptoPart, true, KX_SLOT(X509_verify_cert_error_string)},
    {"X509_get_issuer_name", nullptr, kKXCryptoPart, true, KX_SLOT(X509_get_issuer_name)},
    {"X509_get_subject_name", nullptr, kKXCryptoPart, true, KX_SLOT(X509_get_subject_name)},
    {"X509_get_ext_count", nullptr, kKXCryptoPart, true, nullptr},
    {"X509_get_ext_d2i", nullptr, kKXCryptoPart, true, nullptr},
    {"X509_get_pubkey", nullptr, kKXCryptoPart, true, KX_SLOT(X509_get_pubkey)},
    {"X509_get_ext", nullptr, kKXCryptoPart, true, nullptr},
    {"X509_check_private_key", nullptr, kKXCryptoPart, true, nullptr},
    {"X509_free", nullptr, kKXCryptoPart, true, KX_SLOT(X509_free)},
    {"X509V3_EXT_get", nullptr, kKXCryptoPart, true, nullptr},
    {"PEM_read_bio_X509_AUX", nullptr, kKXCryptoPart, true, KX_SLOT(PEM_read_bio_X509_AUX)},
    {"PEM_read_bio_PUBKEY", nullptr, kKXCryptoPart, true, KX_SLOT(PEM_read_bio_PUBKEY)},
    {"PEM_read_bio_PrivateKey", nullptr, kKXCryptoPart, true, KX_SLOT(PEM_read_bio_PrivateKey)},
    {"OBJ_obj2nid", nullptr, kKXCryptoPart, true, nullptr},
    {"OBJ_nid2sn", nullptr, kKXCryptoPart, true, nullptr},
    {"OBJ_nid2obj", nullptr, kKXCryptoPart, true, nullptr},
    {"OBJ_txt2obj", nullptr, kKXCryptoPart, true, nullptr},
    {"OBJ_txt2nid", nullptr, kKXCryptoPart, true, nullptr},
    {"OBJ_create", nullptr, kKXCryptoPart, true, nullptr},
    {"RSA_free", nullptr, kKXCryptoPart, true, KX_SLOT(RSA_free)},
    {"RSA_private_decrypt", nullptr, kKXCryptoPart, true, KX_SLOT(RSA_private_decrypt)},
    {"RSA_public_encrypt", nullptr, kKXCryptoPart, true, KX_SLOT(RSA_public_encrypt)},
    {"RSA_private_encrypt", nullptr, kKXCryptoPart, true, KX_SLOT(RSA_private_encrypt)},
    {"RSA_public_decrypt", nullptr, kKXCryptoPart, true, KX_SLOT(RSA_public_decrypt)},
    {"RSA_size", nullptr, kKXCryptoPart, true, KX_SLOT(RSA_size)},
    {"d2i_X509", nullptr, kKXCryptoPart, true, nullptr},
    {"d2i_X509_bio", nullptr, kKXCryptoPart, true, nullptr},
    {"d2i_X509_CRL", nullptr, kKXCryptoPart, true, nullptr},
    {"d2i_PUBKEY_bio", nullptr, kKXCryptoPart, true, nullptr},
    {"d2i_PrivateKey_bio", nullptr, kKXCryptoPart, true, nullptr},
    {"i2d_PKCS7", nullptr, kKXCryptoPart, true, nullptr},
    {"d2i_PKCS7", nullptr, kKXCryptoPart, true, nullptr},
    {"d2i_PKCS7_bio", nullptr, kKXCryptoPart, true, nullptr},
    {"i2d_PKCS7_SIGNER_INFO", nullptr, kKXCryptoPart, true, nullptr},
    {"PKCS7_dataInit", nullptr, kKXCryptoPart, true, nullptr},
    {"PKCS7_dataFinal", nullptr, kKXCryptoPart, true, nullptr},
    {"PKCS7_new", nullptr, kKXCryptoPart, true, nullptr},
    {"PKCS7_content_new", nullptr, kKXCryptoPart, true, nullptr},
    {"PKCS7_add_certificate", nullptr, kKXCryptoPart, true, nullptr},
    {"PKCS7_add_attribute", nullptr, kKXCryptoPart, true, nullptr},
    {"PKCS7_add_signed_attribute", nullptr, kKXCryptoPart, true, nullptr},
    {"PKCS7_add_signature", nullptr, kKXCryptoPart, true, nullptr},
    {"PKCS7_set_type", nullptr, kKXCryptoPart, true, nullptr},
    {"PKCS7_free", nullptr, kKXCryptoPart, true, nullptr},
    {"BIO_new_file", nullptr, kKXCryptoPart, true, nullptr},
    {"BIO_read", nullptr, kKXCryptoPart, true, nullptr},
    {"BIO_write", nullptr, kKXCryptoPart, true, nullptr},
    {"BIO_push", nullptr, kKXCryptoPart, true, nullptr},
    {"BIO_new", nullptr, kKXCryptoPart, true, nullptr},
    {"BIO_gets", nullptr, kKXCryptoPart, true, nullptr},
    {"BIO_free", nullptr, kKXCryptoPart, true, KX_SLOT(BIO_free)},
    {"BIO_new_mem_buf", nullptr, kKXCryptoPart, true, KX_SLOT(BIO_new_mem_buf)},
    {"BIO_ctrl", nullptr, kKXCryptoPart, true, nullptr},
    {"BIO_f_md", nullptr, kKXCryptoPart, true, nullptr},
    {"BIO_f_base64", nullptr, kKXCryptoPart, true, nullptr},
    {"BIO_free_all", nullptr, kKXCryptoPart, true, nullptr},
    {"CRYPTO_malloc", nullptr, kKXCryptoPart, true, nullptr},
    {"CRYPTO_free", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_item_d2i", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_item_i2d", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_item_new", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_item_free", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_mbstring_copy", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_STRING_new", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_STRING_data", "ASN1_STRING_get0_data", kKXCryptoPart, true, nullptr},
    {"ASN1_STRING_set", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_STRING_free", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_OCTET_STRING_new", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_OCTET_STRING_set", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_BIT_STRING_new", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_BIT_STRING_set_bit", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_TYPE_new", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_TYPE_free", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_NULL_new", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_BIT_STRING_it", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_IA5STRING_it", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_BMPSTRING_it", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_OCTET_STRING_it", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_ANY_it", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_OBJECT_it", nullptr, kKXCryptoPart, true, nullptr},
    {"ASN1_NULL_it", nullptr, kKXCryptoPart, true, nullptr},
    {"BN_new", nullptr, kKXCryptoPart, true, nullptr},
    {"BN_set_word", nullptr, kKXCryptoPart, true, nullptr},
    {"BN_bin2bn", nullptr, kKXCryptoPart, true, nullptr},
    {"DH_free", nullptr, kKXCryptoPart, true, nullptr},
    {"DH_new", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_rc4", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_sha1", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_add_digest", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_DigestInit", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_DigestUpdate", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_DigestFinal", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_DecryptInit", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_DecryptUpdate", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_DecryptFinal", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_PKEY_new", nullptr, kKXCryptoPart, true, nullptr},
    {"EVP_PKEY_assign", nullptr, kKXCryptoPart, true, nullptr},
    {"RSA_new", nullptr, kKXCryptoPart, true, nullptr},
    {"GENERAL_NAMES_free", nullptr, kKXCryptoPart, true, nullptr},
    {"OBJ_NAME_do_all_sorted", nullptr, kKXCryptoPart, false, KX_SLOT(OBJ_NAME_do_all_sorted)},
    // What the current library needs that the older API did not have: the
    // providers that hold the older ciphers, the library's own host check.
    {"OSSL_PROVIDER_load", nullptr, kKXCryptoPart, true, KX_SLOT(OSSL_PROVIDER_load)},
    {"ERR_clear_error", nullptr, kKXCryptoPart, true, KX_SLOT(ERR_clear_error)},
    {"X509_check_host", nullptr, kKXCryptoPart, true, KX_SLOT(X509_check_host)},
    {"X509_check_ip_asc", nullptr, kKXCryptoPart, true, KX_SLOT(X509_check_ip_asc)},
    // The SSL part.
    {"SSL_library_init", "OPENSSL_init_ssl", kKXSSLPart, true, KX_SLOT(OPENSSL_init_ssl)},
    {"SSL_load_error_strings", "OPENSSL_init_ssl", kKXSSLPart, true, nullptr},
    {"SSL_get_peer_certificate", "SSL_get1_peer_certificate", kKXSSLPart, true, KX_SLOT(SSL_get1_peer_certificate)},
    {"SSLv23_method", "TLS_method", kKXSSLPart, true, KX_SLOT(TLS_method)},
    {"SSL_new", nullptr, kKXSSLPart, true, KX_SLOT(SSL_new)},
    {"SSL_free", nullptr, kKXSSLPart, true, KX_SLOT(SSL_free)},
    {"SSL_accept", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_connect", nullptr, kKXSSLPart, true, KX_SLOT(SSL_connect)},
    {"SSL_read", nullptr, kKXSSLPart, true, KX_SLOT(SSL_read)},
    {"SSL_write", nullptr, kKXSSLPart, true, KX_SLOT(SSL_write)},
    {"SSL_get_error", nullptr, kKXSSLPart, true, KX_SLOT(SSL_get_error)},
    {"SSL_clear", nullptr, kKXSSLPart, true, KX_SLOT(SSL_clear)},
    {"SSL_set_fd", nullptr, kKXSSLPart, true, KX_SLOT(SSL_set_fd)},
    {"SSL_shutdown", nullptr, kKXSSLPart, true, KX_SLOT(SSL_shutdown)},
    {"SSL_set_connect_state", nullptr, kKXSSLPart, true, KX_SLOT(SSL_set_connect_state)},
    {"SSL_set_accept_state", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_get_verify_result", nullptr, kKXSSLPart, true, KX_SLOT(SSL_get_verify_result)},
    {"SSL_CTX_set_default_verify_paths", nullptr, kKXSSLPart, true, KX_SLOT(SSL_CTX_set_default_verify_paths)},
    {"SSL_CTX_load_verify_locations", nullptr, kKXSSLPart, true, KX_SLOT(SSL_CTX_load_verify_locations)},
    {"SSL_CTX_set_verify", nullptr, kKXSSLPart, true, KX_SLOT(SSL_CTX_set_verify)},
    {"SSL_CTX_set_verify_depth", nullptr, kKXSSLPart, true, KX_SLOT(SSL_CTX_set_verify_depth)},
    {"SSL_CTX_new", nullptr, kKXSSLPart, true, KX_SLOT(SSL_CTX_new)},
    {"SSL_CTX_free", nullptr, kKXSSLPart, true, KX_SLOT(SSL_CTX_free)},
    {"SSL_CTX_get_cert_store", nullptr, kKXSSLPart, true, nullptr},
    {"TLSv1_client_method", nullptr, kKXSSLPart, true, nullptr},
    {"TLSv1_server_method", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_CIPHER_get_name", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_CTX_check_private_key", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_CTX_ctrl", nullptr, kKXSSLPart, true, KX_SLOT(SSL_CTX_ctrl)},
    {"SSL_CTX_set_cipher_list", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_CTX_set_session_id_context", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_CTX_use_certificate_file", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_CTX_use_PrivateKey_file", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_SESSION_set_timeout", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_get_current_cipher", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_get_fd", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_get_session", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_get_shared_ciphers", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_pending", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_set_quiet_shutdown", nullptr, kKXSSLPart, true, nullptr},
    {"SSL_ctrl", nullptr, kKXSSLPart, true, KX_SLOT(SSL_ctrl)},
};

#undef KX_SLOT

// The sonames of the two parts.
const char *const kKXSecurityLibraries[2] = {"libcrypto.so.3", "libssl.so.3"};

// What is loaded at the moment. `ssl_initialized` is true only while `loaded` is, because the SSL
// start-up runs after the loading and both flags are cleared together. The module handles are
// filled before `loaded` is set, so during a failed start they can be non-null while it is still
// false.
struct KXSecurityState {
    bool loaded = false;
    bool ssl_initialized = false;
    void *modules[2] = {nullptr, nullptr};
    OSSL_PROVIDER *providers[2] = {nullptr, nullptr};
};

KXSecurityState s_security;

// Lets both modules go and forgets every address.
void KXSecurityUnload()
{
    // Either handle may be null here, as when the first library opened and the second did not.
    for (void *&module : s_security.modules) {
        if (module != nullptr)
            dlclose(module);
        module = nullptr;
    }
    // Addresses into a closed module must not be called any more, so the whole table goes back to
    // null. This also drops the slots filled by a resolve that stopped halfway.
    KXsecurity = KXSecurityFunctions();
    s_security.loaded = false;
    s_security.ssl_initialized = false;
}

// Resolves the table; false when a required name is missing.
bool KXSecurityResolve()
{
    // Stops at the first missing required name and leaves the slots before it filled; the caller
    // has to unload on false.
    for (const KXSecurityName &entry : kKXSecurityNames) {
        // For example, the row "SSLv23_method" looks up "TLS_method", while "SSL_new" has no
        // current name and looks up itself.
        const char *name = entry.current != nullptr ? entry.current : entry.name;
        // An empty current name, as for "EVP_cleanup", has nothing to find. Looking it up would
        // fail and, the row being required, refuse the library.
        if (name[0] == '\0')
            continue;
        void *address = dlsym(s_security.modules[entry.part], name);
        if (address == nullptr && entry.required)
            return false;
        // A missing optional name stores null here, which is what KXCipherNamesList tests for
        // before it uses one.
        if (entry.slot != nullptr)
            *entry.slot = address;
    }
    return true;
}

}  // namespace

// Opens both libraries, resolves the names, then starts the crypto part. Both are needed even for
// plain encryption or RSA: without libssl the call fails although libcrypto is there. A failure
// while opening or resolving undoes everything, so the next call tries again from the beginning.
bool KXSecurityInitialize()
{
    if (s_security.loaded)
        return true;
    for (int part = 0; part < 2; part++) {
        // RTLD_NOW makes unresolved symbols fail at this point rather than in the middle of a
        // later call. RTLD_LOCAL keeps the library's symbols from being used to resolve those of
        // modules loaded afterwards.
        s_security.modules[part] = dlopen(kKXSecurityLibraries[part], RTLD_NOW | RTLD_LOCAL);
        if (s_security.modules[part] == nullptr) {
            KXSecurityUnload();
            return false;
        }
    }
    if (!KXSecurityResolve()) {
        KXSecurityUnload();
        return false;
    }
    // The first call through the table, so it has to follow the resolve. It registers the ciphers
    // and digests that EVP_get_cipherbyname finds by name, and loads the texts used in error
    // messages.
    KXsecurity.OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                                       OPENSSL_INIT_ADD_ALL_DIGESTS,
                                   nullptr);
    // The older ciphers (Blowfish, CAST, DES, RC2, RC4 ...) live in the
    // legacy provider; naming one provider means naming the default too.
    s_security.providers[0] = KXsecurity.OSSL_PROVIDER_load(nullptr, "legacy");
    // A provider that cannot be loaded leaves null and does not stop the start-up: without the
    // legacy one, the ciphers of the default provider still work. KXSecurityFinalize passes over a
    // null entry.
    s_security.providers[1] = KXsecurity.OSSL_PROVIDER_load(nullptr, "default");
    // Some bytes of this run's own state join the generator's seed.
    struct {
        pid_t pid;
        double now;
        const void *where;
    } seed = {getpid(), KXTimeNow(), &seed};
    KXsecurity.RAND_seed(&seed, int(sizeof(seed) < 16 ? sizeof(seed) : 16));
    // Set only once all steps are done, since a true value makes later calls return at once
    // without looking at the modules or the table.
    s_security.loaded = true;
    return true;
}

// Kept apart from KXSecurityInitialize so that encryption and RSA do not start the SSL part. The
// loading has to come first because it supplies the address of OPENSSL_init_ssl.
bool KXSSLInitialize()
{
    if (s_security.ssl_initialized)
        return true;
    if (!KXSecurityInitialize())
        return false;
    KXsecurity.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    s_security.ssl_initialized = true;
    return true;
}

void KXSecurityReset()
{
    s_security.loaded = false;
    s_security.ssl_initialized = false;
}

void KXSecurityFinalize()
{
    // Nothing is held when no start-up has completed, as a failed one has already unloaded its
    // modules.
    if (!s_security.loaded)
        return;
    // The library frees its own state when the process ends; only the
    // providers this layer loaded are handed back.
    using Unload = int (*)(OSSL_PROVIDER *);
    // Not in the table, as this is its one use. It must be looked up while the crypto module is
    // still open, and the providers must be unloaded before KXSecurityUnload closes that module.
    Unload unload = reinterpret_cast<Unload>(dlsym(s_security.modules[kKXCryptoPart], "OSSL_PROVIDER_unload"));
    // Taken by reference so that each entry is reset to null; otherwise a later call could unload
    // the same provider twice.
    for (OSSL_PROVIDER *&provider : s_security.providers) {
        if (provider != nullptr && unload != nullptr)
            unload(provider);
        provider = nullptr;
    }
    KXSecurityUnload();
}

// Only reports the state and never loads anything, unlike the functions that begin with
// KXSecurityInitialize.
bool KXSecuritySSLReady()
{
    return s_security.ssl_initialized;
}

// Takes the oldest error off the library's queue and returns its code, so calling again gives the
// next one. Zero means that no error was queued, with an empty text, or that the library could not
// be loaded, with a text saying so. The buffer may be null when only the code is wanted; otherwise
// it needs room for 255 bytes, the terminator included.
unsigned long KXSecurityErrorText(char *buffer)
{
    if (!KXSecurityInitialize()) {
        if (buffer != nullptr)
            std::strcpy(buffer, "ssl library not found");
        return 0;
    }
    unsigned long code = KXsecurity.ERR_get_error();
    if (buffer != nullptr) {
        // Leaves an empty text when the queue holds no error.
        buffer[0] = '\0';
        if (code != 0)
            KXsecurity.ERR_error_string_n(code, buffer, 255);
    }
    return code;
}

// ---- ciphers ---------------------------------------------------------------------------------

namespace {

// The password header of OpenSSL's enc format.
const char kKXSaltedMagic[8] = {'S', 'a', 'l', 't', 'e', 'd', '_', '_'};

}  // namespace

// Encrypts or decrypts a whole text in one call and returns a new buffer, to be freed with
// delete[]. On success *length is the number of bytes. On a null return it is not a length: it
// holds kKXCipherUnknown, kKXCipherNoMemory or kKXCipherKeyLength, or 0 for other failures, so
// test the pointer first. With is_password the key and initialization vector are derived from the
// text in `key`; otherwise `key` holds the raw key bytes.
char *KXCipherRun(bool decrypt, const char *cipher_name, const char *data, uint32_t data_length, uint32_t *length,
                  const char *key, uint32_t key_length, bool is_password, uint32_t key_bits, const char *salt,
                  uint32_t salt_length, const char *iv, uint32_t iv_length)
{
    *length = 0;
    if (!KXSecurityInitialize() || key_bits > 2048)
        return nullptr;
    const EVP_CIPHER *cipher = KXsecurity.EVP_get_cipherbyname(cipher_name);
    if (cipher == nullptr) {
        *length = kKXCipherUnknown;
        return nullptr;
    }
    // A salt of another length would not match the 8 bytes of the header.
    if (is_password && salt != nullptr && salt_length != 8)
        return nullptr;
    // The library's own convention: 1 encrypts, 0 decrypts.
    const int direction = decrypt ? 0 : 1;
    EVP_CIPHER_CTX *context = KXsecurity.EVP_CIPHER_CTX_new();
    if (context == nullptr) {
        *length = kKXCipherNoMemory;
        return nullptr;
    }
    char *output = nullptr;
    uint32_t produced = 0;
    // Zeroed, so that a raw key used without an initialization vector runs with one of all zeros.
    unsigned char key_area[64] = {0};
    unsigned char iv_area[16] = {0};
    unsigned char salt_area[8];
    // Initialization comes in two steps. This one sets only the cipher and direction, because the
    // key length can be changed only after the cipher is known and before the key is given. A
    // cipher that is known by name but offered by no loaded provider fails here.
    bool ok = KXsecurity.EVP_CipherInit(context, cipher, nullptr, nullptr, direction) == 1;
    // Zero keeps the cipher's own length. The library counts in bytes, so 128 bits are passed as
    // 16.
    if (ok && key_bits != 0)
        KXsecurity.EVP_CIPHER_CTX_set_key_length(context, int(key_bits / 8));
    // Asks the context instead of computing from key_bits, so the value is the length really in
    // force after the call above.
    int context_key_length = ok ? KXsecurity.EVP_CIPHER_CTX_get_key_length(context) : 0;
    // The key must fit the 64 bytes of key_area. This is the real upper bound of 512 bits; the
    // 2048-bit test at the top only turns away larger requests early.
    if (context_key_length < 0 || context_key_length > int(sizeof(key_area)))
        ok = false;
    if (ok && is_password) {
        // A salt from the caller is used as it is; otherwise a new random one is made, so the same
        // password and text encrypt differently each time.
        if (salt != nullptr)
            std::memcpy(salt_area, salt, 8);
        else if (KXsecurity.RAND_bytes(salt_area, 8) != 1)
            ok = false;
        // Fewer than 8 bytes cannot hold the magic, so the length is tested before the compare.
        // Data without the magic is taken as cipher text from its first byte.
        if (ok && decrypt && data_length >= 8 && std::memcmp(data, kKXSaltedMagic, 8) == 0) {
            // A header cut short cannot hold its salt.
            if (data_length < 16) {
                ok = false;
            } else {
                // A salt given by the caller wins over the one stored in the header.
                if (salt == nullptr)
                    std::memcpy(salt_area, data + 8, 8);
                // The header is 8 bytes of magic and 8 of salt and is not cipher text, so it is
                // skipped whichever salt is used. Of 48 bytes, 32 are left to decrypt.
                data += 16;
                data_length -= 16;
            }
        }
        // Fills both key_area and iv_area from password and salt. The digest and the count of 1
        // are part of the format: changing either would make existing password-encrypted data
        // undecryptable.
        if (ok && KXsecurity.EVP_BytesToKey(cipher, KXsecurity.EVP_md5(), salt_area,
                                            reinterpret_cast<const unsigned char *>(key), int(key_length), 1,
                                            key_area, iv_area) <= 0)
            ok = false;
    } else if (ok) {
        // A raw key is neither padded nor cut. For "aes-128-cbc" it must be exactly 16 bytes; 15
        // or 17 are answered with kKXCipherKeyLength.
        if (key_length != uint32_t(context_key_length)) {
            KXsecurity.EVP_CIPHER_CTX_free(context);
            *length = kKXCipherKeyLength;
            return nullptr;
        }
        std::memcpy(key_area, key, key_length);
    }
    // A given vector replaces the one derived from the password, so this has to come after the
    // derivation.
    if (ok && iv != nullptr) {
        // Clears the derived bytes first, so that a short vector is filled up with zeros and not
        // with what is left of the derived one.
        std::memset(iv_area, 0, sizeof(iv_area));
        // Bytes after the sixteenth are ignored.
        std::memcpy(iv_area, iv, iv_length < sizeof(iv_area) ? iv_length : sizeof(iv_area));
    }
    // The second step: a null cipher keeps the cipher and key length already set and adds the key
    // and vector.
    if (ok)
        ok = KXsecurity.EVP_CipherInit(context, nullptr, key_area, iv_area, direction) == 1;
    if (ok) {
        // Room for the 16-byte header, the data, one block of padding and the final zero, with one
        // byte to spare. With a 16-byte block and 20 bytes of data this gives 54; password
        // encryption fills 16 + 32 = 48 of them and the zero goes in the 49th. The sum is made in
        // 64 bits so that it cannot wrap.
        uint64_t capacity = uint64_t(KXsecurity.EVP_CIPHER_CTX_get_block_size(context)) + data_length + 18;
        // A capacity beyond 32 bits takes the same path as a failed allocation, since lengths are
        // counted in 32 bits here.
        output = capacity <= UINT32_MAX ? new (std::nothrow) char[capacity] : nullptr;
        if (output == nullptr) {
            KXsecurity.EVP_CIPHER_CTX_free(context);
            *length = kKXCipherNoMemory;
            return nullptr;
        }
        // Written in the clear, because decryption needs the salt before it can derive the key.
        // The cipher text then starts at byte 16.
        if (is_password && !decrypt) {
            std::memcpy(output, kKXSaltedMagic, 8);
            std::memcpy(output + 8, salt_area, 8);
            produced = 16;
        }
        int written = 0;
        // Empty input skips the update but still reaches the final step, which with a padding
        // block cipher writes one full block. A password-encrypted empty text is then 16 + 16 = 32
        // bytes with a 16-byte block.
        if (data_length != 0 &&
            KXsecurity.EVP_CipherUpdate(context, reinterpret_cast<unsigned char *>(output + produced), &written,
                                        reinterpret_cast<const unsigned char *>(data), int(data_length)) != 1)
            ok = false;
        produced += uint32_t(written);
        // Reset so that the count of the update is not added a second time when the final step
        // does not run.
        written = 0;
        // When encrypting, this writes the last, padded block. When decrypting, it checks and
        // removes the padding, so a wrong key or damaged data often shows only here, after the
        // update has succeeded.
        if (ok && KXsecurity.EVP_CipherFinal(context, reinterpret_cast<unsigned char *>(output + produced),
                                             &written) != 1)
            ok = false;
        produced += uint32_t(written);
    }
    KXsecurity.EVP_CIPHER_CTX_free(context);
    std::memset(key_area, 0, sizeof(key_area));
    if (!ok) {
        // The output is still null when the failure came before the allocation, and delete[]
        // accepts that.
        delete[] output;
        return nullptr;
    }
    // The zero is not counted in *length. It lets the result be read as a C string, though
    // decrypted data may itself contain zero bytes.
    output[produced] = '\0';
    *length = produced;
    return output;
}

namespace {

// Gathers the list across the visits; the library passes its address back as the user pointer.
struct KXCipherListState {
    std::string lines;
};

// Called by the library once for each registered name. Names that do not begin with a lowercase
// letter are left out, which drops the uppercase spellings such as "AES-128-CBC" and keeps
// "aes-128-cbc".
void KXCipherNameVisit(const OBJ_NAME *name, void *user)
{
    KXCipherListState *state = static_cast<KXCipherListState *>(user);
    if (name == nullptr || name->name == nullptr || !(name->name[0] >= 'a' && name->name[0] <= 'z'))
        return;
    // The newline goes before each name but the first, so the list does not end with one.
    if (!state->lines.empty())
        state->lines.push_back('\n');
    state->lines.append(name->name);
    const EVP_CIPHER *cipher = KXsecurity.EVP_get_cipherbyname(name->name);
    // The length comes in bytes and is listed in bits: "aes-128-cbc" has 16 bytes and gives
    // "aes-128-cbc,128". Without the cipher or the optional function the name stands alone, with
    // no comma.
    if (cipher != nullptr && KXsecurity.EVP_CIPHER_get_key_length != nullptr) {
        state->lines.push_back(',');
        state->lines.append(std::to_string(KXsecurity.EVP_CIPHER_get_key_length(cipher) * 8));
    }
}

}  // namespace

// The value is cleared first, so it is empty on both early returns. A library that cannot be
// loaded also sets the result, while a missing OBJ_NAME_do_all_sorted just gives an empty list.
void KXCipherNamesList(KXWorkValue &value)
{
    value.Clear();
    if (!KXSecurityInitialize()) {
        KXServicesResultSet("ssl library not found");
        return;
    }
    if (KXsecurity.OBJ_NAME_do_all_sorted == nullptr)
        return;
    KXCipherListState state;
    // The names come in sorted order and the visits are over when this call returns, so the state
    // can live on the stack.
    KXsecurity.OBJ_NAME_do_all_sorted(OBJ_NAME_TYPE_CIPHER_METH, KXCipherNameVisit, &state);
    KXServicesValueSet(value, state.lines);
}

// ---- RSA ----------------------------------------------------------------------------------------

namespace {

// A new copy of a message, with the library's reason appended when it has
// one.
char *KXRSAMessage(const char *text)
{
    std::string message = text;
    // Takes the oldest queued error. KXRSARun empties the queue at its start, so the reason
    // belongs to the operation that has just failed.
    unsigned long code = KXsecurity.ERR_get_error();
    if (code != 0) {
        const char *reason = KXsecurity.ERR_reason_error_string(code);
        message += " (SSL error: ";
        message += reason != nullptr ? reason : "unknown";
        message += ")";
    }
    char *copy = nullptr;
    // The text becomes the caller's, to be released with KXCStringFree. The copy stays null when
    // the clone fails, so a caller may see a failure without a message.
    KXCStringClone(message.c_str(), &copy);
    return copy;
}

// The password callback of the PEM readers: the pass phrase given.
int KXRSAPassphrase(char *buffer, int size, int, void *user)
{
    const char *phrase = static_cast<const char *>(user);
    int length = int(std::strlen(phrase));
    if (length > size)
        length = size;
    std::memcpy(buffer, phrase, size_t(length));
    return length;
}

}  // namespace

// Encrypts or decrypts one block with a key in PEM text. On true, *output is a buffer to free with
// delete[] and holds *output_length bytes, without a terminating zero. On false, *output is null,
// and either *memory_failure is set or *message has the reason. The `kind` chooses how the PEM
// text is read and whether the private or the public operation runs: what one key of a pair
// encrypts, the other decrypts.
bool KXRSARun(bool encrypt, uint32_t kind, const char *data, uint32_t length, const char *pem, uint32_t pem_length,
              const char *passphrase, char **output, uint32_t *output_length, char **message, bool *memory_failure)
{
    *output = nullptr;
    *output_length = 0;
    *message = nullptr;
    *memory_failure = false;
    if (!KXSecurityInitialize()) {
        KXCStringClone("error: ssl library initialization failed", message);
        return false;
    }
    // Errors left in the queue by earlier calls would otherwise show up as the reason in this
    // call's message.
    KXsecurity.ERR_clear_error();
    // With an empty phrase and a callback of its own, the library does not fall back to asking for
    // a pass phrase on the terminal.
    const char *phrase = passphrase != nullptr ? passphrase : "";
    void *phrase_user = const_cast<char *>(phrase);
    // The BIO reads the caller's memory in place without copying it, so `pem` must stay valid
    // until BIO_free. It needs no terminating zero, as the length is given.
    BIO *bio = KXsecurity.BIO_new_mem_buf(pem, int(pem_length));
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    // A null BIO leaves the key null too and ends in the "invalid key" message below.
    if (bio != nullptr) {
        if (kind == kKXRSAPublicKey) {
            key = KXsecurity.PEM_read_bio_PUBKEY(bio, nullptr, KXRSAPassphrase, phrase_user);
        } else if (kind == kKXRSACertificate) {
            certificate = KXsecurity.PEM_read_bio_X509_AUX(bio, nullptr, KXRSAPassphrase, phrase_user);
            // X509_get_pubkey returns a reference of its own, so the key outlives the certificate
            // freed below.
            if (certificate != nullptr)
                key = KXsecurity.X509_get_pubkey(certificate);
        } else {
            key = KXsecurity.PEM_read_bio_PrivateKey(bio, nullptr, KXRSAPassphrase, phrase_user);
        }
        KXsecurity.BIO_free(bio);
    }
    if (certificate != nullptr)
        KXsecurity.X509_free(certificate);
    if (key == nullptr) {
        *message = KXRSAMessage("error: invalid key");
        return false;
    }
    // This also takes a reference of its own, so the general key can be freed at once. It gives
    // null for keys of other kinds, such as elliptic curve keys.
    RSA *rsa = KXsecurity.EVP_PKEY_get1_RSA(key);
    KXsecurity.EVP_PKEY_free(key);
    if (rsa == nullptr) {
        *message = KXRSAMessage("error: not an RSA key");
        return false;
    }
    // The size of the modulus in bytes, 256 for a 2048-bit key. An encrypted block has exactly
    // this size and a decrypted message is shorter, so one buffer of this size serves both
    // directions.
    int size = KXsecurity.RSA_size(rsa);
    char *block = new (std::nothrow) char[size_t(size)];
    unsigned char *buffer = reinterpret_cast<unsigned char *>(block);
    if (buffer == nullptr) {
        KXsecurity.RSA_free(rsa);
        *memory_failure = true;
        return false;
    }
    const unsigned char *in = reinterpret_cast<const unsigned char *>(data);
    const bool private_key = kind == kKXRSAPrivateKey;
    int result = -1;
    const char *failure = nullptr;
    if (encrypt) {
        // This padding takes at least 11 bytes of the block. A 2048-bit key can therefore encrypt
        // 256 - 11 = 245 bytes, and 246 are refused before the library is called.
        if (length > uint32_t(size - RSA_PKCS1_PADDING_SIZE))
            failure = "error: message too large";
        else if (private_key)
            result = KXsecurity.RSA_private_encrypt(int(length), in, buffer, rsa, RSA_PKCS1_PADDING);
        else
            result = KXsecurity.RSA_public_encrypt(int(length), in, buffer, rsa, RSA_PKCS1_PADDING);
    } else {
        // Encrypted data is always one whole block, 256 bytes for a 2048-bit key. Longer texts are
        // not split up here, in either direction.
        if (length != uint32_t(size))
            failure = "error: invalid message size";
        else if (private_key)
            result = KXsecurity.RSA_private_decrypt(int(length), in, buffer, rsa, RSA_PKCS1_PADDING);
        else
            result = KXsecurity.RSA_public_decrypt(int(length), in, buffer, rsa, RSA_PKCS1_PADDING);
    }
    KXsecurity.RSA_free(rsa);
    // Only a negative result is a failure: 0 is the right answer for a block that holds an empty
    // message. A length refused above keeps its own, more exact text.
    if (failure == nullptr && result < 0)
        failure = "error: SSL operation failed";
    if (failure != nullptr) {
        // The block has not been handed to the caller yet, so it is freed here and *output stays
        // null.
        delete[] block;
        *message = KXRSAMessage(failure);
        return false;
    }
    *output = block;
    *output_length = uint32_t(result);
    return true;
}
