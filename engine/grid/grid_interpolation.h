// Values of a loaded grid at a point: snapping to the bounds, longitude wrap, the node
// window cache and the four interpolation methods the grid file selects.
//
// The grid keeps a window of at most 5 x 5 nodes as doubles (converted and scaled once,
// when they enter it) and reads its source again only when a point's stencil leaves the
// window. Methods: bilinear (2 x 2 nodes), smoothBilinear (the same cell with the weights
// a^2 (3 - 2a) b^2 (3 - 2b), which pass through the nodes with zero slope), spline (a
// natural cubic spline with unit knot spacing through order nodes, along X then along Y)
// and quadratic (a second-degree polynomial through three nodes per axis).
#pragma once

#include "engine/base/engine_status.h"
#include "engine/grid/grid_file.h"

namespace vorex {

// Distance to a bound within which a coordinate is taken to lie on it.
constexpr double kGridSnapDistance = 1e-10;
// Distance to noDataValue within which a node holds no data.
constexpr double kGridNoDataTolerance = 1e-5;

// Interpolates the grid at (y, x): latitude and longitude in degrees for geographic grids,
// northing and easting in metres for projected ones.
// [out] value: the interpolated value; on kStatusGridNoData it is noDataValue, on any
// other failure it is unchanged.
// Statuses: kStatusOutsideGrid (the point, or a non-finite coordinate, lies outside the
// bounds after snapping and wrapping), kStatusGridNoData (noDataCheck set and a stencil
// node holds no data), kStatusFileReadFailed (the window could not be read; the window is
// then empty), kStatusBadInterpolationMethod (method code 3), kStatusMissingOutput (grid or
// value null). Takes the grid's own lock around the window and the work arrays.
EngineStatus interpolateGrid(GridFile* grid, double y, double x, double* value /* OUT */);

// interpolateGrid in two steps, for callers that look up several grids over one lattice at
// the same point, or many points under one lock: where the point falls (no lock, nothing of
// the grid changes), then the value there (under the grid's lock, which the caller holds).
// Together they give interpolateGrid's value and statuses.

// Where a point falls on a grid: fractional node indices and the stencil's first and last
// nodes along each axis.
struct GridLocation {
    double xi, yi;
    int32_t firstX, lastX, firstY, lastY;
};

// Snaps, wraps and bounds the point and places the stencil. kStatusOutsideGrid as
// interpolateGrid; kStatusMissingOutput for a null grid or location.
EngineStatus locateOnGrid(const GridFile* grid, double y, double x,
                          GridLocation* location /* OUT */);

// True when both grids place every point at the same location: the same bounds, spacings,
// node counts, stencil order and longitude wrap.
bool gridsShareLocations(const GridFile* a, const GridFile* b);

// The grid's value at a location found on it (or on a grid sharing its locations), with
// the grid's lock held by the caller. Statuses and output as interpolateGrid from the
// window on (no data, window read, method).
EngineStatus interpolateAtLocation(GridFile* grid, const GridLocation* location,
                                   double* value /* OUT */);

// interpolateAtLocation on the first grid, then (when it succeeds) on the second, for two
// grids that share their locations; both locks held by the caller. Bilinear grids whose
// windows hold the same nodes share the cell and its weights.
EngineStatus interpolatePairAtLocation(GridFile* first, GridFile* second,
                                       const GridLocation* location, double* firstValue /* OUT */,
                                       double* secondValue /* OUT */);

// The grid's lock (recursive; null grids are ignored).
void enterGridLock(GridFile* grid);
void leaveGridLock(GridFile* grid);

}  // namespace vorex
