// vorex::CoordinateSystem over the engine: a loaded record shared read-only by every copy
// and thread, one coordinate cache per thread for conversions, and the batch loops.
#include "vorex/coordinate_system.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>

#include "api/batch_runner.h"
#include "engine/base/csib_reader.h"
#include "engine/base/fp_guard.h"
#include "engine/base/platform.h"
#include "engine/geometry/geodesic_dispatch.h"
#include "engine/pipeline/coordinate_cache_impl.h"
#include "engine/pipeline/point_batch.h"
#include "engine/projection/projection_factors.h"

namespace vorex {

// The loaded state behind a CoordinateSystem. Loading fills it once, then it is handed out through
// shared_ptr<const Impl>, so the record is released when the last system holding it goes. The
// pointer itself is const there but the record it points to is not, which is how const methods can
// pass it to engine calls that take a non-const pointer; those calls must not change it, since
// several threads read it with no lock.
struct CoordinateSystem::Impl {
    CoordinateSystemRecord* record = nullptr;  // owned; only read after loading
    std::vector<uint8_t> csib;

    Impl() = default;
    // Copying is off because two Impls with the same record pointer would both release it.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { releaseRecord(&record); }
};

namespace {

using HALVIRAImpl::CCoordinateCacheImpl;

constexpr double kRadiansPerDegree = 0.017453292519943295769236907684886;
constexpr double kDegreesPerRadian = 57.295779513082320876798154814105;
// Written to the outputs of failed points by the factor, separation and geodesic batches, so that
// a caller who passes no status array can still tell them apart.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The data directory that grid file names resolve against and the last attempted path are
// process-wide: one load at a time.
std::mutex& loadLock() {
    // A function-local static is built on first use, so a CoordinateSystem constructed during
    // static initialisation of another source file finds the mutex ready.
    static std::mutex lock;
    return lock;
}

// Parses the bytes into a new Impl and sets *out only when everything succeeded; on a failure
// status *out keeps its value. Allocation failures leave as std::bad_alloc, which the try
// functions turn into a status and the throwing ones let through.
Status loadImpl(const uint8_t* bytes, size_t size, std::shared_ptr<const CoordinateSystem::Impl>* out) {
    // The reader takes a 32-bit size. Without this test a size of 4294967296 would be narrowed to
    // 0 by the cast below.
    if (size > UINT32_MAX) return Status(kStatusBadCsib);
    auto impl = std::make_shared<CoordinateSystem::Impl>();
    // The reader works on this copy, so the caller may free its buffer once the load returns. The
    // same copy is what csib() gives back.
    impl->csib.assign(bytes, bytes + size);
    CoordinateSystemRecord* record = nullptr;
    EngineStatus status;
    {
        // Held over both the refresh and the read, so that no other load or setDataDirectory call
        // can change the directory between the two.
        std::lock_guard<std::mutex> hold(loadLock());
        status = refreshDataDirectory();
        if (status == kStatusOk) {
            fpGuardBegin();
            status = readCsib(&record, impl->csib.data(), static_cast<uint32_t>(size));
            // fpGuardEnd stands first in the condition so that it runs whatever the status is; the
            // other way round, a failed read would leave the guard open. A fault turns only a
            // successful read into an error, and a read that failed by itself keeps its more exact
            // status.
            if (fpGuardEnd() && status == kStatusOk) {
                // The record does not belong to the Impl yet, so nothing else would release it on
                // this path.
                releaseRecord(&record);
                status = kStatusFloatingPointFault;
            }
        }
    }
    if (status != kStatusOk) return Status(status);
    // From here on the Impl owns the record and its destructor releases it.
    impl->record = record;
    *out = std::move(impl);
    return Status();
}

// UTF-8 to UTF-16; false for bytes that are not UTF-8 (overlong forms, surrogates and
// values beyond U+10FFFF included).
bool utf16FromUtf8(const std::string& text, std::u16string* out) {
    // Cleared first, and filled as the text is decoded, so after a false return it may hold the
    // units before the bad byte. An empty text gives an empty result and true.
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t value = 0;
        size_t extra = 0;
        // The smallest value that needs this many bytes. The bytes C0 80 decode to 0, which is
        // below 0x80, and are refused as an overlong form.
        uint32_t least = 0;
        if (lead < 0x80) {
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            // The lead byte gives the top bits and each following byte six more: C3 A9 starts with
            // 3 and ends as (3 << 6) | 0x29 = 0xE9.
            value = lead & 0x1Fu, extra = 1, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            value = lead & 0x0Fu, extra = 2, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            value = lead & 0x07u, extra = 3, least = 0x10000;
        } else {
            // Reached by a continuation byte (80 to BF) in the place of a lead, and by F8 to FF.
            return false;
        }
        // i is below size(), so the subtraction cannot wrap. A sequence cut off by the end of the
        // text fails here, before the loop would read beyond it.
        if (extra > text.size() - i - 1) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3Fu);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        if (value >= 0x10000) {
            // Values above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
            // upper ten bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            value -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(value));
        }
        i += extra + 1;
    }
    return true;
}

// Tells a file that cannot be opened from one that fails while being read. An empty file is no
// error here: it gives zero bytes, and the load that follows decides about them.
Status readWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return Status(kStatusFileOpenFailed);
    // Stream buffer iterators take each byte as it is; formatted reading with >> would skip bytes
    // that look like white space.
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) return Status(kStatusFileReadFailed);
    return Status();
}

// Factor that brings a caller's angle to the radians the engine works in: 90 degrees times it is
// 1.5707963, while radians pass with 1.0. angleOut is the way back.
double angleIn(AngleUnit angles) {
    return angles == AngleUnit::Degrees ? kRadiansPerDegree : 1.0;
}
double angleOut(AngleUnit angles) {
    return angles == AngleUnit::Degrees ? kDegreesPerRadian : 1.0;
}

// Conversion of points begin .. end (engine/pipeline/point_batch.h): the common routes block
// by block, stage by stage, with no lock, allocation or virtual call per point.
size_t convertRange(CoordinateSystemRecord* record, CoordinateType from, CoordinateType to,
                    const PointArrays& v, int32_t* status, AngleUnit angles, size_t begin,
                    size_t end) {
    // Input and output are looked at separately, as a conversion may have angles on one side only;
    // a side without them gets 1.0, so its coordinates are not scaled.
    const double scaleIn = hasAngles(from) ? angleIn(angles) : 1.0;
    const double scaleOut = hasAngles(to) ? angleOut(angles) : 1.0;
    size_t failures = 0;
    // The casts carry the number over unchanged, so CoordinateType and the engine's
    // CoordinateTypes must keep the same values for the same kinds.
    convertPoints(record, static_cast<CoordinateTypes>(from), static_cast<CoordinateTypes>(to),
                  &v, scaleIn, scaleOut, begin, end, status, &failures);
    return failures;
}

// The signature the three engine factor functions share, which lets guardedFactor serve them all.
typedef EngineStatus (*FactorFn)(CoordinateSystemRecord* record, const GeodeticPoint* point,
                                 double* value);

// One factor under the floating-point guard; a fault or a non-finite value is -10000.
EngineStatus guardedFactor(FactorFn factor, CoordinateSystemRecord* record,
                           const GeodeticPoint& point, double* value) {
    // The factor is computed into a local, so *value is written only on success and a failed call
    // leaves the caller's variable alone.
    double result = 0.0;
    fpGuardBegin();
    EngineStatus status = factor(record, &point, &result);
    // Taken before the status is looked at, so that each fpGuardBegin has its end on failing paths
    // too. The engine's own error is kept even when a fault came with it.
    const bool fault = fpGuardEnd();
    if (status == kStatusOk && (fault || !std::isfinite(result))) {
        status = kStatusFloatingPointFault;
    }
    if (status == kStatusOk) *value = result;
    return status;
}

GeodeticPoint localPoint(double latitude, double longitude) {
    // The braces set every field to zero, so hasHeight stays 0 unless combinedAt sets it.
    GeodeticPoint point{};
    point.latitude = latitude;
    point.longitude = longitude;
    return point;
}

EngineStatus scaleAt(CoordinateSystemRecord* record, double lat, double lon, double* k) {
    return guardedFactor(scaleFactorAt, record, localPoint(lat, lon), k);
}
// Gives the angle in radians; convergence and convergences turn it into the caller's unit.
EngineStatus convergenceOf(CoordinateSystemRecord* record, double lat, double lon, double* g) {
    return guardedFactor(vorex::convergenceAt, record, localPoint(lat, lon), g);
}
EngineStatus combinedAt(CoordinateSystemRecord* record, double lat, double lon, double h,
                        double* f) {
    GeodeticPoint point = localPoint(lat, lon);
    point.height = h;
    // Marks the height as given, so a height of 0.0 is not the same as no height.
    point.hasHeight = 1;
    return guardedFactor(combinedFactorAt, record, point, f);
}

// N = h - H at a WGS-84 position, through the conversion chain from (lat, lon, 0) to the
// same point's elevation.
EngineStatus separationOf(CCoordinateCacheImpl* cache, double lat, double lon, double* n) {
    // Without a vertical model there is nothing to subtract, so the call ends with its own status
    // before the cache is used.
    if (cache->Record()->verticalType == 0) return kStatusNoSeparation;
    EngineStatus status = cache->SetCoordinate(hvrWGS84LLH, lat, lon, 0.0);
    double la = 0.0, lo = 0.0, elevation = 0.0;
    if (status == kStatusOk) status = cache->GetCoordinate(hvrWGS84LLE, &la, &lo, &elevation);
    // The point was set with h = 0, so N = 0 - H: an elevation of -47.5 means a separation of
    // 47.5.
    if (status == kStatusOk) *n = -elevation;
    return status;
}

// A geodesic's status after the floating-point guard: a fault or a non-finite result of a
// successful call is -10000.
EngineStatus settledGeodesic(EngineStatus status, bool fault, double a, double b, double c) {
    if (status == kStatusOk &&
        (fault || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))) {
        return kStatusFloatingPointFault;
    }
    return status;
}

// Solves on the ellipsoid given by the record's two axes. Angles are radians both ways, and *line
// is written only on success.
EngineStatus guardedGeodesicInverse(const CoordinateSystemRecord* record, GeodesicFormula method,
                                    double lat1, double lon1, double lat2, double lon2,
                                    GeodesicLine* line) {
    GeodesicLine r{};
    fpGuardBegin();
    EngineStatus status = geodesicInverse(static_cast<int32_t>(method), record->semiMajorAxis,
                                          record->semiMinorAxis, lat1, lon1, lat2, lon2,
                                          &r.azimuth12, &r.azimuth21, &r.distance);
    // fpGuardEnd is called as an argument, so the guard is closed whether or not the geodesic
    // succeeded.
    status = settledGeodesic(status, fpGuardEnd(), r.distance, r.azimuth12, r.azimuth21);
    if (status == kStatusOk) *line = r;
    return status;
}

// The counterpart of guardedGeodesicInverse with the same guard and the same rule: *end changes
// only when the status is ok.
EngineStatus guardedGeodesicForward(const CoordinateSystemRecord* record, GeodesicFormula method,
                                    double lat1, double lon1, double azimuth, double distance,
                                    GeodesicEnd* end) {
    GeodesicEnd r{};
    fpGuardBegin();
    EngineStatus status = geodesicForward(static_cast<int32_t>(method), record->semiMajorAxis,
                                          record->semiMinorAxis, lat1, lon1, azimuth, distance,
                                          &r.latitude, &r.longitude, &r.backAzimuth);
    status = settledGeodesic(status, fpGuardEnd(), r.latitude, r.longitude, r.backAzimuth);
    if (status == kStatusOk) *end = r;
    return status;
}

// Lets the geodesic batches take null for an output the caller does not want, for instance
// distances without azimuths.
void put(double* out, size_t i, double value) {
    if (out != nullptr) out[i] = value;
}

void throwIfFailed(EngineStatus status, const char* operation) {
    if (status != kStatusOk) throw Error(Status(status), operation);
}

}  // namespace

// Each default construction parses kDefaultCsib again and takes the load lock; copying an existing
// system shares its Impl instead.
CoordinateSystem::CoordinateSystem() {
    const Status status = loadImpl(kDefaultCsib, kDefaultCsibSize, &m_impl);
    if (!status.ok()) throw Error(status, "default coordinate system");
}

// Takes over an Impl that is already loaded. The factories below call it only after an ok status,
// so m_impl is not null for the methods, which use it without a test.
CoordinateSystem::CoordinateSystem(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}

// Null with a size above 0 is refused before the bytes are touched; null with size 0 goes on to
// the load as an empty input.
CoordinateSystem CoordinateSystem::fromCsib(const void* bytes, size_t size) {
    std::shared_ptr<const Impl> impl;
    const Status status =
        bytes == nullptr && size > 0
            ? Status(kStatusBadCsib)
            : loadImpl(static_cast<const uint8_t*>(bytes), size, &impl);
    if (!status.ok()) throw Error(status, "CSIB");
    return CoordinateSystem(std::move(impl));
}

// A failure to read the file and a failure to load its bytes leave by the same throw, with the
// path in the message and the status telling which it was.
CoordinateSystem CoordinateSystem::fromCsibFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    Status status = readWholeFile(path, &bytes);
    std::shared_ptr<const Impl> impl;
    if (status.ok()) status = loadImpl(bytes.data(), bytes.size(), &impl);
    if (!status.ok()) throw Error(status, "CSIB file \"" + path + "\"");
    return CoordinateSystem(std::move(impl));
}

// Like fromCsib but reporting by status. *system is replaced only on success, and other copies of
// its earlier state keep their own reference to it.
Status CoordinateSystem::tryFromCsib(const void* bytes, size_t size,
                                     CoordinateSystem* system) noexcept {
    if (system == nullptr) return Status(kStatusMissingOutput);
    if (bytes == nullptr && size > 0) return Status(kStatusBadCsib);
    try {
        std::shared_ptr<const Impl> impl;
        const Status status = loadImpl(static_cast<const uint8_t*>(bytes), size, &impl);
        if (status.ok()) system->m_impl = std::move(impl);
        return status;
    } catch (const std::bad_alloc&) {
        return Status(kStatusOutOfMemory);
    }
}

Status CoordinateSystem::tryFromCsibFile(const std::string& path,
                                         CoordinateSystem* system) noexcept {
    if (system == nullptr) return Status(kStatusMissingOutput);
    try {
        std::vector<uint8_t> bytes;
        Status status = readWholeFile(path, &bytes);
        std::shared_ptr<const Impl> impl;
        if (status.ok()) status = loadImpl(bytes.data(), bytes.size(), &impl);
        if (status.ok()) system->m_impl = std::move(impl);
        return status;
    } catch (const std::bad_alloc&) {
        return Status(kStatusOutOfMemory);
    }
}

// The reference points into the shared Impl, so it lasts only as long as some CoordinateSystem
// still holds that Impl.
const std::vector<uint8_t>& CoordinateSystem::csib() const { return m_impl->csib; }

std::string CoordinateSystem::name() const {
    const char* text = m_impl->record->coordinateSystem.name;
    // The name may be null, and a std::string must not be built from a null pointer.
    return text != nullptr ? std::string(text) : std::string();
}

bool CoordinateSystem::hasProjection() const { return m_impl->record->projectionType != 0; }
// The same field separationOf tests: where this is false, geoidSeparation throws with
// kStatusNoSeparation.
bool CoordinateSystem::hasGeoid() const { return m_impl->record->verticalType != 0; }

// Runs the batch code on the range 0 to 1 in the calling thread, so single points and batches go
// through the same conversion.
Status CoordinateSystem::tryConvert(CoordinateType from, CoordinateType to, const Point3& point,
                                    Point3* result, AngleUnit angles) const noexcept {
    if (result == nullptr) return Status(kStatusMissingOutput);
    // The result is gathered here first, so *result keeps its value on failure and may be the same
    // object as point.
    Point3 out{};
    int32_t status = 0;
    const PointArrays v{&point.x, &point.y, &point.z, &out.x, &out.y, &out.z, 3};
    convertRange(m_impl->record, from, to, v, &status, angles, 0, 1);
    if (status == 0) *result = out;
    return Status(status);
}

Point3 CoordinateSystem::convert(CoordinateType from, CoordinateType to, const Point3& point,
                                 AngleUnit angles) const {
    Point3 result{};
    const Status status = tryConvert(from, to, point, &result, angles);
    if (!status.ok()) throw Error(status, "convert");
    return result;
}

size_t CoordinateSystem::convert(CoordinateType from, CoordinateType to, size_t count,
                                 const double* x, const double* y, const double* z, double* outX,
                                 double* outY, double* outZ, int32_t* status,
                                 const BatchOptions& options) const noexcept {
    // The record pointer is read once and shared by all threads of the batch. The lambda can
    // capture by reference because runBatch returns only after its threads have finished with it.
    CoordinateSystemRecord* record = m_impl->record;
    const PointArrays v{x, y, z, outX, outY, outZ, 1};
    return runBatch(count, options.threads, [&](size_t begin, size_t end) {
        return convertRange(record, from, to, v, status, options.angles, begin, end);
    });
}

size_t CoordinateSystem::convert(CoordinateType from, CoordinateType to, const Point3* in,
                                 size_t count, Point3* out, int32_t* status,
                                 const BatchOptions& options) const noexcept {
    // Returns before the member addresses below are formed, since in and out may be null for an
    // empty batch.
    if (count == 0) return 0;
    CoordinateSystemRecord* record = m_impl->record;
    // The last value is the step in doubles between neighbouring points: 3 for an array of Point3,
    // where the x of point 2 lies 6 doubles after the first, and 1 for the separate arrays above.
    const PointArrays v{&in->x, &in->y, &in->z, &out->x, &out->y, &out->z, 3};
    return runBatch(count, options.threads, [&](size_t begin, size_t end) {
        return convertRange(record, from, to, v, status, options.angles, begin, end);
    });
}

double CoordinateSystem::scaleFactor(double latitude, double longitude, AngleUnit angles) const {
    const double scale = angleIn(angles);
    double k = 0.0;
    throwIfFailed(scaleAt(m_impl->record, latitude * scale, longitude * scale, &k),
                  "scale factor");
    return k;
}

double CoordinateSystem::convergence(double latitude, double longitude, AngleUnit angles) const {
    const double scale = angleIn(angles);
    double gamma = 0.0;
    throwIfFailed(convergenceOf(m_impl->record, latitude * scale, longitude * scale, &gamma),
                  "convergence");
    // The result is itself an angle and is converted back, unlike the scale and combined factors,
    // which are plain ratios.
    return gamma * angleOut(angles);
}

double CoordinateSystem::combinedFactor(double latitude, double longitude, double height,
                                        AngleUnit angles) const {
    const double scale = angleIn(angles);
    double f = 0.0;
    throwIfFailed(combinedAt(m_impl->record, latitude * scale, longitude * scale, height, &f),
                  "combined factor");
    return f;
}

double CoordinateSystem::geoidSeparation(double latitude, double longitude,
                                         AngleUnit angles) const {
    const double scale = angleIn(angles);
    // A cache changes as it is used, so each call has its own and const calls from several threads
    // share only the record.
    CCoordinateCacheImpl cache;
    cache.SetRecord(m_impl->record);
    double n = 0.0;
    throwIfFailed(separationOf(&cache, latitude * scale, longitude * scale, &n),
                  "geoid separation");
    return n;
}

// A failed point does not stop the batch: if one of three latitudes is refused, its factor is NaN,
// its status is not 0 and the call returns 1. The input arrays and factor must hold count
// elements; status may be null.
size_t CoordinateSystem::scaleFactors(size_t count, const double* latitude,
                                      const double* longitude, double* factor, int32_t* status,
                                      const BatchOptions& options) const noexcept {
    CoordinateSystemRecord* record = m_impl->record;
    const double scale = angleIn(options.angles);
    return runPoints(count, options.threads, status, [&](size_t i) {
        double k = kNaN;
        const EngineStatus s = scaleAt(record, latitude[i] * scale, longitude[i] * scale, &k);
        factor[i] = s == kStatusOk ? k : kNaN;
        return s;
    });
}

size_t CoordinateSystem::convergences(size_t count, const double* latitude,
                                      const double* longitude, double* convergence,
                                      int32_t* status, const BatchOptions& options) const noexcept {
    CoordinateSystemRecord* record = m_impl->record;
    const double scale = angleIn(options.angles);
    const double back = angleOut(options.angles);
    return runPoints(count, options.threads, status, [&](size_t i) {
        double g = kNaN;
        const EngineStatus s =
            convergenceOf(record, latitude[i] * scale, longitude[i] * scale, &g);
        // Only a good value is scaled back to the caller's unit; a failed point gets NaN.
        convergence[i] = s == kStatusOk ? g * back : kNaN;
        return s;
    });
}

size_t CoordinateSystem::combinedFactors(size_t count, const double* latitude,
                                         const double* longitude, const double* height,
                                         double* factor, int32_t* status,
                                         const BatchOptions& options) const noexcept {
    CoordinateSystemRecord* record = m_impl->record;
    const double scale = angleIn(options.angles);
    return runPoints(count, options.threads, status, [&](size_t i) {
        double f = kNaN;
        const EngineStatus s =
            combinedAt(record, latitude[i] * scale, longitude[i] * scale, height[i], &f);
        factor[i] = s == kStatusOk ? f : kNaN;
        return s;
    });
}

size_t CoordinateSystem::geoidSeparations(size_t count, const double* latitude,
                                          const double* longitude, double* separation,
                                          int32_t* status,
                                          const BatchOptions& options) const noexcept {
    CoordinateSystemRecord* record = m_impl->record;
    const double scale = angleIn(options.angles);
    // Uses runBatch rather than runPoints so that a cache is set up once per chunk instead of once
    // per point. The null test on status and the failure count, which runPoints would do, are
    // therefore done here.
    return runBatch(count, options.threads, [&](size_t begin, size_t end) {
        CCoordinateCacheImpl cache;
        cache.SetRecord(record);
        size_t failures = 0;
        for (size_t i = begin; i < end; ++i) {
            double n = kNaN;
            const EngineStatus s =
                separationOf(&cache, latitude[i] * scale, longitude[i] * scale, &n);
            separation[i] = s == kStatusOk ? n : kNaN;
            if (status != nullptr) status[i] = s;
            if (s != kStatusOk) ++failures;
        }
        return failures;
    });
}

GeodesicLine CoordinateSystem::geodesicInverse(double latitude1, double longitude1,
                                               double latitude2, double longitude2,
                                               AngleUnit angles, GeodesicFormula method) const {
    const double scale = angleIn(angles);
    GeodesicLine line{};
    throwIfFailed(guardedGeodesicInverse(m_impl->record, method, latitude1 * scale,
                                         longitude1 * scale, latitude2 * scale,
                                         longitude2 * scale, &line),
                  "geodesic inverse");
    // Only the azimuths are angles; the distance stays in the unit of the record's axes.
    line.azimuth12 *= angleOut(angles);
    line.azimuth21 *= angleOut(angles);
    return line;
}

GeodesicEnd CoordinateSystem::geodesicForward(double latitude1, double longitude1,
                                              double azimuth, double distance, AngleUnit angles,
                                              GeodesicFormula method) const {
    const double scale = angleIn(angles);
    GeodesicEnd end{};
    // The azimuth is scaled like the position, but the distance is passed as it is and must be in
    // the unit of the record's axes.
    throwIfFailed(guardedGeodesicForward(m_impl->record, method, latitude1 * scale,
                                         longitude1 * scale, azimuth * scale, distance, &end),
                  "geodesic forward");
    const double back = angleOut(angles);
    end.latitude *= back;
    end.longitude *= back;
    end.backAzimuth *= back;
    return end;
}

// distance, azimuth12, azimuth21 and status may each be null. The four input arrays are read for
// every point and must hold count elements.
size_t CoordinateSystem::geodesicInverses(size_t count, const double* latitude1,
                                          const double* longitude1, const double* latitude2,
                                          const double* longitude2, double* distance,
                                          double* azimuth12, double* azimuth21, int32_t* status,
                                          GeodesicFormula method,
                                          const BatchOptions& options) const noexcept {
    const CoordinateSystemRecord* record = m_impl->record;
    const double scale = angleIn(options.angles);
    const double back = angleOut(options.angles);
    return runPoints(count, options.threads, status, [&](size_t i) {
        GeodesicLine line{kNaN, kNaN, kNaN};
        const EngineStatus s =
            guardedGeodesicInverse(record, method, latitude1[i] * scale, longitude1[i] * scale,
                                   latitude2[i] * scale, longitude2[i] * scale, &line);
        const bool ok = s == kStatusOk;
        put(distance, i, ok ? line.distance : kNaN);
        put(azimuth12, i, ok ? line.azimuth12 * back : kNaN);
        put(azimuth21, i, ok ? line.azimuth21 * back : kNaN);
        return s;
    });
}

size_t CoordinateSystem::geodesicForwards(size_t count, const double* latitude1,
                                          const double* longitude1, const double* azimuth,
                                          const double* distance, double* latitude2,
                                          double* longitude2, double* backAzimuth,
                                          int32_t* status, GeodesicFormula method,
                                          const BatchOptions& options) const noexcept {
    const CoordinateSystemRecord* record = m_impl->record;
    const double scale = angleIn(options.angles);
    const double back = angleOut(options.angles);
    return runPoints(count, options.threads, status, [&](size_t i) {
        GeodesicEnd end{kNaN, kNaN, kNaN};
        const EngineStatus s =
            guardedGeodesicForward(record, method, latitude1[i] * scale, longitude1[i] * scale,
                                   azimuth[i] * scale, distance[i], &end);
        const bool ok = s == kStatusOk;
        put(latitude2, i, ok ? end.latitude * back : kNaN);
        put(longitude2, i, ok ? end.longitude * back : kNaN);
        put(backAzimuth, i, ok ? end.backAzimuth * back : kNaN);
        return s;
    });
}

// Checks and converts the path before taking the lock, so a refused path leaves the current
// directory as it was and does not wait for a running load.
Status setDataDirectory(const std::string& path) noexcept {
    std::u16string units;
    try {
        if (!utf16FromUtf8(path, &units)) return Status(kStatusFileOpenFailed);
    } catch (...) {
        return Status(kStatusOutOfMemory);
    }
    // The length must stay below the limit, so a path of exactly kMaxDataDirectoryUnits units is
    // refused.
    if (units.size() >= kMaxDataDirectoryUnits) return Status(kStatusFileOpenFailed);
    for (char16_t unit : units) {
        // The path is handed on as a zero-terminated string, so a zero inside it would silently
        // cut it short.
        if (unit == 0) return Status(kStatusFileOpenFailed);
    }
    std::lock_guard<std::mutex> hold(loadLock());
    // Not a recursion: the argument is a const char16_t*, which does not convert to std::string,
    // so the engine's function of the same name is chosen.
    return Status(setDataDirectory(units.empty() ? nullptr : units.c_str()));
}

std::string dataDirectoryPath() {
    // Held until the text is complete, because the pointer below leads to the process-wide
    // directory, which a load or setDataDirectory may change.
    std::lock_guard<std::mutex> hold(loadLock());
    std::string text;
    const char16_t* units = vorex::dataDirectory();
    if (units == nullptr) return text;
    for (size_t i = 0; units[i] != 0; ++i) {
        uint32_t value = units[i];
        // units[i] is not zero here, so units[i + 1] is at worst the terminator, which fails the
        // range test.
        if (value >= 0xD800 && value <= 0xDBFF && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair, the reverse of utf16FromUtf8: D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600. The extra step of i then passes over the second
            // half.
            value = 0x10000 + ((value - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
#ifndef _WIN32
        if (value == u'\\') value = '/';  // the separator of the paths files are opened by
#endif
        if (value < 0x80) {
            text += static_cast<char>(value);
        } else if (value < 0x800) {
            // The value is split into groups of six bits from the low end, with the length marked
            // in the first byte: 0xE9 becomes C3 A9, and in the branches below 0x20AC becomes E2
            // 82 AC and 0x1F600 becomes F0 9F 98 80.
            text += static_cast<char>(0xC0 | (value >> 6));
            text += static_cast<char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            text += static_cast<char>(0xE0 | (value >> 12));
            text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (value & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (value >> 18));
            text += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return text;
}

}  // namespace vorex
