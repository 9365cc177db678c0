// Pixels, shapes and cursors on an X server: the engine's 0xAARRGGBB
// pixels put into a window (through a shared memory segment while the
// server takes them that way, else in the request), read back from it,
// a window's shape from a mask, and the standard and made-up cursors.
#include "platform/shim/shim_x11windows.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>

#include <cassert>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

// Turns a byte-per-pixel mask into the one-bit pixmap the shape extension combines into the
// window's bounding region; a nonzero byte keeps the pixel. The mask's rows are tightly packed,
// width bytes each.
void KXShimX11Windows::SetShape(uintptr_t window, const uint8_t *mask, int32_t width, int32_t height)
{
    if (Find(window) == nullptr || KXx11lost || !m_has_shape)
        return;
    // Combining with None removes the bounding shape, so the window is a plain rectangle again. A
    // null mask or an empty size asks for this.
    if (mask == nullptr || width <= 0 || height <= 0) {
        XShapeCombineMask(m_display, Window(window), ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    // The bitmap format wants each row padded to a whole byte and the leftmost pixel in the lowest
    // bit. With width 10 a row takes (10 + 7) / 8 = 2 bytes, and the pixel at x = 9 is bit 1 of
    // byte 1.
    int32_t row_bytes = (width + 7) / 8;
    std::vector<char> bits(size_t(row_bytes) * size_t(height), 0);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            if (mask[size_t(y) * width + x] != 0)
                bits[size_t(y) * row_bytes + x / 8] |= char(1 << (x % 8));
    Pixmap pixmap = XCreateBitmapFromData(m_display, Window(window), bits.data(), unsigned(width),
                                          unsigned(height));
    if (pixmap == None)
        return;
    XShapeCombineMask(m_display, Window(window), ShapeBounding, 0, 0, pixmap, ShapeSet);
    // The server has worked the bitmap into the window's region by this request, so the pixmap
    // need not outlive it.
    XFreePixmap(m_display, pixmap);
}

// Tries the shared segment first and falls back to sending the pixels in the request. The stride
// is in bytes and may exceed width * 4. False means nothing was drawn: unknown window, lost
// connection, empty size, or an ordinary window whose visual doesn't take the pixels as they are.
bool KXShimX11Windows::PutPixels(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height,
                                 const uint32_t *pixels, size_t stride)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost || width <= 0 || height <= 0)
        return false;
    if (!record->translucent && !IsDirectRGB())
        return false;
    // A translucent window's pixels keep their alpha: its own visual
    // and a context of its depth.
    Visual *visual = record->translucent ? m_argb_visual : m_visual;
    int depth = record->translucent ? 32 : m_depth;
    // A reference, so the context created on first use stays in the member for later puts. A
    // context fits only drawables of the depth it was made for, hence one for each kind of window.
    GC &gc = record->translucent ? m_argb_gc : m_gc;
    if (gc == nullptr)
        gc = XCreateGC(m_display, Window(window), 0, nullptr);
    // False here only means that this put can't go through shared memory; the request below still
    // carries it.
    if (PutShared(window, gc, visual, depth, x, y, width, height, pixels, stride))
        return true;
    // The image borrows the caller's rows in place, with stride as its bytes per line, so padded
    // rows need no copy.
    XImage *image = XCreateImage(m_display, visual, unsigned(depth), ZPixmap, 0,
                                 reinterpret_cast<char *>(const_cast<uint32_t *>(pixels)), unsigned(width),
                                 unsigned(height), 32, int(stride));
    if (image == nullptr)
        return false;
    XPutImage(m_display, Window(window), gc, image, 0, 0, x, y, unsigned(width), unsigned(height));
    image->data = nullptr;  // the caller's pixels
    XDestroyImage(image);
    return true;
}

// Copies the pixels into the segment and has the server read them from there. The steps that can
// fail come before the copy, so on false nothing has been sent and PutPixels can draw the same
// pixels its other way.
bool KXShimX11Windows::PutShared(uintptr_t window, GC gc, Visual *visual, int depth, int32_t x, int32_t y,
                                 int32_t width, int32_t height, const uint32_t *pixels, size_t stride)
{
    size_t row_bytes = size_t(width) * 4;
    if (!ReserveShared(row_bytes * size_t(height)))
        return false;
    assert(m_shm.shmaddr != nullptr && m_shm_size >= row_bytes * size_t(height));
    XImage *image = XShmCreateImage(m_display, visual, unsigned(depth), ZPixmap, m_shm.shmaddr, &m_shm,
                                    unsigned(width), unsigned(height));
    if (image == nullptr)
        return false;
    // The copy below writes rows of exactly width * 4 bytes, the size the segment was reserved
    // for; an image laid out otherwise is refused. The data pointer is cleared first because
    // XDestroyImage would free it.
    if (image->bits_per_pixel != 32 || size_t(image->bytes_per_line) != row_bytes) {
        image->data = nullptr;
        XDestroyImage(image);
        return false;
    }
    // The server may still be reading the last put from the segment.
    if (m_shm_pending)
        XSync(m_display, False);
    for (int32_t row = 0; row < height; row++)
        std::memcpy(m_shm.shmaddr + size_t(row) * row_bytes,
                    reinterpret_cast<const uint8_t *>(pixels) + size_t(row) * stride, row_bytes);
    // The last argument asks for no completion event, so m_shm_pending records that the server may
    // still be reading, and the next put waits with XSync before overwriting the segment.
    XShmPutImage(m_display, Window(window), gc, image, 0, 0, x, y, unsigned(width), unsigned(height), False);
    image->data = nullptr;  // the segment's
    XDestroyImage(image);
    m_shm_pending = true;
    return true;
}

// Ensures a segment of at least this many bytes, attached on both sides. One that is big enough is
// reused; a smaller one is released and replaced. kShmAbsent ends further attempts, while a failed
// shmget leaves the state alone so that later puts try again.
bool KXShimX11Windows::ReserveShared(size_t bytes)
{
    if (m_shm_state == kShmAbsent)
        return false;
    if (m_shm_state == kShmUnknown)
        m_shm_state = XShmQueryExtension(m_display) ? kShmUsable : kShmAbsent;
    if (m_shm_state == kShmAbsent)
        return false;
    if (m_shm_size >= bytes)
        return true;
    ReleaseShared();
    const size_t kGranule = 1u << 20;
    // Rounded up to whole mebibytes so that small growth in size doesn't make a new segment each
    // time: 1920 x 1080 pixels need 8294400 bytes and get 8 granules, 8388608.
    size_t size = (bytes + kGranule - 1) / kGranule * kGranule;
    // A segment the system refuses (too large) leaves this put to the
    // requests; smaller ones may still get one.
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void *address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        // Nothing is attached yet, and a System V segment outlives its process unless it is
        // removed.
        shmctl(id, IPC_RMID, nullptr);
        m_shm_state = kShmAbsent;
        return false;
    }
    m_shm.shmid = id;
    m_shm.shmaddr = static_cast<char *>(address);
    m_shm.readOnly = False;
    // XShmAttach only queues a request, and a refusal, as from a server on another machine,
    // arrives later as an X error. The XSync brings it in, so comparing the count before and after
    // tells whether the attach worked. It also makes the server attach before the segment's id is
    // removed.
    int errors = KXx11errors;
    Bool attached = XShmAttach(m_display, &m_shm);
    XSync(m_display, False);
    // Once the server holds it the segment needs no name: it goes when
    // both sides let go, however this process ends.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached || errors != KXx11errors || KXx11lost) {
        shmdt(address);
        m_shm.shmaddr = nullptr;
        m_shm_state = kShmAbsent;
        return false;
    }
    m_shm_size = size;
    m_shm_pending = false;
    return true;
}

// A nonzero m_shm_size marks a segment attached on both sides, so calling this without one does
// nothing. On a lost connection only this process's side is detached.
void KXShimX11Windows::ReleaseShared()
{
    if (m_shm_size == 0)
        return;
    assert(m_shm.shmaddr != nullptr);
    if (!KXx11lost) {
        XShmDetach(m_display, &m_shm);
        XSync(m_display, False);
    }
    shmdt(m_shm.shmaddr);
    m_shm.shmaddr = nullptr;
    m_shm_size = 0;
    m_shm_pending = false;
}

// Reads a rectangle into tightly packed rows, width pixels each. XGetPixel yields 0xRRGGBB in the
// visuals IsDirectRGB accepts, and the alpha is set to opaque.
bool KXShimX11Windows::GetPixels(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height,
                                 uint32_t *pixels)
{
    if (Find(window) == nullptr || KXx11lost || width <= 0 || height <= 0 || !IsDirectRGB())
        return false;
    XImage *image = XGetImage(m_display, Window(window), x, y, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (image == nullptr)
        return false;
    for (int32_t row = 0; row < height; row++)
        for (int32_t column = 0; column < width; column++)
            pixels[size_t(row) * width + column] = uint32_t(XGetPixel(image, column, row)) | 0xFF000000u;
    XDestroyImage(image);
    return true;
}

// Converts the top left width x height of an image already fetched, forcing alpha to opaque. Rows
// of 32-bit, low-byte-first pixels are read as whole words; other layouts go through the slower
// XGetPixel.
void KXShimX11Windows::CopyImage(XImage *image, int32_t width, int32_t height, uint32_t *pixels)
{
    assert(image != nullptr && image->width >= width && image->height >= height);
    for (int32_t row = 0; row < height; row++) {
        uint32_t *out = pixels + size_t(row) * width;
        if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
            const uint32_t *in = reinterpret_cast<const uint32_t *>(image->data + size_t(row) * image->bytes_per_line);
            for (int32_t column = 0; column < width; column++)
                out[column] = in[column] | 0xFF000000u;
            continue;
        }
        for (int32_t column = 0; column < width; column++)
            out[column] = uint32_t(XGetPixel(image, column, row)) | 0xFF000000u;
    }
}

// True when a pixel value of the default visual is 0xRRGGBB itself, so the engine's pixels need no
// conversion. PutPixels and GetPixels refuse ordinary windows otherwise.
bool KXShimX11Windows::IsDirectRGB() const
{
    return m_visual->c_class == TrueColor && m_visual->red_mask == 0xFF0000 && m_visual->green_mask == 0xFF00 &&
           m_visual->blue_mask == 0xFF && (m_depth == 24 || m_depth == 32);
}

// Looks for a 32-bit visual with the engine's colour layout, which leaves the top byte for alpha.
// m_argb_visual stays null when the screen has none.
void KXShimX11Windows::FindTranslucentVisual()
{
    XVisualInfo wanted;
    wanted.screen = m_screen;
    wanted.depth = 32;
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo *found = XGetVisualInfo(m_display, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted,
                                        &count);
    for (int i = 0; i < count && m_argb_visual == nullptr; i++)
        if (found[i].red_mask == 0xFF0000 && found[i].green_mask == 0xFF00 && found[i].blue_mask == 0xFF)
            m_argb_visual = found[i].visual;
    if (found != nullptr)
        XFree(found);
    // A window whose visual differs from its parent's can't inherit the colormap, so creating one
    // needs a colormap made for this visual.
    if (m_argb_visual != nullptr)
        m_argb_colormap = XCreateColormap(m_display, m_root, m_argb_visual, AllocNone);
}

uint32_t KXShimX11Windows::CreateCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hot_x,
                                        int32_t hot_y)
{
    // The hot spot must lie inside the image: for a width of 32, hot_x runs from 0 to 31.
    if (KXx11lost || pixels == nullptr || width < 1 || height < 1 || width > 256 || height > 256 ||
        hot_x < 0 || hot_y < 0 || hot_x >= width || hot_y >= height)
        return 0;
    Cursor cursor = MakePixelCursor(pixels, width, height, hot_x, hot_y);
    if (cursor == None)
        return 0;
    uint32_t id = m_next_cursor++;
    m_cursors[id] = cursor;
    return id;
}

// Ids below KXIDC_FIRSTIMAGE are the standard cursors, which stay cached. A window still showing a
// freed cursor keeps it, since the server holds the cursor until nothing refers to it.
void KXShimX11Windows::FreeCursor(uint32_t cursor)
{
    if (cursor < KXIDC_FIRSTIMAGE)
        return;
    auto it = m_cursors.find(cursor);
    if (it == m_cursors.end())
        return;
    if (!KXx11lost && it->second != None)
        XFreeCursor(m_display, it->second);
    m_cursors.erase(it);
}

void KXShimX11Windows::SetCursor(uintptr_t window, uint32_t cursor)
{
    if (Find(window) == nullptr || KXx11lost)
        return;
    XDefineCursor(m_display, Window(window), LoadCursor(cursor));
}

Cursor KXShimX11Windows::MakePixelCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hot_x,
                                         int32_t hot_y)
{
    XcursorImage *image = XcursorImageCreate(width, height);
    if (image == nullptr)
        return None;
    image->xhot = XcursorDim(hot_x);
    image->yhot = XcursorDim(hot_y);
    std::memcpy(image->pixels, pixels, size_t(width) * size_t(height) * 4);
    Cursor cursor = XcursorImageLoadCursor(m_display, image);
    XcursorImageDestroy(image);
    return cursor;
}

// Finds the cursor for an id, making standard ones on first use and caching them in m_cursors. An
// image id that isn't in the map gives None, with which a window shows its parent's cursor.
Cursor KXShimX11Windows::LoadCursor(uint32_t id)
{
    auto it = m_cursors.find(id);
    if (it != m_cursors.end())
        return it->second;
    if (id >= KXIDC_FIRSTIMAGE)
        return None;
    if (id == KXIDC_HIDDEN) {
        // A single transparent pixel hides the pointer.
        uint32_t clear = 0;
        Cursor cursor = MakePixelCursor(&clear, 1, 1, 0, 0);
        m_cursors[id] = cursor;
        return cursor;
    }
    const char *name = "left_ptr";
    unsigned shape = XC_left_ptr;
    switch (id) {
    case KXIDC_IBEAM: name = "xterm"; shape = XC_xterm; break;
    case KXIDC_WAIT: name = "watch"; shape = XC_watch; break;
    case KXIDC_CROSS: name = "crosshair"; shape = XC_crosshair; break;
    case KXIDC_SIZEALL: name = "fleur"; shape = XC_fleur; break;
    case KXIDC_HAND: name = "hand2"; shape = XC_hand2; break;
    case KXIDC_HELP: name = "question_arrow"; shape = XC_question_arrow; break;
    default: break;
    }
    // The user's cursor theme is asked by name first, and the server's cursor font supplies the
    // same shape when that gives nothing. A standard id without a case above gets the arrow.
    Cursor cursor = XcursorLibraryLoadCursor(m_display, name);
    if (cursor == None)
        cursor = XCreateFontCursor(m_display, shape);
    m_cursors[id] = cursor;
    return cursor;
}
