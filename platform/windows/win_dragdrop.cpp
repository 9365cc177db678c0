/*
 * Translates drag and drop in both directions between the engine's pasteboards and dispatcher on
 * one side and the window system's drag data, named by MIME type, on the other. For a drag coming
 * in, the drop target wraps the foreign data as a pasteboard on entry, and its later events hand
 * the dispatcher window coordinates, modifier bits and allowed actions, then turn its answer into
 * a drop effect. For a drag going out, the engine's pasteboard is wrapped as drag data whose type
 * list is fixed before the drag starts, while text, paths and picture bytes are converted on
 * request. Both wrappers are reference counted and hold a reference on what they wrap. Dispatcher
 * calls depend on two globals, the incoming actions and the modifiers, being set first.
 */
#include "platform/windows/win_dragdrop.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_unicode.h"
#include "media/med_bitmap.h"
#include "media/med_imagedata.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_dragdrop.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "platform/shim/shim_x11targets.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_transferstyles.h"
#include "platform/windows/win_windowdisplay.h"

#include <cassert>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

namespace {

// The addresses of these arrays matter as well as their text: Fetch compares name pointers, so a
// name has to be passed along as the array itself and not as a copy.
const char kUtf8String[] = "UTF8_STRING";
const char kTextUtf8[] = "text/plain;charset=utf-8";
const char kTextPlain[] = "text/plain";
const char kTextLatin1[] = "STRING";
const char kUriList[] = "text/uri-list";
const char kPng[] = "image/png";
const char kGif[] = "image/gif";
const char kJpeg[] = "image/jpeg";

// The MIME type of image file bytes, or null for bytes that are no PNG,
// GIF or JPEG file.
const char *KXImageMimeOf(const std::string &bytes)
{
    // The comparison clamps to the bytes present, so empty or short input simply fails to match.
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0)
        return kPng;
    // The four bytes shared by the GIF87a and GIF89a headers.
    if (bytes.compare(0, 4, "GIF8") == 0)
        return kGif;
    if (bytes.compare(0, 3, "\xFF\xD8\xFF", 3) == 0)
        return kJpeg;
    return nullptr;
}

bool KXOffers(const std::vector<std::string> &types, const char *name)
{
    for (const std::string &type : types)
        if (type == name)
            return true;
    return false;
}

// Text from another program as UTF-16 units: line ends become newlines and
// a trailing NUL is dropped.
KXSharedBytes *KXUnicodeOfUtf8(std::string text, bool latin1)
{
    // Drops a whole run of trailing NULs, not just one.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        // A CR LF pair and a lone CR each give one newline: "a\r\nb\rc" becomes "a\nb\nc".
        if (text[i] == '\r') {
            lines.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                i++;
        } else {
            lines.push_back(text[i]);
        }
    }
    std::vector<uint16_t> units;
    // A Latin-1 byte equals its code point. Going through uint8_t keeps byte 0xE9 as 0x00E9; a
    // signed char would extend to 0xFFE9.
    if (latin1) {
        for (char c : lines)
            units.push_back(uint8_t(c));
    } else {
        // The first call measures and the second fills. Sizes are in bytes, so a result of 6 means
        // three units.
        uint32_t size = KXUnicodeFromUTF8(lines.data(), uint32_t(lines.size()), nullptr, 0);
        units.resize(size / 2);
        if (size != 0)
            KXUnicodeFromUTF8(lines.data(), uint32_t(lines.size()), units.data(), size);
    }
    return KXSharedBytesCopy(units.data(), uint32_t(units.size() * 2));
}

// The pasteboard over another program's drag.
class KXDragPasteboard : public KXPasteboard {
public:
    // The type list is worked out once here, with files ahead of text and text ahead of images.
    // The four text names collapse into a single Unicode entry, and Fetch later picks which of
    // them to read.
    explicit KXDragPasteboard(KXShimDragData *held) : data(held)
    {
        data->Retain();
        const std::vector<std::string> &offered = data->GetTypes();
        if (KXOffers(offered, kUriList))
            types.push_back(KXtransferfiles);
        if (KXOffers(offered, kTextUtf8) || KXOffers(offered, kUtf8String) || KXOffers(offered, kTextPlain) ||
            KXOffers(offered, kTextLatin1))
            types.push_back(KXtransferunicode);
        if (KXOffers(offered, kPng) || KXOffers(offered, kGif) || KXOffers(offered, kJpeg))
            types.push_back(KXtransferimage);
    }
    void Retain() override { references++; }
    void Release() override
    {
        assert(references > 0);
        if (--references == 0)
            delete this;
    }
    // The caller gets a pointer into this object's own vector. It stays good as long as the
    // pasteboard lives, because the list is not changed after construction.
    bool Query(const uint32_t **out, uint32_t *count) override
    {
        *out = types.data();
        *count = uint32_t(types.size());
        return true;
    }
    bool Fetch(uint32_t type, KXSharedBytes **bytes) override;
    bool ReadFailed() override { return failed; }

private:
    // Private, so the object can go away only through Release, which also gives back the reference
    // on the drag data.
    ~KXDragPasteboard() override { data->Release(); }
    // The bytes of the first of the names that the drag offers and its
    // source delivers; false when none is delivered, and the read failed
    // when one was offered.
    bool Read(std::initializer_list<const char *> names, const char **name, std::string *bytes);
    // Starts at one, the reference that belongs to whoever created the object.
    uint32_t references = 1;
    KXShimDragData *data;
    std::vector<uint32_t> types;
    // Sticky: once an offered type could not be read it stays true, even if later fetches succeed.
    bool failed = false;
};

bool KXDragPasteboard::Read(std::initializer_list<const char *> names, const char **name, std::string *bytes)
{
    bool offered = false;
    // The order of the names is the order of preference. A name that is offered but not delivered
    // does not end the search: if the charset=utf-8 text fails, UTF8_STRING is tried next, and its
    // success leaves the failure flag untouched.
    for (const char *candidate : names) {
        if (!KXOffers(data->GetTypes(), candidate))
            continue;
        offered = true;
        if (data->GetData(candidate, bytes)) {
            *name = candidate;
            return true;
        }
    }
    failed = failed || offered;
    return false;
}

// Gives null and false for a type it does not map, for data not delivered and for data that does
// not convert. Only offered data that was not delivered counts as a failed read; a picture whose
// bytes contradict its name does not.
bool KXDragPasteboard::Fetch(uint32_t type, KXSharedBytes **bytes)
{
    std::string got;
    const char *name = nullptr;
    *bytes = nullptr;
    if (type == KXtransferunicode) {
        // STRING is read as Latin-1 and the other three names, plain text/plain included, as
        // UTF-8. The test is on the pointer that Read passed back.
        if (Read({kTextUtf8, kUtf8String, kTextPlain, kTextLatin1}, &name, &got))
            *bytes = KXUnicodeOfUtf8(got, name == kTextLatin1);
    } else if (type == KXtransferfiles) {
        std::string paths;
        if (Read({kUriList}, &name, &got) && KXDragPathsFromUris(got, &paths))
            *bytes = KXSharedBytesCopy(paths.data(), uint32_t(paths.size()));
    } else if (type == KXtransferimage) {
        // Only bytes that are the picture file they claim to be.
        if (Read({kPng, kGif, kJpeg}, &name, &got) && KXImageMimeOf(got) == name)
            *bytes = KXSharedBytesCopy(got.data(), uint32_t(got.size()));
    }
    return *bytes != nullptr;
}

// What the engine offers: the types computed once from the pasteboard,
// the bytes converted when another program asks.
class KXDragSourceData : public KXShimDragData {
public:
    explicit KXDragSourceData(KXPasteboard *held) : pasteboard(held) { pasteboard->Retain(); }
    // Must succeed before the object is handed out, since it fills the type list and the flags
    // that GetData relies on. It is separate from the constructor so that failure can be reported.
    bool Build();
    void Retain() override { references++; }
    void Release() override
    {
        assert(references > 0);
        if (--references == 0)
            delete this;
    }
    const std::vector<std::string> &GetTypes() override { return names; }
    bool GetData(const std::string &type, std::string *bytes) override;

private:
    ~KXDragSourceData() override { pasteboard->Release(); }
    // The pasteboard's text as UTF-8; false when it holds none.
    bool Utf8Text(std::string *text);
    uint32_t references = 1;
    KXPasteboard *pasteboard;
    std::vector<std::string> names;
    bool hasText = false;
    bool hasFiles = false;
    // Empty when the pasteboard holds no picture in a recognised format; otherwise the one image
    // type offered.
    std::string imageMime;
};

bool KXDragSourceData::Build()
{
    const uint32_t *types;
    uint32_t count;
    if (!pasteboard->Query(&types, &count))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        switch (types[i]) {
        case KXtransfertext:
        case KXtransferunicode:
        case KXtransferstyles:
            hasText = true;
            break;
        case KXtransferfiles:
            hasFiles = true;
            break;
        // The picture has to be fetched now, because its MIME type can be told only from its
        // bytes. Eight bytes cover the longest signature tested, and a picture in another format
        // is not offered.
        case KXtransferimage: {
            KXSharedBytes *image = nullptr;
            if (pasteboard->Fetch(KXtransferimage, &image) && image != nullptr) {
                const char *mime = KXImageMimeOf(std::string(reinterpret_cast<const char *>(image->bytes),
                                                              std::min<uint32_t>(image->length, 8)));
                if (mime != nullptr)
                    imageMime = mime;
            }
            KXSharedBytesRelease(image);
            break;
        }
        default:
            break;
        }
    }
    if (hasFiles)
        names.push_back(kUriList);
    // Files are offered as text too, so a target that takes only text still receives the path
    // list. A pasteboard holding just files therefore offers four names: the URI list and the
    // three text names.
    if (hasText || hasFiles)
        for (const char *name : {kUtf8String, kTextUtf8, kTextPlain})
            names.push_back(name);
    if (!imageMime.empty())
        names.push_back(imageMime);
    // With no names there is nothing to drag, and the creator discards the object.
    return !names.empty();
}

// Tries the richest source first: Unicode, then styles, then plain text, and the file list last.
bool KXDragSourceData::Utf8Text(std::string *text)
{
    KXSharedBytes *held = nullptr, *unicode = nullptr;
    // The extra reference makes this case match the conversions below, where held and unicode are
    // separate objects, so that each can be released once.
    if (pasteboard->Fetch(KXtransferunicode, &held))
        unicode = KXSharedBytesRetain(held);
    else if (pasteboard->Fetch(KXtransferstyles, &held))
        unicode = KXTransferConvertStylesToUnicode(held);
    else if (pasteboard->Fetch(KXtransfertext, &held) || pasteboard->Fetch(KXtransferfiles, &held))
        unicode = KXTransferConvertTextToUnicode(held);
    KXSharedBytesRelease(held);
    if (unicode == nullptr)
        return false;
    const uint16_t *units = reinterpret_cast<const uint16_t *>(unicode->bytes);
    // Masking the low bit ignores an odd last byte: a length of 7 is read as 6 bytes, or three
    // units. As above, one call measures and the next fills.
    uint32_t size = KXUnicodeToUTF8(units, unicode->length & ~1u, nullptr, 0);
    text->resize(size);
    if (size != 0)
        KXUnicodeToUTF8(units, unicode->length & ~1u, &(*text)[0], size);
    KXSharedBytesRelease(unicode);
    // Empty text still counts as text and returns true.
    return true;
}

// The output is cleared first, so a refused type leaves it empty. Each request fetches from the
// pasteboard again; nothing converted is kept.
bool KXDragSourceData::GetData(const std::string &type, std::string *bytes)
{
    bytes->clear();
    if (type == kUriList) {
        KXSharedBytes *files = nullptr;
        if (!hasFiles || !pasteboard->Fetch(KXtransferfiles, &files))
            return false;
        KXDragUrisFromPaths(std::string(reinterpret_cast<const char *>(files->bytes), files->length), bytes);
        KXSharedBytesRelease(files);
        return true;
    }
    if (type == kUtf8String || type == kTextUtf8 || type == kTextPlain)
        return (hasText || hasFiles) && Utf8Text(bytes);
    if (!imageMime.empty() && type == imageMime) {
        KXSharedBytes *image = nullptr;
        if (!pasteboard->Fetch(KXtransferimage, &image))
            return false;
        bytes->assign(reinterpret_cast<const char *>(image->bytes), image->length);
        KXSharedBytesRelease(image);
        return true;
    }
    return false;
}

// Modifier bits that stand for the drag's key state while the home
// object handles one drag event, and the previous ones after it.
class KXDragModifierScope {
public:
    // The old value is saved before the body overwrites the global, and the destructor restores it
    // on every way out of the enclosing block.
    explicit KXDragModifierScope(uint32_t keys) : saved(KXmodifiers) { KXmodifiers = KXDragModifiersOfKeys(keys); }
    ~KXDragModifierScope() { KXmodifiers = saved; }

private:
    uint16_t saved;
};

}  // namespace

// ---- conversions ----------------------------------------------------------------------------

uint16_t KXDragModifiersOfKeys(uint32_t keys)
{
    // Shift gives 1, Control 2 and Alt 4, so Shift with Alt gives 5. Other bits in keys are
    // dropped.
    return uint16_t(((keys & KXMK_SHIFT) != 0 ? 1 : 0) | ((keys & KXMK_CONTROL) != 0 ? 2 : 0) |
                    ((keys & KXMK_ALT) != 0 ? 4 : 0));
}

uint32_t KXDragEffectOfAction(uint32_t action)
{
    // Engine actions are bits: 1 move, 2 copy, 4 link. A set of 3 becomes move and copy together.
    return ((action & 1) != 0 ? KXDROPEFFECT_MOVE : 0u) | ((action & 2) != 0 ? KXDROPEFFECT_COPY : 0u) |
           ((action & 4) != 0 ? KXDROPEFFECT_LINK : 0u);
}

uint32_t KXDragActionOfEffect(uint32_t effect)
{
    // Picks one action, with move ahead of copy and copy ahead of link. Copy and link together
    // give 2 here, while KXDragActionsOfEffects keeps both and gives 6.
    if ((effect & KXDROPEFFECT_MOVE) != 0)
        return 1;
    if ((effect & KXDROPEFFECT_COPY) != 0)
        return 2;
    if ((effect & KXDROPEFFECT_LINK) != 0)
        return 4;
    return 0;
}

uint32_t KXDragActionsOfEffects(uint32_t effects)
{
    return ((effects & KXDROPEFFECT_MOVE) != 0 ? 1u : 0u) | ((effects & KXDROPEFFECT_COPY) != 0 ? 2u : 0u) |
           ((effects & KXDROPEFFECT_LINK) != 0 ? 4u : 0u);
}

// Takes one URI per line and joins the resulting Windows-1252 paths with newlines, with none at
// the end. Blank lines, # comments and lines that cannot be converted are skipped without failing
// the rest; the result is false only when no path came through.
bool KXDragPathsFromUris(const std::string &uris, std::string *paths)
{
    paths->clear();
    size_t start = 0;
    bool any = false;
    while (start < uris.size()) {
        size_t end = uris.find('\n', start);
        if (end == std::string::npos)
            end = uris.size();
        std::string line = uris.substr(start, end - start);
        // For a last line without a newline this moves past the end and stops the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::string path;
        bool good = KXShimFileUriToPath(line, &path);
        char *native = nullptr;
        if (!good || !KXCStringToWindows1252(path.c_str(), &native))
            continue;
        // The separator goes before each path but the first, so a skipped line leaves no gap.
        if (any)
            paths->push_back('\n');
        paths->append(native);
        KXMemoryDeallocate(native);
        any = true;
    }
    return any;
}

// The reverse of KXDragPathsFromUris, except that each URI, the last included, ends in CR LF.
// Lines that are empty or cannot be converted to UTF-8 are left out silently.
void KXDragUrisFromPaths(const std::string &paths, std::string *uris)
{
    uris->clear();
    size_t start = 0;
    while (start < paths.size()) {
        size_t end = paths.find('\n', start);
        if (end == std::string::npos)
            end = paths.size();
        std::string line = paths.substr(start, end - start);
        start = end + 1;
        char *utf8 = nullptr;
        if (line.empty() || !KXCStringFromWindows1252(line.c_str(), &utf8))
            continue;
        KXShimAppendFileUri(utf8, uris);
        uris->append("\r\n");
        KXMemoryDeallocate(utf8);
    }
}

KXPasteboard *KXDragPasteboardCreate(KXShimDragData *data)
{
    // The caller owns the one reference of the new object. Null means no data or no memory.
    return data != nullptr ? new (std::nothrow) KXDragPasteboard(data) : nullptr;
}

KXShimDragData *KXDragSourceDataCreate(KXPasteboard *pasteboard)
{
    if (pasteboard == nullptr)
        return nullptr;
    KXDragSourceData *data = new (std::nothrow) KXDragSourceData(pasteboard);
    if (data != nullptr && !data->Build()) {
        // Dropping the sole reference deletes the object, which also releases the pasteboard it
        // had retained.
        data->Release();
        data = nullptr;
    }
    return data;
}

// ---- the drop target --------------------------------------------------------------------------

KXStack *KXDropTarget::Served() const
{
    // Looked up anew for each event, as the stack may have left the list since the last one. A
    // null result tells the callers to leave the dispatcher alone.
    return KXdispatcher != nullptr && KXstacklist.Contains(stack) ? stack : nullptr;
}

// Subtracts the window's origin, so x 500 in a window at 120 becomes 380. If the rectangle cannot
// be had the values stay as given, but they are clamped either way because the dispatcher takes
// 16-bit coordinates: 40000 becomes 32767, where a bare cast would wrap to -25536.
void KXDropTarget::ToWindow(int32_t *x, int32_t *y) const
{
    KXShimRect rect;
    if (display->GetWindowSystem()->GetWindowRect(window, &rect)) {
        *x -= rect.x;
        *y -= rect.y;
    }
    *x = std::max(-32768, std::min(*x, 32767));
    *y = std::max(-32768, std::min(*y, 32767));
}

void KXDropTarget::DragEnter(KXShimDragData *data, uint32_t keys, int32_t, int32_t, uint32_t allowed)
{
    KXStack *served = Served();
    if (served == nullptr)
        return;
    KXdragincomingactions = uint8_t(KXDragActionsOfEffects(allowed));
    // The reference made here is given up after the dispatcher call, so anything that keeps the
    // pasteboard for later events needs its own.
    KXPasteboard *pasteboard = KXDragPasteboardCreate(data);
    KXDragModifierScope scope(keys);
    KXdispatcher->DragEnter(served, pasteboard);
    if (pasteboard != nullptr)
        pasteboard->Release();
}

uint32_t KXDropTarget::DragOver(uint32_t keys, int32_t x, int32_t y, uint32_t allowed)
{
    KXStack *served = Served();
    if (served == nullptr)
        return KXDROPEFFECT_NONE;
    ToWindow(&x, &y);
    KXdragincomingactions = uint8_t(KXDragActionsOfEffects(allowed));
    uint32_t action;
    {
        // The inner block restores the modifiers as soon as the dispatcher returns.
        KXDragModifierScope scope(keys);
        action = KXdispatcher->DragMove(served, int16_t(x), int16_t(y));
    }
    switch (action) {
    case 0:
        return KXDROPEFFECT_NONE;
    case 1:
        // A move the source does not allow is shown as a copy, and a link is treated likewise
        // below.
        return (allowed & KXDROPEFFECT_MOVE) != 0 ? KXDROPEFFECT_MOVE : KXDROPEFFECT_COPY;
    case 2:
        return KXDROPEFFECT_COPY;
    case 4:
        return (allowed & KXDROPEFFECT_LINK) != 0 ? KXDROPEFFECT_LINK : KXDROPEFFECT_COPY;
    // For example, an answer of 3 when the source allows move and link gives move, since copy is
    // tried first and is not allowed.
    default:
        // Any other answer keeps what the source offers; one action is named.
        for (uint32_t effect : {KXDROPEFFECT_COPY, KXDROPEFFECT_MOVE, KXDROPEFFECT_LINK})
            if ((allowed & effect) != 0)
                return effect;
        return KXDROPEFFECT_NONE;
    }
}

void KXDropTarget::DragLeave()
{
    if (KXStack *served = Served())
        KXdispatcher->DragLeave(served);
}

uint32_t KXDropTarget::Drop(KXShimDragData *, uint32_t keys, int32_t x, int32_t y, uint32_t allowed)
{
    KXStack *served = Served();
    if (served == nullptr)
        return KXDROPEFFECT_NONE;
    KXdragincomingactions = uint8_t(KXDragActionsOfEffects(allowed));
    ToWindow(&x, &y);
    KXDragModifierScope scope(keys);
    // A last move to the drop point, with the current keys, brings the dispatcher up to date
    // before the drop itself.
    KXdispatcher->DragMove(served, int16_t(x), int16_t(y));
    // Handling that move may have removed the stack, so it is checked again before it is used.
    if (!KXstacklist.Contains(served))
        return KXDROPEFFECT_NONE;
    // Only a single action counts here: a combined answer such as 3 reports no effect, unlike in
    // DragOver.
    uint32_t action = KXdispatcher->Drop(served);
    // Not checked against what the source allows.
    switch (action) {
    case 1: return KXDROPEFFECT_MOVE;
    case 2: return KXDROPEFFECT_COPY;
    case 4: return KXDROPEFFECT_LINK;
    default: return KXDROPEFFECT_NONE;
    }
}

// ---- the engine's drag --------------------------------------------------------------------------

uint32_t KXDragDropRun(KXShimX11DragDrop *dnd, uintptr_t window, KXPasteboard *pasteboard, uint32_t actions,
                       const KXBitmap *image, int32_t offset_x, int32_t offset_y, KXShimDragIdle *idle)
{
    // A pasteboard with nothing to offer ends here with 0, before any drag begins.
    KXShimDragData *data = KXDragSourceDataCreate(pasteboard);
    if (data == nullptr)
        return 0;
    // The drag image as packed pixels; without one the drag goes on bare.
    std::vector<uint32_t> pixels;
    KXShimDragImage shown{nullptr, 0, 0, offset_x, offset_y};
    // Images that are empty or larger than 4096 on a side are left out, which bounds the copy at
    // 64 MiB.
    if (image != nullptr && image->width > 0 && image->height > 0 && image->width <= 4096 && image->height <= 4096) {
        pixels.resize(size_t(image->width) * image->height);
        // Copied row by row because the bitmap's stride may exceed its packed width: at width 3
        // and stride 16, 12 bytes are taken from each 16.
        for (uint32_t row = 0; row < image->height; row++)
            std::memcpy(&pixels[size_t(row) * image->width], image->pixels + size_t(row) * image->stride,
                        size_t(image->width) * 4);
        // Points into the vector, which therefore has to stay alive and unresized until the drag
        // call returns.
        shown.pixels = pixels.data();
        shown.width = int32_t(image->width);
        shown.height = int32_t(image->height);
    }
    uint32_t effect = KXDROPEFFECT_NONE;
    KXShimDragResult result = KXShimX11DoDragDrop(dnd, window, data, KXDragEffectOfAction(actions),
                                                  shown.pixels != nullptr ? &shown : nullptr, idle, &effect);
    data->Release();
    // A drag that ended in any way but a drop reports 0, whatever the effect says.
    return result == KXShimDragDropped ? KXDragActionOfEffect(effect) : 0;
}
