#include "graphics/pixels/pix_pathraster.h"

#include "foundation/fnd_memory.h"
#include "graphics/draw/drw_vectorpath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// ---- growable lists ------------------------------------------------------------------

// A list of 32-bit numbers that doubles as it grows; a list that cannot grow
// fails the whole operation.
struct IntList {
    int32_t *items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    bool failed = false;

    ~IntList() { KXMemoryDeallocate(items); }
    bool Reserve(uint32_t more)
    {
        if (failed)
            return false;
        if (uint64_t(count) + more <= capacity)
            return true;
        uint64_t wanted = uint64_t(count) + more;
        uint64_t grown = capacity == 0 ? 64 : capacity;
        while (grown <= uint64_t(capacity) + more && grown < wanted * 2)
            grown *= 2;
        grown = std::max(grown, wanted);
        if (grown > (uint64_t(1) << 31)) {
            failed = true;
            return false;
        }
        void *block;
        if (!KXMemoryReallocate(items, size_t(grown) * sizeof(int32_t), &block)) {
            failed = true;
            return false;
        }
        items = static_cast<int32_t *>(block);
        capacity = uint32_t(grown);
        return true;
    }
    void Push(int32_t v)
    {
        if (Reserve(1))
            items[count++] = v;
    }
    // Hands the items over, trimmed to their size.
    int32_t *Take()
    {
        int32_t *out = items;
        if (count != 0 && count < capacity) {
            void *block;
            if (KXMemoryReallocate(items, size_t(count) * sizeof(int32_t), &block))
                out = static_cast<int32_t *>(block);
        }
        items = nullptr;
        count = capacity = 0;
        return out;
    }
};

struct Point {
    int32_t x, y;
    bool operator==(const Point &o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point &o) const { return !(*this == o); }
};

// Rings under construction: points and per-ring counts.
struct PolygonBuilder {
    IntList points;  // x, y pairs
    IntList counts;

    void Add(Point p) { points.Push(p.x), points.Push(p.y); }
    Point At(uint32_t i) const { return {points.items[2 * i], points.items[2 * i + 1]}; }
    uint32_t Size() const { return points.count / 2; }
    bool Failed() const { return points.failed || counts.failed; }
    int Finish(KXRasterPolygons *out)
    {
        if (Failed())
            return kKXRasterFailed;
        out->count = counts.count;
        out->counts = reinterpret_cast<uint32_t *>(counts.Take());
        out->points = points.Take();
        return kKXRasterOK;
    }
};

// ---- flattening ----------------------------------------------------------------------

// Squared distance from c to the segment a-b, to an end when the projection
// falls outside it, else to the truncated projection.
int64_t DistanceSquared(Point c, Point a, Point b)
{
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    double length = dx * dx + dy * dy;
    double t = length == 0 ? -1 : ((double(c.x) - a.x) * dx + (double(c.y) - a.y) * dy) / length;
    double px, py;
    if (t <= 0)
        px = a.x, py = a.y;
    else if (t >= 1)
        px = b.x, py = b.y;
    else
        px = std::trunc(a.x + t * dx), py = std::trunc(a.y + t * dy);
    double ex = c.x - px, ey = c.y - py;
    return int64_t(ex * ex + ey * ey);
}

inline Point Mid(Point a, Point b)
{
    return {int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2)};
}

// Splits a quadratic (n = 3) or cubic (n = 4) curve by halving until each
// piece is flat within 1/16 pixel or 16 levels deep, calling emit with the
// end of each piece in order.
template <typename Emit> void Flatten(const Point *curve, int n, Emit emit)
{
    struct Piece {
        Point p[4];
        int depth;
    };
    Piece stack[18];
    int top = 0;
    stack[0].depth = 0;
    std::copy(curve, curve + n, stack[0].p);
    while (top >= 0) {
        Piece piece = stack[top--];
        bool flat = piece.depth >= 16;
        if (!flat) {
            flat = true;
            for (int i = 1; i < n - 1 && flat; i++)
                flat = DistanceSquared(piece.p[i], piece.p[0], piece.p[n - 1]) < 256;
        }
        if (flat) {
            emit(piece.p[n - 1]);
            continue;
        }
        Piece first, second;
        first.depth = second.depth = piece.depth + 1;
        if (n == 3) {
            Point a = Mid(piece.p[0], piece.p[1]), b = Mid(piece.p[1], piece.p[2]), m = Mid(a, b);
            first.p[0] = piece.p[0], first.p[1] = a, first.p[2] = m;
            second.p[0] = m, second.p[1] = b, second.p[2] = piece.p[2];
        } else {
            Point a = Mid(piece.p[0], piece.p[1]), b = Mid(piece.p[1], piece.p[2]), c = Mid(piece.p[2], piece.p[3]);
            Point ab = Mid(a, b), bc = Mid(b, c), m = Mid(ab, bc);
            first.p[0] = piece.p[0], first.p[1] = a, first.p[2] = ab, first.p[3] = m;
            second.p[0] = m, second.p[1] = bc, second.p[2] = c, second.p[3] = piece.p[3];
        }
        stack[++top] = second;
        stack[++top] = first;
    }
}

// Walks a path's commands, handing lines and flattened curve pieces to the
// visitor: Move(p), Segment(p, smooth) with smooth set for curve pieces,
// Close().
template <typename Visitor> void Walk(const uint8_t *commands, const int32_t *points, Visitor &v)
{
    const int32_t *p = points;
    auto next = [&p]() {
        Point q = {p[0], p[1]};
        p += 2;
        return q;
    };
    Point current = {0, 0};
    for (const uint8_t *c = commands; *c != kKXVectorPathEnd; c++) {
        switch (*c) {
        case kKXVectorPathMoveTo:
            current = next();
            v.Move(current);
            break;
        case kKXVectorPathLineTo:
            current = next();
            v.Segment(current, false);
            break;
        case kKXVectorPathCubicTo:
        case kKXVectorPathQuadTo: {
            int n = *c == kKXVectorPathCubicTo ? 4 : 3;
            Point curve[4] = {current};
            for (int i = 1; i < n; i++)
                curve[i] = next();
            Flatten(curve, n, [&v](Point q) { v.Segment(q, true); });
            current = curve[n - 1];
            break;
        }
        case kKXVectorPathClose:
            v.Close();
            break;
        default:
            break;
        }
    }
    v.End();
}

// ---- fill polygons -------------------------------------------------------------------

struct FillVisitor {
    PolygonBuilder &out;
    uint32_t start = 0;  // first point of the subpath under construction
    bool open = false;

    explicit FillVisitor(PolygonBuilder &builder) : out(builder) {}
    void FinishSubpath()
    {
        if (!open)
            return;
        open = false;
        uint32_t n = out.Size() - start;
        if (n >= 3) {
            if (out.At(out.Size() - 1) != out.At(start)) {
                out.Add(out.At(start));
                n++;
            }
            out.counts.Push(int32_t(n));
        } else {
            out.points.count = 2 * start;  // drop the short subpath
        }
    }
    void Move(Point p)
    {
        FinishSubpath();
        start = out.Size();
        open = true;
        out.Add(p);
    }
    void Segment(Point p, bool)
    {
        if (!open) {
            start = out.Size();
            open = true;
            out.Add(p);
            return;
        }
        if (out.At(out.Size() - 1) != p)
            out.Add(p);
    }
    void Close() {}
    void End() { FinishSubpath(); }
};

// ---- strokes -------------------------------------------------------------------------

struct Vec {
    double x, y;
};

inline Point Round(double x, double y) { return {int32_t(std::trunc(x)), int32_t(std::trunc(y))}; }

// The sides and geometry of the outline being built.
struct Outline {
    IntList left, right;  // x, y pairs
    double h = 0;         // half width, 256ths
    double step = 1;      // angle step of round caps and joins
    uint16_t join = 0;
    double miter_e = 0;

    void Add(IntList &side, Point p) { side.Push(p.x), side.Push(p.y); }
    Point OffsetLeft(Point v, double angle) const { return Round(v.x - h * std::sin(angle), v.y + h * std::cos(angle)); }
    Point OffsetRight(Point v, double angle) const { return Round(v.x + h * std::sin(angle), v.y - h * std::cos(angle)); }
    void Clear() { left.count = right.count = 0; }
    bool Failed() const { return left.failed || right.failed; }
};

double Turn(double alpha, double beta)
{
    double t = std::fmod(alpha - beta, 2 * M_PI);
    return t < 0 ? t + 2 * M_PI : t;
}

void KXStrokeJoinRound(Outline &o, Point v, double alpha, double beta)
{
    double t = Turn(alpha, beta);
    o.Add(o.left, o.OffsetLeft(v, alpha));
    o.Add(o.right, o.OffsetRight(v, alpha));
    if (t < M_PI) {
        for (double swept = o.step; swept < t; swept += o.step)
            o.Add(o.left, o.OffsetLeft(v, alpha - swept));
        o.Add(o.right, v);
    } else {
        for (double swept = o.step; swept < 2 * M_PI - t; swept += o.step)
            o.Add(o.right, o.OffsetRight(v, alpha + swept));
        o.Add(o.left, v);
    }
    o.Add(o.left, o.OffsetLeft(v, beta));
    o.Add(o.right, o.OffsetRight(v, beta));
}

void KXStrokeJoinBevel(Outline &o, Point v, double alpha, double beta)
{
    double t = Turn(alpha, beta);
    o.Add(o.left, o.OffsetLeft(v, alpha));
    o.Add(o.right, o.OffsetRight(v, alpha));
    o.Add(t < M_PI ? o.right : o.left, v);
    o.Add(o.left, o.OffsetLeft(v, beta));
    o.Add(o.right, o.OffsetRight(v, beta));
}

void KXStrokeJoinMiter(Outline &o, Point v, double alpha, double beta)
{
    double t = Turn(alpha, beta);
    // The miter point: the two offset lines of a side meet at
    // V + h (n(alpha) + n(beta)) / (1 + cos t) for the left side.
    double nx = -std::sin(alpha) - std::sin(beta), ny = std::cos(alpha) + std::cos(beta);
    double scale = o.h / (1 + std::cos(t));
    if (t > 0 && t < M_PI - o.miter_e) {
        o.Add(o.left, Round(v.x + nx * scale, v.y + ny * scale));
        o.Add(o.right, o.OffsetRight(v, alpha));
        o.Add(o.right, o.OffsetRight(v, beta));
    } else if (t > M_PI && o.miter_e < t - M_PI) {
        o.Add(o.right, Round(v.x - nx * scale, v.y - ny * scale));
        o.Add(o.left, o.OffsetLeft(v, alpha));
        o.Add(o.left, o.OffsetLeft(v, beta));
    } else {
        o.Add(o.left, o.OffsetLeft(v, alpha));
        o.Add(o.left, o.OffsetLeft(v, beta));
        o.Add(o.right, o.OffsetRight(v, alpha));
        o.Add(o.right, o.OffsetRight(v, beta));
    }
}

void KXStrokeJoinSmooth(Outline &o, Point v, double alpha, double beta)
{
    double phi = (alpha + beta) / 2;
    if (std::cos(phi - alpha) < 0)
        phi += M_PI;
    o.Add(o.left, o.OffsetLeft(v, phi));
    o.Add(o.right, o.OffsetRight(v, phi));
}

void KXStrokeJoin(Outline &o, Point v, double alpha, double beta, bool smooth)
{
    if (smooth)
        KXStrokeJoinSmooth(o, v, alpha, beta);
    else if (o.join == kKXRasterJoinMiter)
        KXStrokeJoinMiter(o, v, alpha, beta);
    else if (o.join == kKXRasterJoinBevel)
        KXStrokeJoinBevel(o, v, alpha, beta);
    else
        KXStrokeJoinRound(o, v, alpha, beta);
}

// Caps add to the ring: the point left of P then the point right of it, for
// the outward direction theta.
void KXStrokeCapButt(const Outline &o, IntList &ring, Point p, double theta)
{
    Point a = o.OffsetLeft(p, theta), b = o.OffsetRight(p, theta);
    ring.Push(a.x), ring.Push(a.y), ring.Push(b.x), ring.Push(b.y);
}

void KXStrokeCapRound(const Outline &o, IntList &ring, Point p, double theta)
{
    for (double phi = theta + M_PI / 2; phi > theta - M_PI / 2; phi -= o.step) {
        Point q = Round(p.x + o.h * std::cos(phi), p.y + o.h * std::sin(phi));
        ring.Push(q.x), ring.Push(q.y);
    }
    Point last = o.OffsetRight(p, theta);
    ring.Push(last.x), ring.Push(last.y);
}

void KXStrokeCapSquare(const Outline &o, IntList &ring, Point p, double theta)
{
    double c = std::cos(theta), s = std::sin(theta);
    Point a = Round(p.x + o.h * (c - s), p.y + o.h * (c + s));
    Point b = Round(p.x + o.h * (c + s), p.y + o.h * (s - c));
    ring.Push(a.x), ring.Push(a.y), ring.Push(b.x), ring.Push(b.y);
}

bool KXStrokeCap(const Outline &o, IntList &ring, uint16_t kind, Point p, double theta)
{
    switch (kind) {
    case kKXRasterCapButt: KXStrokeCapButt(o, ring, p, theta); return true;
    case kKXRasterCapRound: KXStrokeCapRound(o, ring, p, theta); return true;
    case kKXRasterCapSquare: KXStrokeCapSquare(o, ring, p, theta); return true;
    default: return false;
    }
}

// Appends a finished open outline as one ring: the left side, the end cap,
// the right side reversed, the start cap, back to the first point.
bool RecordOpenRing(Outline &o, PolygonBuilder &out, Point start, double first, uint16_t start_cap, Point end,
                    double last, uint16_t end_cap)
{
    IntList ring;
    for (uint32_t i = 0; i < o.left.count; i++)
        ring.Push(o.left.items[i]);
    if (!KXStrokeCap(o, ring, end_cap, end, last))
        return false;
    for (uint32_t i = o.right.count; i >= 2; i -= 2)
        ring.Push(o.right.items[i - 2]), ring.Push(o.right.items[i - 1]);
    if (!KXStrokeCap(o, ring, start_cap, start, first + M_PI))
        return false;
    ring.Push(ring.items[0]), ring.Push(ring.items[1]);
    if (ring.failed || o.Failed())
        return false;
    for (uint32_t i = 0; i < ring.count; i++)
        out.points.Push(ring.items[i]);
    out.counts.Push(int32_t(ring.count / 2));
    o.Clear();
    return true;
}

// Records one side as a closed ring, reversed when asked.
void RecordSide(const IntList &side, PolygonBuilder &out, bool reversed)
{
    uint32_t n = side.count / 2;
    if (n == 0)
        return;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t i = reversed ? n - 1 - k : k;
        out.points.Push(side.items[2 * i]), out.points.Push(side.items[2 * i + 1]);
    }
    uint32_t first = reversed ? n - 1 : 0;
    out.points.Push(side.items[2 * first]), out.points.Push(side.items[2 * first + 1]);
    out.counts.Push(int32_t(n + 1));
}

inline double Direction(Point a, Point b) { return std::atan2(double(b.y) - a.y, double(b.x) - a.x); }

struct StrokeVisitor {
    PolygonBuilder &out;
    Outline o;
    uint16_t start_cap, end_cap;
    Point start = {0, 0}, current = {0, 0};
    double first = 0, previous = 0;
    bool has_segment = false;
    bool failed = false;

    StrokeVisitor(PolygonBuilder &builder, const KXRasterStrokeStyle &style) : out(builder)
    {
        uint16_t cap = style.flags & kKXRasterCapMask;
        start_cap = (style.flags & kKXRasterButtStart) ? uint16_t(kKXRasterCapButt) : cap;
        end_cap = (style.flags & kKXRasterButtEnd) ? uint16_t(kKXRasterCapButt) : cap;
    }
    void FinishOpen()
    {
        if (has_segment && !RecordOpenRing(o, out, start, first, start_cap, current, previous, end_cap))
            failed = true;
        has_segment = false;
        o.Clear();
    }
    void Move(Point p)
    {
        FinishOpen();
        start = current = p;
    }
    void Segment(Point p, bool smooth)
    {
        if (p == current)
            return;
        double beta = Direction(current, p);
        if (!has_segment)
            first = beta;
        else
            KXStrokeJoin(o, current, previous, beta, smooth);
        has_segment = true;
        previous = beta;
        current = p;
    }
    void Close()
    {
        if (!has_segment)
            return;
        if (current != start)
            Segment(start, false);
        KXStrokeJoin(o, start, previous, first, false);
        RecordSide(o.left, out, false);
        RecordSide(o.right, out, true);
        o.Clear();
        has_segment = false;
        current = start;
    }
    void End() { FinishOpen(); }
};

// Dashed strokes: every segment cut at the dash boundaries, each dash its
// own ring with the style's caps.
struct DashVisitor {
    PolygonBuilder &out;
    Outline o;
    uint16_t cap;
    const uint8_t *dashes;
    uint32_t dash_count;
    int32_t index = -1;
    double left_in_dash = 0;
    bool on = false;
    bool drawing = false;    // an outline is open
    bool has_direction = false;
    Point start = {0, 0}, current = {0, 0};
    Point dash_start = {0, 0};
    double subpath_first = 0, dash_first = 0, previous = 0;
    bool subpath_has_segment = false;
    bool failed = false;

    DashVisitor(PolygonBuilder &builder, const KXRasterStrokeStyle &style)
        : out(builder), cap(style.flags & kKXRasterCapMask), dashes(style.dashes), dash_count(style.dash_count)
    {
    }
    void EndDash(Point p)
    {
        if (drawing && has_direction && !RecordOpenRing(o, out, dash_start, dash_first, cap, p, previous, cap))
            failed = true;
        drawing = false;
        has_direction = false;
        o.Clear();
    }
    void Reset()
    {
        index = -1;
        left_in_dash = 0;
        on = false;
        subpath_has_segment = false;
    }
    void Move(Point p)
    {
        EndDash(current);
        Reset();
        start = current = p;
    }
    void Segment(Point p, bool smooth)
    {
        if (p == current)
            return;
        double beta = Direction(current, p);
        double dx = double(p.x) - current.x, dy = double(p.y) - current.y;
        double length = std::sqrt(dx * dx + dy * dy);
        if (!subpath_has_segment)
            subpath_first = beta;
        subpath_has_segment = true;
        // A join where the pen is on across the vertex.
        if (drawing && has_direction)
            KXStrokeJoin(o, current, previous, beta, smooth);
        double t = 0;
        while (true) {
            if (left_in_dash <= 0) {
                index = int32_t((index + 1) % int32_t(dash_count));
                left_in_dash = double(dashes[index]) * 256.0;
                Point here = Round(current.x + dx * t / length, current.y + dy * t / length);
                on = !on;
                if (on) {
                    drawing = true;
                    has_direction = false;
                    dash_start = here;
                } else {
                    EndDash(here);
                }
                continue;
            }
            double step = std::min(left_in_dash, length - t);
            if (drawing && !has_direction && step > 0) {
                dash_first = beta;
                has_direction = true;
            }
            t += step;
            left_in_dash -= step;
            previous = beta;
            if (t >= length)
                break;
        }
        current = p;
    }
    void Close()
    {
        if (!subpath_has_segment)
            return;
        if (current != start)
            Segment(start, false);
        if (drawing && has_direction) {
            KXStrokeJoin(o, start, previous, subpath_first, false);
            previous = subpath_first;
        }
        EndDash(start);
        Reset();
        current = start;
    }
    void End() { EndDash(current); }
};

// ---- cells ---------------------------------------------------------------------------

// One coverage cell; area and cover are kept in 32 bits so that many edges
// through one cell cannot overflow them.
struct Cell {
    uint16_t x, y;
    int32_t area, cover;
};

const uint32_t kCellsKept = 8192;
const uint32_t kCellsMaximum = 8388608;
Cell *gCells = nullptr;
uint32_t gCellCapacity = 0;
bool gCellsRegistered = false;

void ReleaseCells()
{
    KXMemoryDeallocate(gCells);
    gCells = nullptr;
    gCellCapacity = 0;
}

bool ResizeCells(uint32_t capacity)
{
    void *block;
    if (!KXMemoryReallocate(gCells, size_t(capacity) * sizeof(Cell), &block))
        return false;
    gCells = static_cast<Cell *>(block);
    gCellCapacity = capacity;
    return true;
}

// The pixel range a cell can name, in 128ths.
const int32_t kMinimumSub = -32768 * 128, kMaximumSub = 32766 * 128 + 127;  // x = y = 0xFFFF is the sentinel

struct CellBuilder {
    uint32_t count = 0;
    bool failed = false;
    int32_t ex = 0, ey = 0;
    int32_t area = 0, cover = 0;
    bool has_cell = false;

    bool Room(uint32_t more)
    {
        if (failed)
            return false;
        uint64_t wanted = uint64_t(count) + more;
        if (wanted <= gCellCapacity)
            return true;
        uint64_t capacity = gCellCapacity;
        while (capacity < wanted)
            capacity *= 2;
        if (capacity > kCellsMaximum || !ResizeCells(uint32_t(capacity))) {
            failed = true;
            return false;
        }
        return true;
    }
    void Append()
    {
        if (has_cell && (area != 0 || cover != 0))
            gCells[count++] = {uint16_t(ex + 32768), uint16_t(ey + 32768), area, cover};
        area = cover = 0;
    }
    void SetCell(int32_t x, int32_t y)
    {
        if (!has_cell || x != ex || y != ey) {
            Append();
            ex = x;
            ey = y;
            has_cell = true;
        }
    }

    static void FloorDivide(int64_t p, int64_t d, int64_t *q, int64_t *r)
    {
        *q = p / d;
        *r = p % d;
        if (*r < 0) {
            (*q)--;
            *r += d;
        }
    }

    // The first, partial step of an edge out of its cell: from fraction f
    // within the cell to the next boundary along the axis of extent `axis`
    // (its sign the direction), with `other` the extent across.
    struct FirstStep {
        int32_t first, incr;
        int64_t extent, delta, mod;
    };
    static FirstStep Begin(int32_t f, int64_t axis, int64_t other)
    {
        FirstStep s;
        int64_t p;
        if (axis > 0) {
            p = (128 - f) * other;
            s.first = 128, s.incr = 1, s.extent = axis;
        } else {
            p = f * other;
            s.first = 0, s.incr = -1, s.extent = -axis;
        }
        FloorDivide(p, s.extent, &s.delta, &s.mod);
        return s;
    }

    // The steps of an edge across whole cells: each step is `full` / d,
    // floored, with the remainder carried from step to step.
    struct Stepper {
        int64_t lift, rem, mod, d;
        Stepper(int64_t full, int64_t divisor, int64_t carried) : mod(carried - divisor), d(divisor)
        {
            FloorDivide(full, divisor, &lift, &rem);
        }
        int64_t Next()
        {
            int64_t delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= d;
                delta++;
            }
            return delta;
        }
    };

    // A piece within row ey from (x1, y1) to (x2, y2), y as 0..128 within the row.
    void Row(int32_t ey, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        int32_t ex1 = x1 >> 7, ex2 = x2 >> 7;
        int32_t fx1 = x1 - ex1 * 128, fx2 = x2 - ex2 * 128;
        if (y1 == y2) {
            SetCell(ex2, ey);
            return;
        }
        if (ex1 == ex2) {
            cover += y2 - y1;
            area += (fx1 + fx2) * (y2 - y1);
            return;
        }
        int64_t dy = y2 - y1;
        FirstStep step0 = Begin(fx1, int64_t(x2) - x1, dy);
        int32_t first = step0.first, incr = step0.incr;
        int64_t dx = step0.extent, delta = step0.delta, mod = step0.mod;
        cover += int32_t(delta);
        area += int32_t((fx1 + first) * delta);
        ex1 += incr;
        SetCell(ex1, ey);
        y1 += int32_t(delta);
        if (ex1 != ex2) {
            Stepper step(128 * dy, dx, mod);
            while (ex1 != ex2) {
                delta = step.Next();
                cover += int32_t(delta);
                area += int32_t(128 * delta);
                y1 += int32_t(delta);
                ex1 += incr;
                SetCell(ex1, ey);
            }
        }
        delta = y2 - y1;
        cover += int32_t(delta);
        area += int32_t((fx2 + 128 - first) * delta);
    }

    // A segment in 128ths of a pixel.
    void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        int32_t ey1 = y1 >> 7, ey2 = y2 >> 7;
        int32_t fy1 = y1 - ey1 * 128, fy2 = y2 - ey2 * 128;
        if (!Room(uint32_t(std::abs((x2 >> 7) - (x1 >> 7)) + std::abs(ey2 - ey1) + 1)))
            return;
        SetCell(x1 >> 7, ey1);
        if (ey1 == ey2) {
            Row(ey1, x1, fy1, x2, fy2);
            return;
        }
        int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
        if (dx == 0) {
            int32_t ex = x1 >> 7, two_fx = (x1 - ex * 128) * 2;
            int32_t first = dy > 0 ? 128 : 0, incr = dy > 0 ? 1 : -1;
            int32_t delta = first - fy1;
            area += two_fx * delta;
            cover += delta;
            ey1 += incr;
            SetCell(ex, ey1);
            delta = first + first - 128;
            while (ey1 != ey2) {
                area += two_fx * delta;
                cover += delta;
                ey1 += incr;
                SetCell(ex, ey1);
            }
            delta = fy2 - 128 + first;
            area += two_fx * delta;
            cover += delta;
            return;
        }
        FirstStep step0 = Begin(fy1, dy, dx);
        int32_t first = step0.first, incr = step0.incr;
        int64_t delta = step0.delta, mod = step0.mod;
        dy = step0.extent;
        int32_t x = x1 + int32_t(delta);
        Row(ey1, x1, fy1, x, first);
        ey1 += incr;
        SetCell(x >> 7, ey1);
        if (ey1 != ey2) {
            Stepper step(128 * dx, dy, mod);
            while (ey1 != ey2) {
                delta = step.Next();
                int32_t next = x + int32_t(delta);
                Row(ey1, x, 128 - first, next, first);
                x = next;
                ey1 += incr;
                SetCell(x >> 7, ey1);
            }
        }
        Row(ey1, x, 128 - first, x2, fy2);
    }
};

// 256 units per pixel to 128, clamped to the pixels a cell can name.
inline int32_t ToSub(int32_t v)
{
    int64_t s = (int64_t(v) + 1) >> 1;
    return int32_t(std::clamp<int64_t>(s, kMinimumSub, kMaximumSub));
}

uint8_t Alpha(int32_t v, bool even_odd)
{
    int32_t magnitude = std::abs(v);
    if (!even_odd)
        return uint8_t(std::min(magnitude, 255));
    int32_t u = magnitude & 511;
    if (u < 256)
        return uint8_t(u);
    return u == 256 ? 255 : uint8_t(512 - u);
}

void Sweep(KXSpanSink *sink, const KXGfxIntRect &clip, uint32_t count, bool even_odd)
{
    std::sort(gCells, gCells + count, [](const Cell &a, const Cell &b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    int32_t top = clip.y, bottom = clip.y + clip.height, left = clip.x, right = clip.x + clip.width;
    // Without memory for a row of alphas, runs are filled one by one.
    uint8_t *alphas = nullptr;
    void *row;
    if (sink->blit_span != nullptr && clip.width > 0 && KXMemoryAllocate(size_t(clip.width), &row))
        alphas = static_cast<uint8_t *>(row);
    uint32_t i = 0;
    auto row_of = [](const Cell &c) { return int32_t(c.y) - 32768; };
    auto column_of = [](const Cell &c) { return int32_t(c.x) - 32768; };
    auto is_sentinel = [](const Cell &c) { return c.x == 0xFFFF && c.y == 0xFFFF; };
    while (!is_sentinel(gCells[i]) && row_of(gCells[i]) < top)
        i++;
    sink->begin_rows(sink, top);
    int32_t previous = top;
    while (!is_sentinel(gCells[i]) && row_of(gCells[i]) < bottom) {
        int32_t row = row_of(gCells[i]);
        sink->skip_rows(sink, row - previous);
        previous = row;
        int32_t c = 0, x = left, first_output = -1;
        auto report = [&](int32_t start, int32_t end, uint8_t alpha, bool single) {
            if (start >= end)
                return;
            if (first_output < 0)
                first_output = start;
            if (alphas != nullptr)
                std::memset(alphas + (start - left), alpha, size_t(end - start));
            else if (!single || alpha != 0)
                sink->fill_run(sink, start, end, alpha);
        };
        while (!is_sentinel(gCells[i]) && row_of(gCells[i]) == row) {
            int32_t column = column_of(gCells[i]);
            int32_t covers = 0, areas = 0;
            while (!is_sentinel(gCells[i]) && row_of(gCells[i]) == row && column_of(gCells[i]) == column) {
                covers += gCells[i].cover;
                areas += gCells[i].area;
                i++;
            }
            if (column < left) {
                c += covers;
                continue;
            }
            if (column >= right)
                continue;
            report(x, column, Alpha((c * 256) >> 7, even_odd), false);
            x = column;
            c += covers;
            if (areas != 0) {
                report(column, column + 1, Alpha((c * 256 - areas) >> 7, even_odd), true);
                x = column + 1;
            }
        }
        report(x, right, Alpha((c * 256) >> 7, even_odd), false);
        if (alphas != nullptr && first_output >= 0)
            sink->blit_span(sink, first_output, right, alphas + (first_output - left));
    }
    sink->end_rows(sink);
    KXMemoryDeallocate(alphas);
}

} // namespace

// ---- entry points --------------------------------------------------------------------

KXRasterPath *KXVectorPathScale(const KXVectorPath *path, int32_t factor)
{
    uint32_t commands, points;
    KXVectorPathGetSize(path, &commands, &points);
    size_t command_bytes = (size_t(commands) + 3) & ~size_t(3);
    void *block;
    if (!KXMemoryAllocate(sizeof(KXRasterPath) + command_bytes + size_t(points) * 8, &block))
        return nullptr;
    KXRasterPath *out = static_cast<KXRasterPath *>(block);
    out->reserved = 0;
    out->commands = reinterpret_cast<uint8_t *>(out + 1);
    out->points = reinterpret_cast<int32_t *>(out->commands + command_bytes);
    std::memcpy(out->commands, path->commands, commands);
    for (uint32_t i = 0; i < 2 * points; i++)
        out->points[i] = int32_t(std::clamp<int64_t>(int64_t(path->points[i]) * factor, INT32_MIN, INT32_MAX));
    return out;
}

void KXRasterPathRelease(KXRasterPath *path) { KXMemoryDeallocate(path); }

int KXRasterPathFill(const KXRasterPath *path, KXSpanSink *sink, const KXGfxIntRect &clip, bool even_odd)
{
    if (path == nullptr)
        return kKXRasterOK;
    return KXRasteriserFill(path->commands, path->points, sink, clip, even_odd);
}

int KXRasterPathStroke(const KXRasterPath *path, KXSpanSink *sink, const KXGfxIntRect &clip,
                       const KXRasterStrokeStyle &style)
{
    if (path == nullptr)
        return kKXRasterOK;
    return KXRasteriserStroke(path->commands, path->points, sink, clip, style, int32_t(style.width) * 256);
}

void KXRasterPolygonsFree(KXRasterPolygons *polygons)
{
    KXMemoryDeallocate(polygons->counts);
    KXMemoryDeallocate(polygons->points);
    *polygons = {0, nullptr, nullptr};
}

int KXRasteriserFillPath(const uint8_t *commands, const int32_t *points, KXRasterPolygons *out)
{
    *out = {0, nullptr, nullptr};
    PolygonBuilder builder;
    FillVisitor visitor(builder);
    Walk(commands, points, visitor);
    return builder.Finish(out);
}

int KXRasteriserStrokePath(const uint8_t *commands, const int32_t *points, const KXRasterStrokeStyle &style,
                           int32_t width, KXRasterPolygons *out)
{
    *out = {0, nullptr, nullptr};
    PolygonBuilder builder;
    Outline outline;
    outline.h = double(width >> 1);
    outline.step = width > 0 ? 512.0 / width : 1.0;
    outline.join = style.join;
    outline.miter_e = style.miter_limit >= 1 ? 2 * std::asin(1 / style.miter_limit) : 0;
    bool failed;
    if (style.line_style == 1 && style.dash_count != 0) {
        // A dash list of nothing but zeros would never advance along a line.
        bool any = false;
        for (uint16_t i = 0; i < style.dash_count; i++)
            any = any || style.dashes[i] != 0;
        if (!any)
            return kKXRasterFailed;
        DashVisitor visitor(builder, style);
        visitor.o = outline;
        Walk(commands, points, visitor);
        failed = visitor.failed;
    } else {
        StrokeVisitor visitor(builder, style);
        visitor.o = outline;
        Walk(commands, points, visitor);
        failed = visitor.failed;
    }
    if (failed)
        return kKXRasterFailed;
    return builder.Finish(out);
}

void KXRasteriserBuildEdges(KXSpanSink *sink, const KXGfxIntRect &clip, const KXRasterPolygons &polygons,
                            bool even_odd)
{
    if (gCells == nullptr) {
        if (!gCellsRegistered) {
            gCellsRegistered = true;
            std::atexit(ReleaseCells);
        }
        if (!ResizeCells(kCellsKept))
            return;
    }
    CellBuilder cells;
    const int32_t *p = polygons.points;
    for (uint32_t k = 0; k < polygons.count && !cells.failed; k++) {
        uint32_t n = polygons.counts[k];
        for (uint32_t i = 1; i < n && !cells.failed; i++)
            cells.Line(ToSub(p[2 * i - 2]), ToSub(p[2 * i - 1]), ToSub(p[2 * i]), ToSub(p[2 * i + 1]));
        p += 2 * size_t(n);
        if (cells.Room(1))
            cells.Append();
        cells.has_cell = false;
    }
    if (!cells.failed && cells.Room(1)) {
        gCells[cells.count++] = {0xFFFF, 0xFFFF, 0, 0};
        Sweep(sink, clip, cells.count, even_odd);
    }
    if (gCellCapacity > kCellsKept)
        ResizeCells(kCellsKept);
}

int KXRasteriserFill(const uint8_t *commands, const int32_t *points, KXSpanSink *sink, const KXGfxIntRect &clip,
                     bool even_odd)
{
    KXRasterPolygons polygons;
    int status = KXRasteriserFillPath(commands, points, &polygons);
    if (status == kKXRasterOK)
        KXRasteriserBuildEdges(sink, clip, polygons, even_odd);
    KXRasterPolygonsFree(&polygons);
    return status;
}

int KXRasteriserStroke(const uint8_t *commands, const int32_t *points, KXSpanSink *sink, const KXGfxIntRect &clip,
                       const KXRasterStrokeStyle &style, int32_t width)
{
    KXRasterPolygons polygons;
    int status = KXRasteriserStrokePath(commands, points, style, width, &polygons);
    if (status == kKXRasterOK)
        KXRasteriserBuildEdges(sink, clip, polygons, false);
    KXRasterPolygonsFree(&polygons);
    return status;
}

uint32_t KXRasterCellCapacity() { return gCellCapacity; }
