#include "text/layout/txt_keptlines.h"

#include "text/formats/txt_exportwalk.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <cstring>

namespace {

// Past this many words (a quarter of a megabyte) a key is not kept: the
// lines of so long a text are laid out at every draw.
const size_t kMostKeyWords = 64 * 1024;

// Appends values to a key, each in whole words.
class KeyWriter {
public:
    explicit KeyWriter(std::vector<uint32_t> &words) : words(words) {}
    void Word(uint32_t value) { words.push_back(value); }
    void Signed(int32_t value) { words.push_back(uint32_t(value)); }
    void Pointer(const void *pointer)
    {
        uint64_t value = uint64_t(reinterpret_cast<uintptr_t>(pointer));
        Word(uint32_t(value));
        Word(uint32_t(value >> 32));
    }
    // The length, then the bytes, the last word padded with zeros.
    void Bytes(const void *data, size_t length)
    {
        Word(uint32_t(length));
        size_t at = words.size();
        words.resize(at + (length + 3) / 4, 0);
        if (length != 0)
            std::memcpy(words.data() + at, data, length);
    }
    void Name(const KXName *name)
    {
        if (name == nullptr)
            Word(0xFFFFFFFFu);
        else
            Bytes(name->text, name->length);
    }

private:
    std::vector<uint32_t> &words;
};

// A font as the font cache tells it: name, style flags and size.
void PutFont(KeyWriter &out, const KXFont *font)
{
    out.Word(font != nullptr);
    if (font == nullptr)
        return;
    out.Name(font->name);
    out.Word(font->styleFlags);
    out.Word(font->size);
}

// A paragraph's attribute record, every value of it but its metadata.
void PutAttributes(KeyWriter &out, const KXParagraphAttributes *a)
{
    out.Word(a != nullptr);
    if (a == nullptr)
        return;
    out.Word(a->flags);
    out.Word(uint32_t(a->switches) | uint32_t(a->borderWidth) << 8 | uint32_t(a->padding) << 16);
    out.Word(uint32_t(uint16_t(a->indent)) | uint32_t(uint16_t(a->leftIndent)) << 16);
    out.Word(uint32_t(uint16_t(a->rightIndent)) | uint32_t(uint16_t(a->spaceAbove)) << 16);
    out.Word(uint32_t(uint16_t(a->spaceBelow)) | uint32_t(a->listIndex) << 16);
    out.Bytes(a->tabs, size_t(a->tabCount) * sizeof(uint16_t));
}

// A run's range, flags and font attributes; false for a run showing an
// image, whose size another object holds.
bool PutRun(KeyWriter &out, const KXTextRun *run)
{
    const KXTextRunAttributes *a = run->attributes;
    if ((run->flags & KXrunflagimagesource) != 0 || (a != nullptr && a->image != nullptr))
        return false;
    out.Pointer(run->paragraph);
    out.Word(uint32_t(run->start) | uint32_t(run->length) << 16);
    out.Word(run->flags);
    out.Word(a != nullptr);
    if (a != nullptr) {
        out.Name(a->fontName);
        out.Word(uint32_t(a->textSize) | uint32_t(a->textStyle) << 16);
        out.Signed(a->textShift);
    }
    return true;
}

// A displayed paragraph: its place, owner, bytes, attributes and runs, read
// from its fields so that reading changes nothing. False when its layout
// reads more than the key holds.
bool PutParagraph(KeyWriter &out, KXField *field, KXParagraph *paragraph)
{
    // The values a paragraph takes from its owner are this field's only.
    if (paragraph->GetParent() != field)
        return false;
    out.Pointer(paragraph);
    out.Bytes(paragraph->text, paragraph->text != nullptr ? paragraph->length : 0);
    out.Word(paragraph->length);
    PutAttributes(out, paragraph->GetAttributes());
    KXTextRun *first = paragraph->GetRuns();
    out.Word(first != nullptr);
    if (first == nullptr)
        return true;
    KXTextRun *run = first;
    do {
        if (!PutRun(out, run))
            return false;
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != first);
    return true;
}

}  // namespace

KXKeptFieldLines::KXKeptFieldLines() = default;

KXKeptFieldLines::~KXKeptFieldLines() = default;

bool KXKeptFieldLines::ReadKey(KXField *field, int32_t top, int32_t bottom, std::vector<uint32_t> &key)
{
    key.clear();
    if (field->openCount == 0 || field->paragraphs == nullptr)
        return false;
    KeyWriter out(key);
    // The view, and the geometry the layout derives from the field.
    out.Signed(top);
    out.Signed(bottom);
    int32_t x = 0, y = 0;
    KXFieldLines::GetTextOrigin(field, &x, &y);
    out.Signed(x);
    out.Signed(y);
    out.Signed(KXFieldLines::GetWrapWidth(field));
    out.Signed(field->topMargin);
    out.Signed(field->vScroll);
    out.Signed(field->leftMargin);
    // What the field gives paragraphs that set none of their own.
    out.Word(field->flags);
    out.Signed(field->firstIndent);
    out.Word((field->flags & KXfieldflagfixedlineheight) != 0 ? field->GetTextHeight() : 0);
    out.Bytes(field->tabs, field->tabs != nullptr ? size_t(field->tabCount) * sizeof(uint16_t) : 0);
    out.Word(KXFieldTextAlign(field));
    // The fonts: of text that sets none, the field's own (whose spaces
    // give list labels their room), and whether all were made again (the
    // kept lines hold the fonts they measured with, which nothing else
    // makes again).
    KXFieldTextDefaults defaults;
    KXFieldTextFontRead(field, defaults);
    out.Bytes(defaults.font.data(), defaults.font.size());
    out.Word(uint32_t(defaults.size) | uint32_t(defaults.style) << 16);
    PutFont(out, field->font);
    out.Word(KXFontReloadCount());
    KXParagraph *paragraph = field->paragraphs;
    do {
        if (!PutParagraph(out, field, paragraph) || key.size() > kMostKeyWords)
            return false;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != field->paragraphs);
    return true;
}

KXFieldLines *KXKeptFieldLines::View(KXField *field, int32_t top, int32_t bottom)
{
    if (lines != nullptr && !key.empty() && ReadKey(field, top, bottom, scratch) && scratch == key) {
        hits++;
        lines->PublishTotals();
        return lines.get();
    }
    key.clear();
    // Made as a layout on the stack is: running out of memory throws, as
    // laying the lines out does.
    std::unique_ptr<KXFieldLines> made = std::make_unique<KXFieldLines>(field);
    bool built = made->BuildView(top, bottom);
    // The lines laid out before go only now, so that the fonts both use
    // are not let go and made again in between.
    lines = std::move(made);
    if (!built)
        return nullptr;
    // Read after the layout, which may have made fonts and runs it needed:
    // the key is then what the next draw reads when nothing changed.
    if (!ReadKey(field, top, bottom, key))
        key.clear();
    return lines.get();
}
