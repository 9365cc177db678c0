// The properties a field answers itself: its flags, style, label, margins
// and indent, tab stops and scroll properties. Everything else (names,
// colours, rectangle, text attributes) is the object's.
#include "text/txt_field.h"

#include "controls/ctl_scrollbar.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "objects/obj_card.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "script/scr_workvalue.h"

#include <algorithm>
#include "text/model/txt_textstyle.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A flag property: the bit it carries and whether "true" clears it.
struct KXFieldFlagProperty {
    uint32_t property;
    uint32_t bit;
    bool inverted;
};

// GetProp looks here before its own switch, so a row decides how the property reads. SetProp looks
// here only after its switch, so the rows for lockText, sharedText, listBehavior and the two
// scrollbars serve reading alone; setting those runs their own cases, which do more than change a
// bit.
const KXFieldFlagProperty kFieldFlags[] = {
    {KXfieldpropertyautoarm, KXfieldflagautoarm, false},
    {KXfieldpropertyautohilite, KXfieldflagnoautohilite, true},
    {KXfieldpropertyautotab, KXfieldflagautotab, false},
    {KXfieldpropertydontsearch, KXfieldflagdontsearch, false},
    {KXfieldpropertydontwrap, KXfieldflagdontwrap, false},
    {KXfieldpropertyfixedlineheight, KXfieldflagfixedlineheight, false},
    {KXfieldpropertylocktext, KXfieldflaglocktext, false},
    {KXfieldpropertysharedtext, KXfieldflagsharedtext, false},
    {KXfieldpropertyshowlines, KXfieldflagshowlines, false},
    {KXfieldpropertyhscrollbar, KXfieldflaghscrollbar, false},
    {KXfieldpropertyvscrollbar, KXfieldflagvscrollbar, false},
    {KXfieldpropertylistbehavior, KXfieldflaglistbehavior, false},
    {KXfieldpropertymultiplehilites, KXfieldflagmultiplehilites, false},
    {KXfieldpropertynoncontiguoushilites, KXfieldflagnoncontiguoushilites, false},
    {KXfieldpropertytogglehilites, KXfieldflagtogglehilites, false},
    {KXfieldpropertythreedhilite, KXfieldflag3dhilite, false},
    {KXfieldpropertyhgrid, KXfieldflaghgrid, false},
    {KXfieldpropertyvgrid, KXfieldflagvgrid, false},
};

// Null means the property is no plain flag, and both callers then go on to their other handling.
const KXFieldFlagProperty *FindFlag(uint32_t property)
{
    for (const KXFieldFlagProperty &entry : kFieldFlags)
        if (entry.property == property)
            return &entry;
    return nullptr;
}

// Properties the object sets first, after which the scrollbars follow the
// field's disabled, opaque and threeD bits.
bool FollowsControl(uint32_t property)
{
    // SetProp tests this before its switch, so a case added there for one of these properties
    // would not be reached.
    switch (property) {
    case KXpropertyshowborder:
    case KXpropertydisabled:
    case KXpropertyenabled:
    case KXpropertyopaque:
    case KXpropertyshadow:
    case KXpropertythreed:
    case KXpropertyborderwidth:
    case KXpropertytextfont:
    case KXpropertytextheight:
    case KXpropertytextsize:
    case KXpropertytextstyle:
        return true;
    default:
        return false;
    }
}

// The margin the widemargins property switches to.
const int16_t kWideMargin = 14;

}  // namespace

// ---- tab stops ------------------------------------------------------------------------

bool KXFieldParseTabStops(uint32_t property, const KXStringRef &text, uint16_t **stops, uint16_t *count)
{
    // Stops are stored as rising positions whichever property set them. The outputs are written
    // only on success, and the caller then owns the array; empty text succeeds with a null array
    // and a count of 0.
    std::vector<uint16_t> parsed;
    uint32_t start = 0;
    // The test lets start equal the length, so a trailing comma gives one more, empty item: in
    // "10," start becomes 3, and the item from 3 to 3 still goes to KXTextToInt32. Empty text
    // skips the loop.
    while (text.length != 0 && start <= text.length) {
        uint32_t end = start;
        while (end < text.length && text.data[end] != ',')
            end++;
        int32_t value;
        KXStringRef item(text.data + start, end - start);
        if (!KXTextToInt32(item, &value) || value < 0)
            return KXPropertyFail(KXerrorfieldtabstop, item);
        // A width counts from the stop before it, and so does a position smaller than that stop.
        // Thus "50,30" gives 50 and 80 for both properties, while "50,120" gives 50 and 120 as
        // positions but 50 and 170 as widths.
        if (!parsed.empty() && (property == KXfieldpropertytabwidths || value < parsed.back()))
            value += parsed.back();
        if (value > 0xFFFF)
            return KXPropertyFail(KXerrorfieldtabstop, item);
        parsed.push_back(uint16_t(value));
        start = end + 1;
    }
    // The count is handed back in 16 bits, so a longer list is refused before the cast below could
    // cut it short.
    if (parsed.size() > 0xFFFF)
        return KXPropertyFail(KXerrorfieldtabstop, text);
    uint16_t *out = nullptr;
    if (!parsed.empty()) {
        if (!KXMemoryNewArray(parsed.size(), &out))
            return false;
        std::memcpy(out, parsed.data(), parsed.size() * sizeof(uint16_t));
    }
    *stops = out;
    *count = uint16_t(parsed.size());
    return true;
}

// The way back from KXFieldParseTabStops: stored stops 50 and 80 read as "50,80" for tabStops and
// "50,30" for tabWidths, and either text set again gives the same stops. No stops give an empty
// text.
bool KXFieldFormatTabStops(uint32_t property, const uint16_t *stops, uint16_t count, KXWorkValue &value)
{
    std::string text;
    for (uint16_t i = 0; i < count; i++) {
        int32_t shown = stops[i];
        if (property == KXfieldpropertytabwidths && i != 0)
            shown -= stops[i - 1];
        if (i != 0)
            text += ',';
        text += std::to_string(shown);
    }
    return value.CopyCString(text.c_str());
}

// ---- reading --------------------------------------------------------------------------

int KXField::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    // The comparison turns the answer round for an inverted row: with the no-autohilite bit set,
    // autoHilite is true != true, so false.
    if (const KXFieldFlagProperty *flag = FindFlag(property)) {
        value.SetBoolean(((flags & flag->bit) != 0) != flag->inverted);
        return 1;
    }
    switch (property) {
    case KXpropertytext:
        return ExportText(part, value) ? 1 : 0;
    case KXfieldpropertyhtmltext:
        return ExportHtmlText(part, value, 0, UINT32_MAX, effective) ? 1 : 0;
    case KXfieldpropertyrtftext:
        return ExportRtfText(part, value, 0, UINT32_MAX) ? 1 : 0;
    case KXfieldpropertystyledtext:
    case KXfieldpropertyformattedstyledtext:
        return ExportStyledText(part, value, 0, UINT32_MAX, property == KXfieldpropertyformattedstyledtext,
                                effective) ? 1 : 0;
    case KXpropertyformattedwidth:
    case KXpropertyformattedheight:
        return GetFormattedProp(part, property, value);
    case KXpropertyunicodetext:
    case KXfieldpropertyplaintext:
    case KXfieldpropertyunicodeplaintext:
    case KXfieldpropertyformattedtext:
    case KXfieldpropertyunicodeformattedtext:
        // The range 0 to UINT32_MAX stands for the whole text, as FormatPlain stops at the end of
        // the paragraph ring.
        return ExportPlainForm(part, property, value, 0, UINT32_MAX) ? 1 : 0;
    case KXpropertystyle:
        // The style is not stored but worked out from the flags, and the order of the tests
        // matters. SetStyle gives a scrolling field the border and opaque bits too, and a shadow
        // field the border bit, so testing the border earlier would report both as "rectangle".
        if (flags & KXfieldflagvscrollbar)
            value.SetStaticCString("scrolling");
        else if (!(flags & KXfieldflagopaque))
            value.SetStaticCString("transparent");
        else if (flags & KXfieldflagshadow)
            value.SetStaticCString("shadow");
        else if (flags & KXfieldflagshowborder)
            value.SetStaticCString("rectangle");
        else
            value.SetStaticCString("opaque");
        return 1;
    case KXpropertytitle:
        // Without a label the selected text stands in; a field shows a
        // selection only while it has the focus.
        return value.CopyCString(label != nullptr ? label : "") ? 1 : 0;
    case KXfieldpropertywidemargins:
        // The left margin answers for all four, and any value from 14 up counts as wide.
        value.SetBoolean(leftMargin >= kWideMargin);
        return 1;
    case KXfieldpropertyfirstindent:
        value.SetInteger(firstIndent);
        return 1;
    case KXfieldpropertyscrollbarwidth:
        value.SetUnsigned(scrollbarWidth);
        return 1;
    case KXfieldpropertyhscroll:
        value.SetInteger(hScroll);
        return 1;
    case KXfieldpropertyvscroll:
        value.SetInteger(vScroll);
        return 1;
    case KXfieldpropertytabstops:
    case KXfieldpropertytabwidths:
        return KXFieldFormatTabStops(property, tabs, tabCount, value) ? 1 : 0;
    case KXfieldpropertyhilitedlines:
        GetHilitedLines(value);
        return 1;
    case KXfieldpropertyflaggedranges:
        return GetChunkProp(part, property, value, nullptr, effective, 0, UINT32_MAX);
    case KXfieldpropertypageheights:
    case KXfieldpropertypageranges:
        return GetPagesProp(part, property, value);
    default:
        return KXControl::GetProp(part, property, value, effective);
    }
}

// ---- setting --------------------------------------------------------------------------

void KXField::SyncScrollbarFlags()
{
    // Only these three bits are replaced; the scrollbar's others stay as they were. Borrowed
    // scrollbars are changed as well as the field's own.
    const uint32_t bits = KXobjectflagdisabled | KXfieldflagopaque | KXfieldflag3d;
    for (KXControl *bar : {vScrollbar, hScrollbar})
        if (bar != nullptr)
            bar->flags = (bar->flags & ~bits) | (flags & bits);
}

// Empties the slot but leaves the field's scrollbar flag alone; callers that turn the scrollbar
// off clear the flag themselves.
void KXField::DropScrollbar(bool vertical)
{
    KXControl **slot = vertical ? &vScrollbar : &hScrollbar;
    uint32_t borrowed = vertical ? KXfieldstatevscrollborrowed : KXfieldstatehscrollborrowed;
    if (*slot == nullptr)
        return;
    // A borrowed scrollbar is a control of the card, so it is only let go, never deleted here.
    if (state & borrowed) {
        (*slot)->owner = nullptr;
        if ((*slot)->GetType() == KXobjecttypescrollbar)
            static_cast<KXScrollbar *>(*slot)->SetOwnerControl(nullptr);
        // If this bit stayed set, a scrollbar the field later makes for itself would pass for a
        // borrowed one, and would be let go instead of deleted.
        state &= ~borrowed;
    } else {
        delete *slot;
    }
    *slot = nullptr;
}

// A filled slot counts as success, also when its scrollbar is borrowed. On failure the slot stays
// null, and the scrollbar flag is left to the caller in either case.
bool KXField::MakeScrollbar(bool vertical)
{
    KXControl **slot = vertical ? &vScrollbar : &hScrollbar;
    if (*slot != nullptr)
        return true;
    KXScrollbar *bar = KXtemplatescrollbar != nullptr ? new (std::nothrow) KXScrollbar(*KXtemplatescrollbar)
                                                       : new (std::nothrow) KXScrollbar;
    if (bar == nullptr)
        return false;
    AdoptScrollbar(bar);
    // The scrollbar must not take the focus away from its field; SetProp clears this bit again
    // whenever traversalOn or lockText is set.
    bar->flags &= ~KXobjectflagtraversal;
    bar->flags = (bar->flags & ~KXfieldflag3d) | (flags & KXfieldflag3d);
    if (openCount != 0)
        bar->Open();
    // One scrollbarWidth serves both directions and means thickness: the width of a vertical
    // scrollbar, the height of a horizontal one. The scrollbar made last decides it.
    if (vertical) {
        scrollbarWidth = bar->rect.width;
    } else {
        scrollbarWidth = bar->rect.height;
        // A height of 16 gives a width of 17, so the scrollbar is wider than it is tall.
        bar->rect.width = uint16_t(bar->rect.height + 1);
    }
    *slot = bar;
    return true;
}

int KXField::SetScrollProp(uint32_t property, const KXStringRef &text)
{
    if (property == KXfieldpropertyhscroll || property == KXfieldpropertyvscroll) {
        int32_t offset;
        if (!KXTextToInt32(text, &offset))
            return 0;
        // An open field holds the scroll to what its text allows; a closed
        // one keeps the value until it shows its text again.
        bool vertical = property == KXfieldpropertyvscroll;
        // ScrollBy takes a distance, not a position: with vScroll at 30, a wanted 100 becomes a
        // move of 70. The subtraction is done in 64 bits because an offset near INT32_MIN less the
        // present scroll would not fit in 32.
        if (openCount == 0)
            (vertical ? vScroll : hScroll) = std::max(offset, 0);
        else
            ScrollBy(vertical, int32_t(std::clamp<int64_t>(int64_t(offset) - (vertical ? vScroll : hScroll),
                                                           INT32_MIN, INT32_MAX)));
        return 1;
    }
    if (property == KXfieldpropertyscrollbarwidth) {
        // Reading into a signed 16-bit number and refusing negatives leaves 0 to 32767. Only the
        // stored value changes here, not the rectangle of a scrollbar.
        int16_t width;
        if (!KXTextToInt16(text, &width) || width < 0)
            return KXPropertyFail(KXerrorfieldscrollbarwidth, text) ? 1 : 0;
        scrollbarWidth = uint16_t(width);
        return 1;
    }
    bool on;
    if (!KXTextToBool(text, &on))
        return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
    bool vertical = property == KXfieldpropertyvscrollbar;
    uint32_t bit = vertical ? KXfieldflagvscrollbar : KXfieldflaghscrollbar;
    // Setting the present state again neither makes nor drops a scrollbar and does not mark the
    // layer as changed.
    if (((flags & bit) != 0) == on)
        return 1;
    // The scrollbar is made before the flag is set, so a failure leaves the flag off and the slot
    // empty.
    if (on && !MakeScrollbar(vertical))
        return 0;
    if (!on)
        DropScrollbar(vertical);
    SetFlag(bit, on);
    layerChange |= KXlayerchanged;
    return 1;
}

int KXField::SetStyle(const KXStringRef &text)
{
    uint32_t before = flags;
    flags &= ~(KXfieldflagshowborder | KXfieldflagopaque | KXfieldflagshadow);
    // The lengths must agree first, so a mere beginning such as "scroll" does not match
    // "scrolling".
    auto is = [&text](const char *word) {
        return text.length == std::strlen(word) && KXTextCompareNoCase(text.data, word, text.length) == 0;
    };
    if (is("scrolling")) {
        // If the scrollbar cannot be made, all the flags go back to what they were. A horizontal
        // scrollbar is left as it is by this style.
        flags |= KXfieldflagshowborder | KXfieldflagopaque | KXfieldflagvscrollbar;
        if (!MakeScrollbar(true)) {
            flags = before;
            return 0;
        }
    } else {
        DropScrollbar(true);
        DropScrollbar(false);
        flags &= ~(KXfieldflagvscrollbar | KXfieldflaghscrollbar);
        // "rectangle" has no test of its own: it and every word not known here end in the last
        // branch, with border and opaque set.
        if (is("transparent"))
            flags |= KXfieldflag3d;
        else if (is("shadow"))
            flags |= KXfieldflagshowborder | KXfieldflagopaque | KXfieldflagshadow;
        else if (is("opaque"))
            flags |= KXfieldflagopaque;
        else
            flags |= KXfieldflagshowborder | KXfieldflagopaque;
    }
    if (flags != before)
        layerChange |= KXlayerchanged;
    return 1;
}

int KXField::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    if (FollowsControl(property)) {
        // The object must take the value first, since SyncScrollbarFlags copies the bits this call
        // may have changed.
        int status = KXControl::SetProp(part, property, value);
        if (status != 0)
            SyncScrollbarFlags();
        return status;
    }
    switch (property) {
    case KXpropertytext:
        return SetText(part, text) ? 1 : 0;
    case KXpropertyunicodetext:
        // A start of UINT32_MAX tells ReplaceUnicodeText to set the whole text rather than replace
        // a range.
        return ReplaceUnicodeText(part, UINT32_MAX, UINT32_MAX, text) ? 1 : 0;
    case KXfieldpropertyformattedtext:
        // Single line ends become blanks and double ones end a paragraph: "a", "b", an empty line
        // and "c" are set as the paragraphs "a b" and "c".
        return SetFormattedText(part, text) ? 1 : 0;
    case KXfieldpropertyhtmltext:
        return SetHtmlText(part, text) ? 1 : 0;
    case KXfieldpropertyrtftext:
        return SetRtfText(part, text) ? 1 : 0;
    case KXfieldpropertyflaggedranges:
        return SetFlaggedRanges(part, text, 0, UINT32_MAX) ? 1 : 0;
    case KXfieldpropertystyledtext:
        return SetStyledText(part, value) ? 1 : 0;
    case KXpropertystyle:
        return SetStyle(text);
    case KXpropertytraversalon:
    case KXfieldpropertylocktext: {
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        uint32_t bit = property == KXpropertytraversalon ? uint32_t(KXobjectflagtraversal) : KXfieldflaglocktext;
        SetFlag(bit, on);
        // The pointer's shape follows the new setting at the next move.
        ReleaseTextCursor();
        // Another field may be the active one, so KXactivefield is cleared only when it is this
        // field. IsOverSelection then answers false here, as it needs the active field.
        if (bit == KXobjectflagtraversal && !on && (state & KXfieldstatefocused) != 0) {
            // A field that cannot take the focus gives up its selection.
            state &= ~KXfieldstatefocused;
            if (KXactivefield == this)
                KXactivefield = nullptr;
        }
        for (KXControl *bar : {vScrollbar, hScrollbar})
            if (bar != nullptr)
                bar->flags &= ~KXobjectflagtraversal;
        return 1;
    }
    case KXpropertytitle: {
        // The copy is made before the old label is freed, so a failure keeps the old one. Empty
        // text leaves a null label, which GetProp reads as empty.
        char *copy = nullptr;
        if (text.length != 0 && !KXCStringCloneSubstring(text.data, text.length, &copy))
            return 0;
        KXCStringFree(label);
        label = copy;
        return 1;
    }
    case KXfieldpropertywidemargins: {
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        int16_t margin = on ? kWideMargin : KXfielddefaultmargin;
        // When the left margin already has the wanted value, the other three are not touched.
        if (leftMargin != margin)
            leftMargin = rightMargin = topMargin = bottomMargin = margin;
        return 1;
    }
    case KXfieldpropertyfirstindent: {
        int32_t indent;
        // The indent is stored in 16 signed bits, so the range is checked before the cast; a
        // negative indent is allowed.
        if (!KXTextToInt32(text, &indent) || indent < -32768 || indent > 32767)
            return KXPropertyFail(KXerrorfieldindent, text) ? 1 : 0;
        firstIndent = int16_t(indent);
        return 1;
    }
    case KXfieldpropertysharedtext: {
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        // SetSharedText is called only for a real change and can fail, so its result is passed on.
        if (((flags & KXfieldflagsharedtext) != 0) != on)
            return SetSharedText(on) ? 1 : 0;
        return 1;
    }
    case KXfieldpropertylistbehavior: {
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        // Turning the list behaviour on also locks the text and stops wrapping; turning it off
        // leaves both of those set.
        SetFlag(KXfieldflaglistbehavior, on);
        if (on)
            flags |= KXfieldflagdontwrap | KXfieldflaglocktext;
        return 1;
    }
    case KXfieldpropertyhscroll:
    case KXfieldpropertyvscroll:
    case KXfieldpropertyhscrollbar:
    case KXfieldpropertyvscrollbar:
    case KXfieldpropertyscrollbarwidth:
        return SetScrollProp(property, text);
    case KXfieldpropertyhscrollbarname:
    case KXfieldpropertyvscrollbarname:
        return BorrowScrollbar(part, property == KXfieldpropertyvscrollbarname, text) ? 1 : 0;
    case KXfieldpropertytabstops:
    case KXfieldpropertytabwidths: {
        uint16_t *stops = nullptr;
        uint16_t count = 0;
        // The old stops are freed only once the new text has parsed, so a bad item leaves them in
        // force. The field then owns the new array, and empty text clears the tab stops flag.
        if (!KXFieldParseTabStops(property, text, &stops, &count))
            return 0;
        KXMemoryDeleteArray(tabs);
        tabs = stops;
        tabCount = count;
        SetFlag(KXfieldflagtabstops, count != 0);
        return 1;
    }
    case KXfieldpropertyhilitedlines:
        return SetHilitedLinesText(text);
    default:
        break;
    }
    if (const KXFieldFlagProperty *flag = FindFlag(property)) {
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        // Setting autoHilite to true clears its bit, as true != true is false. The check below
        // follows every flag set here, so dontWrap set to false on a field with a vertical grid
        // comes straight back on.
        SetFlag(flag->bit, on != flag->inverted);
        // Grid columns and list lines never wrap.
        if (flags & (KXfieldflagvgrid | KXfieldflaglistbehavior))
            flags |= KXfieldflagdontwrap;
        return 1;
    }
    return KXControl::SetProp(part, property, value);
}

bool KXField::BorrowScrollbar(uint32_t part, bool vertical, const KXStringRef &text)
{
    KXControl **slot = vertical ? &vScrollbar : &hScrollbar;
    uint32_t borrowed = vertical ? KXfieldstatevscrollborrowed : KXfieldstatehscrollborrowed;
    // A scrollbar of the field's own stays.
    if (*slot != nullptr && (state & borrowed) == 0)
        return true;
    // A missing card and an unknown name end in the same error, and both leave a scrollbar
    // borrowed earlier in its place.
    KXCard *card = GetCard(part);
    std::string name(text.data, text.length);
    KXControl *found = card != nullptr ? card->GetChild(KXchunknumberorname, name.c_str(), KXobjecttypescrollbar, KXscopenone)
                                       : nullptr;
    if (found == nullptr)
        return KXPropertyFail(KXerrorpropertynumber, text);
    // This must come before the new scrollbar is stored, as it empties the slot and clears the
    // borrowed bit set again below. The field's scrollbar flag is not touched, and
    // ScrollFromScrollbars ignores the scrollbar until that flag is on.
    DropScrollbar(vertical);
    *slot = found;
    state |= borrowed;
    if (found->GetType() == KXobjecttypescrollbar)
        static_cast<KXScrollbar *>(found)->SetOwnerControl(this);
    return true;
}
