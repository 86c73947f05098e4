// The vorex commands: transform, factors, range, geoid and info. Each takes its options as
// parsed from the command line, talks to the component through its interfaces, writes to
// standard output and standard error, and returns the exit status (tools/point_stream.h).
//
// Point commands read one point per line (tools/point_io.h). Angles are radians as in the
// interfaces, or decimal degrees when degrees is set; degrees-minutes-seconds forms and
// hemisphere letters are always degrees.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com/halvira_interfaces.h"
#include "tools/point_stream.h"

namespace vorex_tool {

constexpr double kRadiansPerDegree = 0.017453292519943295769236907684886;
constexpr double kDegreesPerRadian = 57.295779513082320876798154814105;

struct PointCommandOptions {
    std::string csibPath;   // empty: the built-in default coordinate system
    std::string inputPath;  // empty or "-": standard input
    bool degrees = false;   // decimal angles in degrees, in and out
    std::vector<std::string> dataDirectories;  // searched first for the CSIB's data files
    StreamOptions stream;   // how lines are read and written (degrees set from degrees)
};

// transform: "x y z" in fromType to "x y z" in toType.
struct TransformOptions : PointCommandOptions {
    CoordinateTypes fromType = hvrWGS84LLH;
    CoordinateTypes toType = hvrWGS84LLH;
};
int runTransform(const TransformOptions& options);

// factors: "latitude longitude [height]" on the local ellipsoid (height 0 when absent) to
// "scale-factor convergence combined-factor elevation-scale-factor".
int runFactors(const PointCommandOptions& options);

// range: "latitude longitude [height]" to "inside" or "outside" the valid range.
int runRange(const PointCommandOptions& options);

// geoid: "latitude longitude" on WGS-84 to the geoid separation of the vertical model.
int runGeoid(const PointCommandOptions& options);

// info: the names, flags, projection, datum, vertical model and valid range of the
// coordinate system.
int runInfo(const std::string& csibPath,
            const std::vector<std::string>& dataDirectories = std::vector<std::string>());

// The stream options of a point command with its degrees setting applied.
StreamOptions streamOptions(const PointCommandOptions& options);

// The line handlers of the point commands, on objects that stay the caller's.
class TransformPointHandler final : public PointHandler {
  public:
    // Through the transformer's Transform.
    TransformPointHandler(ICoordinateTransformer* transformer, CoordinateTypes fromType,
                          CoordinateTypes toType);
    // Through a cache on the transformer (SetCoordinate, then GetCoordinate), which gives the
    // same results and failures without the transformer's lock.
    TransformPointHandler(ICoordinateCache* cache, CoordinateTypes fromType,
                          CoordinateTypes toType);
    PointLayout layout() const override { return {m_inputKinds, 3, 3}; }
    size_t outputCount() const override { return 3; }
    const ValueKind* outputKinds() const override { return m_outputKinds; }
    const char* const* outputNames() const override { return m_outputNames; }
    bool compute(const double* values, size_t count, double* results,
                 std::string* failure) override;

  private:
    ICoordinateTransformer* m_transformer = nullptr;
    ICoordinateCache* m_cache = nullptr;
    CoordinateTypes m_fromType;
    CoordinateTypes m_toType;
    ValueKind m_inputKinds[3];
    ValueKind m_outputKinds[3];
    const char* m_outputNames[3];
};

class FactorsPointHandler final : public PointHandler {
  public:
    explicit FactorsPointHandler(ICoordinateTransformer* transformer);
    PointLayout layout() const override;
    size_t outputCount() const override { return 4; }
    const ValueKind* outputKinds() const override;
    const char* const* outputNames() const override;
    bool compute(const double* values, size_t count, double* results,
                 std::string* failure) override;
    bool oneAtATime() const override { return true; }  // the transformer's lock

  private:
    ICoordinateTransformer* m_transformer;
};

class RangePointHandler final : public PointHandler {
  public:
    explicit RangePointHandler(ICoordinateTransformer* transformer);
    PointLayout layout() const override;
    size_t outputCount() const override { return 1; }
    const ValueKind* outputKinds() const override;
    const char* const* outputNames() const override;
    bool compute(const double* values, size_t count, double* results,
                 std::string* failure) override;
    bool oneAtATime() const override { return true; }  // the transformer's lock

  private:
    ICoordinateTransformer* m_transformer;
};

class GeoidPointHandler final : public PointHandler {
  public:
    explicit GeoidPointHandler(ICoordinateGeometry* geometry);
    PointLayout layout() const override;
    size_t outputCount() const override { return 1; }
    const ValueKind* outputKinds() const override;
    const char* const* outputNames() const override;
    bool compute(const double* values, size_t count, double* results,
                 std::string* failure) override;
    bool oneAtATime() const override { return true; }  // the geoid grid's lock

  private:
    ICoordinateGeometry* m_geometry;
};

// A handler of the given type on an object of its own, which it releases: the handler of
// one converting thread (tools/parallel_points.h).
template <class Handler, class Object>
class HandlerOnOwnObject final : public PointHandler {
  public:
    template <class... Arguments>
    explicit HandlerOnOwnObject(Object* object, Arguments&&... arguments)
        : m_object(object), m_handler(object, std::forward<Arguments>(arguments)...) {}
    HandlerOnOwnObject(const HandlerOnOwnObject&) = delete;
    HandlerOnOwnObject& operator=(const HandlerOnOwnObject&) = delete;
    ~HandlerOnOwnObject() override { m_object->Release(); }

    PointLayout layout() const override { return m_handler.layout(); }
    size_t outputCount() const override { return m_handler.outputCount(); }
    const ValueKind* outputKinds() const override { return m_handler.outputKinds(); }
    const char* const* outputNames() const override { return m_handler.outputNames(); }
    bool compute(const double* values, size_t count, double* results,
                 std::string* failure) override {
        return m_handler.compute(values, count, results, failure);
    }
    std::string takeWarning() override { return m_handler.takeWarning(); }
    bool oneAtATime() const override { return m_handler.oneAtATime(); }

  private:
    Object* m_object;
    Handler m_handler;
};

// The handler of one more converting thread, on an object that make (returning null on
// failure) creates for it.
template <class Handler, class Object, class Make, class... Arguments>
std::unique_ptr<PointHandler> handlerOnOwnObject(Make make, Arguments... arguments) {
    Object* object = make();
    if (object == nullptr) return nullptr;
    return std::make_unique<HandlerOnOwnObject<Handler, Object>>(object, arguments...);
}

// The transform handlers of the converting threads: each on a cache of its own on the
// transformer.
HandlerMaker transformHandlers(ICoordinateTransformer* transformer, CoordinateTypes fromType,
                               CoordinateTypes toType);

// transform on the loaded transformer (also for a system from the EPSG registry).
int streamTransform(ICoordinateTransformer* transformer, const TransformOptions& options);

}  // namespace vorex_tool
