// A scratch directory for tests that need real files; removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDirectory {
  public:
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorex-XXXXXX").string();
        const char* made = mkdtemp(&pattern[0]);
        path_ = made != nullptr ? std::string(made) : std::string();
    }
    ~TempDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Writes bytes to name (relative to the directory), creating folders on the way.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path target = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary);
        out << bytes;
        return target.string();
    }

  private:
    std::string path_;
};

// ASCII or Latin-1 text as UTF-16, one unit per byte.
inline std::u16string widen(const std::string& text) {
    std::u16string wide;
    for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}
