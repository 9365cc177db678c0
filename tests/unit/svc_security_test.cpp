/*
 * Encrypts and decrypts with ciphers and RSA keys, and compares the outcome with the openssl
 * command line tool in both directions. A round trip through the same code would not show a format
 * that only this code understands, so each side also reads what the other wrote. The data passes
 * between them as files in the scratch folder, through Put, Get and Tool. The tool has to be
 * installed, with its legacy provider.
 */
#include "services/svc_security.h"

#include "foundation/fnd_memory.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include "tests/support/scratch_folder.h"
#include "tests/support/services_results.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace {

// Initialising this global registers the environment before the tests start. GoogleTest owns the
// object and deletes it; the pointer is only there to make the call happen.
const ::testing::Environment *const g_results =
    ::testing::AddGlobalTestEnvironment(new kxtest::ServicesResultEnvironment);

// The openssl tool's options that make the older ciphers available.
const char kLegacy[] = " -provider legacy -provider default";

class SecurityTest : public kxtest::ScratchFolderTest {
protected:
    SecurityTest() : ScratchFolderTest("kxsecurity", true) {}
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        ASSERT_TRUE(KXSecurityInitialize());
    }

    // Runs the openssl tool in the scratch folder; true when it succeeded.
    static bool Tool(const std::string &arguments)
    {
        // The arguments go through the shell, so a caller may add its own redirection. The error
        // output lands in tool.err, which the next run overwrites, so it has to be read right
        // after a failure.
        std::string command = "openssl " + arguments + " 2>tool.err";
        return std::system(command.c_str()) == 0;
    }
    // Encrypts or decrypts through KXCipherRun; the bytes, or "<failed N>".
    static std::string Run(bool decrypt, const char *cipher, const std::string &data, const std::string &key,
                           bool password, const char *salt = nullptr, uint32_t salt_length = 0,
                           const std::string &iv = std::string(), uint32_t bits = 0)
    {
        uint32_t length = 0;
        // On a null return the length holds an error code instead of a size, and that is the N in
        // the failure text.
        char *out = KXCipherRun(decrypt, cipher, data.data(), uint32_t(data.size()), &length, key.data(),
                                uint32_t(key.size()), password, bits, salt, salt_length,
                                iv.empty() ? nullptr : iv.data(), uint32_t(iv.size()));
        if (out == nullptr)
            return "<failed " + std::to_string(length) + ">";
        // The output may contain zero bytes, so the string is built from the length. The buffer is
        // an array the caller must delete.
        std::string bytes(out, length);
        delete[] out;
        return bytes;
    }
    static std::string Hex(const std::string &bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        // The unsigned type keeps the shift from giving a negative index for bytes of 0x80 and
        // above. 0xe9 gives digits 14 and 9, "e9".
        for (unsigned char c : bytes) {
            text.push_back(digits[c >> 4]);
            text.push_back(digits[c & 15]);
        }
        return text;
    }
};

TEST_F(SecurityTest, PasswordEncryptionMakesTheSaltedFormatAndReadsItBack)
{
    std::string sealed = Run(false, "aes-256-cbc", "abc", "secret", true);
    // 8 bytes of "Salted__", 8 of salt and one 16-byte block, to which the 3 bytes of "abc" are
    // padded: 32.
    ASSERT_EQ(sealed.size(), 32u);
    EXPECT_EQ(sealed.substr(0, 8), "Salted__");
    EXPECT_EQ(Run(true, "aes-256-cbc", sealed, "secret", true), "abc");
    // Only the start is compared, so the code given for a wrong password is left open.
    EXPECT_EQ(Run(true, "aes-256-cbc", sealed, "wrong", true).substr(0, 7), "<failed");
    // The same salt gives the same bytes.
    EXPECT_EQ(Run(false, "aes-256-cbc", "abc", "pw", true, "12345678", 8),
              Run(false, "aes-256-cbc", "abc", "pw", true, "12345678", 8));
}

TEST_F(SecurityTest, PasswordFormInteroperatesWithTheOpensslTool)
{
    struct Case {
        const char *cipher;
        const char *options;
    };
    // The tool offers Blowfish only with its legacy provider loaded, so that case brings the extra
    // options.
    const Case cases[] = {{"aes-256-cbc", ""}, {"bf-cbc", kLegacy}, {"des-ede3-cbc", ""}};
    const std::string message = "The quick brown fox jumps over the lazy dog, twice over.";
    for (const Case &c : cases) {
        // Ours, read by the tool.
        Put("ours.bin", Run(false, c.cipher, message, "hunter2", true));
        // The password is turned into a key with MD5 here. With another digest the tool would
        // derive a different key from the same password and could not read the file.
        ASSERT_TRUE(Tool(std::string("enc -d -") + c.cipher + " -md md5 -pass pass:hunter2 -in ours.bin -out plain.txt" +
                         c.options))
            << c.cipher << " " << Get("tool.err");
        EXPECT_EQ(Get("plain.txt"), message) << c.cipher;
        // The tool's, read by us.
        Put("message.txt", message);
        ASSERT_TRUE(Tool(std::string("enc -") + c.cipher + " -md md5 -pass pass:hunter2 -in message.txt -out theirs.bin" +
                         c.options))
            << c.cipher << " " << Get("tool.err");
        EXPECT_EQ(Run(true, c.cipher, Get("theirs.bin"), "hunter2", true), message) << c.cipher;
    }
}

TEST_F(SecurityTest, KeyAndIVFormInteroperatesWithTheOpensslTool)
{
    // The key is 16 bytes, the 128 bits aes-128 takes, and the vector is 16 bytes, one block.
    const std::string key = "0123456789abcdef";
    const std::string iv = "fedcba9876543210";
    const std::string message = "sixteen byte msg and more";
    Put("ours.bin", Run(false, "aes-128-cbc", message, key, false, nullptr, 0, iv));
    // The tool wants key and vector in hexadecimal, 32 digits each. With a key given directly
    // there is no salt, so the file holds the encrypted blocks without a header.
    ASSERT_TRUE(Tool("enc -d -aes-128-cbc -K " + Hex(key) + " -iv " + Hex(iv) + " -in ours.bin -out plain.txt"))
        << Get("tool.err");
    EXPECT_EQ(Get("plain.txt"), message);
    Put("message.txt", message);
    ASSERT_TRUE(Tool("enc -aes-128-cbc -K " + Hex(key) + " -iv " + Hex(iv) + " -in message.txt -out theirs.bin"));
    EXPECT_EQ(Run(true, "aes-128-cbc", Get("theirs.bin"), key, false, nullptr, 0, iv), message);
}

TEST_F(SecurityTest, CipherFailuresAnswerTheirCodes)
{
    EXPECT_EQ(Run(false, "no-such-cipher", "abc", "pw", true), "<failed 789>");
    // Without the password flag the key is used as it stands, and these 9 bytes are fewer than the
    // 16 the cipher needs.
    EXPECT_EQ(Run(false, "aes-128-cbc", "abc", "short key", false), "<failed 790>");
    // A salt must be exactly 8 bytes; a key size above 2048 bits fails.
    EXPECT_EQ(Run(false, "aes-128-cbc", "abc", "pw", true, "1234567", 7), "<failed 0>");
    EXPECT_EQ(Run(false, "bf-cbc", "abc", "pw", true, nullptr, 0, std::string(), 4096), "<failed 0>");
    // A salted header cut short holds no salt.
    EXPECT_EQ(Run(true, "aes-128-cbc", "Salted__1234", "pw", true), "<failed 0>");
}

TEST_F(SecurityTest, CipherNamesCoverWhatTheToolLists)
{
    KXWorkValue value;
    KXCipherNamesList(value);
    std::string list = KXServicesValueText(value);
    std::set<std::string> names;
    std::istringstream lines(list);
    // The tool writes some names in capitals the list keeps in lower case,
    // and the other way round: compare without case.
    for (std::string line; std::getline(lines, line);) {
        // Each line starts with the name and a comma. Without a comma the whole line would be
        // taken.
        std::string name = line.substr(0, line.find(','));
        for (char &c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        names.insert(name);
    }
    // The number after the name is the key size in bits.
    EXPECT_NE(list.find("aes-256-cbc,256"), std::string::npos);
    EXPECT_NE(list.find("bf-cbc,128"), std::string::npos);

    ASSERT_TRUE(Tool("list -cipher-algorithms > tool.txt"));
    std::istringstream tool(Get("tool.txt"));
    int checked = 0;
    for (std::string line; std::getline(tool, line);) {
        // The legacy section: "  NAME" or "  alias => NAME".
        if (line.find('{') != std::string::npos)
            break;
        // Names are indented by two spaces; headings and blank lines are passed over.
        if (line.size() < 3 || line[0] != ' ')
            continue;
        // The name runs from the third character to the next space, so an alias line gives the
        // alias and not its target. Without a further space substr stops at the end of the line.
        std::string name = line.substr(2, line.find(' ', 2) - 2);
        for (char &c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(names.count(name) == 1) << name;
        checked++;
    }
    // Guards against a pass in which no line of the tool's output was recognised and nothing was
    // compared.
    EXPECT_GT(checked, 50);
}

TEST_F(SecurityTest, RSAInteroperatesWithTheOpensslTool)
{
    ASSERT_TRUE(Tool("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem"));
    ASSERT_TRUE(Tool("pkey -in key.pem -pubout -out public.pem"));
    std::string private_pem = Get("key.pem");
    std::string public_pem = Get("public.pem");
    char *out = nullptr;
    uint32_t length = 0;
    char *message = nullptr;
    bool memory = false;

    // Ours with the public key, opened by the tool with the private key.
    std::string secret = "attack at dawn";
    ASSERT_TRUE(KXRSARun(true, kKXRSAPublicKey, secret.data(), uint32_t(secret.size()), public_pem.data(),
                         uint32_t(public_pem.size()), nullptr, &out, &length, &message, &memory));
    // RSA output is as long as the modulus, 2048 / 8 = 256 bytes, however short the message.
    EXPECT_EQ(length, 256u);
    Put("ours.bin", std::string(out, length));
    delete[] out;
    // The tool must be told the same padding KXRSARun uses, or it cannot open the block.
    ASSERT_TRUE(Tool("pkeyutl -decrypt -inkey key.pem -pkeyopt rsa_padding_mode:pkcs1 -in ours.bin -out plain.txt"))
        << Get("tool.err");
    EXPECT_EQ(Get("plain.txt"), secret);

    // The tool's, opened by us.
    Put("message.txt", secret);
    ASSERT_TRUE(Tool("pkeyutl -encrypt -pubin -inkey public.pem -pkeyopt rsa_padding_mode:pkcs1 -in message.txt "
                     "-out theirs.bin"));
    std::string theirs = Get("theirs.bin");
    // The same call with the first argument false decrypts, now with the private key. Each success
    // hands over a new array in out, to be deleted before the next call reuses the pointer.
    ASSERT_TRUE(KXRSARun(false, kKXRSAPrivateKey, theirs.data(), uint32_t(theirs.size()), private_pem.data(),
                         uint32_t(private_pem.size()), nullptr, &out, &length, &message, &memory));
    EXPECT_EQ(std::string(out, length), secret);
    delete[] out;

    // 245 bytes fit a 2048-bit key; 246 do not.
    std::string longest(245, 'z');
    ASSERT_TRUE(KXRSARun(true, kKXRSAPublicKey, longest.data(), 245, public_pem.data(), uint32_t(public_pem.size()),
                         nullptr, &out, &length, &message, &memory));
    delete[] out;
    std::string too_long(246, 'z');
    EXPECT_FALSE(KXRSARun(true, kKXRSAPublicKey, too_long.data(), 246, public_pem.data(),
                          uint32_t(public_pem.size()), nullptr, &out, &length, &message, &memory));
    // A failed call leaves an allocated text in message, which the caller frees with
    // KXCStringFree.
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "error: message too large");
    KXCStringFree(message);

    // Only 10 of the 256 encrypted bytes are passed, and the private key needs a full block.
    EXPECT_FALSE(KXRSARun(false, kKXRSAPrivateKey, theirs.data(), 10, private_pem.data(),
                          uint32_t(private_pem.size()), nullptr, &out, &length, &message, &memory));
    EXPECT_STREQ(message, "error: invalid message size");
    KXCStringFree(message);

    // The PEM markers are whole and only the body is unusable, so the failure has to come from
    // reading the key.
    std::string junk = "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n";
    EXPECT_FALSE(KXRSARun(true, kKXRSAPublicKey, secret.data(), uint32_t(secret.size()), junk.data(),
                          uint32_t(junk.size()), nullptr, &out, &length, &message, &memory));
    ASSERT_NE(message, nullptr);
    // A search backwards from position 0 can match only at the start, so this tests the prefix and
    // leaves any detail after it open.
    EXPECT_EQ(std::string(message).rfind("error: invalid key", 0), 0u);
    KXCStringFree(message);
}

TEST_F(SecurityTest, ErrorTextIsEmptyWithoutAnError)
{
    char buffer[256];
    // Errors queue up and may be left over from earlier work in the process. Each call takes one
    // out, also without a buffer, until 0 says the queue is empty.
    while (KXSecurityErrorText(nullptr) != 0) {
    }
    EXPECT_EQ(KXSecurityErrorText(buffer), 0u);
    // The buffer was never initialised, so this shows that an empty text is written even when
    // there is no error.
    EXPECT_STREQ(buffer, "");
}

}  // namespace
