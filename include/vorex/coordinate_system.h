// vorex::CoordinateSystem: one coordinate system loaded from a CSIB, converting points
// between its ten coordinate types (vorex/coordinate_type.h), with its projection's point
// scale, grid convergence and combined factor, its geoid separation and geodesics on its
// ellipsoid.
//
// Units: lengths in metres; latitudes, longitudes, convergence and azimuths in the unit the
// call names (AngleUnit::Radians or AngleUnit::Degrees, never implied). Conversion of angles
// is a multiplication by pi/180 on the way in and by 180/pi on the way out, the same as the
// vorex tool's --degrees, so that both give the same doubles.
//
// Errors: the loaders and the one-point operations throw vorex::Error carrying the engine
// status (vorex/status.h); the try... forms return the Status instead and never throw. Batch
// operations never throw for a failing point: they write NaN to each output of that point and
// its status (non-zero) to the status array, and the other points are unaffected; they return
// the number of points that failed.
//
// Thread-safety: a CoordinateSystem is an immutable value; copies share one loaded system.
// Any number of threads may call any const operation on one CoordinateSystem (or its copies)
// at once: conversions only read the loaded system, and no lock is taken per point (grid
// files, where the system uses them, are read under the grid's own lock). Loading takes a
// process-wide lock, because the data directory that grid file names are resolved against is
// process-wide.
//
// Example:
//
//     vorex::CoordinateSystem cs = vorex::CoordinateSystem::fromCsibFile("zone.csib");
//     vorex::Point3 grid = cs.convert(vorex::CoordinateType::Wgs84Llh,
//                                     vorex::CoordinateType::OrientatedNeh,
//                                     {52.5, 13.4, 40.0}, vorex::AngleUnit::Degrees);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorex/coordinate_type.h"
#include "vorex/export.h"
#include "vorex/status.h"

namespace vorex {

// One point: x, y, z of its coordinate type (latitude, longitude, height for the geodetic
// types; north, east, height for the grid types).
struct Point3 {
    double x;
    double y;
    double z;
};

// How a batch runs.
struct BatchOptions {
    AngleUnit angles = AngleUnit::Radians;
    // Threads to split the batch over: 1 runs in the calling thread; 0 takes one per hardware
    // thread. A batch runs on at most one thread per kMinPointsPerThread points, so a short
    // batch runs on fewer threads than asked; the threads share it out in chunks of whole
    // cache lines. The results do not depend on the number of threads.
    unsigned threads = 1;
};
constexpr size_t kMinPointsPerThread = 4096;

// The geodesic methods: Vincenty's geodesic (azimuths corrected to normal sections) and
// Robbins' normal sections (lines up to some hundreds of kilometres).
enum class GeodesicFormula : int32_t { Vincenty = 0, Robbins = 1 };

// Results of the geodesic problems.
struct GeodesicLine {
    double distance;   // metres
    double azimuth12;  // at point 1 towards point 2, clockwise from north, 0 .. 2 pi (360)
    double azimuth21;  // at point 2 towards point 1
};
struct GeodesicEnd {
    double latitude;
    double longitude;
    double backAzimuth;  // at the end point towards the start
};

class VOREX_API CoordinateSystem {
  public:
    // The built-in default system: WGS-84, no datum shift, no projection, no vertical model.
    // Throws only when memory runs out (std::bad_alloc, or vorex::Error with -26).
    CoordinateSystem();

    // Loads a CSIB from its bytes (copied) or from a file. Throws vorex::Error with the
    // engine's status for bytes that are not a CSIB it reads (e.g. -5 for a bad or truncated
    // CSIB, -6 for an unsupported version, -8/-10/-12 for an unsupported method), -101 for a
    // file (the CSIB or a grid file it names) that cannot be opened, -102 for one that cannot
    // be read.
    static CoordinateSystem fromCsib(const void* bytes, size_t size);
    static CoordinateSystem fromCsibFile(const std::string& path);
    // The same without exceptions: *system is replaced only on success.
    static Status tryFromCsib(const void* bytes, size_t size, CoordinateSystem* system) noexcept;
    static Status tryFromCsibFile(const std::string& path, CoordinateSystem* system) noexcept;

    // The bytes of the CSIB the system was loaded from (a CSIB of the built-in default).
    const std::vector<uint8_t>& csib() const;
    // The coordinate system's name ("" when it has none).
    std::string name() const;
    bool hasProjection() const;
    bool hasGeoid() const;

    // One point from type `from` to type `to`. Throws vorex::Error when the conversion fails
    // (the engine's status, e.g. -16 outside the projection domain, -10000 for a non-finite
    // input or result, -10001 for a type outside 0 .. 9).
    Point3 convert(CoordinateType from, CoordinateType to, const Point3& point,
                   AngleUnit angles) const;
    // The same without exceptions: *result is written only on success.
    Status tryConvert(CoordinateType from, CoordinateType to, const Point3& point,
                      Point3* result /* OUT */, AngleUnit angles) const noexcept;

    // Batch conversion over a structure of arrays: point i is (x[i], y[i], z[i]); its result
    // goes to (outX[i], outY[i], outZ[i]) and its status to status[i] (status may be null).
    // An output array may be the input array of the same value (conversion in place). Returns
    // the number of failed points. A type outside 0 .. 9 fails every point with -10001.
    // Each point gets the doubles and the status the one-point form (and the component's
    // Transform) gives it, whatever the other points of the batch are.
    size_t convert(CoordinateType from, CoordinateType to, size_t count, const double* x,
                   const double* y, const double* z, double* outX, double* outY, double* outZ,
                   int32_t* status, const BatchOptions& options = {}) const noexcept;
    // Batch conversion over an array of structures; out may be in.
    size_t convert(CoordinateType from, CoordinateType to, const Point3* in, size_t count,
                   Point3* out, int32_t* status, const BatchOptions& options = {}) const noexcept;

    // Projection factors at a local latitude and longitude (a point inside the projection's
    // domain). scaleFactor: point scale times the grid scale; convergence: azimuth of grid
    // north clockwise from true north, in `angles`; combinedFactor: scale factor times
    // R / (R + height) for the local ellipsoidal height (metres). Each is the projection's own
    // closed form where it has one, else formed numerically from its forward and inverse.
    // Throws vorex::Error: -32 / -31 without a projection, -22 where the convergence is not
    // defined, the projection's status outside its domain.
    double scaleFactor(double latitude, double longitude, AngleUnit angles) const;
    double convergence(double latitude, double longitude, AngleUnit angles) const;
    double combinedFactor(double latitude, double longitude, double height,
                          AngleUnit angles) const;
    // Geoid separation N = h - H at a WGS-84 latitude and longitude: the WGS-84 ellipsoidal
    // height h of the point whose elevation H the system gives as 0, i.e. its vertical model
    // with any vertical site adjustment. Throws vorex::Error: -33 without a vertical model,
    // the model's status outside its grid (-108).
    double geoidSeparation(double latitude, double longitude, AngleUnit angles) const;

    // Batch forms of the factors and the separation: arrays of count values, outputs and
    // statuses as for the batch conversion.
    size_t scaleFactors(size_t count, const double* latitude, const double* longitude,
                        double* factor, int32_t* status,
                        const BatchOptions& options = {}) const noexcept;
    size_t convergences(size_t count, const double* latitude, const double* longitude,
                        double* convergence, int32_t* status,
                        const BatchOptions& options = {}) const noexcept;
    size_t combinedFactors(size_t count, const double* latitude, const double* longitude,
                           const double* height, double* factor, int32_t* status,
                           const BatchOptions& options = {}) const noexcept;
    size_t geoidSeparations(size_t count, const double* latitude, const double* longitude,
                            double* separation, int32_t* status,
                            const BatchOptions& options = {}) const noexcept;

    // Geodesics on the system's local ellipsoid. Inverse: the line between two points;
    // forward: the end of a line of `distance` metres leaving point 1 at `azimuth` (a
    // negative distance runs the other way). Throws vorex::Error: -20001 when Vincenty's
    // iteration does not converge (nearly antipodal points), -20002/-20003 for a latitude
    // beyond a pole or non-finite values.
    GeodesicLine geodesicInverse(double latitude1, double longitude1, double latitude2,
                                 double longitude2, AngleUnit angles,
                                 GeodesicFormula method = GeodesicFormula::Vincenty) const;
    GeodesicEnd geodesicForward(double latitude1, double longitude1, double azimuth,
                                double distance, AngleUnit angles,
                                GeodesicFormula method = GeodesicFormula::Vincenty) const;
    // Batch forms; any output array may be null when not wanted.
    size_t geodesicInverses(size_t count, const double* latitude1, const double* longitude1,
                            const double* latitude2, const double* longitude2, double* distance,
                            double* azimuth12, double* azimuth21, int32_t* status,
                            GeodesicFormula method = GeodesicFormula::Vincenty,
                            const BatchOptions& options = {}) const noexcept;
    size_t geodesicForwards(size_t count, const double* latitude1, const double* longitude1,
                            const double* azimuth, const double* distance, double* latitude2,
                            double* longitude2, double* backAzimuth, int32_t* status,
                            GeodesicFormula method = GeodesicFormula::Vincenty,
                            const BatchOptions& options = {}) const noexcept;

    struct Impl;

  private:
    explicit CoordinateSystem(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> m_impl;
};

// The data directory: the directory that the grid and data file names of a CSIB are looked
// for in first (then under the name as given), process-wide, for systems loaded after the
// call. path is UTF-8; an empty path sets none. On Windows a value stored in the registry
// ("CurrentGeoDataDirectory" under SOFTWARE\Morvane\Share, per user, else machine-wide)
// replaces it at each load; elsewhere it stays what the last call set (none at first).
// Errors: a path that is not UTF-8, or longer than 259 UTF-16 units, is refused with
// kStatusFileOpenFailed (-101), leaving the directory as it was; -26 when out of memory
// (none set). Thread-safety: serialized with loading; systems already loaded are not
// affected.
VOREX_API Status setDataDirectory(const std::string& path) noexcept;
// The data directory as UTF-8, with the separator it ends with; empty when none is set.
VOREX_API std::string dataDirectoryPath();

// The name transformation libraries commonly give such an object.
using Transformer = CoordinateSystem;

}  // namespace vorex
