// A field serving as the list of a menu: the lines of a combo box's menu
// (or of an option menu in the Windows 95 look), locked, one per line at a
// fixed height, the line under the pointer armed, with a vertical
// scrollbar when the menu shows fewer lines than it has. The menu's button
// reads the hilited line as its pick and hilites its current item.
#include "text/txt_field.h"

#include "objects/obj_control.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"

#include <cassert>
#include <string>
#include <vector>

namespace {

// The flags a menu list has, whatever its template had.
const uint32_t kMenuListFlags = KXfieldflagautoarm | KXfieldflaglistbehavior | KXfieldflagsharedtext |
                                KXfieldflaglocktext | KXfieldflagfixedlineheight | KXfieldflagdontwrap |
                                KXobjectflagtraversal | KXobjectflagvisible | KXfieldflag3d | KXfieldflagopaque |
                                KXfieldflagshowborder;
// The list's top and bottom margins.
const int16_t kMenuListMargin = 6;

}  // namespace

bool KXField::SetupAsMenuList(const char *text, uint32_t length, uint16_t lineHeight, bool withScrollbar, bool utf16)
{
    flags = kMenuListFlags;
    if (withScrollbar) {
        if (!MakeScrollbar(true))
            return false;
        flags |= KXfieldflagvscrollbar;
    }
    textHeight = lineHeight;
    topMargin = bottomMargin = kMenuListMargin;
    borderWidth = 0;
    state |= KXfieldstatemenulist;
    return SetEntryText(text, length, utf16);
}

uint32_t KXField::GetFirstHilitedLine()
{
    uint32_t start = 0, end = 0;
    if (paragraphs == nullptr || !GetHilitedRange(false, &start, &end))
        return 0;
    // Count the line breaks before the first hilited line's offset.
    uint32_t line = 1, offset = 0;
    KXParagraph *p = paragraphs;
    while (offset < start) {
        offset += uint32_t(p->GetLength()) + 1;
        p = static_cast<KXParagraph *>(p->Next());
        line++;
        if (p == paragraphs)
            break;
    }
    return line;
}

void KXField::SetHilitedLines(uint32_t line, bool intoView)
{
    std::string number = std::to_string(line);
    if (openCount == 0 || SetHilitedLinesText(KXStringRef(number.data(), uint32_t(number.size()))) == 0)
        return;
    if (intoView)
        ScrollLineIntoView(line);
    Redraw();
}

void KXField::ScrollLineIntoView(uint32_t line)
{
    KXFieldLines lines(this);
    if (line == 0 || !lines.Build())
        return;
    std::vector<KXParagraphLines> &laid = lines.GetParagraphs();
    if (line > laid.size() || laid[line - 1].lines.empty())
        return;
    int32_t x = 0, y = 0;
    lines.GetCharPoint(laid[line - 1].offset, &x, &y);
    int32_t height = lines.LineHeight(laid[line - 1].lines.front());
    KXRectangle text = GetTextRect();
    int32_t bottom = int32_t(text.y) + int32_t(text.height);
    bool moved = false;
    if (y < text.y)
        moved = ScrollBy(true, y - text.y);
    else if (y + height > bottom)
        moved = ScrollBy(true, y + height - bottom);
    if (moved)
        Redraw();
}
