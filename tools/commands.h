// The vorex commands: transform, factors, range and info. Each takes its options as parsed
// from the command line, talks to the component through its interfaces, writes to standard
// output and standard error, and returns the exit status (tools/point_stream.h).
//
// Point commands read one point per line (tools/point_io.h). Angles are radians as in the
// interfaces, or decimal degrees when degrees is set.
#pragma once

#include <cstddef>
#include <string>

#include "com/halvira_interfaces.h"
#include "tools/point_stream.h"

namespace vorex_tool {

constexpr double kRadiansPerDegree = 0.017453292519943295769236907684886;
constexpr double kDegreesPerRadian = 57.295779513082320876798154814105;

struct PointCommandOptions {
    std::string csibPath;   // empty: the built-in default coordinate system
    std::string inputPath;  // empty or "-": standard input
    bool degrees = false;
};

// transform: "x y z" in fromType to "x y z" in toType, 17 significant digits.
struct TransformOptions : PointCommandOptions {
    CoordinateTypes fromType = hvrWGS84LLH;
    CoordinateTypes toType = hvrWGS84LLH;
};
int runTransform(const TransformOptions& options);

// factors: "latitude longitude [height]" on the local ellipsoid (height 0 when absent) to
// "scale-factor convergence combined-factor elevation-scale-factor".
int runFactors(const PointCommandOptions& options);

// range: "latitude longitude [anything]" to "inside" or "outside" the valid range.
int runRange(const PointCommandOptions& options);

// info: the names, flags, projection, datum, vertical model and valid range of the
// coordinate system.
int runInfo(const std::string& csibPath);

// The line handlers of the point commands, on a transformer that stays the caller's.
class TransformPointHandler final : public PointHandler {
  public:
    TransformPointHandler(ICoordinateTransformer* transformer, CoordinateTypes fromType,
                          CoordinateTypes toType, bool degrees);
    size_t minNumbers() const override { return 3; }
    size_t maxNumbers() const override { return 3; }
    void writePoint(const double* values, size_t count, LineWriter& out) override;

  private:
    ICoordinateTransformer* m_transformer;
    CoordinateTypes m_fromType;
    CoordinateTypes m_toType;
    double m_inputAngleScale;   // to radians
    double m_outputAngleScale;  // from radians
};

class FactorsPointHandler final : public PointHandler {
  public:
    FactorsPointHandler(ICoordinateTransformer* transformer, bool degrees);
    size_t minNumbers() const override { return 2; }
    size_t maxNumbers() const override { return 3; }
    void writePoint(const double* values, size_t count, LineWriter& out) override;

  private:
    ICoordinateTransformer* m_transformer;
    bool m_degrees;
};

class RangePointHandler final : public PointHandler {
  public:
    RangePointHandler(ICoordinateTransformer* transformer, bool degrees);
    size_t minNumbers() const override { return 2; }
    size_t maxNumbers() const override { return 3; }
    void writePoint(const double* values, size_t count, LineWriter& out) override;

  private:
    ICoordinateTransformer* m_transformer;
    bool m_degrees;
};

}  // namespace vorex_tool
