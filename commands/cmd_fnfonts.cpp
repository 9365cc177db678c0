// The font functions: the families the system offers for the screen or
// the printer (fontNames), the sizes of a family (fontSizes), the styles of
// a font (fontStyles) and the language of a font's character set
// (fontLanguage).
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_unicode.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_fonts.h"
#include "script/scr_workvalue.h"

#include <new>

namespace {

enum : int16_t {
    kFunctionFontLanguage = 66,
    kFunctionFontNames = 67,
    kFunctionFontSizes = 68,
    kFunctionFontStyles = 69,
};

// Parse and execution errors of the font functions; fontLanguage and
// fontSizes share theirs.
enum : uint16_t {
    kParseFontNames = 137,
    kParseFontNamed = 138,
    kParseFontStyles = 139,
    kErrorFontNames = 214,
    kErrorFontNamed = 215,
    kErrorFontStylesName = 216,
    kErrorFontStylesSize = 217,
};

// A private copy of the text an argument evaluates to; null, with the
// error added, when it does not evaluate or memory runs out.
char *ArgumentText(const KXExpression &node, KXExpression *argument, KXWorkValue &w, uint16_t code)
{
    if (!KXFunctionArgumentEval(node, argument, w, code))
        return nullptr;
    w.GetText();
    const char *text = w.GetCString();
    char *copy = nullptr;
    if (text == nullptr || !KXCStringClone(text, &copy)) {
        KXFunctionFail(node, code);
        return nullptr;
    }
    return copy;
}

class KXFontFunction : public KXArgumentFunction {
public:
    explicit KXFontFunction(int16_t code) : code(code) {}
    int Parse(KXTokenizer &t, bool article) override
    {
        switch (code) {
        case kFunctionFontNames:
            RecordPosition(t);
            if (article)
                return 1;
            return Parsed(t, ParseArguments(t, 0, 1, &first), kParseFontNames);
        case kFunctionFontStyles: return ParseTwo(t, kParseFontStyles);
        default: return ParseOne(t, article, kParseFontNamed);
        }
    }
    int Eval(KXWorkValue &w) override
    {
        if (code == kFunctionFontNames && first == nullptr)
            return KXFontNamesList(w, "") ? 1 : KXFunctionFail(*this, kErrorFontNames);
        uint16_t error = code == kFunctionFontNames   ? kErrorFontNames
                         : code == kFunctionFontStyles ? kErrorFontStylesName
                                                       : kErrorFontNamed;
        char *name = ArgumentText(*this, first, w, error);
        if (name == nullptr)
            return 0;
        int status = EvalNamed(w, name);
        KXCStringFree(name);
        return status;
    }

private:
    // The answer for the font or family name of the first argument.
    int EvalNamed(KXWorkValue &w, const char *name)
    {
        switch (code) {
        case kFunctionFontNames: return KXFontNamesList(w, name) ? 1 : KXFunctionFail(*this, kErrorFontNames);
        case kFunctionFontSizes: return KXFontSizesList(name, w) ? 1 : KXFunctionFail(*this, kErrorFontNamed);
        case kFunctionFontStyles: {
            uint16_t size = 0;
            if (!KXFunctionArgumentEval(*this, second, w, kErrorFontStylesSize) ||
                !w.RequireUint16(line, column, kErrorFontStylesSize, &size))
                return 0;
            KXFontStylesList(name, size, w);
            return 1;
        }
        default: {
            const char *language = KXdisplay != nullptr ? KXCharsetToName(KXdisplay->GetFontLanguage(name)) : nullptr;
            w.Clear();
            if (language != nullptr)
                w.SetStaticCString(language);
            return 1;
        }
        }
    }

    int16_t code;
};

}  // namespace

KXExpression *KXFontFunctionCreate(int16_t code)
{
    if (code < kFunctionFontLanguage || code > kFunctionFontStyles)
        return nullptr;
    return new (std::nothrow) KXFontFunction(code);
}
