// encrypt and decrypt: a text through a named cipher with a password (the
// "Salted__" format) or a raw key with salt and IV, or through RSA with a
// PEM key. The answer goes into "it"; a failure is a text in the result and
// leaves "it" empty, so stale data never passes for the answer.
#include "commands/cmd_catalogue.h"

#include "commands/cmd_common.h"
#include "foundation/fnd_memory.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"
#include "services/svc_security.h"

#include <cmath>
#include <new>
#include <string>

namespace {

enum : int16_t {
    kStatementDecrypt = 24,
    kStatementEncrypt = 37,
};

// Parse and execution errors.
enum : uint16_t {
    kErrorUsing = 460,
    kErrorWith = 461,
    kErrorBitWord = 462,
    kErrorSource = 463,
    kErrorCipher = 464,
    kErrorKey = 465,
    kErrorSalt = 466,
    kErrorIv = 467,
    kErrorBits = 468,
    kErrorClause = 469,
    // The codes from here on are execution errors. kErrorEvaluate covers every operand of the RSA
    // form, while the cipher form reports a source that cannot be evaluated as
    // kErrorSourceEvaluate.
    kErrorEvaluate = 368,
    kErrorSourceEvaluate = 471,
    kErrorMemory = 1,
};

// RSA key kinds.
enum : uint8_t {
    // ExecRSA compares only against kKeyPublic, so any other value selects the private key.
    kKeyPublic = 0,
    kKeyPrivate = 2,
};

// Parses one operand; on failure adds code and answers 0. A single factor
// leaves a following "and" to the command.
int KXCipherOperandParse(KXTokenizer &t, KXExpression **out, uint16_t code, bool singleFactor)
{
    if (t.ParseExpression(singleFactor, !singleFactor, out) != 1) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    return 1;
}

// Consumes the word or adds code: 1 found, 0 otherwise.
int KXCipherWordRequire(KXTokenizer &t, const char *word, uint16_t code)
{
    int r = KXCommandTextSkip(t, word);
    if (r == KXwordfound)
        return 1;
    // A failed read ends the parse without adding this code; only a readable but different word
    // gets it.
    if (r != KXwordfailed)
        KXParseErrorAdd(t, code);
    return 0;
}

// One node serves encrypt and decrypt, each in a cipher form and an RSA form. Parse sets rsa and
// fills the operands, Exec branches on it. An optional operand that is still null means its clause
// was not written, and Exec passes that difference on. The node owns all its expressions and the
// variable reference.
class KXEncrypt : public KXStatement {
public:
    explicit KXEncrypt(bool d) : decrypt(d) {}
    ~KXEncrypt() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    int ExecRSA(KXWorkValue &w);

private:
    int ParseCipherClause(KXTokenizer &t);
    int ParseRSAClause(KXTokenizer &t);
    // Puts the answer into "it", or empties it.
    int Answer(KXWorkValue &w, const char *bytes, uint32_t length);

    KXExpression *source = nullptr;
    KXExpression *cipher = nullptr;
    KXExpression *key = nullptr;
    KXExpression *bits = nullptr;
    KXExpression *salt = nullptr;
    KXExpression *iv = nullptr;
    KXExpression *passphrase = nullptr;
    KXVariableRef *it = nullptr;
    bool password = true;
    bool rsa = false;
    uint8_t keyKind = kKeyPublic;
    bool decrypt;
};

// Deleting null is harmless, so a node whose Parse stopped halfway can be destroyed like a
// complete one.
KXEncrypt::~KXEncrypt()
{
    delete source;
    delete cipher;
    delete key;
    delete bits;
    delete salt;
    delete iv;
    delete passphrase;
    delete it;
}

// Accepts "source using cipher with [password|key] k [and salt s] [and iv v] [at n bit]" or
// "source using rsa with public|private key k [and passphrase p]", where the last word of the size
// clause comes from the KXrowencryption table. Answers 1 on success and 0 on failure.
int KXEncrypt::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXCipherOperandParse(t, &source, kErrorSource, false) != 1 || KXCipherWordRequire(t, "using", kErrorUsing) != 1)
        return 0;
    // The word rsa has to be tried before the cipher expression, which would otherwise consume it.
    // In the RSA form cipher stays null.
    int r = KXCommandTextSkip(t, "rsa");
    if (r == KXwordfailed)
        return 0;
    rsa = r == KXwordfound;
    if (!rsa && KXCipherOperandParse(t, &cipher, kErrorCipher, false) != 1)
        return 0;
    if (KXCipherWordRequire(t, "with", kErrorWith) != 1)
        return 0;
    if ((rsa ? ParseRSAClause(t) : ParseCipherClause(t)) != 1)
        return 0;
    // Only the cipher form takes a key size; after an RSA clause an "at" is left unread.
    if (!rsa) {
        r = KXCommandTextSkip(t, "at");
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            if (KXCipherOperandParse(t, &bits, kErrorBits, false) != 1)
                return 0;
            uint16_t code;
            r = KXCommandWordRead(t, KXrowencryption, &code);
            if (r == KXwordfailed)
                return 0;
            if (r != KXwordfound) {
                KXParseErrorAdd(t, kErrorBitWord);
                return 0;
            }
        }
    }
    // The reference to "it" is resolved last, and its status becomes the status of the whole
    // parse. Answer relies on it being set.
    return GetItVariable(t, &it);
}

int KXEncrypt::ParseCipherClause(KXTokenizer &t)
{
    static const char *const kinds[] = {"key", "password", nullptr};
    uint16_t which;
    int r = KXCommandTextSkipAny(t, kinds, &which);
    if (r == KXwordfailed)
        return 0;
    // Without either word the operand counts as a password; only an explicit "key", index 0 in
    // kinds, makes it a raw key.
    password = !(r == KXwordfound && which == 0);
    if (KXCipherOperandParse(t, &key, kErrorKey, true) != 1)
        return 0;
    r = KXCommandTextSkip(t, "and");
    if (r != KXwordfound)
        return r == KXwordfailed ? 0 : 1;
    static const char *const parts[] = {"salt", "iv", nullptr};
    r = KXCommandTextSkipAny(t, parts, &which);
    if (r == KXwordfailed)
        return 0;
    // A raw key takes no salt: the salt only seeds the password's key.
    if (r != KXwordfound || (which == 0 && !password)) {
        KXParseErrorAdd(t, kErrorClause);
        return 0;
    }
    // An iv may follow directly without a salt, for a password as well as for a raw key. Nothing
    // joined by "and" can come after it, so it is read as a full expression.
    if (which == 1)
        return KXCipherOperandParse(t, &iv, kErrorIv, false);
    if (KXCipherOperandParse(t, &salt, kErrorSalt, true) != 1)
        return 0;
    r = KXCommandTextSkip(t, "and");
    if (r != KXwordfound)
        return r == KXwordfailed ? 0 : 1;
    if (KXCipherWordRequire(t, "iv", kErrorClause) != 1)
        return 0;
    return KXCipherOperandParse(t, &iv, kErrorIv, false);
}

int KXEncrypt::ParseRSAClause(KXTokenizer &t)
{
    static const char *const kinds[] = {"public", "private", nullptr};
    uint16_t which;
    int r = KXCommandTextSkipAny(t, kinds, &which);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, kErrorClause);
        return 0;
    }
    keyKind = which == 0 ? kKeyPublic : kKeyPrivate;
    if (KXCipherWordRequire(t, "key", kErrorClause) != 1 || KXCipherOperandParse(t, &key, kErrorKey, true) != 1)
        return 0;
    r = KXCommandTextSkip(t, "and");
    if (r != KXwordfound)
        return r == KXwordfailed ? 0 : 1;
    if (KXCipherWordRequire(t, "passphrase", kErrorClause) != 1)
        return 0;
    return KXCipherOperandParse(t, &passphrase, kErrorKey, false);
}

// Null bytes mean failure, not an empty answer; an empty answer needs a valid pointer with length
// 0. Both cases end in KXstatusdone, so a failed cipher does not stop the script; only running out
// of memory or failing to set "it" does.
int KXEncrypt::Answer(KXWorkValue &w, const char *bytes, uint32_t length)
{
    KXWorkValue answer(w);
    // Evaluating the operands may have run handlers that left a result.
    if (bytes != nullptr)
        KXServicesResultClear();
    if (bytes == nullptr) {
        answer.Clear();
    } else if (!answer.CopyText(bytes, length)) {
        KXExecutionErrorAdd(kErrorMemory, line, column);
        return KXstatuserror;
    }
    if (it->Set(answer, false) != 1) {
        KXExecutionErrorAdd(kErrorMemory, line, column);
        return KXstatuserror;
    }
    return KXstatusdone;
}

// The security library's last error, or the text given when it has none.
void KXCipherFailureResult(const char *fallback)
{
    char text[256];
    KXSecurityErrorText(text);
    std::string message = text[0] != '\0' ? text : fallback;
    KXServicesResultSetCopy(message);
}

int KXEncrypt::Exec(KXWorkValue &w)
{
    KXServicesResultClear();
    // This must come before the operands are evaluated, because the RSA form has no cipher
    // expression.
    if (rsa)
        return ExecRSA(w);
    std::string cipherName, keyBytes, saltBytes, ivBytes;
    uint32_t keyBits = 0;
    // Every operand is evaluated through the same w and copied to its own variable before the next
    // one overwrites it. The chain stops at the first failure.
    bool evaluated = KXCommandEvalText(cipher, w, &cipherName) && KXCommandEvalText(key, w, &keyBytes);
    if (evaluated && bits != nullptr) {
        // A size no cipher has (negative, fractional beyond rounding, or
        // wider than 16 bits) fails as an unusable argument, never wraps.
        evaluated = bits->Eval(w) == 1 && KXCommandToNumber(w) && w.number >= 0 && w.number < 65535.5;
        if (evaluated)
            keyBits = uint32_t(std::floor(w.number + 0.5));
    }
    evaluated = evaluated && (salt == nullptr || KXCommandEvalText(salt, w, &saltBytes)) &&
                (iv == nullptr || KXCommandEvalText(iv, w, &ivBytes));
    if (!evaluated) {
        KXExecutionErrorAdd(kErrorEvaluate, line, column);
        return KXstatuserror;
    }
    std::string data;
    if (!KXCommandEvalText(source, w, &data)) {
        KXExecutionErrorAdd(kErrorSourceEvaluate, line, column);
        return KXstatuserror;
    }
    // Errors left in the library's queue by earlier work would otherwise be reported by
    // KXCipherFailureResult as the cause of this failure.
    if (KXSecurityInitialize())
        KXsecurity.ERR_clear_error();
    uint32_t length = 0;
    // An omitted salt or iv goes in as null, but one given as empty text as a valid pointer with
    // length 0. keyBits stays 0 when no size was written.
    char *output = KXCipherRun(decrypt, cipherName.c_str(), data.data(), uint32_t(data.size()), &length,
                               keyBytes.data(), uint32_t(keyBytes.size()), password, keyBits,
                               salt != nullptr ? saltBytes.data() : nullptr, uint32_t(saltBytes.size()),
                               iv != nullptr ? ivBytes.data() : nullptr, uint32_t(ivBytes.size()));
    if (output != nullptr) {
        int status = Answer(w, output, length);
        delete[] output;
        return status;
    }
    // When output is null, length holds a failure code instead of a size.
    if (length == kKXCipherNoMemory) {
        KXExecutionErrorAdd(kErrorMemory, line, column);
        return KXstatuserror;
    }
    if (length == kKXCipherUnknown)
        KXServicesResultSet("invalid cipher name");
    else if (length == kKXCipherKeyLength)
        KXServicesResultSet("invalid keystring for specified keysize");
    else
        KXCipherFailureResult(decrypt ? "error: decryption failed" : "error: encryption failed");
    return Answer(w, nullptr, 0);
}

int KXEncrypt::ExecRSA(KXWorkValue &w)
{
    std::string pem, pass, data;
    if (!KXCommandEvalText(key, w, &pem) || (passphrase != nullptr && !KXCommandEvalText(passphrase, w, &pass)) ||
        !KXCommandEvalText(source, w, &data)) {
        KXExecutionErrorAdd(kErrorEvaluate, line, column);
        return KXstatuserror;
    }
    char *output = nullptr;
    uint32_t length = 0;
    char *message = nullptr;
    bool memoryFailure = false;
    bool done = KXRSARun(!decrypt, keyKind == kKeyPublic ? kKXRSAPublicKey : kKXRSAPrivateKey, data.data(),
                         uint32_t(data.size()), pem.data(), uint32_t(pem.size()),
                         passphrase != nullptr ? pass.c_str() : nullptr, &output, &length, &message, &memoryFailure);
    if (done) {
        int status = Answer(w, output, length);
        delete[] output;
        return status;
    }
    // A failure without a message is treated as running out of memory and raises an error; one
    // with a message goes to the result.
    if (message == nullptr) {
        KXExecutionErrorAdd(kErrorMemory, line, column);
        return KXstatuserror;
    }
    // The message is copied into the result first, because it is freed on the next line.
    KXServicesResultSetCopy(message);
    KXCStringFree(message);
    return Answer(w, nullptr, 0);
}

}  // namespace

// The node comes back unparsed. Exec must follow a successful Parse, since it uses source, key and
// "it" without testing them for null.
KXStatement *KXCipherCommandCreate(int16_t code)
{
    if (code == kStatementEncrypt || code == kStatementDecrypt)
        return new (std::nothrow) KXEncrypt(code == kStatementDecrypt);
    return nullptr;
}
