// vorex range: whether points lie within the valid range of the coordinate system.
#include <cstdio>

#include "tools/commands.h"
#include "tools/transformer_client.h"

namespace vorex_tool {
namespace {

const ValueKind kInputs[] = {ValueKind::kLatitude, ValueKind::kLongitude, ValueKind::kLength};
const ValueKind kOutputs[] = {ValueKind::kInside};
const char* const kNames[] = {"range"};

}  // namespace

RangePointHandler::RangePointHandler(ICoordinateTransformer* transformer)
    : m_transformer(transformer) {}

PointLayout RangePointHandler::layout() const { return {kInputs, 2, 3}; }
const ValueKind* RangePointHandler::outputKinds() const { return kOutputs; }
const char* const* RangePointHandler::outputNames() const { return kNames; }

bool RangePointHandler::compute(const double* values, size_t /*count*/, double* results,
                                std::string* failure) {
    VARIANT_BOOL inside = VARIANT_FALSE;
    const HRESULT hr = m_transformer->WithinValidRange(values[0], values[1], &inside);
    if (FAILED(hr)) {
        *failure = hresultText(hr);
        return false;
    }
    results[0] = inside != VARIANT_FALSE ? 1.0 : 0.0;
    return true;
}

int runRange(const PointCommandOptions& options) {
    TransformerClient client;
    std::string problem;
    if (!client.open(options.csibPath, &problem, options.dataDirectories)) {
        std::fprintf(stderr, "vorex: %s\n", problem.c_str());
        return kExitFailure;
    }
    ICoordinateTransformer* const transformer = client.transformer();
    RangePointHandler handler(transformer);
    return streamPoints(options.inputPath, handler, streamOptions(options), [transformer] {
        return std::make_unique<RangePointHandler>(transformer);
    });
}

}  // namespace vorex_tool
