// vorex transform: points from one coordinate type to another.
#include <cstdio>

#include "tools/commands.h"
#include "tools/coordinate_type_names.h"
#include "tools/transformer_client.h"

namespace vorex_tool {
namespace {

bool isEarthCentred(CoordinateTypes type) { return type == hvrWGS84XYZ || type == hvrLocalXYZ; }

bool hasElevation(CoordinateTypes type) {
    return type == hvrWGS84LLE || type == hvrLocalLLE || type == hvrNormalizedNEE ||
           type == hvrOrientatedNEE;
}

// The kinds and names of a type's three values.
void describeType(CoordinateTypes type, ValueKind* kinds, const char** names) {
    static const char* const kEarthCentred[] = {"x", "y", "z"};
    if (isEarthCentred(type)) {
        for (int i = 0; i < 3; ++i) {
            kinds[i] = ValueKind::kLength;
            names[i] = kEarthCentred[i];
        }
        return;
    }
    const bool geodetic = isGeodeticType(type);
    kinds[0] = geodetic ? ValueKind::kLatitude : ValueKind::kNorthing;
    kinds[1] = geodetic ? ValueKind::kLongitude : ValueKind::kEasting;
    kinds[2] = ValueKind::kLength;
    names[0] = geodetic ? "latitude" : "north";
    names[1] = geodetic ? "longitude" : "east";
    names[2] = hasElevation(type) ? "elevation" : "height";
}

}  // namespace

StreamOptions streamOptions(const PointCommandOptions& options) {
    StreamOptions stream = options.stream;
    stream.input.degrees = options.degrees;
    stream.output.degrees = options.degrees;
    return stream;
}

TransformPointHandler::TransformPointHandler(ICoordinateTransformer* transformer,
                                             CoordinateTypes fromType, CoordinateTypes toType)
    : m_transformer(transformer), m_fromType(fromType), m_toType(toType) {
    const char* inputNames[3];
    describeType(fromType, m_inputKinds, inputNames);
    describeType(toType, m_outputKinds, m_outputNames);
}

TransformPointHandler::TransformPointHandler(ICoordinateCache* cache, CoordinateTypes fromType,
                                             CoordinateTypes toType)
    : TransformPointHandler(static_cast<ICoordinateTransformer*>(nullptr), fromType, toType) {
    m_cache = cache;
}

bool TransformPointHandler::compute(const double* values, size_t /*count*/, double* results,
                                    std::string* failure) {
    TransformationErrorCodes code = hvrTransformationFail;
    clearLastFailure();
    HRESULT hr = E_FAIL;
    if (m_cache != nullptr) {
        // As Transform does: the point set in its type, then asked for in the other.
        hr = m_cache->SetCoordinate(m_fromType, values[0], values[1], values[2]);
        if (SUCCEEDED(hr)) {
            hr = m_cache->GetCoordinate(m_toType, &results[0], &results[1], &results[2], &code);
        }
    } else {
        hr = m_transformer->Transform(m_fromType, values[0], values[1], values[2], m_toType,
                                      &results[0], &results[1], &results[2], &code);
    }
    if (FAILED(hr)) {
        *failure = hresultText(hr);
        return false;
    }
    if (code != hvrTransformationOK) {
        *failure = lastFailureReason();
        return false;
    }
    return true;
}

int runTransform(const TransformOptions& options) {
    TransformerClient client;
    std::string problem;
    if (!client.open(options.csibPath, &problem, options.dataDirectories)) {
        std::fprintf(stderr, "vorex: %s\n", problem.c_str());
        return kExitFailure;
    }
    return streamTransform(client.transformer(), options);
}

HandlerMaker transformHandlers(ICoordinateTransformer* transformer, CoordinateTypes fromType,
                               CoordinateTypes toType) {
    return [transformer, fromType, toType] {
        std::string problem;
        return handlerOnOwnObject<TransformPointHandler, ICoordinateCache>(
            [&] { return createCache(transformer, &problem); }, fromType, toType);
    };
}

int streamTransform(ICoordinateTransformer* transformer, const TransformOptions& options) {
    TransformPointHandler handler(transformer, options.fromType, options.toType);
    return streamPoints(options.inputPath, handler, streamOptions(options),
                        transformHandlers(transformer, options.fromType, options.toType));
}

}  // namespace vorex_tool
