// vorex range: whether points lie within the valid range of the coordinate system.
#include <cstdio>

#include "tools/commands.h"
#include "tools/transformer_client.h"

namespace vorex_tool {

RangePointHandler::RangePointHandler(ICoordinateTransformer* transformer, bool degrees)
    : m_transformer(transformer), m_degrees(degrees) {}

void RangePointHandler::writePoint(const double* values, size_t /*count*/, LineWriter& out) {
    const double angleIn = m_degrees ? kRadiansPerDegree : 1.0;
    VARIANT_BOOL inside = VARIANT_FALSE;
    const HRESULT hr =
        m_transformer->WithinValidRange(values[0] * angleIn, values[1] * angleIn, &inside);
    if (FAILED(hr)) {
        writeErrorLine(out, hresultText(hr));
        return;
    }
    out.writeLine(inside != VARIANT_FALSE ? "inside" : "outside");
}

int runRange(const PointCommandOptions& options) {
    TransformerClient client;
    std::string problem;
    if (!client.open(options.csibPath, &problem)) {
        std::fprintf(stderr, "vorex: %s\n", problem.c_str());
        return kExitFailure;
    }
    RangePointHandler handler(client.transformer(), options.degrees);
    return streamPoints(options.inputPath, handler);
}

}  // namespace vorex_tool
