// Grid interpolation: stencils and the node window, window refills from the grid's
// source, and the bilinear, smooth bilinear, natural cubic spline and quadratic methods.
#include "engine/grid/grid_interpolation.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vorex {

namespace {

constexpr double kFullCircle = 360.0;
constexpr double kHalfCircle = 180.0;
// The node window of every grid with 5 or more nodes along each axis.
constexpr int32_t kFullWindow = 5;

// First and last node of a run of size nodes around the fractional index t, within a
// lattice of count nodes (odd sizes centre on the nearest node, even ones on the cell).
struct NodeRun {
    int32_t first;
    int32_t last;
};

// Index rounding on indices that are never negative: halves go up.
inline int32_t nearestIndex(double t) {
    const int32_t whole = static_cast<int32_t>(t);
    return t - whole >= 0.5 ? whole + 1 : whole;
}

inline NodeRun nodeRun(double t, int32_t size, int32_t count) {
    const int32_t half = size / 2;
    NodeRun run;
    if (size % 2 == 1) {
        const int32_t centre = nearestIndex(t);
        run.first = centre - half;
        run.last = centre + half;
    } else {
        const int32_t base = static_cast<int32_t>(t);
        run.first = base - half + 1;
        run.last = base + half;
    }
    if (run.first < 0) {
        run.first = 0;
        run.last = size - 1;
    } else if (run.last > count - 1) {
        run.last = count - 1;
        run.first = count - size;
    }
    return run;
}

// A fractional index held within the lattice, for choosing nodes only: a header whose
// bounds reach beyond its last node never leads outside the lattice.
inline double indexForNodes(double t, int32_t count) {
    if (t < 0.0) return 0.0;
    const double last = static_cast<double>(count - 1);
    return t > last ? last : t;
}

double node(const GridFile* g, int32_t i, int32_t j) {
    return g->window[j - g->windowFirstY][i - g->windowFirstX];
}

void emptyWindow(GridFile* g) {
    g->windowFirstX = g->windowLastX = g->windowFirstY = g->windowLastY = 0;
}

bool stencilInWindow(const GridFile* g, const GridLocation& s) {
    return s.firstX >= g->windowFirstX && s.lastX <= g->windowLastX &&
           s.firstY >= g->windowFirstY && s.lastY <= g->windowLastY;
}

// A stored element as a double: gridElementToDouble, with the little-endian fields of the
// common value types assembled in place (the same bits).
double elementValue(const uint8_t* e, uint32_t valueType) {
    switch (valueType) {
        case kGridInt16:
            return static_cast<int16_t>(static_cast<uint16_t>(e[0] | e[1] << 8));
        case kGridInt32:
            return static_cast<int32_t>(
                static_cast<uint32_t>(e[0]) | static_cast<uint32_t>(e[1]) << 8 |
                static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[3]) << 24);
        case kGridSingle: {
            const uint32_t bits = static_cast<uint32_t>(e[0]) | static_cast<uint32_t>(e[1]) << 8 |
                                  static_cast<uint32_t>(e[2]) << 16 |
                                  static_cast<uint32_t>(e[3]) << 24;
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        case kGridDouble: {
            uint64_t bits = 0;
            for (int k = 7; k >= 0; --k) bits = bits << 8 | e[k];
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        default:
            return gridElementToDouble(e, valueType);
    }
}

// Window rows straight from records that hold them in order, stride bytes apart (records
// ascending or descending). Size 0: the grid's own value type and element size.
template <uint32_t kType, uint32_t kSize>
void copyRows(GridFile* g, const uint8_t* record, uint64_t stride, bool recordsAscend) {
    const int32_t w = g->windowSize;
    const uint32_t type = kSize == 0 ? g->valueType : kType;
    const uint32_t size = kSize == 0 ? g->elementSize : kSize;
    const double divisor = g->valueDivisor;
    const bool scaled = g->scaled != 0;
    if (w == kFullWindow && !scaled) {
        // The window of every grid of 5 or more nodes each way, written out.
        for (int32_t k = 0; k < kFullWindow; ++k, record += stride) {
            double* row = g->window[recordsAscend ? k : kFullWindow - 1 - k];
            const double v0 = elementValue(record, type);
            const double v1 = elementValue(record + size, type);
            const double v2 = elementValue(record + 2 * size, type);
            const double v3 = elementValue(record + 3 * size, type);
            const double v4 = elementValue(record + 4 * size, type);
            row[0] = v0;
            row[1] = v1;
            row[2] = v2;
            row[3] = v3;
            row[4] = v4;
        }
        return;
    }
    for (int32_t k = 0; k < w; ++k, record += stride) {
        double* row = g->window[recordsAscend ? k : w - 1 - k];
        if (scaled) {
            for (int32_t e = 0; e < w; ++e) {
                row[e] = elementValue(record + static_cast<uint32_t>(e) * size, type) / divisor;
            }
        } else {
            for (int32_t e = 0; e < w; ++e) {
                row[e] = elementValue(record + static_cast<uint32_t>(e) * size, type);
            }
        }
    }
}

// The window's records read straight from the bytes in memory, without a copy through the
// record buffer: the owned image copy (whose position ends where the stream reads would
// leave it) or the mapped view of the grid's file (whose file position is not used). False
// (nothing changed) for a file without a view, when a record would reach past the image,
// or when the file no longer holds the records (cut short after it was mapped); the stream
// reads then give their own outcome.
bool fillWindowFromMemory(GridFile* g, uint64_t start, uint64_t recordLength, bool recordsAscend,
                          bool elementsAscend, bool reverse) {
    // The owned image copy, else the file's mapped view.
    const uint8_t* image = streamBuffer(&g->source);
    const bool mapped = image == nullptr;
    if (mapped) image = g->fileView.bytes;
    if (image == nullptr) return false;
    const int32_t w = g->windowSize;
    const uint32_t size = g->elementSize;
    const uint64_t recordBytes = static_cast<uint64_t>(w) * size;
    const uint64_t first = g->baseOffset + start;
    const uint64_t last = first + static_cast<uint64_t>(w - 1) * recordLength * size;
    if (last > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    if (mapped ? !fileViewHolds(g->source.file, &g->fileView, last + recordBytes)
               : last + recordBytes > g->source.size) {
        return false;
    }
    if (!reverse && !g->columnMajor && elementsAscend) {
        // Each record is a window row in order: one conversion loop per value type.
        const uint8_t* record = image + first;
        const uint64_t stride = recordLength * size;
        switch (g->valueType) {
            case kGridInt16:
                copyRows<kGridInt16, 2>(g, record, stride, recordsAscend);
                break;
            case kGridSingle:
                copyRows<kGridSingle, 4>(g, record, stride, recordsAscend);
                break;
            case kGridDouble:
                copyRows<kGridDouble, 8>(g, record, stride, recordsAscend);
                break;
            default:
                copyRows<0, 0>(g, record, stride, recordsAscend);
                break;
        }
        if (!mapped) g->source.position = static_cast<uint32_t>(last + recordBytes);
        return true;
    }
    uint8_t swapped[16];
    for (int32_t k = 0; k < w; ++k) {
        const uint8_t* record = image + first + static_cast<uint64_t>(k) * recordLength * size;
        const int32_t rk = recordsAscend ? k : w - 1 - k;
        for (int32_t e = 0; e < w; ++e) {
            const uint8_t* element = record + static_cast<uint32_t>(e) * size;
            if (reverse) {
                std::memcpy(swapped, element, size);
                reverseBytes(swapped, size);
                element = swapped;
            }
            double value = elementValue(element, g->valueType);
            if (g->scaled) value /= g->valueDivisor;
            const int32_t re = elementsAscend ? e : w - 1 - e;
            if (!g->columnMajor) {
                g->window[rk][re] = value;
            } else {
                g->window[re][rk] = value;
            }
        }
    }
    if (!mapped) g->source.position = static_cast<uint32_t>(last + recordBytes);
    return true;
}

// The window of nodes around a point and where its records lie in the stored lattice.
struct WindowPlan {
    NodeRun runX, runY;
    uint64_t recordLength;  // elements per record
    uint64_t start;         // offset of the window's first stored value from the grid's base
    bool recordsAscend, elementsAscend;
};

WindowPlan planWindow(const GridFile* g, double xi, double yi) {
    const int32_t w = g->windowSize;
    WindowPlan plan;
    plan.runX = nodeRun(indexForNodes(xi, g->countX), w, g->countX);
    plan.runY = nodeRun(indexForNodes(yi, g->countY), w, g->countY);
    // Records are rows (row by row) or columns (column by column) of the stored lattice.
    plan.recordsAscend = g->columnMajor ? !g->xDescending : !g->yDescending;
    plan.elementsAscend = g->columnMajor ? !g->yDescending : !g->xDescending;
    uint64_t firstRecord, firstPosition;
    if (!g->columnMajor) {
        plan.recordLength = static_cast<uint64_t>(g->countX);
        firstRecord = g->yDescending ? g->countY - 1 - plan.runY.last : plan.runY.first;
        firstPosition = g->xDescending ? g->countX - 1 - plan.runX.last : plan.runX.first;
    } else {
        plan.recordLength = static_cast<uint64_t>(g->countY);
        firstRecord = g->xDescending ? g->countX - 1 - plan.runX.last : plan.runX.first;
        firstPosition = g->yDescending ? g->countY - 1 - plan.runY.last : plan.runY.first;
    }
    plan.start =
        kGridHeaderSize + (firstRecord * plan.recordLength + firstPosition) * g->elementSize;
    return plan;
}

// Reads the window of nodes around the stencil's point from the source.
EngineStatus fillWindow(GridFile* g, double xi, double yi) {
    const int32_t w = g->windowSize;
    const WindowPlan plan = planWindow(g, xi, yi);
    g->windowFirstX = static_cast<int16_t>(plan.runX.first);
    g->windowLastX = static_cast<int16_t>(plan.runX.last);
    g->windowFirstY = static_cast<int16_t>(plan.runY.first);
    g->windowLastY = static_cast<int16_t>(plan.runY.last);
    const uint64_t recordLength = plan.recordLength, start = plan.start;
    const bool recordsAscend = plan.recordsAscend, elementsAscend = plan.elementsAscend;
    const uint32_t size = g->elementSize;
    const bool reverse = g->fromFile && g->bigEndianSource && g->valueType != kGridInt8;

    if (fillWindowFromMemory(g, start, recordLength, recordsAscend, elementsAscend, reverse)) {
        return kStatusOk;
    }
    for (int32_t k = 0; k < w; ++k) {
        const uint64_t at = g->baseOffset + start + static_cast<uint64_t>(k) * recordLength * size;
        if (at > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
            streamSeek(&g->source, static_cast<int32_t>(at), 0) != 0 ||
            streamRead(&g->source, g->recordBuffer, w * size, 1) != 1) {
            emptyWindow(g);  // never interpolate from a partly read window
            return kStatusFileReadFailed;
        }
        const int32_t rk = recordsAscend ? k : w - 1 - k;
        for (int32_t e = 0; e < w; ++e) {
            uint8_t* element = g->recordBuffer + static_cast<uint32_t>(e) * size;
            if (reverse) reverseBytes(element, size);
            double value = gridElementToDouble(element, g->valueType);
            if (g->scaled) value /= g->valueDivisor;
            const int32_t re = elementsAscend ? e : w - 1 - e;
            if (!g->columnMajor) {
                g->window[rk][re] = value;
            } else {
                g->window[re][rk] = value;
            }
        }
    }
    return kStatusOk;
}

// The cell of the bilinear methods: first node (i, j) in window indices and fractions.
struct Cell {
    int32_t i, j;
    double fx, fy;
};

// floor(f) held to 0 .. last.
// (floor(f) > 0 exactly when f >= 1, floor(f) >= last exactly when f >= last, and below
// that truncation is the floor, so no floor need be taken.)
int32_t cellIndex(double f, int32_t last) {
    if (!(f >= 1.0)) return 0;
    if (f >= static_cast<double>(last)) return last;
    return static_cast<int32_t>(f);
}

Cell bilinearCell(const GridFile* g, const GridLocation& s) {
    const int32_t w = g->windowSize;
    Cell cell;
    cell.fx = s.xi - g->windowFirstX;
    cell.fy = s.yi - g->windowFirstY;
    // The cell is chosen in floating point and only then made an index: bounds far beyond
    // the last node (or a tiny spacing) give fractional indices no integer can hold. On the
    // window's last node, or past it, the last cell is used.
    cell.i = cellIndex(cell.fx, w - 2);
    cell.j = cellIndex(cell.fy, w - 2);
    cell.fx -= cell.i;
    cell.fy -= cell.j;
    return cell;
}

double windowValue(const GridFile* g, int32_t c, int32_t r) { return g->window[r][c]; }

// The bilinear weights of a cell's nodes (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1).
struct BilinearWeights {
    double w00, w10, w01, w11;
};

inline BilinearWeights bilinearWeights(const Cell& k) {
    const double fx = k.fx, fy = k.fy;
    return {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
}

// (1 - fx)(1 - fy) v(i, j) + fx (1 - fy) v(i + 1, j) + (1 - fx) fy v(i, j + 1) + fx fy v(i + 1,
// j + 1), summed in that order.
inline double bilinearSum(const GridFile* g, const Cell& k, const BilinearWeights& w) {
    return w.w00 * windowValue(g, k.i, k.j) + w.w10 * windowValue(g, k.i + 1, k.j) +
           w.w01 * windowValue(g, k.i, k.j + 1) + w.w11 * windowValue(g, k.i + 1, k.j + 1);
}

EngineStatus bilinear(GridFile* g, const GridLocation& s, double* value) {
    const Cell k = bilinearCell(g, s);
    *value = bilinearSum(g, k, bilinearWeights(k));
    return kStatusOk;
}

// a^2 (3 - 2a) b^2 (3 - 2b), written as (ab)^2 (9 - 6(a + b) + 4ab).
double smoothWeight(double a, double b) {
    const double ab = a * b;
    return ab * ab * (9 - 6 * (a + b) + 4 * ab);
}

EngineStatus smoothBilinear(GridFile* g, const GridLocation& s, double* value) {
    const Cell k = bilinearCell(g, s);
    const double fx = k.fx, fy = k.fy;
    *value = smoothWeight(1 - fx, 1 - fy) * windowValue(g, k.i, k.j) +
             smoothWeight(fx, 1 - fy) * windowValue(g, k.i + 1, k.j) +
             smoothWeight(fx, fy) * windowValue(g, k.i + 1, k.j + 1) +
             smoothWeight(1 - fx, fy) * windowValue(g, k.i, k.j + 1);
    return kStatusOk;
}

// Natural cubic spline with unit knot spacing through y[0 .. n-1], knots at 1 .. n:
// second derivatives into m (u holds the decomposition factors).
void buildSpline(const double* y, int32_t n, double* m, double* u) {
    m[0] = 0.0;
    u[0] = 0.0;
    for (int32_t k = 1; k <= n - 2; ++k) {
        const double p = u[k - 1] / 2 + 2;
        u[k] = -0.5 / p;
        m[k] = (3 * (y[k + 1] - 2 * y[k] + y[k - 1]) - m[k - 1] / 2) / p;
    }
    m[n - 1] = 0.0;
    for (int32_t k = n - 2; k >= 1; --k) m[k] = u[k] * m[k + 1] + m[k];
}

// The spline at position t (knots at 1 .. n); straight continuation beyond the ends.
double evaluateSpline(const double* y, const double* m, int32_t n, double t) {
    if (t < 1) return y[0] + (t - 1) * ((y[1] - y[0]) - m[1] / 6);
    if (t > n) return y[n - 1] + (t - n) * ((y[n - 1] - y[n - 2]) + m[n - 2] / 6);
    int32_t k = static_cast<int32_t>(std::floor(t));
    if (k >= n) k = n - 1;
    const double h = t - k;
    const double a = y[k - 1], b = y[k], A = m[k - 1], B = m[k];
    return a + h * ((b - a) - A / 3 - B / 6) + h * h * A / 2 + h * h * h * (B - A) / 6;
}

EngineStatus spline(GridFile* g, const GridLocation& s, double* value) {
    const int32_t n = g->order;
    const double tx = s.xi - s.firstX + 1;
    const double ty = s.yi - s.firstY + 1;
    for (int32_t r = 0; r < n; ++r) {
        // The stencil's nodes of one row lie side by side in a window row.
        const double* row = &g->window[s.firstY + r - g->windowFirstY][s.firstX - g->windowFirstX];
        buildSpline(row, n, g->secondDerivatives, g->factors);
        g->rowResults[r] = evaluateSpline(row, g->secondDerivatives, n, tx);
    }
    buildSpline(g->rowResults, n, g->secondDerivatives, g->factors);
    *value = evaluateSpline(g->rowResults, g->secondDerivatives, n, ty);
    return kStatusOk;
}

// Second-degree polynomial through (0, y0), (1, y1), (2, y2), at t.
double quadraticThrough(double y0, double y1, double y2, double t) {
    return y0 + t * (y1 - y0) + t * (t - 1) / 2 * ((y2 - y1) - (y1 - y0));
}

EngineStatus quadratic(GridFile* g, const GridLocation& s, double* value) {
    const double tx = s.xi - s.firstX;
    const double ty = s.yi - s.firstY;
    for (int32_t r = 0; r < g->order; ++r) {
        const int32_t j = s.firstY + r;
        g->rowResults[r] = quadraticThrough(node(g, s.firstX, j), node(g, s.firstX + 1, j),
                                            node(g, s.firstX + 2, j), tx);
    }
    *value = quadraticThrough(g->rowResults[0], g->rowResults[1], g->rowResults[2], ty);
    return kStatusOk;
}

typedef EngineStatus (*GridMethodFn)(GridFile* g, const GridLocation& s, double* value);

// Indexed by method code; code 3 has no method.
const GridMethodFn kGridMethods[] = {bilinear, spline, quadratic, nullptr, smoothBilinear};
constexpr uint32_t kGridMethodCount = sizeof kGridMethods / sizeof kGridMethods[0];
static_assert(kGridMethodCount == kGridSmoothBilinear + 1, "one entry per method code");

bool sameBits(double a, double b) {
    uint64_t bitsA, bitsB;
    std::memcpy(&bitsA, &a, sizeof bitsA);
    std::memcpy(&bitsB, &b, sizeof bitsB);
    return bitsA == bitsB;
}

void snap(double* t, double bound) {
    if (std::fabs(*t - bound) < kGridSnapDistance) *t = bound;
}

}  // namespace

EngineStatus locateOnGrid(const GridFile* grid, double y, double x, GridLocation* location) {
    if (grid == nullptr || location == nullptr) return kStatusMissingOutput;
    const GridFile* g = grid;
    if (!std::isfinite(x) || !std::isfinite(y)) return kStatusOutsideGrid;
    snap(&x, g->minX);
    snap(&x, g->maxX);
    snap(&y, g->minY);
    snap(&y, g->maxY);
    if (!g->noLongitudeWrap) {
        if (g->maxX > kHalfCircle && x < 0) x += kFullCircle;
        if (x < g->minX) x += kFullCircle;
        if (x > g->maxX) x -= kFullCircle;
    }
    if (x < g->minX || x > g->maxX || y < g->minY || y > g->maxY) return kStatusOutsideGrid;

    GridLocation& s = *location;
    s.xi = (x - g->minX) / g->spacingX;
    s.yi = (y - g->minY) / g->spacingY;
    const NodeRun runX = nodeRun(indexForNodes(s.xi, g->countX), g->order, g->countX);
    const NodeRun runY = nodeRun(indexForNodes(s.yi, g->countY), g->order, g->countY);
    s.firstX = runX.first;
    s.lastX = runX.last;
    s.firstY = runY.first;
    s.lastY = runY.last;
    return kStatusOk;
}

bool gridsShareLocations(const GridFile* a, const GridFile* b) {
    if (a == nullptr || b == nullptr) return false;
    if (a == b) return true;
    // Bitwise equal bounds and spacings: the same arithmetic on the same operands.
    return sameBits(a->minX, b->minX) && sameBits(a->maxX, b->maxX) &&
           sameBits(a->minY, b->minY) && sameBits(a->maxY, b->maxY) &&
           sameBits(a->spacingX, b->spacingX) && sameBits(a->spacingY, b->spacingY) &&
           a->countX == b->countX && a->countY == b->countY && a->order == b->order &&
           a->noLongitudeWrap == b->noLongitudeWrap;
}

// The window refilled when the stencil leaves it, then the no-data test of the stencil.
EngineStatus prepareStencil(GridFile* g, const GridLocation& s, double* value) {
    if (!stencilInWindow(g, s)) {
        const EngineStatus status = fillWindow(g, s.xi, s.yi);
        if (status != kStatusOk) return status;
    }
    if (g->noDataCheck) {
        for (int32_t j = s.firstY; j <= s.lastY; ++j) {
            for (int32_t i = s.firstX; i <= s.lastX; ++i) {
                if (std::fabs(node(g, i, j) - g->noDataValue) < kGridNoDataTolerance) {
                    *value = g->noDataValue;
                    return kStatusGridNoData;
                }
            }
        }
    }
    return kStatusOk;
}

EngineStatus interpolateAtLocation(GridFile* grid, const GridLocation* location, double* value) {
    if (grid == nullptr || location == nullptr || value == nullptr) return kStatusMissingOutput;
    GridFile* g = grid;
    const GridLocation& s = *location;
    EngineStatus status = prepareStencil(g, s, value);
    if (status != kStatusOk) return status;
    double result = 0.0;
    // The methods by code, the common bilinear one called directly.
    if (g->method == kGridBilinear) {
        status = bilinear(g, s, &result);
    } else {
        const GridMethodFn method =
            g->method < kGridMethodCount ? kGridMethods[g->method] : nullptr;
        if (method == nullptr) return kStatusBadInterpolationMethod;
        status = method(g, s, &result);
    }
    if (status == kStatusOk) *value = result;
    return status;
}

EngineStatus interpolatePairAtLocation(GridFile* first, GridFile* second,
                                       const GridLocation* location, double* firstValue,
                                       double* secondValue) {
    if (first == nullptr || second == nullptr || location == nullptr || firstValue == nullptr ||
        secondValue == nullptr) {
        return kStatusMissingOutput;
    }
    if (first->method != kGridBilinear || second->method != kGridBilinear ||
        !gridsShareLocations(first, second)) {
        const EngineStatus status = interpolateAtLocation(first, location, firstValue);
        if (status != kStatusOk) return status;
        return interpolateAtLocation(second, location, secondValue);
    }
    const GridLocation& s = *location;
    EngineStatus status = prepareStencil(first, s, firstValue);
    if (status != kStatusOk) return status;
    const Cell cell = bilinearCell(first, s);
    const BilinearWeights weights = bilinearWeights(cell);
    status = prepareStencil(second, s, secondValue);
    *firstValue = bilinearSum(first, cell, weights);
    if (status != kStatusOk) return status;
    if (second->windowFirstX == first->windowFirstX && second->windowFirstY == first->windowFirstY) {
        // Windows over the same nodes: the same cell and weights.
        *secondValue = bilinearSum(second, cell, weights);
    } else {
        const Cell own = bilinearCell(second, s);
        *secondValue = bilinearSum(second, own, bilinearWeights(own));
    }
    return kStatusOk;
}

void enterGridLock(GridFile* grid) {
    if (grid != nullptr) enterLock(grid->lock);
}

void leaveGridLock(GridFile* grid) {
    if (grid != nullptr) leaveLock(grid->lock);
}

EngineStatus interpolateGrid(GridFile* grid, double y, double x, double* value) {
    if (grid == nullptr || value == nullptr) return kStatusMissingOutput;
    GridLocation location;
    EngineStatus status = locateOnGrid(grid, y, x, &location);
    if (status != kStatusOk) return status;
    enterLock(grid->lock);
    status = interpolateAtLocation(grid, &location, value);
    leaveLock(grid->lock);
    return status;
}

}  // namespace vorex
