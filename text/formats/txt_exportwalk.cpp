/*
 * Turns a field's text properties in force into the values used for text that sets none of its
 * own. Each property is first fetched as a string, from which the size, the style word and the
 * colours are then parsed. The full read runs the font read first and adds colours and alignment.
 * Font and colour reads raise the global error suppression counter and lower it again, so the two
 * steps nest without disturbing each other.
 */
#include "text/formats/txt_exportwalk.h"

#include "foundation/fnd_color.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "text/model/txt_textstyle.h"

#include <cstdlib>

namespace {

// A colour text as 0xRRGGBB; false when it names none.
bool ParseRgb(const std::string &text, uint32_t *rgb)
{
    KXColor color = {0, 0, 0, 0, 0};
    // On failure *rgb keeps what the caller had there.
    if (!KXDisplay::ParseColor(KXStringRef(text.data(), uint32_t(text.size())), color, nullptr))
        return false;
    *rgb = KXColorRgb(color);
    return true;
}

}  // namespace

std::string KXExportFieldText(KXField *field, uint32_t property)
{
    KXWorkValue value;
    if (field->GetProp(0, property, value, true) != 1)
        return std::string();
    // Copied by length, so the result outlives the local value.
    KXStringRef text = value.GetText();
    return std::string(text.data, text.length);
}

void KXFieldTextFontRead(KXField *field, KXFieldTextDefaults &out)
{
    if (field == nullptr)
        return;
    KXerrorsuppression++;
    out.font = KXExportFieldText(field, KXpropertytextfont);
    // atoi gives 0 for an empty text.
    out.size = uint16_t(atoi(KXExportFieldText(field, KXpropertytextsize).c_str()));
    std::string style = KXExportFieldText(field, KXpropertytextstyle);
    uint16_t align = 0, word = 0;
    int16_t height = 0, points = 0;
    // A failed parse and a zero style word both end as plain.
    if (!KXTextAttributeParse(KXtextattributestyle, KXStringRef(style.data(), uint32_t(style.size())), &align,
                              nullptr, &height, &points, &word) || word == 0)
        word = KXtextstyleplain;
    out.style = word;
    KXerrorsuppression--;
}

void KXFieldTextDefaultsRead(KXField *field, KXFieldTextDefaults &out)
{
    if (field == nullptr)
        return;
    KXFieldTextFontRead(field, out);
    KXerrorsuppression++;
    ParseRgb(KXExportFieldText(field, KXpropertyforecolor), &out.color);
    ParseRgb(KXExportFieldText(field, KXpropertybordercolor), &out.borderColor);
    KXerrorsuppression--;
    out.align = KXExportFieldText(field, KXpropertytextalign);
}
