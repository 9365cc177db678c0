// The security library: every cryptographic operation of the engine goes
// through OpenSSL, loaded at run time (libcrypto and libssl by their
// sonames) with each function resolved by name. The engine was written
// against the older API; where one of its names no longer exists, the name
// table of the loader maps it to its current equivalent, in one place.
//
// Also here: encrypting and decrypting with a password (OpenSSL's
// "Salted__" format, the key from EVP_BytesToKey with MD5 and one round)
// or with a raw key, salt and IV; the list of cipher names; RSA with PEM
// keys (PKCS #1 v1.5 padding); the trusted certificates of SSL sockets and
// the host-name check. The password format and the RSA padding are kept for
// data made by earlier versions; both are weak by today's standards.
#ifndef KX_SERVICES_SECURITY_H
#define KX_SERVICES_SECURITY_H

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <cstdint>

class KXWorkValue;

// The functions the engine calls, resolved from the loaded library.
struct KXSecurityFunctions {
#define KX_SECURITY_FUNCTION(name) decltype(&::name) name;
    KX_SECURITY_FUNCTION(OPENSSL_init_crypto)
    KX_SECURITY_FUNCTION(OPENSSL_init_ssl)
    KX_SECURITY_FUNCTION(OSSL_PROVIDER_load)
    KX_SECURITY_FUNCTION(EVP_CipherInit)
    KX_SECURITY_FUNCTION(EVP_CipherUpdate)
    KX_SECURITY_FUNCTION(EVP_CipherFinal)
    KX_SECURITY_FUNCTION(EVP_CIPHER_CTX_new)
    KX_SECURITY_FUNCTION(EVP_CIPHER_CTX_free)
    KX_SECURITY_FUNCTION(EVP_CIPHER_CTX_set_key_length)
    KX_SECURITY_FUNCTION(EVP_CIPHER_CTX_get_key_length)
    KX_SECURITY_FUNCTION(EVP_CIPHER_CTX_get_block_size)
    KX_SECURITY_FUNCTION(EVP_CIPHER_get_key_length)
    KX_SECURITY_FUNCTION(EVP_BytesToKey)
    KX_SECURITY_FUNCTION(EVP_get_cipherbyname)
    KX_SECURITY_FUNCTION(EVP_md5)
    KX_SECURITY_FUNCTION(EVP_PKEY_free)
    KX_SECURITY_FUNCTION(EVP_PKEY_get1_RSA)
    KX_SECURITY_FUNCTION(ERR_error_string_n)
    KX_SECURITY_FUNCTION(ERR_get_error)
    KX_SECURITY_FUNCTION(ERR_clear_error)
    KX_SECURITY_FUNCTION(ERR_reason_error_string)
    KX_SECURITY_FUNCTION(RAND_seed)
    KX_SECURITY_FUNCTION(RAND_bytes)
    KX_SECURITY_FUNCTION(X509_NAME_oneline)
    KX_SECURITY_FUNCTION(X509_STORE_CTX_get_error)
    KX_SECURITY_FUNCTION(X509_STORE_CTX_get_error_depth)
    KX_SECURITY_FUNCTION(X509_STORE_CTX_get_current_cert)
    KX_SECURITY_FUNCTION(X509_verify_cert_error_string)
    KX_SECURITY_FUNCTION(X509_get_issuer_name)
    KX_SECURITY_FUNCTION(X509_get_subject_name)
    KX_SECURITY_FUNCTION(X509_get_pubkey)
    KX_SECURITY_FUNCTION(X509_free)
    KX_SECURITY_FUNCTION(X509_check_host)
    KX_SECURITY_FUNCTION(X509_check_ip_asc)
    KX_SECURITY_FUNCTION(PEM_read_bio_X509_AUX)
    KX_SECURITY_FUNCTION(PEM_read_bio_PUBKEY)
    KX_SECURITY_FUNCTION(PEM_read_bio_PrivateKey)
    KX_SECURITY_FUNCTION(OBJ_NAME_do_all_sorted)
    KX_SECURITY_FUNCTION(RSA_free)
    KX_SECURITY_FUNCTION(RSA_private_decrypt)
    KX_SECURITY_FUNCTION(RSA_public_encrypt)
    KX_SECURITY_FUNCTION(RSA_private_encrypt)
    KX_SECURITY_FUNCTION(RSA_public_decrypt)
    KX_SECURITY_FUNCTION(RSA_size)
    KX_SECURITY_FUNCTION(BIO_new_mem_buf)
    KX_SECURITY_FUNCTION(BIO_free)
    KX_SECURITY_FUNCTION(SSL_new)
    KX_SECURITY_FUNCTION(SSL_free)
    KX_SECURITY_FUNCTION(SSL_connect)
    KX_SECURITY_FUNCTION(SSL_read)
    KX_SECURITY_FUNCTION(SSL_write)
    KX_SECURITY_FUNCTION(SSL_get_error)
    KX_SECURITY_FUNCTION(SSL_clear)
    KX_SECURITY_FUNCTION(SSL_set_fd)
    KX_SECURITY_FUNCTION(SSL_shutdown)
    KX_SECURITY_FUNCTION(SSL_set_connect_state)
    KX_SECURITY_FUNCTION(SSL_ctrl)
    KX_SECURITY_FUNCTION(SSL_get1_peer_certificate)
    KX_SECURITY_FUNCTION(SSL_get_verify_result)
    KX_SECURITY_FUNCTION(SSL_CTX_set_default_verify_paths)
    KX_SECURITY_FUNCTION(SSL_CTX_load_verify_locations)
    KX_SECURITY_FUNCTION(SSL_CTX_set_verify)
    KX_SECURITY_FUNCTION(SSL_CTX_set_verify_depth)
    KX_SECURITY_FUNCTION(SSL_CTX_new)
    KX_SECURITY_FUNCTION(SSL_CTX_free)
    KX_SECURITY_FUNCTION(SSL_CTX_ctrl)
    KX_SECURITY_FUNCTION(TLS_method)
#undef KX_SECURITY_FUNCTION
};

extern KXSecurityFunctions KXsecurity;

// Error codes of the cipher operation.
enum : uint32_t {
    kKXCipherUnknown = 789,
    kKXCipherKeyLength = 790,
    kKXCipherNoMemory = 791,
};

// Loads the library once; true when it is loaded with every required name.
bool KXSecurityInitialize();
// The library and its SSL part, once.
bool KXSSLInitialize();
// Whether the SSL part has been initialised.
bool KXSecuritySSLReady();
// At start-up: nothing is loaded yet.
void KXSecurityReset();
// At shutdown: the library is let go.
void KXSecurityFinalize();
// The library's last error as text into the buffer (256 bytes; empty when
// there is none) and its code; without the library "ssl library not found"
// and 0. A null buffer only takes the code.
unsigned long KXSecurityErrorText(char *buffer);
// The text left by the certificate check or host-name check of the last
// handshake, handed out once: a new string or null.
char *KXSSLPendingErrorTake();

// Encrypts or decrypts with a cipher by name, with a password (is_password)
// or a raw key, an optional key size in bits (0: the cipher's own; above
// 2048 fails), an optional salt (exactly 8 bytes; random when encrypting
// without one) and IV (at most 16 bytes used). A new[] buffer with a NUL
// after the data and its length, or null with *length set to an error code
// (0 when the library failed or the arguments are unusable).
char *KXCipherRun(bool decrypt, const char *cipher, const char *data, uint32_t data_length, uint32_t *length,
                  const char *key, uint32_t key_length, bool is_password, uint32_t key_bits, const char *salt,
                  uint32_t salt_length, const char *iv, uint32_t iv_length);

// The cipher names, one per line: the name and, when known, a comma and
// the key size in bits.
void KXCipherNamesList(KXWorkValue &value);

// Kinds of RSA keys.
enum : uint32_t {
    kKXRSAPublicKey = 0,
    kKXRSACertificate = 1,
    kKXRSAPrivateKey = 2,
};

// Encrypts or decrypts with an RSA key in PEM form. True with a new[]
// buffer in *output; false with an error text in *message (a new string)
// or, when memory ran out, *memory_failure set.
bool KXRSARun(bool encrypt, uint32_t kind, const char *data, uint32_t length, const char *pem, uint32_t pem_length,
              const char *passphrase, char **output, uint32_t *output_length, char **message, bool *memory_failure);

// Loads the trusted certificates into an SSL context: the lines of the
// sslcertificates setting (files, or folders of ".pem" files), else the
// system's trusted store. False with a new error text in *error.
bool KXSSLContextLoadCertificates(SSL_CTX *context, char **error);
// 0 when the peer certificate of a finished handshake is acceptable for
// the host, else an X509 verification code.
long KXSSLCheckHostName(SSL *ssl, const char *host);

#endif
