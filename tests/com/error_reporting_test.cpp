// Status reporting: the status table, the thread's error object and last-error value, and the
// mapping of conversion statuses to HRESULTs and result codes.
#include "com/error_reporting.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/fp_guard.h"

namespace HALVIRAImpl {
namespace {

struct StatusRow {
    std::vector<int> statuses;
    uint32_t hr;
    CSIBErrorCodes code;
};

// The status table, row by row.
const StatusRow kStatusTable[] = {
    {{0}, 0x00000000u, hvrCSIBOK},
    {{-1, -2, -3, -4, -31, -32, -33}, 0x80040006u, hvrCSIBFail},
    {{-5, -6, -18, -112, -204}, 0x80070057u, hvrCSIBInvalid},
    {{-7, -8, -9, -10, -11, -12, -13, -14, -15, -19, -20, -21, -22, -23},
     0x80040004u,
     hvrCSIBUnsupported},
    {{-16, -108}, 0x80040007u, hvrCSIBFail},
    {{-17}, 0x800700A1u, hvrCSIBFileError},
    {{-24, -25, -30, -110, -403, -404, -405, -10002}, 0x8000FFFFu, hvrCSIBFail},
    {{-26, -107}, 0x8007000Eu, hvrCSIBFail},
    {{-27, -29, -34, -20001}, 0x81160002u, hvrCSIBFail},
    {{-28, -20002}, 0x81160003u, hvrCSIBFail},
    {{-35, -38}, 0x80040006u, hvrCSIBUnsupported},
    {{-36, -37, -111, -113}, 0x80040005u, hvrCSIBFileError},
    {{-101, -202}, 0x8007006Eu, hvrCSIBFileError},
    {{-102, -103, -203}, 0x8007001Eu, hvrCSIBFileError},
    {{-104, -105, -106}, 0x80040005u, hvrCSIBInvalid},
    {{-109}, 0x80040008u, hvrCSIBFail},
    {{-201, -301, -401, -402}, 0x8000FFFFu, hvrCSIBInvalid},
    {{-10000, -20003}, 0x81160001u, hvrCSIBFail},
    {{-10001}, 0x80070057u, hvrCSIBFail},
    // Everything else, including statuses the engine does produce.
    {{100, 1, -39, -40, -41, -114, -200, -302, -501, -502, -600, -9999, -10003, -20004, 32767,
      -32768},
     0x80004005u,
     hvrCSIBFail},
};

TEST(StatusResult, EveryRowOfTheTable) {
    for (const StatusRow& row : kStatusTable) {
        for (int status : row.statuses) {
            const StatusResult r = statusResult(static_cast<vorex::EngineStatus>(status));
            EXPECT_EQ(static_cast<uint32_t>(r.hr), row.hr) << "status " << status;
            EXPECT_EQ(r.code, row.code) << "status " << status;
        }
    }
}

struct ThreadError {
    bool present = false;
    std::u16string description;
    std::u16string source;
    bool hasHelpFile = false;
    GUID guid = GUID_NULL;
    DWORD helpContext = 99;
};

std::u16string takeText(BSTR text) {
    std::u16string result = text == nullptr ? u"" : std::u16string(text, SysStringLen(text));
    SysFreeString(text);
    return result;
}

// Takes the calling thread's error object and reads it.
ThreadError takeThreadError() {
    ThreadError e;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return e;
    e.present = true;
    BSTR text = nullptr;
    info->GetDescription(&text);
    e.description = takeText(text);
    info->GetSource(&text);
    e.source = takeText(text);
    info->GetHelpFile(&text);
    e.hasHelpFile = text != nullptr;
    SysFreeString(text);
    info->GetGUID(&e.guid);
    info->GetHelpContext(&e.helpContext);
    info->Release();
    return e;
}

// Puts a recognisable object and last-error value on the thread.
void markThread() {
    ICreateErrorInfo* creator = nullptr;
    ASSERT_EQ(CreateErrorInfo(&creator), S_OK);
    creator->SetDescription(const_cast<LPOLESTR>(u"marker"));
    IErrorInfo* info = nullptr;
    creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    SetErrorInfo(0, info);
    info->Release();
    creator->Release();
    SetLastError(12345);
}

TEST(SetupExtendedErrorInfo, InvalidCsibDescribesTheCode) {
    SetLastError(0);
    SetupExtendedErrorInfo(-5);
    EXPECT_EQ(GetLastError(), 0x80070057u);
    const ThreadError e = takeThreadError();
    ASSERT_TRUE(e.present);
    EXPECT_EQ(e.description, u"hvrCSIBInvalid");
    EXPECT_EQ(e.source, u"MorvaneGeodeticComponent.SetupExtendedErrorInfo");
    EXPECT_TRUE(e.guid == GUID_NULL);
    EXPECT_EQ(e.helpContext, 0u);
    EXPECT_FALSE(e.hasHelpFile);
}

TEST(SetupExtendedErrorInfo, DescriptionNamesTheCodeAndLastErrorCarriesTheHresult) {
    struct {
        int status;
        const char16_t* description;
        uint32_t lastError;
    } const kCases[] = {
        {-10000, u"hvrCSIBFail", 0x81160001u},  {-22, u"hvrCSIBUnsupported", 0x80040004u},
        {100, u"hvrCSIBFail", 0x80004005u},     {-101, u"hvrCSIBFileError", 0x8007006Eu},
        {-104, u"hvrCSIBInvalid", 0x80040005u}, {-26, u"hvrCSIBFail", 0x8007000Eu},
        {-10001, u"hvrCSIBFail", 0x80070057u},
    };
    for (const auto& c : kCases) {
        SetupExtendedErrorInfo(static_cast<vorex::EngineStatus>(c.status));
        EXPECT_EQ(GetLastError(), c.lastError) << c.status;
        const ThreadError e = takeThreadError();
        ASSERT_TRUE(e.present) << c.status;
        EXPECT_EQ(e.description, c.description) << c.status;
    }
}

TEST(SetupExtendedErrorInfo, SuccessLeavesTheThreadAsItWas) {
    markThread();
    SetupExtendedErrorInfo(0);
    EXPECT_EQ(GetLastError(), 12345u);
    EXPECT_EQ(takeThreadError().description, u"marker");
}

TEST(SetupExtendedErrorInfo, OnlyTheCallingThreadIsTouched) {
    markThread();
    ThreadError other;
    DWORD otherLastError = 0;
    std::thread([&] {
        SetupExtendedErrorInfo(-22);
        other = takeThreadError();
        otherLastError = GetLastError();
    }).join();
    EXPECT_EQ(other.description, u"hvrCSIBUnsupported");
    EXPECT_EQ(otherLastError, 0x80040004u);
    EXPECT_EQ(GetLastError(), 12345u);
    EXPECT_EQ(takeThreadError().description, u"marker");
}

TEST(MapTransformationStatus, OnlyBadTypeAndMemoryFailTheCall) {
    struct {
        int status;
        uint32_t hr;
        TransformationErrorCodes code;
    } const kCases[] = {
        {0, 0x00000000u, hvrTransformationOK},
        {-10001, 0x80070057u, hvrTransformationFail},
        {-26, 0x8007000Eu, hvrTransformationFail},
        {-107, 0x00000000u, hvrTransformationFail},  // grid memory: a failed conversion only
        {-10000, 0x00000000u, hvrTransformationFail},
        {-22, 0x00000000u, hvrTransformationFail},
        {-2, 0x00000000u, hvrTransformationFail},
        {100, 0x00000000u, hvrTransformationFail},
        {-20003, 0x00000000u, hvrTransformationFail},
        {-32768, 0x00000000u, hvrTransformationFail},
    };
    for (const auto& c : kCases) {
        TransformationErrorCodes code = static_cast<TransformationErrorCodes>(7);
        const HRESULT hr =
            mapTransformationStatus(static_cast<vorex::EngineStatus>(c.status), &code);
        EXPECT_EQ(static_cast<uint32_t>(hr), c.hr) << c.status;
        EXPECT_EQ(code, c.code) << c.status;
        // The error information is set first, for every failing status.
        const ThreadError e = takeThreadError();
        EXPECT_EQ(e.present, c.status != 0) << c.status;
        if (c.status != 0) {
            EXPECT_EQ(GetLastError(), static_cast<uint32_t>(statusResult(c.status).hr));
        }
    }
}

// The calling pattern: a zero divide inside a guarded computation ends as -10000.
TEST(MapTransformationStatus, GuardedZeroDivideEndsAsFloatingPointFault) {
    volatile double zero = 0.0;
    volatile double result = 0.0;
    vorex::fpGuardBegin();
    result = 1.0 / zero;
    vorex::EngineStatus status = vorex::kStatusOk;
    if (vorex::fpGuardEnd()) status = vorex::kStatusFloatingPointFault;
    (void)result;

    TransformationErrorCodes code = hvrTransformationOK;
    EXPECT_EQ(mapTransformationStatus(status, &code), S_OK);
    EXPECT_EQ(code, hvrTransformationFail);
    EXPECT_EQ(GetLastError(), 0x81160001u);
    EXPECT_EQ(takeThreadError().description, u"hvrCSIBFail");
}

}  // namespace
}  // namespace HALVIRAImpl
