// vorex geoid: the geoid separation of the coordinate system's vertical model at points:
// N = ellipsoidal height - elevation (with a vertical adjustment, that included).
#include <cstdio>

#include "tools/commands.h"
#include "tools/transformer_client.h"

namespace vorex_tool {
namespace {

const ValueKind kInputs[] = {ValueKind::kLatitude, ValueKind::kLongitude};
const ValueKind kOutputs[] = {ValueKind::kLength};
const char* const kNames[] = {"separation"};

}  // namespace

GeoidPointHandler::GeoidPointHandler(ICoordinateGeometry* geometry) : m_geometry(geometry) {}

PointLayout GeoidPointHandler::layout() const { return {kInputs, 2, 2}; }
const ValueKind* GeoidPointHandler::outputKinds() const { return kOutputs; }
const char* const* GeoidPointHandler::outputNames() const { return kNames; }

bool GeoidPointHandler::compute(const double* values, size_t /*count*/, double* results,
                                std::string* failure) {
    TransformationErrorCodes code = hvrTransformationFail;
    clearLastFailure();
    const HRESULT hr = m_geometry->GeoidSeparation(values[0], values[1], &results[0], &code);
    if (FAILED(hr)) {
        *failure = hresultText(hr);
        return false;
    }
    if (code != hvrTransformationOK) {
        *failure = lastFailureReason();
        return false;
    }
    // The interface gives the elevation of the point at WGS-84 height 0; the separation
    // N = ellipsoidal height - elevation is that with its sign reversed.
    results[0] = -results[0];
    return true;
}

int runGeoid(const PointCommandOptions& options) {
    TransformerClient client;
    std::string problem;
    if (!client.open(options.csibPath, &problem, options.dataDirectories)) {
        std::fprintf(stderr, "vorex: %s\n", problem.c_str());
        return kExitFailure;
    }
    ICoordinateGeometry* geometry = createGeometry(client.transformer(), &problem);
    if (geometry == nullptr) {
        std::fprintf(stderr, "vorex: %s\n", problem.c_str());
        return kExitFailure;
    }
    GeoidPointHandler handler(geometry);
    ICoordinateTransformer* const transformer = client.transformer();
    const HandlerMaker onGeometry = [transformer] {
        std::string problem;
        return handlerOnOwnObject<GeoidPointHandler, ICoordinateGeometry>(
            [&] { return createGeometry(transformer, &problem); });
    };
    const int status =
        streamPoints(options.inputPath, handler, streamOptions(options), onGeometry);
    geometry->Release();
    return status;
}

}  // namespace vorex_tool
