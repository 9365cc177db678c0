/*
 * Stores a vector path as one block: command bytes ended by a terminator, then points in 1/256
 * pixel. Builders work mostly in doubled pixels, where a half-pixel shift is the integer 1, and
 * multiply by 128 on storing. Single shapes take their block from a slot per shape, reused once no
 * caller holds it, while point lists get a fresh block. Commands and points must be written in
 * step, because KXVectorPathToGfxPath advances through the points by what each command takes. A
 * returned path carries a reference the caller must release.
 */
#include "graphics/draw/drw_vectorpath.h"

#include "foundation/fnd_memory.h"
#include "graphics/library/gfx_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Command area: the count rounded down to a multiple of 4, plus 4, so there
// is always room for the terminator and the points stay aligned.
size_t CommandArea(uint32_t commands) { return (size_t(commands) & ~size_t(3)) + 4; }

// Header, commands and points share one allocation, so one deallocation frees them all. Five
// commands take 8 bytes, terminator included, and four points take 32. The new path has one
// reference and reads as empty until a builder fills it.
KXVectorPath *NewBlock(uint32_t commands, uint32_t points)
{
    size_t size = sizeof(KXVectorPath) + CommandArea(commands) + size_t(points) * 8;
    void *block;
    if (!KXMemoryAllocate(size, &block))
        return nullptr;
    KXVectorPath *path = static_cast<KXVectorPath *>(block);
    path->references = 1;
    path->commands = reinterpret_cast<uint8_t *>(path + 1);
    path->points = reinterpret_cast<int32_t *>(path->commands + CommandArea(commands));
    path->commands[0] = kKXVectorPathEnd;
    return path;
}

// The slots of the cached builders, freed at exit.
enum { kSlotLine, kSlotDot, kSlotRectangle, kSlotRoundedRectangle, kSlotArc, kSlotSector, kSlotEmpty, kSlotCount };
KXVectorPath *gSlots[kSlotCount];
bool gSlotsRegistered = false;

void ReleaseSlots()
{
    for (KXVectorPath *&slot : gSlots) {
        KXVectorPathRelease(slot);
        slot = nullptr;
    }
}

// A given slot must be asked for the same counts every time, because a reused block is not
// resized.
KXVectorPath *Cached(int slot, uint32_t commands, uint32_t points)
{
    if (!gSlotsRegistered) {
        gSlotsRegistered = true;
        std::atexit(ReleaseSlots);
    }
    return KXVectorPathAllocate(&gSlots[slot], commands, points);
}

// A fixed-point coordinate from an integer pixel coordinate.
inline int32_t Fixed(int32_t c, bool half) { return (2 * c + (half ? 1 : 0)) * 128; }
// A fixed-point coordinate from a doubled-pixel value, truncated.
inline int32_t FixedDoubled(double v) { return int32_t(std::trunc(v)) * 128; }

// Writes commands and points through two cursors.
struct Writer {
    uint8_t *command;
    int32_t *point;
    explicit Writer(KXVectorPath *path) : command(path->commands), point(path->points) {}
    void Command(uint8_t c) { *command++ = c; }
    // A point in doubled pixels.
    void Point(int32_t x, int32_t y)
    {
        *point++ = x * 128;
        *point++ = y * 128;
    }
    void Move(int32_t x, int32_t y) { Command(kKXVectorPathMoveTo), Point(x, y); }
    void Line(int32_t x, int32_t y) { Command(kKXVectorPathLineTo), Point(x, y); }
    void Cubic(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y)
    {
        Command(kKXVectorPathCubicTo), Point(x1, y1), Point(x2, y2), Point(x, y);
    }
};

KXVectorPath *PointList(const KXPoint *points, uint32_t count, bool half, bool closed)
{
    // Closing adds a command but no point. With half set, pixel 3 is stored as (2 * 3 + 1) * 128 =
    // 896, which is 3.5 pixels.
    KXVectorPath *path = KXVectorPathCreateWithSize(count + (closed ? 1 : 0), count);
    if (path == nullptr)
        return nullptr;
    uint8_t *c = path->commands;
    int32_t *p = path->points;
    for (uint32_t i = 0; i < count; i++) {
        *c++ = i == 0 ? kKXVectorPathMoveTo : kKXVectorPathLineTo;
        *p++ = Fixed(points[i].x, half);
        *p++ = Fixed(points[i].y, half);
    }
    if (closed)
        *c++ = kKXVectorPathClose;
    *c = kKXVectorPathEnd;
    return path;
}

// The pieces of an arc: each runs to the next multiple of 90 degrees or to
// the end of the sweep. Answers false for the empty cases.
bool ArcPieces(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool half, Writer *w, int32_t *cx,
               int32_t *cy)
{
    *cx = 2 * rect.x + rect.width;
    *cy = 2 * rect.y + rect.height;
    // In doubled pixels the rectangle's width is itself the radius: width 10 means 5 pixels, or 10
    // doubled. With half set, x = 0 and width 10 give centre 10 and radius 9, an outline from 1 to
    // 19, so from 0.5 to 9.5 pixels.
    int32_t rx = int32_t(rect.width) - (half ? 1 : 0), ry = int32_t(rect.height) - (half ? 1 : 0);
    KXArcForEachPiece(start, sweep, [&](int32_t from, int32_t to, bool first) {
        KXVectorPathAppendArc(&w->point, &w->command, *cx, *cy, rx, ry, from, to, first);
    });
    return true;
}

} // namespace

void KXVectorPathRelease(KXVectorPath *path)
{
    if (path != nullptr && --path->references == 0)
        KXMemoryDeallocate(path);
}

void KXVectorPathRetain(KXVectorPath *path)
{
    if (path != nullptr)
        path->references++;
}

void KXVectorPathGetSize(const KXVectorPath *path, uint32_t *commands, uint32_t *points)
{
    uint32_t c = 0, p = 0;
    // The answered command count includes the terminator: a rectangle with 4 points and 5 commands
    // answers 4 and 6.
    for (const uint8_t *command = path->commands; *command != kKXVectorPathEnd; command++, c++) {
        switch (*command) {
        case kKXVectorPathMoveTo: case kKXVectorPathLineTo: p += 1; break;
        case kKXVectorPathCubicTo: p += 3; break;
        case kKXVectorPathQuadTo: p += 2; break;
        default: break;
        }
    }
    *commands = c + 1;
    *points = p;
}

KXVectorPath *KXVectorPathCreateWithSize(uint32_t commands, uint32_t points)
{
    return NewBlock(commands, points);
}

KXVectorPath *KXVectorPathCreateFromData(const uint8_t *commands, uint32_t command_count, const int32_t *points,
                                         uint32_t point_count)
{
    KXVectorPath *path = NewBlock(command_count, point_count);
    if (path == nullptr)
        return nullptr;
    // The size tests let a caller pass null arrays with zero counts, since memcpy must not be
    // given a null pointer even for zero bytes.
    if (command_count != 0)
        std::memcpy(path->commands, commands, command_count);
    path->commands[command_count] = kKXVectorPathEnd;  // whatever the copy held
    if (point_count != 0)
        std::memcpy(path->points, points, size_t(point_count) * 8);
    return path;
}

KXVectorPath *KXVectorPathAllocate(KXVectorPath **slot, uint32_t commands, uint32_t points)
{
    // A count above 1 means a caller still holds the block, so the slot lets go of it rather than
    // have that caller's path overwritten. At exactly 1 the block is reused with its old contents,
    // which the builder must replace up to the terminator. The path goes out with two references,
    // the slot's and the caller's.
    if (*slot != nullptr && (*slot)->references > 1) {
        KXVectorPathRelease(*slot);
        *slot = nullptr;
    }
    if (*slot == nullptr)
        *slot = NewBlock(commands, points);
    if (*slot == nullptr)
        return nullptr;
    (*slot)->references++;
    return *slot;
}

KXVectorPath *KXVectorPathCreateEmpty()
{
    // KXVectorPathAllocate is not used here because it would give up the block while callers hold
    // it. If the allocation fails, the retain does nothing and null is returned.
    if (!gSlotsRegistered) {
        gSlotsRegistered = true;
        std::atexit(ReleaseSlots);
    }
    // The shared empty path never changes, so every caller may share it.
    if (gSlots[kSlotEmpty] == nullptr)
        gSlots[kSlotEmpty] = NewBlock(0, 0);
    KXVectorPathRetain(gSlots[kSlotEmpty]);
    return gSlots[kSlotEmpty];
}

KXVectorPath *KXVectorPathCreateLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool half)
{
    KXVectorPath *path = Cached(kSlotLine, 2, 2);
    if (path == nullptr)
        return nullptr;
    Writer w(path);
    w.Move(2 * x1 + half, 2 * y1 + half);
    w.Line(2 * x2 + half, 2 * y2 + half);
    w.Command(kKXVectorPathEnd);
    return path;
}

KXVectorPath *KXVectorPathCreateDot(int16_t x, int16_t y)
{
    KXVectorPath *path = Cached(kSlotDot, 2, 2);
    if (path == nullptr)
        return nullptr;
    // The ends lie 1/256 pixel either side of the pixel's middle, finer than Writer's steps of
    // 128. For x = 0 they are 127 and 129, which the shift in KXVectorPathToGfxPath turns into 0
    // and 1, so the line does not shrink to zero length there.
    const int32_t points[4] = {256 * x + 127, 256 * y + 128, 256 * x + 129, 256 * y + 128};
    std::memcpy(path->points, points, sizeof points);
    const uint8_t commands[3] = {kKXVectorPathMoveTo, kKXVectorPathLineTo, kKXVectorPathEnd};
    std::memcpy(path->commands, commands, sizeof commands);
    return path;
}

KXVectorPath *KXVectorPathCreatePolyline(const KXPoint *points, uint32_t count, bool half)
{
    return PointList(points, count, half, false);
}

KXVectorPath *KXVectorPathCreatePolygon(const KXPoint *points, uint32_t count, bool half)
{
    return PointList(points, count, half, true);
}

KXVectorPath *KXVectorPathCreatePolygons(const KXPoint *points, uint32_t count, bool half)
{
    // Break points produce neither command nor point, so they are left out of the sizes. Three
    // points, a break and three more give 6 points and 7 commands: move, line, line, move, line,
    // line, close. Only the last outline gets a close command.
    uint32_t real = 0;
    for (uint32_t i = 0; i < count; i++)
        real += KXPointIsBreak(points[i]) ? 0 : 1;
    KXVectorPath *path = KXVectorPathCreateWithSize(real + 1, real);
    if (path == nullptr)
        return nullptr;
    uint8_t *c = path->commands;
    int32_t *p = path->points;
    bool after_break = true;
    for (uint32_t i = 0; i < count; i++) {
        if (KXPointIsBreak(points[i])) {
            after_break = true;
            continue;
        }
        *c++ = after_break ? kKXVectorPathMoveTo : kKXVectorPathLineTo;
        after_break = false;
        *p++ = Fixed(points[i].x, half);
        *p++ = Fixed(points[i].y, half);
    }
    *c++ = kKXVectorPathClose;
    *c = kKXVectorPathEnd;
    return path;
}

KXVectorPath *KXVectorPathCreateSegments(const int16_t *coordinates, uint32_t count, bool half)
{
    KXVectorPath *path = KXVectorPathCreateWithSize(2 * count, 2 * count);
    if (path == nullptr)
        return nullptr;
    uint8_t *c = path->commands;
    int32_t *p = path->points;
    for (uint32_t i = 0; i < 4 * count; i += 4) {
        *c++ = kKXVectorPathMoveTo;
        *c++ = kKXVectorPathLineTo;
        for (uint32_t k = 0; k < 4; k++)
            *p++ = Fixed(coordinates[i + k], half);
    }
    *c = kKXVectorPathEnd;
    return path;
}

KXVectorPath *KXVectorPathCreateRectangle(const KXRectangle &rect, bool half)
{
    if (rect.width == 0 || rect.height == 0)
        return KXVectorPathCreateEmpty();
    KXVectorPath *path = Cached(kSlotRectangle, 5, 4);
    if (path == nullptr)
        return nullptr;
    // The inset takes half a pixel off each side: x = 10 and width 5 give 21 to 29 doubled, or
    // 10.5 to 14.5 pixels. A width of 1 with half set puts left and right on the same line.
    int32_t h = half ? 1 : 0;
    int32_t left = 2 * rect.x + h, top = 2 * rect.y + h;
    int32_t right = left + 2 * (int32_t(rect.width) - h), bottom = top + 2 * (int32_t(rect.height) - h);
    Writer w(path);
    w.Move(left, top);
    w.Line(right, top);
    w.Line(right, bottom);
    w.Line(left, bottom);
    w.Command(kKXVectorPathClose);
    w.Command(kKXVectorPathEnd);
    return path;
}

KXVectorPath *KXVectorPathCreateRoundedRectangle(const KXRectangle &rect, uint16_t radius, bool half)
{
    // With half set, a side of 1 leaves no room for corners. The answer is then the empty path
    // even for radius 0, where KXVectorPathCreateRectangle called directly would give a collapsed
    // outline.
    if (rect.width == 0 || rect.height == 0 || (half && (rect.width <= 1 || rect.height <= 1)))
        return KXVectorPathCreateEmpty();
    if (radius == 0)
        return KXVectorPathCreateRectangle(rect, half);
    int32_t h = half ? 1 : 0;
    int32_t left = 2 * rect.x + h, top = 2 * rect.y + h;
    int32_t right = left + 2 * int32_t(rect.width) - 2 * h, bottom = top + 2 * int32_t(rect.height) - 2 * h;
    // The radius is doubled like the coordinates and held to half the side, which in doubled
    // pixels is the width less the inset. Width 10 and radius 8 without half give min(16, 10) =
    // 10, so the two corners meet in the middle.
    int32_t rx = std::min<int32_t>(2 * radius, int32_t(rect.width) - h);
    int32_t ry = std::min<int32_t>(2 * radius, int32_t(rect.height) - h);
    int32_t kx = KXQuarterControl(rx), ky = KXQuarterControl(ry);
    if (kx == 0 && ky == 0)
        return KXVectorPathCreateRectangle(rect, half);
    KXVectorPath *path = Cached(kSlotRoundedRectangle, 9, 16);
    if (path == nullptr)
        return nullptr;
    Writer w(path);
    // Runs clockwise from the right end of the top edge, and the close command draws that edge.
    // One move, four curves, three lines and the close fill the 9 commands and 16 points
    // allocated.
    w.Move(right - rx, top);
    w.Cubic(right - rx + kx, top, right, top + ry - ky, right, top + ry);
    w.Line(right, bottom - ry);
    w.Cubic(right, bottom - ry + ky, right - rx + kx, bottom, right - rx, bottom);
    w.Line(left + rx, bottom);
    w.Cubic(left + rx - kx, bottom, left, bottom - ry + ky, left, bottom - ry);
    w.Line(left, top + ry);
    w.Cubic(left, top + ry - ky, left + rx - kx, top, left + rx, top);
    w.Command(kKXVectorPathClose);
    w.Command(kKXVectorPathEnd);
    return path;
}

namespace {

// An arc, closed when it sweeps the whole ellipse, or a sector: the arc, a
// line to the centre and a close.
KXVectorPath *ArcOrSector(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool half, bool sector)
{
    if (rect.width == 0 || rect.height == 0 || sweep == 0)
        return KXVectorPathCreateEmpty();
    // There is room for five pieces, as a full sweep from 45 degrees splits at 90, 180, 270 and
    // 360. The move and five curves take 16 points and 6 commands, and the close is the seventh. A
    // sector's line to the centre adds one of each.
    KXVectorPath *path = sector ? Cached(kSlotSector, 8, 17) : Cached(kSlotArc, 7, 16);
    if (path == nullptr)
        return nullptr;
    Writer w(path);
    int32_t cx, cy;
    ArcPieces(rect, start, sweep, half, &w, &cx, &cy);
    if (sector)
        w.Line(cx, cy);
    if (sector || sweep >= 360)
        w.Command(kKXVectorPathClose);
    w.Command(kKXVectorPathEnd);
    return path;
}

} // namespace

KXVectorPath *KXVectorPathCreateArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool half)
{
    return ArcOrSector(rect, start, sweep, half, false);
}

KXVectorPath *KXVectorPathCreateSector(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool half)
{
    return ArcOrSector(rect, start, sweep, half, true);
}

namespace {

// The cosine and sine of a whole number of degrees, exact at the quarter
// turns: there the library's cosine of 90 degrees and sine of 180 are a
// hair off zero, which moves a point whose coordinates are then truncated
// across a whole unit or not depending on how large the centre's
// coordinates are, so that an arc drawn elsewhere would not be the same
// arc moved.
double QuarterExact(int32_t degrees, bool sine)
{
    int32_t turn = ((degrees % 360) + 360) % 360;
    if (turn % 90 != 0)
        return sine ? std::sin(degrees * M_PI / 180.0) : std::cos(degrees * M_PI / 180.0);
    static const double kCosines[4] = {1.0, 0.0, -1.0, 0.0};
    // The sine is read as the cosine 270 degrees further on: for 90 degrees the sum is 360, which
    // picks entry 0 and gives 1.
    return kCosines[((sine ? turn + 270 : turn) / 90) % 4];
}

} // namespace

KXArcPiece KXArcPieceCompute(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t start, int32_t end)
{
    double kx, ky;
    // A cubic follows an arc of angle a with control arms of 4/3 * tan(a / 4) times the radius;
    // the divisor 720 takes degrees to a quarter of the angle in radians. For 45 degrees and
    // radius 100 that is 26.52, cut to 26. Full quarters use KXQuarterControl, as the rounded
    // rectangles do, so equal radii get equal arms.
    if (end - start == 90) {
        kx = KXQuarterControl(rx);
        ky = KXQuarterControl(ry);
    } else {
        double k = std::tan((end - start) * M_PI / 720.0);
        kx = std::trunc(4.0 * k * rx / 3.0);
        ky = std::trunc(4.0 * k * ry / 3.0);
    }
    double cosS = QuarterExact(start, false), sinS = QuarterExact(start, true);
    double cosE = QuarterExact(end, false), sinE = QuarterExact(end, true);
    // Subtracting y, which grows downwards, makes angles run counter-clockwise from the right.
    // From 0 to 90 degrees about the origin with radius 100, the ends are (100, 0) and (0, -100),
    // and the controls (100, -ky) and (kx, -100) lie on the tangents.
    double p0x = cx + rx * cosS, p0y = cy - ry * sinS;
    double p1x = cx + rx * cosE, p1y = cy - ry * sinE;
    return {{p0x, p0x - kx * sinS, p1x + kx * sinE, p1x},
            {p0y, p0y - ky * cosS, p1y + ky * cosE, p1y}};
}

void KXVectorPathAppendArc(int32_t **points, uint8_t **commands, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                           int32_t start, int32_t end, bool with_move)
{
    // Piece coordinates are cut only on storing, towards zero and to half pixels: 26.9 becomes 26
    // * 128 = 3328. Both cursors are written back so that the next piece continues after this one.
    KXArcPiece piece = KXArcPieceCompute(cx, cy, rx, ry, start, end);
    int32_t *p = *points;
    uint8_t *c = *commands;
    if (with_move) {
        *c++ = kKXVectorPathMoveTo;
        *p++ = FixedDoubled(piece.x[0]);
        *p++ = FixedDoubled(piece.y[0]);
    }
    *c++ = kKXVectorPathCubicTo;
    for (int i = 1; i < 4; i++) {
        *p++ = FixedDoubled(piece.x[i]);
        *p++ = FixedDoubled(piece.y[i]);
    }
    *points = p;
    *commands = c;
}

KXGfxPath *KXVectorPathToGfxPath(const KXVectorPath *path)
{
    KXGfxPath *out = nullptr;
    if (!KXGfxPathCreate(&out))
        return nullptr;
    const int32_t *p = path->points;
    // The shift by 7 drops anything finer than half a pixel: 896 and 900 both give 7, and so 3.5.
    auto next = [&p](float *x, float *y) {
        *x = float(p[0] >> 7) * 0.5f;
        *y = float(p[1] >> 7) * 0.5f;
        p += 2;
    };
    float x1, y1, x2, y2, x3, y3;
    for (const uint8_t *command = path->commands; *command != kKXVectorPathEnd; command++) {
        switch (*command) {
        case kKXVectorPathMoveTo:
            next(&x1, &y1);
            KXGfxPathMoveTo(out, x1, y1);
            break;
        case kKXVectorPathLineTo:
            next(&x1, &y1);
            KXGfxPathLineTo(out, x1, y1);
            break;
        case kKXVectorPathCubicTo:
            // The comma operator fixes the order in which the three points are read; reading them
            // inside the call's arguments would not.
            next(&x1, &y1), next(&x2, &y2), next(&x3, &y3);
            KXGfxPathCubicTo(out, x1, y1, x2, y2, x3, y3);
            break;
        case kKXVectorPathQuadTo:
            next(&x1, &y1), next(&x2, &y2);
            KXGfxPathQuadraticTo(out, x1, y1, x2, y2);
            break;
        case kKXVectorPathClose:
            KXGfxPathCloseSubpath(out);
            break;
        default:
            break;
        }
    }
    // The caller gets either null or a path it must release; one judged invalid is released here.
    if (!KXGfxPathIsValid(out)) {
        KXGfxPathRelease(out);
        return nullptr;
    }
    return out;
}
