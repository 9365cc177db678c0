// Digests and identifiers: md5Digest and sha1Digest give the raw digest
// bytes of a text; uuid makes a random or a name-based identifier.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_digest.h"
#include "commands/cmd_function.h"

#include "foundation/fnd_md5.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <new>

namespace {

// KXDigestFunctionCreate switches on these codes and answers null for any other.
enum : int16_t {
    kFunctionMd5Digest = 115,
    kFunctionSha1Digest = 247,
    kFunctionUuid = 250,
};

// 524 is added while parsing, the rest while evaluating, one for each step that can fail. 783
// serves twice: for a kind that does not evaluate and for a finished identifier that cannot be
// stored in w.
enum : uint16_t {
    kParseUuid = 524,
    kErrorUuidKind = 783,
    kErrorUuidArguments = 784,
    kErrorUuidUnknownKind = 785,
    kErrorUuidNamespace = 786,
    kErrorUuidNotUuid = 787,
    kErrorUuidName = 788,
    kErrorUuidRandom = 789,
};

// "md5digest(text)": the 16 bytes of the text's MD5 digest.
class KXMd5Digest : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, 241); }
    int Eval(KXWorkValue &w) override
    {
        // The evaluation adds error 308 itself, so a failure only returns 0 here.
        if (!KXFunctionArgumentEval(*this, first, w, 308))
            return 0;
        KXStringRef text = w.GetText();
        uint8_t digest[16];
        KXMD5Digest(text.data, text.length, digest);
        // The digest is raw bytes and may hold zeros, so its length is passed explicitly. It was
        // built in a local array, so the text has been read in full before w takes its new value.
        return w.CopyText(reinterpret_cast<const char *>(digest), sizeof digest) ? 1 : KXFunctionFail(*this, 308);
    }
};

// "sha1digest(text)": the 20 bytes of the text's SHA-1 digest.
class KXSha1Digest : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, 498); }
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, first, w, 718))
            return 0;
        KXStringRef text = w.GetText();
        // The hash runs in three steps that must keep this order: init, update with the text,
        // final into the 20 bytes.
        KXSHA1Context context;
        KXSHA1Init(&context);
        KXSHA1Update(&context, text.data, text.length);
        uint8_t digest[20];
        KXSHA1Final(&context, digest);
        return w.CopyText(reinterpret_cast<const char *>(digest), sizeof digest) ? 1 : KXFunctionFail(*this, 718);
    }
};

// Whether the text equals the word, ignoring the case of A-Z.
bool KindIs(const KXStringRef &text, const char *word)
{
    size_t n = strlen(word);
    // Equal lengths are required first, which keeps the loop inside the text.
    if (text.length != n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char c = text.data[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// "uuid([kind [, namespace, name]])": version 4 without a kind or with
// "random", 3 with "md5", 5 with "sha1".
class KXUuid : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override
    {
        RecordPosition(t);
        if (!article) {
            // Starts out all null, so an argument left out stays null in first, second or third;
            // Eval tells the forms apart by that.
            KXExpression *arguments[kMaximumArguments] = {};
            uint16_t count = 0;
            if (ParseArgumentList(t, arguments, &count) == 1) {
                // Zero, one or three arguments pass. Two are refused, since a namespace needs a
                // name; hence third is set whenever second is.
                if (count != 2 && count <= 3) {
                    first = arguments[0];
                    second = arguments[1];
                    third = arguments[2];
                    return 1;
                }
                // A refused list was not handed to the node's fields, so it is released here.
                DeleteArguments(arguments, count);
            }
        }
        KXParseErrorAdd(t, kParseUuid);
        return 0;
    }
    int Eval(KXWorkValue &w) override
    {
        KXUuidFields fields;
        int version = 4;
        if (first != nullptr) {
            if (!KXFunctionArgumentEval(*this, first, w, kErrorUuidKind))
                return 0;
            KXStringRef kind = w.GetText();
            if (KindIs(kind, "random"))
                version = 4;
            else if (KindIs(kind, "md5"))
                version = 3;
            else if (KindIs(kind, "sha1"))
                version = 5;
            else
                return KXFunctionFail(*this, kErrorUuidUnknownKind);
            // Random takes no namespace, the name-based kinds need one. For "md5" alone, version
            // is 3 and second is null: false != true, so error 784.
            if ((version == 4) != (second == nullptr))
                return KXFunctionFail(*this, kErrorUuidArguments);
        }
        if (version == 4) {
            if (!KXUuidGenerateRandom(&fields))
                return KXFunctionFail(*this, kErrorUuidRandom);
        } else {
            KXUuidFields space;
            if (!KXFunctionArgumentEval(*this, second, w, kErrorUuidNamespace))
                return 0;
            KXStringRef text = w.GetText();
            // The namespace is parsed into space before w is reused to evaluate the name.
            if (!KXUuidParse(text.data, text.length, &space))
                return KXFunctionFail(*this, kErrorUuidNotUuid);
            if (!KXFunctionArgumentEval(*this, third, w, kErrorUuidName))
                return 0;
            KXStringRef name = w.GetText();
            if (version == 3)
                KXUuidGenerateMD5(space, name.data, name.length, &fields);
            else
                KXUuidGenerateSHA1(space, name.data, name.length, &fields);
        }
        char text[KXuuidtextlength + 1];
        KXUuidFormat(fields, text);
        // The buffer is one byte longer than the text; only the text's own length is copied.
        return w.CopyText(text, KXuuidtextlength) ? 1 : KXFunctionFail(*this, kErrorUuidKind);
    }
};

}  // namespace

// Null means either an unknown code or no memory, as the allocations do not throw.
KXExpression *KXDigestFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionMd5Digest: return new (std::nothrow) KXMd5Digest;
    case kFunctionSha1Digest: return new (std::nothrow) KXSha1Digest;
    case kFunctionUuid: return new (std::nothrow) KXUuid;
    default: return nullptr;
    }
}
