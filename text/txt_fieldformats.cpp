// The text forms of a field's text on one card, whole or over a range of
// its characters: HTML and styled-text arrays.
#include "text/txt_field.h"

#include "objects/obj_properties.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "text/formats/txt_htmltext.h"
#include "text/formats/txt_rtftext.h"
#include "text/formats/txt_styledarray.h"
#include "text/model/txt_paragraph.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// The result text of an HTML set refused while the field imports text.
const char *const kImportingResult = "can't set HTMLtext while images are loading";

}  // namespace

// The formatter fills a local string first, so when it fails the method returns false before value
// is written. PeekCardParagraphs picks the text by part, so a card other than the one shown can be
// exported.
bool KXField::ExportHtmlText(uint32_t part, KXWorkValue &value, uint32_t start, uint32_t end, bool effective)
{
    std::string html;
    if (!KXHtmlTextFormat(this, PeekCardParagraphs(part), start, end, effective, html))
        return false;
    return value.CopyText(html.data(), uint32_t(html.size()));
}

bool KXField::SetHtmlText(uint32_t part, const KXStringRef &text)
{
    // UINT32_MAX as the start stands for the whole text; the end is then ignored.
    return ReplaceHtmlText(part, UINT32_MAX, UINT32_MAX, text);
}

bool KXField::ReplaceHtmlText(uint32_t part, uint32_t start, uint32_t end, const KXStringRef &text)
{
    if (state & KXfieldstateimporting) {
        if (KXresult != nullptr)
            KXresult->SetStaticText(KXStringRef(kImportingResult, uint32_t(strlen(kImportingResult))));
        return false;
    }
    // The bit is set before the parse, so an HTML set that reaches this field while the parse runs
    // is refused above instead of replacing the text underneath it. No return lies between here
    // and the line that clears it; an early exit added there would leave the field refusing every
    // later HTML set.
    state |= KXfieldstateimporting;
    KXParagraph *ring = KXHtmlTextParse(this, text.data, text.length);
    bool whole = start == UINT32_MAX;
    // A null ring stops here, so a failed parse leaves the field's text as it was. With a range
    // such as 3 to 8, ReplaceParagraphs leaves the ring to this method, which deletes it below.
    bool done = ring != nullptr && (whole ? SetParagraphs(part, ring) : ReplaceParagraphs(part, start, end, ring));
    // The whole text takes the ring, even when it fails.
    if (!whole)
        KXParagraphRingDelete(ring);
    state &= ~KXfieldstateimporting;
    return done;
}

bool KXField::ExportRtfText(uint32_t part, KXWorkValue &value, uint32_t start, uint32_t end)
{
    std::string rtf;
    if (!KXRtfTextFormat(this, PeekCardParagraphs(part), start, end, rtf))
        return false;
    return value.CopyText(rtf.data(), uint32_t(rtf.size()));
}

bool KXField::SetRtfText(uint32_t part, const KXStringRef &text)
{
    return ReplaceRtfText(part, UINT32_MAX, UINT32_MAX, text);
}

// Unlike an HTML set, this one is not refused while an import is under way.
bool KXField::ReplaceRtfText(uint32_t part, uint32_t start, uint32_t end, const KXStringRef &text)
{
    // An HTML set waits while this import runs.
    uint32_t wasImporting = state & KXfieldstateimporting;
    state |= KXfieldstateimporting;
    KXParagraph *ring = KXRtfTextParse(this, text.data, text.length, nullptr);
    bool whole = start == UINT32_MAX;
    bool done = ring != nullptr && (whole ? SetParagraphs(part, ring) : ReplaceParagraphs(part, start, end, ring));
    if (!whole)
        KXParagraphRingDelete(ring);
    // Only the importing bit goes back to its earlier value. Clearing it outright would, when this
    // call came during another import, let an HTML set in before that import ended; other bits
    // changed meanwhile are kept.
    state = (state & ~KXfieldstateimporting) | wasImporting;
    return done;
}

bool KXField::ExportStyledText(uint32_t part, KXWorkValue &value, uint32_t start, uint32_t end, bool formatted,
                               bool effective)
{
    KXVariableValue *array = new (std::nothrow) KXVariableValue;
    // Either failure ends here, since deleting a null array does nothing.
    if (array == nullptr ||
        !KXStyledArrayFormat(this, PeekCardParagraphs(part), start, end, formatted, effective, *array)) {
        delete array;
        return false;
    }
    value.SetArray(array, true);
    return true;
}

bool KXField::SetStyledText(uint32_t part, KXWorkValue &value)
{
    return ReplaceStyledText(part, UINT32_MAX, UINT32_MAX, value);
}

bool KXField::ReplaceStyledText(uint32_t part, uint32_t start, uint32_t end, KXWorkValue &value)
{
    KXParagraph *ring = nullptr;
    // A value that is no array keeps this outcome and is treated like an array the parser finds
    // unstyled: setting a plain string succeeds and empties the text.
    uint8_t outcome = KXstyledarraynotstyled;
    if (value.IsArray() && value.array != nullptr)
        outcome = KXStyledArrayParse(this, *value.array, &ring);
    // Returning here leaves the old text in place, where the unstyled case below replaces it.
    if (outcome == KXstyledarraynomemory)
        return false;
    if (outcome == KXstyledarraynotstyled) {
        // What is no styled text leaves one empty paragraph.
        KXParagraph plain;
        ring = KXStyledLineBuild(KXStyledLine(), nullptr, &plain, this);
        if (ring == nullptr)
            return false;
    }
    bool whole = start == UINT32_MAX;
    bool done = whole ? SetParagraphs(part, ring) : ReplaceParagraphs(part, start, end, ring);
    // The whole text takes the ring, even when it fails.
    if (!whole)
        KXParagraphRingDelete(ring);
    return done;
}
