// Writes the table of conversion cases that the Windows module must reproduce: the four
// coordinate systems of the native stress and bad-input tests (tests/com/
// coordinate_system_fixtures.h: Transverse Mercator zones on WGS-84, Molodensky and
// seven-parameter datums, a constant and an embedded grid geoid, horizontal and vertical
// site adjustments), three points on each converted from WGS-84 to every coordinate type
// and from every type to every other one, and grid points beyond the pole that fail.
// Each case is converted here, natively, through the component's Transform; the table
// carries the CSIBs, the inputs and the results as the bit patterns of the doubles.
//
// Format, one item a line, numbers in hexadecimal:
//   vorex-conversion-table 1
//   system <k> <byte count> <bytes>
//   case <k> <from> <x> <y> <z> <to> <HRESULT> <code> <out x> <out y> <out z>
//   end <case count>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../com/coordinate_system_fixtures.h"
#include "com/component_object.h"
#include "com/coordinate_transformer.h"
#include "com/server_module.h"

namespace {

constexpr int kTypeCount = 10;

struct Position {
    double latitude;  // degrees
    double longitude;
    double height;  // metres
};

// Inside every system's valid range and the geoid grid of system 2.
const Position kPositions[] = {
    {47.1234567, 11.3456789, 312.25},
    {50.7, 14.9, 1250.5},
    {43.2, 8.4, -15.75},
};

uint64_t bits(double value) {
    uint64_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

struct Table {
    std::FILE* out;
    int cases = 0;
};

struct Triple {
    double x, y, z;
};

// Converts one case and writes it; the result in *result, the code returned.
TransformationErrorCodes writeCase(Table* table, ICoordinateTransformer* transformer, int system,
                                   int from, const Triple& in, int to, Triple* result) {
    Triple out = {0.0, 0.0, 0.0};
    TransformationErrorCodes code = hvrTransformationFail;
    const HRESULT hr =
        transformer->Transform(static_cast<CoordinateTypes>(from), in.x, in.y, in.z,
                               static_cast<CoordinateTypes>(to), &out.x, &out.y, &out.z, &code);
    std::fprintf(
        table->out, "case %d %d %016llx %016llx %016llx %d %08lx %d %016llx %016llx %016llx\n",
        system, from, static_cast<unsigned long long>(bits(in.x)),
        static_cast<unsigned long long>(bits(in.y)), static_cast<unsigned long long>(bits(in.z)),
        to, static_cast<unsigned long>(static_cast<uint32_t>(hr)), static_cast<int>(code),
        static_cast<unsigned long long>(bits(out.x)), static_cast<unsigned long long>(bits(out.y)),
        static_cast<unsigned long long>(bits(out.z)));
    ++table->cases;
    if (result != nullptr) *result = out;
    return code;
}

bool writeSystem(Table* table, int system) {
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(system);
    if (csib.empty()) return false;
    std::fprintf(table->out, "system %d %zx ", system, csib.size());
    for (uint8_t byte : csib) std::fprintf(table->out, "%02x", byte);
    std::fprintf(table->out, "\n");

    ICoordinateTransformer* transformer = nullptr;
    if (HALVIRAImpl::createComponentObject<HALVIRAImpl::CCoordinateTransformer>(
            nullptr, IID_ICoordinateTransformer, reinterpret_cast<void**>(&transformer)) != S_OK) {
        return false;
    }
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(csib.size()));
    void* data = nullptr;
    if (bytes.parray == nullptr || SafeArrayAccessData(bytes.parray, &data) != S_OK) {
        transformer->Release();
        return false;
    }
    std::memcpy(data, csib.data(), csib.size());
    SafeArrayUnaccessData(bytes.parray);
    VARIANT errorData;
    VariantInit(&errorData);
    CSIBErrorCodes loaded = hvrCSIBFail;
    const HRESULT hr = transformer->LoadCSIB(bytes, &errorData, &loaded);
    VariantClear(&errorData);
    VariantClear(&bytes);
    if (hr != S_OK || loaded != hvrCSIBOK) {
        transformer->Release();
        return false;
    }

    for (const Position& position : kPositions) {
        const Triple wgs84 = {position.latitude * system_fixtures::kDeg,
                              position.longitude * system_fixtures::kDeg, position.height};
        Triple forms[kTypeCount];
        bool valid[kTypeCount];
        for (int type = 0; type < kTypeCount; ++type) {
            valid[type] = writeCase(table, transformer, system, hvrWGS84LLH, wgs84, type,
                                    &forms[type]) == hvrTransformationOK;
        }
        for (int from = 0; from < kTypeCount; ++from) {
            if (!valid[from]) continue;
            for (int to = 0; to < kTypeCount; ++to) {
                writeCase(table, transformer, system, from, forms[from], to, nullptr);
            }
        }
    }
    // Grid points far beyond the pole do not convert.
    const Triple beyond = {4.0e7, 500000.0, 0.0};
    writeCase(table, transformer, system, hvrOrientatedNEH, beyond, hvrWGS84LLH, nullptr);
    writeCase(table, transformer, system, hvrNormalizedNEE, beyond, hvrLocalXYZ, nullptr);
    transformer->Release();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: conversion_table_generator <table file>\n");
        return 2;
    }
    if (!HALVIRAImpl::moduleStartup(nullptr)) return 1;
    Table table;
    table.out = std::fopen(argv[1], "w");
    if (table.out == nullptr) return 1;
    std::fprintf(table.out, "vorex-conversion-table 1\n");
    bool ok = true;
    for (int system = 0; system < system_fixtures::kSystemCount && ok; ++system) {
        ok = writeSystem(&table, system);
    }
    std::fprintf(table.out, "end %x\n", table.cases);
    ok = std::fclose(table.out) == 0 && ok;
    HALVIRAImpl::moduleShutdown();
    if (!ok) std::remove(argv[1]);
    return ok ? 0 : 1;
}
