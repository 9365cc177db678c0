#include "platform/windows/win_x11clipboard.h"

#include "media/med_imagedata.h"
#include "platform/shim/shim_x11clipboard.h"
#include "platform/windows/win_memclipboard.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_transferstyles.h"
#include "platform/windows/win_windowdisplay.h"

#include <new>
#include <string>
#include <vector>

namespace {

// The formats of the clipboard's current owner, listed and read on demand.
class KXSystemFormatSource : public KXClipboardFormatSource {
public:
    explicit KXSystemFormatSource(KXShimClipboard *from) : clipboard(from) {}
    bool ListFormats(std::vector<uint32_t> *formats) override { return clipboard->EnumFormats(formats); }
    bool ReadFormat(uint32_t format, std::string *bytes) override { return clipboard->GetData(format, bytes); }

private:
    KXShimClipboard *clipboard;
};

// Styled text is offered as HTML too, the form the programs of this
// window system exchange styled text in most.
bool AddHtml(KXPasteboard *pasteboard, std::vector<KXShimClipboardItem> *items)
{
    KXSharedBytes *styles = nullptr;
    if (!pasteboard->Fetch(KXtransferstyles, &styles) || styles == nullptr)
        return true;
    KXSharedBytes *html = KXTransferConvertStylesToHTML(styles);
    KXSharedBytesRelease(styles);
    if (html == nullptr)
        return false;
    items->push_back(KXShimClipboardItem{KXClipboardFormatRegister(KXclipboardformathtmlname),
                                         std::string(reinterpret_cast<const char *>(html->bytes), html->length)});
    KXSharedBytesRelease(html);
    return true;
}

// The clipboard of the display's window system; null when it has none.
KXShimClipboard *SystemClipboard(KXShimWindowSystem *system, KXShimSelection selection)
{
    return KXShimX11ClipboardGet(system, selection);
}

}  // namespace

bool KXSystemClipboardPublish(KXShimClipboard *clipboard, KXPasteboard *pasteboard)
{
    std::vector<KXShimClipboardItem> items;
    if (!KXClipboardFormatsOfPasteboard(pasteboard, &items) || !AddHtml(pasteboard, &items))
        return false;
    if (!clipboard->Open())
        return false;
    bool set = clipboard->Empty();
    for (const KXShimClipboardItem &item : items)
        set = set && clipboard->SetData(item.format, item.bytes);
    bool closed = clipboard->Close();
    return set && closed;
}

KXPasteboard *KXSystemClipboardRead(KXShimClipboard *clipboard)
{
    // The engine's private formats are known by name before the owner's
    // targets are matched against the registered formats.
    KXClipboardFormatRegister(KXclipboardformatobjectsname);
    KXClipboardFormatRegister(KXclipboardformatstyledname);
    return KXClipboardPasteboardCreate(new (std::nothrow) KXSystemFormatSource(clipboard));
}

// ---- the window display's clipboard and selection ---------------------------------------
// Over an X server, CLIPBOARD and PRIMARY; over a window system without a
// clipboard, the in-memory store and no selection.

bool KXWindowDisplay::OwnsClipboard()
{
    KXShimClipboard *clipboard = SystemClipboard(m_system, KXshimselectionclipboard);
    return clipboard != nullptr ? clipboard->IsOwner() : KXDisplay::OwnsClipboard();
}

bool KXWindowDisplay::SetClipboard(KXPasteboard *pasteboard)
{
    KXShimClipboard *clipboard = SystemClipboard(m_system, KXshimselectionclipboard);
    return clipboard != nullptr ? KXSystemClipboardPublish(clipboard, pasteboard) : KXDisplay::SetClipboard(pasteboard);
}

KXPasteboard *KXWindowDisplay::GetClipboard()
{
    KXShimClipboard *clipboard = SystemClipboard(m_system, KXshimselectionclipboard);
    return clipboard != nullptr ? KXSystemClipboardRead(clipboard) : KXDisplay::GetClipboard();
}

bool KXWindowDisplay::OwnsSelection()
{
    KXShimClipboard *selection = SystemClipboard(m_system, KXshimselectionprimary);
    return selection != nullptr ? selection->IsOwner() : KXDisplay::OwnsSelection();
}

bool KXWindowDisplay::SetSelection(KXPasteboard *pasteboard)
{
    KXShimClipboard *selection = SystemClipboard(m_system, KXshimselectionprimary);
    if (selection == nullptr)
        return KXDisplay::SetSelection(pasteboard);
    if (pasteboard == nullptr) {
        selection->Release();
        return true;
    }
    return KXSystemClipboardPublish(selection, pasteboard);
}

bool KXWindowDisplay::HasSelectionPasteboard()
{
    return SystemClipboard(m_system, KXshimselectionprimary) != nullptr;
}

KXPasteboard *KXWindowDisplay::GetSelection()
{
    KXShimClipboard *selection = SystemClipboard(m_system, KXshimselectionprimary);
    return selection != nullptr ? KXSystemClipboardRead(selection) : KXDisplay::GetSelection();
}
