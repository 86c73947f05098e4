// Creating and loading the component's transformer for the vorex tool.
#include "tools/transformer_client.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "com/server_module.h"
#include "engine/base/csib_reader.h"
#include "engine/base/platform.h"
#include "tools/method_names.h"
#include "tools/utf8_text.h"

namespace vorex_tool {
namespace {

struct HresultMeaning {
    uint32_t hr;
    const char* text;
};

// What the component's failure HRESULTs stand for, as left in the last-error value, in the
// words of the work the point was wanted for.
const HresultMeaning kMeanings[] = {
    {0x80040004u, "the coordinate system's methods do not provide this value"},
    {0x80040005u, "a grid or data file of the coordinate system is unusable"},
    {0x80040006u, "the coordinate system has no map projection or no geoid separation for this"},
    {0x80040007u,
     "the point is outside the area where the projection's formulas or the grid hold"},
    {0x80040008u, "the grid has no data at the point"},
    {0x81160001u, "the computation gave no finite result (a floating-point fault)"},
    {0x81160002u, "an iteration did not converge (the point is too far out for the method)"},
    {0x81160003u, "the grid coordinates lie beyond the pole (latitude beyond 90 degrees)"},
    {0x800700A1u, "a data file's path name is not usable"},
    {0x8007006Eu, "a data file cannot be opened"},
    {0x8007001Eu, "a data file cannot be read"},
    {0x80070057u, "the point is beyond the reach of the method (such as a Transverse Mercator "
                  "northing beyond the pole), or a value the component cannot use"},
    {0x8007000Eu, "out of memory"},
    {0x8000FFFFu, "a height, elevation or starting value the conversion needs is missing"},
    {0x80004005u, "the conversion failed"},
    {0x80040111u, "the component's class is not available"},
};

std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned int>(hr));
    return text;
}

const char* csibCodeText(CSIBErrorCodes code) {
    switch (code) {
        case hvrCSIBInvalid:
            return "not a valid CSIB (hvrCSIBInvalid)";
        case hvrCSIBUnsupported:
            return "uses a method this component does not support (hvrCSIBUnsupported)";
        case hvrCSIBFileError:
            return "a data file it names cannot be used (hvrCSIBFileError)";
        default:
            return "cannot be loaded (hvrCSIBFail)";
    }
}

// A path of the engine's Windows form as the user writes it.
std::string shownPath(const char16_t* path) {
    std::string text = utf8FromUtf16(path);
#ifndef _WIN32
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
#endif
    return text;
}

// The folder part of a path ("" when it has none).
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Why the engine refused the bytes as naming a method it does not provide.
std::string refusedMethodText(const uint8_t* bytes, size_t size) {
    vorex::CoordinateSystemRecord* record = nullptr;
    vorex::CsibRefusedMethod refused = {vorex::CsibMethodSection::kNone, 0};
    if (vorex::readCsib(&record, bytes, static_cast<uint32_t>(size), &refused) ==
        vorex::kStatusOk) {
        vorex::releaseRecord(&record);
    }
    switch (refused.section) {
        case vorex::CsibMethodSection::kDatum:
            return methodRefusal(MethodFamily::kDatum, refused.type);
        case vorex::CsibMethodSection::kProjection:
            return methodRefusal(MethodFamily::kProjection, refused.type);
        case vorex::CsibMethodSection::kVertical:
            return methodRefusal(MethodFamily::kVertical, refused.type);
        case vorex::CsibMethodSection::kProjectionShiftGrid:
            return "a projection shift grid section, which this build does not provide";
        case vorex::CsibMethodSection::kNone:
            break;
    }
    return "it uses a method this build does not provide";
}

// The data file that could not be used, with every path tried.
std::string dataFileText(HRESULT hr) {
    const uint32_t tried = vorex::attemptedPathCount();
    if (tried == 0) return "a data file it names cannot be used: " + hresultText(hr);
    const std::string name = shownPath(vorex::attemptedPath(tried - 1));
    // A lookup that ended on a file that opens found it: the file itself is at fault.
    if (std::FILE* found = std::fopen(name.c_str(), "rb")) {
        std::fclose(found);
        return "the data file " + name + " is unusable: " + hresultText(hr);
    }
    std::string text = "the data file \"" + name + "\" is not found; looked for";
    for (uint32_t i = 0; i < tried; ++i) {
        text += (i == 0 ? " " : ", ") + shownPath(vorex::attemptedPath(i));
    }
    return text + " (--data-dir adds a folder to look in)";
}

}  // namespace

namespace {

// An object of the class on the transformer: created through the module's class object and
// attached with putref_CoordinateTransformer; null with *problem set on failure.
template <class Interface>
Interface* createOnTransformer(REFCLSID classId, REFIID interfaceId, const char* what,
                               ICoordinateTransformer* transformer, std::string* problem) {
    IClassFactory* factory = nullptr;
    Interface* object = nullptr;
    HRESULT hr = DllGetClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(nullptr, interfaceId, reinterpret_cast<void**>(&object));
        factory->Release();
    }
    if (FAILED(hr) || object == nullptr) {
        *problem = std::string("cannot create the ") + what + " object: " + hresultText(hr);
        return nullptr;
    }
    hr = object->putref_CoordinateTransformer(transformer);
    if (FAILED(hr)) {
        object->Release();
        *problem = std::string("cannot set up the ") + what + " object: " + hresultText(hr);
        return nullptr;
    }
    return object;
}

}  // namespace

ICoordinateGeometry* createGeometry(ICoordinateTransformer* transformer, std::string* problem) {
    return createOnTransformer<ICoordinateGeometry>(CLSID_CoordinateGeometry,
                                                    IID_ICoordinateGeometry, "coordinate geometry",
                                                    transformer, problem);
}

ICoordinateCache* createCache(ICoordinateTransformer* transformer, std::string* problem) {
    return createOnTransformer<ICoordinateCache>(CLSID_CoordinateCache, IID_ICoordinateCache,
                                                 "coordinate cache", transformer, problem);
}

std::string hresultText(HRESULT hr) {
    for (const HresultMeaning& meaning : kMeanings) {
        if (static_cast<uint32_t>(hr) == meaning.hr)
            return std::string(meaning.text) + " (" + hex(hr) + ")";
    }
    return "failed (" + hex(hr) + ")";
}

void clearLastFailure() { SetLastError(0); }

std::string lastFailureReason() {
    const DWORD reason = GetLastError();
    if (reason == 0) return "failed, with no reason given";
    return hresultText(static_cast<HRESULT>(reason));
}

std::string utf8FromBstr(const OLECHAR* text) {
    static_assert(sizeof(OLECHAR) == sizeof(char16_t), "BSTRs hold UTF-16 units");
    return utf8FromUtf16(reinterpret_cast<const char16_t*>(text));
}

TransformerClient::~TransformerClient() {
    if (m_transformer != nullptr) m_transformer->Release();
    if (m_started) HALVIRAImpl::moduleShutdown();
}

bool TransformerClient::create(std::string* problem) {
    if (m_transformer != nullptr) return true;
    if (!m_started) {
        if (!HALVIRAImpl::moduleStartup(nullptr)) {
            *problem = "the component cannot start";
            return false;
        }
        m_started = true;
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = DllGetClassObject(CLSID_CoordinateTransformer, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(nullptr, IID_ICoordinateTransformer,
                                     reinterpret_cast<void**>(&m_transformer));
        factory->Release();
    }
    if (FAILED(hr) || m_transformer == nullptr) {
        m_transformer = nullptr;
        *problem = "cannot create the coordinate transformer: " + hresultText(hr);
        return false;
    }
    return true;
}

bool TransformerClient::loadCsib(const uint8_t* bytes, size_t size, std::string* problem) {
    if (m_transformer == nullptr && !create(problem)) return false;
    if (size > 0xFFFFFFFFu) {
        *problem = "too large for a CSIB";
        return false;
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (array == nullptr) {
        *problem = "out of memory";
        return false;
    }
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(array, &data);
    if (SUCCEEDED(hr)) {
        if (size > 0) std::memcpy(data, bytes, size);
        hr = SafeArrayUnaccessData(array);
    }
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        *problem = hresultText(hr);
        return false;
    }
    VARIANT csib;
    VariantInit(&csib);
    csib.vt = VT_ARRAY | VT_UI1;
    csib.parray = array;
    VARIANT errorData;
    VariantInit(&errorData);
    CSIBErrorCodes code = hvrCSIBFail;
    hr = m_transformer->LoadCSIB(csib, &errorData, &code);
    VariantClear(&csib);
    const bool loaded = SUCCEEDED(hr) && code == hvrCSIBOK;
    if (!loaded && code == hvrCSIBUnsupported) {
        *problem = refusedMethodText(bytes, size);
    } else if (!loaded && code == hvrCSIBFileError) {
        *problem = dataFileText(hr);
    } else if (!loaded) {
        *problem = csibCodeText(code);
        if (errorData.vt == VT_BSTR && errorData.bstrVal != nullptr) {
            *problem += ": " + utf8FromBstr(errorData.bstrVal);
        }
        if (FAILED(hr) && hr != E_FAIL) *problem += " [" + hresultText(hr) + "]";
    }
    VariantClear(&errorData);
    return loaded;
}

bool TransformerClient::loadCsibFile(const std::string& path, std::string* problem,
                                     const std::vector<std::string>& dataDirectories) {
    if (dataDirectories.size() > kMaxDataDirectories) {
        *problem = "at most " + std::to_string(kMaxDataDirectories) + " data directories";
        return false;
    }
    if (m_transformer == nullptr && !create(problem)) return false;
    // The search directories in the engine's path form.
    std::vector<std::u16string> folders;
    for (const std::string& directory : dataDirectories) folders.push_back(utf16FromUtf8(directory));
    const std::string own = folderOf(path);
    if (!own.empty()) folders.push_back(utf16FromUtf8(own));
    std::vector<const char16_t*> searched;
    for (std::u16string& folder : folders) {
#ifndef _WIN32
        for (char16_t& c : folder) {
            if (c == u'/') c = u'\\';
        }
#endif
        searched.push_back(folder.c_str());
    }
    if (vorex::setSearchDirectories(searched.data(), static_cast<uint32_t>(searched.size())) !=
        vorex::kStatusOk) {
        *problem = "out of memory";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *problem = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes;
    char block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *problem = "cannot read " + path;
        return false;
    }
    if (!loadCsib(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), problem)) {
        *problem = path + ": " + *problem;
        return false;
    }
    return true;
}

bool TransformerClient::open(const std::string& csibPath, std::string* problem,
                             const std::vector<std::string>& dataDirectories) {
    if (!create(problem)) return false;
    return csibPath.empty() || loadCsibFile(csibPath, problem, dataDirectories);
}

}  // namespace vorex_tool
