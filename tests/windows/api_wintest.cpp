// The public C++ interface on Windows, under Wine, linked statically or through vorexapi.dll
// (VOREX_API_USE_DLL, 64-bit only): conversions of the built-in WGS-84 system against the
// closed form, a batch with a failing point, a batch on several threads, the loaders' and
// the type names' failures (an exception among them) and, linked statically, the data
// directory that the engine reads from the system registry by itself (no COM module here).
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/platform.h"
#include "tests/windows/wintest.h"
#include "vorex/vorex.h"

namespace {

using vorex::AngleUnit;
using vorex::CoordinateType;

// WGS-84 as the engine takes it: the two axes.
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.3142;
constexpr double kPi = 3.14159265358979323846;

void closedFormConversions() {
    const vorex::CoordinateSystem cs;
    // On the equator at 90 degrees east: y = a + h.
    const vorex::Point3 xyz = cs.convert(CoordinateType::Wgs84Llh, CoordinateType::Wgs84Xyz,
                                         {0.0, 90.0, 100.0}, AngleUnit::Degrees);
    WT_NEAR(xyz.x, 0.0, 1e-6);
    WT_NEAR(xyz.y, kA + 100.0, 1e-6);
    WT_NEAR(xyz.z, 0.0, 1e-6);
    // At 45 degrees north: x = N cos(phi), z = N (1 - e^2) sin(phi), and back.
    const double e2 = 1.0 - (kB / kA) * (kB / kA);
    const double phi = kPi / 4.0;
    const double n = kA / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    const vorex::Point3 mid = cs.convert(CoordinateType::Wgs84Llh, CoordinateType::Wgs84Xyz,
                                         {phi, 0.0, 0.0}, AngleUnit::Radians);
    WT_NEAR(mid.x, n * std::cos(phi), 1e-6);
    WT_NEAR(mid.z, n * (1.0 - e2) * std::sin(phi), 1e-6);
    const vorex::Point3 back =
        cs.convert(CoordinateType::Wgs84Xyz, CoordinateType::Wgs84Llh, mid, AngleUnit::Radians);
    WT_NEAR(back.x, phi, 1e-12);
    WT_NEAR(back.y, 0.0, 1e-12);
    WT_NEAR(back.z, 0.0, 1e-6);
}

void batchWithAFailingPoint() {
    const vorex::CoordinateSystem cs;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double lat[] = {10.0, nan, -20.0};
    const double lon[] = {20.0, 0.0, 30.0};
    const double h[] = {0.0, 0.0, 50.0};
    double x[3], y[3], z[3];
    int32_t status[3];
    vorex::BatchOptions options;
    options.angles = AngleUnit::Degrees;
    const size_t failed = cs.convert(CoordinateType::Wgs84Llh, CoordinateType::Wgs84Xyz, 3, lat,
                                     lon, h, x, y, z, status, options);
    WT_CHECK(failed == 1);
    WT_CHECK(status[0] == 0 && status[2] == 0);
    WT_CHECK(status[1] == -10000);
    WT_CHECK(std::isnan(x[1]) && std::isnan(y[1]) && std::isnan(z[1]));
    for (int i : {0, 2}) {
        const vorex::Point3 one = cs.convert(CoordinateType::Wgs84Llh, CoordinateType::Wgs84Xyz,
                                             {lat[i], lon[i], h[i]}, AngleUnit::Degrees);
        WT_CHECK(one.x == x[i] && one.y == y[i] && one.z == z[i]);
    }
}

// Parts of a batch run on the threads of the Windows build of the C++ library; the result
// does not depend on how many.
void batchOnThreads() {
    const vorex::CoordinateSystem cs;
    const size_t count = 3 * vorex::kMinPointsPerThread;
    std::vector<double> lat(count), lon(count), h(count, 10.0);
    for (size_t i = 0; i < count; ++i) {
        lat[i] = -80.0 + 160.0 * static_cast<double>(i) / count;
        lon[i] = -179.0 + 358.0 * static_cast<double>((i * 7919) % count) / count;
    }
    std::vector<double> x1(count), y1(count), z1(count), x3(count), y3(count), z3(count);
    std::vector<int32_t> s1(count), s3(count);
    vorex::BatchOptions options;
    options.angles = AngleUnit::Degrees;
    WT_CHECK(cs.convert(CoordinateType::Wgs84Llh, CoordinateType::Wgs84Xyz, count, lat.data(),
                        lon.data(), h.data(), x1.data(), y1.data(), z1.data(), s1.data(),
                        options) == 0);
    options.threads = 3;
    WT_CHECK(cs.convert(CoordinateType::Wgs84Llh, CoordinateType::Wgs84Xyz, count, lat.data(),
                        lon.data(), h.data(), x3.data(), y3.data(), z3.data(), s3.data(),
                        options) == 0);
    WT_CHECK(x1 == x3 && y1 == y3 && z1 == z3 && s1 == s3);
}

void failures() {
    vorex::CoordinateSystem cs;
    const char garbage[] = "not a coordinate system";
    WT_CHECK(vorex::CoordinateSystem::tryFromCsib(garbage, sizeof garbage, &cs).code == -5);
    WT_CHECK(vorex::CoordinateSystem::tryFromCsibFile("Z:\\no\\such\\file.csib", &cs).code == -101);
    bool thrown = false;
    try {
        vorex::CoordinateSystem::fromCsib(garbage, sizeof garbage);
    } catch (const vorex::Error& error) {
        thrown = error.status().code == -5;
    }
    WT_CHECK(thrown);
    CoordinateType type = CoordinateType::Wgs84Xyz;
    WT_CHECK(vorex::parseCoordinateType("orientated-neh", &type));
    WT_CHECK(type == CoordinateType::OrientatedNeh);
    WT_CHECK(!vorex::parseCoordinateType("no-such-type", &type));
    WT_CHECK(std::string(vorex::coordinateTypeName(CoordinateType::Wgs84Llh)) == "wgs84-llh");
}

#ifndef VOREX_API_USE_DLL
// The value "CurrentGeoDataDirectory" of HKCU\SOFTWARE\Morvane\Share, read by the engine
// itself: the short form of the folder with one backslash appended.
void dataDirectoryFromTheRegistry() {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    WT_CHECK(length > 0 && length < MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    if (folder[length - 1] == L'\\') folder[length - 1] = 0;
    wchar_t shortForm[MAX_PATH];
    WT_CHECK(GetShortPathNameW(folder, shortForm, MAX_PATH) > 0);

    HKEY key = nullptr;
    WT_CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane\\Share", 0, nullptr, 0,
                             KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS);
    if (key == nullptr) return;
    const DWORD bytes = static_cast<DWORD>((wcslen(folder) + 1) * sizeof(wchar_t));
    WT_CHECK(RegSetValueExW(key, L"CurrentGeoDataDirectory", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(folder), bytes) == ERROR_SUCCESS);
    vorex::platformStartup();
    WT_CHECK(vorex::refreshDataDirectory() == 0);
    const wchar_t* directory = reinterpret_cast<const wchar_t*>(vorex::dataDirectory());
    WT_CHECK(directory != nullptr && std::wstring(directory) == std::wstring(shortForm) + L"\\");
    // Without the value, the directory of the earlier refresh stays.
    RegDeleteValueW(key, L"CurrentGeoDataDirectory");
    RegCloseKey(key);
    WT_CHECK(vorex::refreshDataDirectory() == 0);
    WT_CHECK(vorex::dataDirectory() != nullptr);
    vorex::platformShutdown();
}
#endif

}  // namespace

int main() {
    closedFormConversions();
    batchWithAFailingPoint();
    batchOnThreads();
    failures();
#ifndef VOREX_API_USE_DLL
    dataDirectoryFromTheRegistry();
#endif
    return wintest::finish();
}
