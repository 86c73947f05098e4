// vorex._vorex: the Python binding of vorex::CoordinateSystem. Every batch function takes
// one-dimensional, C-contiguous float64 arrays of one length (the Python layer in
// vorex/__init__.py checks and converts what the caller gives), allocates its outputs, and
// runs the whole batch with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "vorex/vorex.h"

#if VOREX_HAVE_DEFINITIONS
#include "definition/catalogue.h"
#include "definition/csib_codec.h"
#include "definition/definition_json.h"
#endif

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::c_style>;
using StatusArray = py::array_t<int32_t, py::array::c_style>;

vorex::BatchOptions options(bool degrees, unsigned threads) {
    vorex::BatchOptions o;
    o.angles = degrees ? vorex::AngleUnit::Degrees : vorex::AngleUnit::Radians;
    o.threads = threads;
    return o;
}

// The common length of the arrays; ValueError when they differ.
size_t commonLength(std::initializer_list<const Array*> arrays) {
    size_t n = 0;
    bool first = true;
    for (const Array* a : arrays) {
        if (a->ndim() != 1) throw py::value_error("arrays must be one-dimensional");
        const size_t size = static_cast<size_t>(a->shape(0));
        if (first) {
            n = size;
            first = false;
        } else if (size != n) {
            throw py::value_error("arrays must have the same length");
        }
    }
    return n;
}

vorex::CoordinateType coordinateType(int32_t value) {
    if (!vorex::isCoordinateType(value)) {
        throw py::value_error("unknown coordinate type " + std::to_string(value) +
                              " (expected 0 to 9)");
    }
    return static_cast<vorex::CoordinateType>(value);
}

py::tuple convert(const vorex::CoordinateSystem& cs, int32_t from, int32_t to, const Array& x,
                  const Array& y, const Array& z, bool degrees, unsigned threads) {
    const vorex::CoordinateType fromType = coordinateType(from);
    const vorex::CoordinateType toType = coordinateType(to);
    const size_t n = commonLength({&x, &y, &z});
    Array ox(n), oy(n), oz(n);
    StatusArray status(n);
    const double* px = x.data();
    const double* py_ = y.data();
    const double* pz = z.data();
    double* qx = ox.mutable_data();
    double* qy = oy.mutable_data();
    double* qz = oz.mutable_data();
    int32_t* s = status.mutable_data();
    {
        py::gil_scoped_release release;
        cs.convert(fromType, toType, n, px, py_, pz, qx, qy, qz, s, options(degrees, threads));
    }
    return py::make_tuple(ox, oy, oz, status);
}

// A two-input, one-output factor batch.
template <class Method>
py::tuple factor(const vorex::CoordinateSystem& cs, Method method, const Array& latitude,
                 const Array& longitude, bool degrees, unsigned threads) {
    const size_t n = commonLength({&latitude, &longitude});
    Array out(n);
    StatusArray status(n);
    const double* lat = latitude.data();
    const double* lon = longitude.data();
    double* o = out.mutable_data();
    int32_t* s = status.mutable_data();
    {
        py::gil_scoped_release release;
        (cs.*method)(n, lat, lon, o, s, options(degrees, threads));
    }
    return py::make_tuple(out, status);
}

py::tuple combinedFactors(const vorex::CoordinateSystem& cs, const Array& latitude,
                          const Array& longitude, const Array& height, bool degrees,
                          unsigned threads) {
    const size_t n = commonLength({&latitude, &longitude, &height});
    Array out(n);
    StatusArray status(n);
    const double* lat = latitude.data();
    const double* lon = longitude.data();
    const double* h = height.data();
    double* o = out.mutable_data();
    int32_t* s = status.mutable_data();
    {
        py::gil_scoped_release release;
        cs.combinedFactors(n, lat, lon, h, o, s, options(degrees, threads));
    }
    return py::make_tuple(out, status);
}

vorex::GeodesicFormula formula(int32_t method) {
    if (method != 0 && method != 1) throw py::value_error("unknown geodesic method");
    return static_cast<vorex::GeodesicFormula>(method);
}

py::tuple geodesicInverses(const vorex::CoordinateSystem& cs, const Array& lat1,
                           const Array& lon1, const Array& lat2, const Array& lon2,
                           int32_t method, bool degrees, unsigned threads) {
    const size_t n = commonLength({&lat1, &lon1, &lat2, &lon2});
    const vorex::GeodesicFormula f = formula(method);
    Array distance(n), az12(n), az21(n);
    StatusArray status(n);
    const double *a = lat1.data(), *b = lon1.data(), *c = lat2.data(), *d = lon2.data();
    double *o1 = distance.mutable_data(), *o2 = az12.mutable_data(), *o3 = az21.mutable_data();
    int32_t* s = status.mutable_data();
    {
        py::gil_scoped_release release;
        cs.geodesicInverses(n, a, b, c, d, o1, o2, o3, s, f, options(degrees, threads));
    }
    return py::make_tuple(distance, az12, az21, status);
}

py::tuple geodesicForwards(const vorex::CoordinateSystem& cs, const Array& lat1,
                           const Array& lon1, const Array& azimuth, const Array& distance,
                           int32_t method, bool degrees, unsigned threads) {
    const size_t n = commonLength({&lat1, &lon1, &azimuth, &distance});
    const vorex::GeodesicFormula f = formula(method);
    Array lat2(n), lon2(n), back(n);
    StatusArray status(n);
    const double *a = lat1.data(), *b = lon1.data(), *c = azimuth.data(), *d = distance.data();
    double *o1 = lat2.mutable_data(), *o2 = lon2.mutable_data(), *o3 = back.mutable_data();
    int32_t* s = status.mutable_data();
    {
        py::gil_scoped_release release;
        cs.geodesicForwards(n, a, b, c, d, o1, o2, o3, s, f, options(degrees, threads));
    }
    return py::make_tuple(lat2, lon2, back, status);
}

// (status, system or None): loading reports its status; the Python layer raises.
py::tuple loadBytes(const py::bytes& bytes) {
    const std::string data = bytes;
    vorex::CoordinateSystem cs;
    vorex::Status status;
    {
        py::gil_scoped_release release;
        status = vorex::CoordinateSystem::tryFromCsib(data.data(), data.size(), &cs);
    }
    if (!status.ok()) return py::make_tuple(status.code, py::none());
    return py::make_tuple(0, cs);
}

#if VOREX_HAVE_DEFINITIONS
// The CSIB of a JSON definition: (bytes, "") or (None, what is wrong).
py::tuple csibFromJson(const std::string& text) {
    std::string problem;
    std::vector<uint8_t> csib;
    vorex_definition::CoordinateSystemDefinition definition;
    if (!vorex_definition::definitionFromJson(text, &definition, &problem) ||
        !vorex_definition::encodeCsib(definition, &csib, &problem)) {
        return py::make_tuple(py::none(), problem);
    }
    return py::make_tuple(py::bytes(reinterpret_cast<const char*>(csib.data()), csib.size()), "");
}

// The CSIB kept under name in the catalogue file at path: (bytes, "") or (None, what is
// wrong); a missing name is (None, "") .
py::tuple csibFromCatalogue(const std::string& name, const std::string& path) {
    std::string problem;
    std::unique_ptr<vorex_definition::Catalogue> catalogue =
        vorex_definition::Catalogue::open(path, &problem);
    if (!catalogue) return py::make_tuple(py::none(), problem);
    vorex_definition::CatalogueEntry entry;
    bool found = false;
    if (!catalogue->find(name, &entry, &found, &problem)) return py::make_tuple(py::none(), problem);
    if (!found) return py::make_tuple(py::none(), "");
    return py::make_tuple(
        py::bytes(reinterpret_cast<const char*>(entry.csib.data()), entry.csib.size()), "");
}
#endif

}  // namespace

PYBIND11_MODULE(_vorex, m) {
    m.doc() = "Binding of the Vorex C++ interface (use the vorex package).";
    m.attr("version") = vorex::versionString();
    m.attr("min_points_per_thread") = vorex::kMinPointsPerThread;

    m.def("status_message", &vorex::statusMessage, "Words for an engine status.");
    m.def(
        "set_data_directory",
        [](const std::string& path) { return vorex::setDataDirectory(path).code; },
        "Sets the process-wide data directory (empty: none); the engine status.");
    m.def("data_directory", &vorex::dataDirectoryPath, "The data directory, empty when none is set.");
    m.def(
        "parse_coordinate_type",
        [](const std::string& text) -> int {
            vorex::CoordinateType type;
            if (!vorex::parseCoordinateType(text, &type)) return -1;
            return static_cast<int>(type);
        },
        "Type number for a name the vorex tool accepts, -1 for any other text.");
    m.def(
        "coordinate_type_name",
        [](int value) { return std::string(vorex::coordinateTypeName(coordinateType(value))); },
        "Short name of a coordinate type.");

    py::class_<vorex::CoordinateSystem>(m, "CoordinateSystem")
        .def(py::init<>())
        .def_property_readonly("csib",
                               [](const vorex::CoordinateSystem& cs) {
                                   const std::vector<uint8_t>& b = cs.csib();
                                   return py::bytes(reinterpret_cast<const char*>(b.data()),
                                                    b.size());
                               })
        .def_property_readonly("name", &vorex::CoordinateSystem::name)
        .def_property_readonly("has_projection", &vorex::CoordinateSystem::hasProjection)
        .def_property_readonly("has_geoid", &vorex::CoordinateSystem::hasGeoid)
        .def("convert", &convert)
        .def("scale_factors",
             [](const vorex::CoordinateSystem& cs, const Array& lat, const Array& lon,
                bool degrees, unsigned threads) {
                 return factor(cs, &vorex::CoordinateSystem::scaleFactors, lat, lon, degrees,
                               threads);
             })
        .def("convergences",
             [](const vorex::CoordinateSystem& cs, const Array& lat, const Array& lon,
                bool degrees, unsigned threads) {
                 return factor(cs, &vorex::CoordinateSystem::convergences, lat, lon, degrees,
                               threads);
             })
        .def("geoid_separations",
             [](const vorex::CoordinateSystem& cs, const Array& lat, const Array& lon,
                bool degrees, unsigned threads) {
                 return factor(cs, &vorex::CoordinateSystem::geoidSeparations, lat, lon,
                               degrees, threads);
             })
        .def("combined_factors", &combinedFactors)
        .def("geodesic_inverses", &geodesicInverses)
        .def("geodesic_forwards", &geodesicForwards);

    m.def("load_bytes", &loadBytes, "Reads a CSIB: (status, system or None).");
#if VOREX_HAVE_DEFINITIONS
    m.def("csib_from_json", &csibFromJson, "CSIB of a JSON definition: (bytes or None, problem).");
    m.def("csib_from_catalogue", &csibFromCatalogue,
          "CSIB of a catalogue entry: (bytes or None, problem).");
#endif
}
