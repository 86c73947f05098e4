#include "support/test_support.h"

#include "engine/base/csib_reader.h"

namespace vorex_test {

std::vector<uint8_t> csibBytes(const vorex::CsibDescription& description) {
    vorex::CsibOutput out;
    vorex::initCsibOutput(&out, description.swapBytes);
    std::vector<uint8_t> bytes;
    if (vorex::writeCsib(&description, &out) == vorex::kStatusOk) {
        bytes.assign(out.bytes, out.bytes + out.size);
    }
    vorex::freeCsibOutput(&out);
    return bytes;
}

vorex::CsibBlock csibBlock(const std::vector<uint8_t>& bytes) {
    return vorex::CsibBlock{bytes.data(), static_cast<uint32_t>(bytes.size())};
}

std::vector<uint8_t> f64Bytes(std::initializer_list<double> values, uint8_t swapBytes) {
    vorex::CsibOutput out;
    vorex::initCsibOutput(&out, swapBytes);
    for (double value : values) vorex::writeF64(&out, value);
    std::vector<uint8_t> bytes;
    if (out.status == vorex::kStatusOk) bytes.assign(out.bytes, out.bytes + out.size);
    vorex::freeCsibOutput(&out);
    return bytes;
}

void RecordReleaser::operator()(vorex::CoordinateSystemRecord* record) const {
    vorex::releaseRecord(&record);
}

vorex::EngineStatus readRecord(const std::vector<uint8_t>& bytes, RecordPtr* record) {
    record->reset();
    vorex::CoordinateSystemRecord* read = nullptr;
    const vorex::EngineStatus status =
        vorex::readCsib(&read, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (status == vorex::kStatusOk) record->reset(read);
    return status;
}

}  // namespace vorex_test
