/*
 * Turns the look gathered by an importer into a text run and appends styled bytes to a paragraph.
 * Append first asks the paragraph for room, then has Make build a run carrying just the attributes
 * flagged in the look's has bits. Every run made is kept in the runs list, and a failed allocation
 * or setter comes back as null from Make and false from Append.
 */
#include "text/formats/txt_importrun.h"

#include "foundation/fnd_color.h"
#include "foundation/fnd_names.h"
#include "platform/windows/win_display.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"

#include <new>

// Marks the style as set, starting from plain on first use, so a caller can change bits through
// the reference; later calls keep the bits already there.
uint16_t &KXImportLook::Style()
{
    if (!(has & hasStyle)) {
        has |= hasStyle;
        style = KXtextstyleplain;
    }
    return style;
}

namespace {

bool SetColor(KXTextRun *run, uint32_t rgb, bool back)
{
    KXColor c = KXColorFromPixel(rgb);
    KXDisplay::ResolveColorPixel(c);
    return back ? run->SetBackgroundColor(&c) : run->SetTextColor(&c);
}

// Sets one of the run's names from text through its setter.
bool SetName(KXTextRun *run, const std::string &text, bool (KXTextRun::*setter)(KXName *))
{
    KXName *made = nullptr;
    if (!KXNameCreateWithStringRef(KXStringRef(text.data(), uint32_t(text.size())), &made))
        return false;
    bool set = (run->*setter)(made);
    // Drops the reference made here whether or not the setter succeeded.
    KXNameRelease(made);
    return set;
}

}  // namespace

const KXTextRun *KXImportRuns::Make(const KXImportLook &look, bool utf16)
{
    KXTextRun *run = new (std::nothrow) KXTextRun;
    if (run == nullptr)
        return nullptr;
    // Listed before any setter runs, so a run whose setter fails stays in the list although Make
    // returns null.
    runs.emplace_back(run);
    bool ok = true;
    if (look.has & KXImportLook::hasColor)
        ok = ok && SetColor(run, look.color, false);
    if (look.has & KXImportLook::hasBack)
        ok = ok && SetColor(run, look.back, true);
    // An empty font name is skipped, while an empty link, metadata or image is still passed to its
    // setter.
    if ((look.has & KXImportLook::hasFont) && !look.font.empty())
        ok = ok && SetName(run, look.font, &KXTextRun::SetTextFont);
    if (look.has & KXImportLook::hasLink)
        ok = ok && SetName(run, look.link, &KXTextRun::SetLinkText);
    if (look.has & KXImportLook::hasMetadata)
        ok = ok && SetName(run, look.metadata, &KXTextRun::SetMetadata);
    if (look.has & KXImportLook::hasImage)
        ok = ok && SetName(run, look.image, &KXTextRun::SetImageSource);
    if (look.has & KXImportLook::hasSize)
        ok = ok && run->SetTextSize(look.size);
    if (look.has & KXImportLook::hasStyle)
        ok = ok && run->SetTextStyle(look.style);
    if (look.has & KXImportLook::hasShift)
        ok = ok && run->SetTextShift(look.shift);
    run->SetUnicode(utf16);
    return ok ? run : nullptr;
}

bool KXImportRuns::Append(KXStyledParagraph &paragraph, const KXImportLook &look, const std::string &bytes,
                          bool utf16)
{
    uint32_t n = paragraph.Room(bytes.size(), utf16);
    // No room counts as success, and no run is made for it.
    if (n == 0)
        return true;
    const KXTextRun *run = Make(look, utf16);
    if (run == nullptr)
        return false;
    paragraph.Append(run, bytes.data(), n);
    return true;
}
