#pragma once
// Whole files for the tests that read and write files: their bytes as a string.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace filetest {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the text as the whole file, making the folders of its path.
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace filetest
