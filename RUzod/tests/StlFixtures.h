#pragma once
// The STL and KIVSURF fixtures of the surface-file and mesh-surface tests, and the independent
// script (tools/make_stl_fixtures.py) that wrote them and reads Kivano's output back.

#include "RUzod/tests/TempFolder.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace stlfixtures {

inline std::string DataFile(const std::string& name) {
    return std::string(KIVANO_TEST_DATA_DIR) + "/stl/" + name;
}

inline std::u16string Wide(const std::string& name) {
    return std::u16string(name.begin(), name.end());
}

// Runs the fixture script with the arguments and answers its standard output.
inline std::string RunScript(const std::string& arguments) {
    const std::string command = "/usr/bin/python3 '" + std::string(KIVANO_TEST_DATA_DIR) +
                                "/../../../tools/make_stl_fixtures.py' " + arguments + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    if (!pipe)
        return text;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        text.append(buffer.data(), n);
    return text;
}

// The icosphere of 20,480 facets and its area, written once per test program.
inline const TempFolder& IcosphereFolder() {
    static const TempFolder folder("icosphere");
    static const std::string output = RunScript("icosphere '" + folder.Path().string() + "'");
    return folder;
}

// The meshes of the surface-contact tests (grid_box.stl, coarse_box.stl, contact_sphere.stl),
// written once per test program.
inline const TempFolder& ContactFolder() {
    static const TempFolder folder("contact");
    static const std::string output = RunScript("contact '" + folder.Path().string() + "'");
    return folder;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The numbers of a line of text.
inline std::vector<double> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> values;
    std::string word;
    while (in >> word)
        values.push_back(std::stod(word));
    return values;
}

// A reference point and its distance from the mesh.
struct ClosestReference {
    double p[3];
    double distance;
};

inline std::vector<ClosestReference> ReadClosestReferences(const std::string& name) {
    std::ifstream in(DataFile(name));
    std::vector<ClosestReference> rows;
    ClosestReference row{};
    while (in >> row.p[0] >> row.p[1] >> row.p[2] >> row.distance)
        rows.push_back(row);
    return rows;
}

inline // A binary STL of the given records (normal and three corners each) and declared count.
    std::string
    BinaryStl(const std::vector<std::array<float, 12>>& records, std::uint32_t count) {
    std::string bytes(80, '\0');
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& record : records) {
        bytes.append(reinterpret_cast<const char*>(record.data()), 48);
        bytes.append(2, '\0');
    }
    return bytes;
}

} // namespace stlfixtures
