// What the fuzz targets of data files share: the input written as the data file that a
// fixed CSIB names, in a scratch folder that is the process's data directory, the CSIB
// written from its description, and a table of conversions run through coordinate caches.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/coordinate_system_record.h"
#include "engine/base/csib_writer.h"
#include "engine/base/platform.h"
#include "engine/pipeline/coordinate_cache_impl.h"

namespace fuzzing {

inline void require(bool condition) {
    if (!condition) std::abort();
}

inline std::string& dataFileDirectory() {
    static std::string directory;
    return directory;
}

inline std::string& dataFilePath() {
    static std::string path;
    return path;
}

// Makes a new folder /tmp/<prefix>-XXXXXX the data directory, for the data file fileName;
// both are removed at exit.
inline void makeDataDirectory(const char* prefix, const char* fileName) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    require(mkdtemp(&pattern[0]) != nullptr);
    dataFileDirectory() = pattern;
    dataFilePath() = pattern + "/" + fileName;
    std::atexit([] {
        std::remove(dataFilePath().c_str());
        rmdir(dataFileDirectory().c_str());
    });
    std::u16string directory(pattern.begin(), pattern.end());
    directory.push_back(u'/');
    require(vorex::setDataDirectory(directory.c_str()) == vorex::kStatusOk);
}

// The bytes as the whole content of the data file.
inline void writeDataFile(const uint8_t* data, size_t size) {
    FILE* out = std::fopen(dataFilePath().c_str(), "wb");
    require(out != nullptr);
    require(std::fwrite(data, 1, size, out) == size);
    require(std::fclose(out) == 0);
}

// The CSIB of a description in the given byte order; empty when the writer refuses it.
inline std::vector<uint8_t> csibBytes(const vorex::CsibDescription& description, uint8_t swap = 0) {
    vorex::CsibOutput out;
    vorex::initCsibOutput(&out, swap);
    std::vector<uint8_t> bytes;
    if (vorex::writeCsib(&description, &out) == vorex::kStatusOk) {
        bytes.assign(out.bytes, out.bytes + out.size);
    }
    vorex::freeCsibOutput(&out);
    return bytes;
}

struct Conversion {
    CoordinateTypes from, to;
    double x, y, z;
};

// Each conversion on a cache of its own: setting the coordinate must succeed; with
// expectFailure the conversion must fail, otherwise any outcome is accepted.
template <size_t N>
void convertEach(vorex::CoordinateSystemRecord* record, const Conversion (&cases)[N],
                 bool expectFailure = false) {
    for (const Conversion& c : cases) {
        HALVIRAImpl::CCoordinateCacheImpl cache;
        cache.SetRecord(record);
        require(cache.SetCoordinate(c.from, c.x, c.y, c.z) == vorex::kStatusOk);
        double x = 0.0, y = 0.0, z = 0.0;
        const vorex::EngineStatus status = cache.GetCoordinate(c.to, &x, &y, &z);
        if (expectFailure) require(status != vorex::kStatusOk);
    }
}

}  // namespace fuzzing
