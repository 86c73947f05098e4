// vorex factors: scale factor, convergence, combined factor and elevation scale factor.
#include <cstdio>

#include "tools/commands.h"
#include "tools/transformer_client.h"

namespace vorex_tool {
namespace {

const ValueKind kInputs[] = {ValueKind::kLatitude, ValueKind::kLongitude, ValueKind::kLength};
const ValueKind kOutputs[] = {ValueKind::kFactor, ValueKind::kAngle, ValueKind::kFactor,
                              ValueKind::kFactor};
const char* const kNames[] = {"scale_factor", "convergence", "combined_factor",
                              "elevation_factor"};

// The reason a factor call failed, named after the factor.
std::string factorFailure(const char* factor, HRESULT hr) {
    return std::string(factor) + ": " + (FAILED(hr) ? hresultText(hr) : lastFailureReason());
}

}  // namespace

FactorsPointHandler::FactorsPointHandler(ICoordinateTransformer* transformer)
    : m_transformer(transformer) {}

PointLayout FactorsPointHandler::layout() const { return {kInputs, 2, 3}; }
const ValueKind* FactorsPointHandler::outputKinds() const { return kOutputs; }
const char* const* FactorsPointHandler::outputNames() const { return kNames; }

bool FactorsPointHandler::compute(const double* values, size_t count, double* factors,
                                  std::string* failure) {
    const double latitude = values[0];
    const double longitude = values[1];
    const double height = count > 2 ? values[2] : 0.0;

    // scale factor, convergence, combined factor, elevation scale factor
    TransformationErrorCodes code = hvrTransformationFail;
    clearLastFailure();
    HRESULT hr = m_transformer->ScaleFactor(latitude, longitude, &factors[0], &code);
    if (FAILED(hr) || code != hvrTransformationOK) {
        *failure = factorFailure("scale factor", hr);
        return false;
    }
    code = hvrTransformationFail;
    clearLastFailure();
    hr = m_transformer->Convergence(latitude, longitude, &factors[1], &code);
    if (FAILED(hr) || code != hvrTransformationOK) {
        *failure = factorFailure("convergence", hr);
        return false;
    }
    code = hvrTransformationFail;
    clearLastFailure();
    hr = m_transformer->CombinedFactor(latitude, longitude, height, &factors[2], &code);
    if (FAILED(hr) || code != hvrTransformationOK) {
        *failure = factorFailure("combined factor", hr);
        return false;
    }
    code = hvrTransformationFail;
    clearLastFailure();
    hr = m_transformer->ElevationScaleFactor(latitude, longitude, height, &factors[3], &code);
    if (FAILED(hr) || code != hvrTransformationOK) {
        *failure = factorFailure("elevation scale factor", hr);
        return false;
    }
    return true;
}

int runFactors(const PointCommandOptions& options) {
    TransformerClient client;
    std::string problem;
    if (!client.open(options.csibPath, &problem, options.dataDirectories)) {
        std::fprintf(stderr, "vorex: %s\n", problem.c_str());
        return kExitFailure;
    }
    // The factors are transformer calls, one at a time under the transformer's lock: the
    // threads compute a block's points together and read and write the lines side by side.
    ICoordinateTransformer* const transformer = client.transformer();
    FactorsPointHandler handler(transformer);
    return streamPoints(options.inputPath, handler, streamOptions(options), [transformer] {
        return std::make_unique<FactorsPointHandler>(transformer);
    });
}

}  // namespace vorex_tool
