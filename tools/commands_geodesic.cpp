// vorex geodesic: forward and inverse problems on the ellipsoid and on the grid plane.
#include "tools/commands_geodesic.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>

#include <cmath>

#include "tools/point_io.h"
#include "tools/point_options.h"
#include "tools/transformer_client.h"

namespace vorex_tool {
namespace {

std::string lowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool isGridProblem(GeodesicProblem problem) {
    return problem == GeodesicProblem::kGridForward || problem == GeodesicProblem::kGridInverse;
}

const struct {
    const char* name;
    GeodesicProblem problem;
    const char* description;
    const char* footer;
} kProblems[] = {
    {"forward", GeodesicProblem::kForward, "end point of a line on the local ellipsoid",
     "Each point line holds latitude1, longitude1, azimuth and distance. Output: latitude2,\n"
     "longitude2 and the back azimuth at the end point."},
    {"inverse", GeodesicProblem::kInverse,
     "azimuths and distance between two points on the "
     "local ellipsoid",
     "Each point line holds latitude1, longitude1, latitude2 and longitude2. Output: the\n"
     "azimuth at the first point, the back azimuth at the second and the distance."},
    {"grid-forward", GeodesicProblem::kGridForward, "end point of a line on the grid plane",
     "Each point line holds north1, east1, azimuth and distance. Output: north2, east2 and\n"
     "the back azimuth. Plane geometry on the coordinates as given."},
    {"grid-inverse", GeodesicProblem::kGridInverse,
     "azimuths and distance between two points on the grid plane",
     "Each point line holds north1, east1, north2 and east2. Output: the azimuth, the back\n"
     "azimuth and the distance. Plane geometry on the coordinates as given."},
};

const char kAzimuths[] =
    "Azimuths are clockwise from north: on the ellipsoid normal-section azimuths (the plane\n"
    "of the first point's normal through the second point), on the grid from grid north.\n"
    "Methods: vincenty (default) holds for lines of any length to a fraction of a millimetre\n"
    "(a nearly antipodal inverse may fail to converge); robbins is a short-line method, within\n"
    "1 mm up to 500 km and within 1 m up to 2000 km; a longer line gives a warning.\n"
    "Lengths are metres.\n\n";

const ValueKind kForwardIn[] = {ValueKind::kLatitude, ValueKind::kLongitude, ValueKind::kAngle,
                                ValueKind::kLength};
const ValueKind kInverseIn[] = {ValueKind::kLatitude, ValueKind::kLongitude, ValueKind::kLatitude,
                                ValueKind::kLongitude};
const ValueKind kGridForwardIn[] = {ValueKind::kNorthing, ValueKind::kEasting, ValueKind::kAngle,
                                    ValueKind::kLength};
const ValueKind kGridInverseIn[] = {ValueKind::kNorthing, ValueKind::kEasting,
                                    ValueKind::kNorthing, ValueKind::kEasting};
const ValueKind kForwardOut[] = {ValueKind::kLatitude, ValueKind::kLongitude, ValueKind::kAngle};
const ValueKind kGridForwardOut[] = {ValueKind::kNorthing, ValueKind::kEasting,
                                     ValueKind::kAngle};
const ValueKind kInverseOut[] = {ValueKind::kAngle, ValueKind::kAngle, ValueKind::kLength};
const char* const kForwardNames[] = {"latitude2", "longitude2", "back_azimuth"};
const char* const kGridForwardNames[] = {"north2", "east2", "back_azimuth"};
const char* const kInverseNames[] = {"azimuth", "back_azimuth", "distance"};

}  // namespace

bool parseGeodesicProblem(const std::string& text, GeodesicProblem* problem) {
    for (const auto& entry : kProblems) {
        if (text == entry.name) {
            *problem = entry.problem;
            return true;
        }
    }
    return false;
}

bool parseGeometryMethod(const std::string& text, GeometryMethods* method) {
    const std::string lower = lowerCase(text);
    if (lower == "vincenty") {
        *method = hvrVincenty;
        return true;
    }
    if (lower == "robbins") {
        *method = hvrRobbins;
        return true;
    }
    return false;
}

GeodesicPointHandler::GeodesicPointHandler(ICoordinateGeometry* geometry, GeodesicProblem problem,
                                           GeometryMethods method)
    : m_geometry(geometry), m_problem(problem), m_method(method) {}

PointLayout GeodesicPointHandler::layout() const {
    switch (m_problem) {
        case GeodesicProblem::kForward:
            return {kForwardIn, 4, 4};
        case GeodesicProblem::kInverse:
            return {kInverseIn, 4, 4};
        case GeodesicProblem::kGridForward:
            return {kGridForwardIn, 4, 4};
        case GeodesicProblem::kGridInverse:
            break;
    }
    return {kGridInverseIn, 4, 4};
}

const ValueKind* GeodesicPointHandler::outputKinds() const {
    if (m_problem == GeodesicProblem::kForward) return kForwardOut;
    if (m_problem == GeodesicProblem::kGridForward) return kGridForwardOut;
    return kInverseOut;
}

const char* const* GeodesicPointHandler::outputNames() const {
    if (m_problem == GeodesicProblem::kForward) return kForwardNames;
    if (m_problem == GeodesicProblem::kGridForward) return kGridForwardNames;
    return kInverseNames;
}

bool GeodesicPointHandler::compute(const double* values, size_t /*count*/, double* result,
                                   std::string* failure) {
    TransformationErrorCodes code = hvrTransformationFail;
    HRESULT hr = E_FAIL;
    clearLastFailure();
    switch (m_problem) {
        case GeodesicProblem::kForward:
            // latitude2 longitude2 back-azimuth
            hr = m_geometry->ForwardOnEllipsoid(values[0], values[1], values[2], values[3],
                                                &result[0], &result[1], &result[2], &code);
            break;
        case GeodesicProblem::kInverse:
            // azimuth back-azimuth distance
            hr = m_geometry->InverseOnEllipsoid(values[0], values[1], values[2], values[3],
                                                &result[0], &result[1], &result[2], &code);
            break;
        case GeodesicProblem::kGridForward:
            // north2 east2 back-azimuth
            hr = m_geometry->ForwardOnGrid(values[0], values[1], values[2], values[3], &result[0],
                                           &result[1], &result[2], &code);
            break;
        case GeodesicProblem::kGridInverse:
            // azimuth back-azimuth distance
            hr = m_geometry->InverseOnGrid(values[0], values[1], values[2], values[3], &result[0],
                                           &result[1], &result[2], &code);
            break;
    }
    if (FAILED(hr)) {
        *failure = hresultText(hr);
        return false;
    }
    if (code != hvrTransformationOK) {
        *failure = lastFailureReason();
        return false;
    }
    if (m_method == hvrRobbins) {
        const double length = m_problem == GeodesicProblem::kForward   ? std::fabs(values[3])
                              : m_problem == GeodesicProblem::kInverse ? result[2]
                                                                       : 0.0;
        if (length > kRobbinsMetreLength) m_warnLength = length;
    }
    return true;
}

std::string GeodesicPointHandler::takeWarning() {
    if (m_warnLength == 0.0) return std::string();
    char text[200];
    std::snprintf(text, sizeof text,
                  "the line is %.0f km long, beyond the %.0f km within which robbins stays "
                  "within 1 m of the geodesic; use --method vincenty",
                  m_warnLength / 1e3, kRobbinsMetreLength / 1e3);
    m_warnLength = 0.0;
    return text;
}

namespace {

// A geometry object on the transformer set up for the options; null with *problem set.
ICoordinateGeometry* geodesicGeometry(ICoordinateTransformer* transformer,
                                      const GeodesicOptions& options, std::string* problem) {
    ICoordinateGeometry* geometry = createGeometry(transformer, problem);
    if (geometry == nullptr) return nullptr;
    HRESULT hr = geometry->put_GeometryMethod(options.method);
    if (SUCCEEDED(hr) && !isGridProblem(options.problem)) {
        hr = geometry->put_HeightAboveEllipsoid(options.heightAboveEllipsoid);
    }
    if (FAILED(hr)) {
        *problem = "cannot set up the coordinate geometry object: " + hresultText(hr);
        geometry->Release();
        return nullptr;
    }
    return geometry;
}

}  // namespace

int runGeodesic(const GeodesicOptions& options) {
    TransformerClient client;
    std::string problem;
    if (!client.open(options.csibPath, &problem, options.dataDirectories)) {
        std::fprintf(stderr, "vorex: %s\n", problem.c_str());
        return kExitFailure;
    }
    ICoordinateTransformer* const transformer = client.transformer();
    ICoordinateGeometry* geometry = geodesicGeometry(transformer, options, &problem);
    if (geometry == nullptr) {
        std::fprintf(stderr, "vorex: %s\n", problem.c_str());
        return kExitFailure;
    }
    GeodesicPointHandler handler(geometry, options.problem, options.method);
    const HandlerMaker onGeometry = [transformer, &options] {
        std::string problem;
        return handlerOnOwnObject<GeodesicPointHandler, ICoordinateGeometry>(
            [&] { return geodesicGeometry(transformer, options, &problem); }, options.problem,
            options.method);
    };
    const int status =
        streamPoints(options.inputPath, handler, streamOptions(options), onGeometry);
    geometry->Release();
    return status;
}

GeodesicCommand::GeodesicCommand(CLI::App* app) {
    m_geodesic = app->add_subcommand(
        "geodesic", "forward and inverse problems on the ellipsoid and on the grid plane");
    m_geodesic->require_subcommand(1);
    m_geodesic->footer(kAzimuths);
    const CLI::Validator methodName(
        [](std::string& text) {
            GeometryMethods method;
            return parseGeometryMethod(text, &method)
                       ? std::string()
                       : "unknown method \"" + text + "\" (vincenty or robbins)";
        },
        "METHOD", "geodesic method");
    for (size_t i = 0; i < sizeof(kProblems) / sizeof(kProblems[0]); ++i) {
        CLI::App* command = m_geodesic->add_subcommand(kProblems[i].name, kProblems[i].description);
        m_problems[i] = command;
        if (!isGridProblem(kProblems[i].problem)) {
            command->add_option("--method", m_method, "vincenty (default) or robbins")
                ->check(methodName);
            command->add_option("--height", m_options.heightAboveEllipsoid,
                                "work on the surface this many metres above the local "
                                "ellipsoid, same flattening (default 0)");
        }
        addPointOptions(command, &m_options,
                        kFormatOptions | (isGridProblem(kProblems[i].problem) ? 0u : kCsibOptions));
        command->footer(std::string(kProblems[i].footer) + "\n" + kAzimuths + kPointConventions);
    }
}

bool GeodesicCommand::parsed() const { return m_geodesic->parsed(); }

int GeodesicCommand::run() const {
    GeodesicOptions options = m_options;
    parseGeometryMethod(m_method, &options.method);
    for (size_t i = 0; i < sizeof(kProblems) / sizeof(kProblems[0]); ++i) {
        if (m_problems[i]->parsed()) options.problem = kProblems[i].problem;
    }
    return runGeodesic(options);
}

std::vector<CLI::App*> GeodesicCommand::systemCommands() const {
    std::vector<CLI::App*> commands;
    for (size_t i = 0; i < sizeof(kProblems) / sizeof(kProblems[0]); ++i) {
        if (!isGridProblem(kProblems[i].problem)) commands.push_back(m_problems[i]);
    }
    return commands;
}

}  // namespace vorex_tool
