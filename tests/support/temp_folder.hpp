// A private temporary folder for tests that read and write real files; removed with the object.
#pragma once

#include <filesystem>
#include <string>

namespace pelmo::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The path of `name` inside the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    /// Writes `bytes` to `name` in the folder and gives its path.
    std::string make_file(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

/// The whole contents of a file, byte for byte.
std::string read_file_bytes(const std::string& name);

}  // namespace pelmo::test
