// The vorex tool's way into the component: a CoordinateTransformer object created through
// the module's class object, loaded with a CSIB file or left on the built-in default system,
// and the reasons the component gives for a failed call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "com/halvira_interfaces.h"

namespace vorex_tool {

class TransformerClient {
  public:
    TransformerClient() = default;
    TransformerClient(const TransformerClient&) = delete;
    TransformerClient& operator=(const TransformerClient&) = delete;
    // Releases the transformer and stops the module.
    ~TransformerClient();

    // Starts the module and creates the transformer (on the default coordinate system);
    // false with *problem set when that fails.
    bool create(std::string* problem /* OUT */);

    // Loads a CSIB given as bytes or as a file; false with *problem set when the bytes cannot
    // be read or the component refuses them (the previous system then stays loaded).
    // A CSIB naming a method this build lacks is refused with the method's family, number
    // and name; a data file that cannot be opened, with every path tried.
    bool loadCsib(const uint8_t* bytes, size_t size, std::string* problem /* OUT */);
    // The CSIB's data files are looked for in each of dataDirectories, then in the CSIB's
    // own folder, then in the component's data directory, then by the name as given (from
    // the current directory).
    bool loadCsibFile(const std::string& path, std::string* problem /* OUT */,
                      const std::vector<std::string>& dataDirectories = {});

    // create, then loadCsibFile unless path is empty; problems start with what failed.
    bool open(const std::string& csibPath, std::string* problem /* OUT */,
              const std::vector<std::string>& dataDirectories = {});

    ICoordinateTransformer* transformer() const { return m_transformer; }

  private:
    bool m_started = false;
    ICoordinateTransformer* m_transformer = nullptr;
};

// Most --data-dir directories (the CSIB's own folder takes one more search place).
constexpr size_t kMaxDataDirectories = 5;

// A CoordinateGeometry object on the transformer (the module started by the client); null
// with *problem set on failure. The caller releases it.
ICoordinateGeometry* createGeometry(ICoordinateTransformer* transformer,
                                    std::string* problem /* OUT */);
// The same for a CoordinateCache object, which converts on the transformer's coordinate
// system without its lock, so that caches on one transformer convert in several threads.
ICoordinateCache* createCache(ICoordinateTransformer* transformer, std::string* problem /* OUT */);

// Why the calling thread's last failed component call failed, in words, with the HRESULT
// the component left as the thread's last-error value: "outside the grid area (0x80040007)".
// A call that failed without setting one is "failed, with no reason given".
std::string lastFailureReason();

// Clears the thread's last-error value, so that the reason read after the next call is
// that call's own and never an earlier one's.
void clearLastFailure();

// Words for a failing HRESULT: "out of memory (0x8007000E)".
std::string hresultText(HRESULT hr);

// Text of a BSTR as UTF-8; unpaired surrogates become U+FFFD.
std::string utf8FromBstr(const OLECHAR* text);

}  // namespace vorex_tool
