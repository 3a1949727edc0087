#pragma once
// A strip of triangles over a given number of distinct vertices (at least 3) on a wavy line,
// written as an STL text file: vertex i lies at (0.01 i, i mod 2, z + 0.001 (i mod 3)), and
// triangle t joins the vertices t, t + 1 and t + 2. Meshes of any vertex count for the landmark
// tests.

#include <filesystem>
#include <fstream>
#include <string>

namespace meshtest {

// Writes strip<vertices>.stl into the folder and answers its path.
inline std::string WriteStripSTL(const std::filesystem::path& folder, int vertices, double z) {
    const std::string path = (folder / ("strip" + std::to_string(vertices) + ".stl")).string();
    std::ofstream out(path);
    out.precision(17);
    const auto vertex = [&](int i) {
        out << "      vertex " << 0.01 * i << " " << (i % 2) << " " << z + 0.001 * (i % 3) << "\n";
    };
    out << "solid strip\n";
    for (int t = 0; t + 2 < vertices; ++t) {
        out << "  facet normal 0 0 1\n    outer loop\n";
        vertex(t);
        vertex(t + 1);
        vertex(t + 2);
        out << "    endloop\n  endfacet\n";
    }
    out << "endsolid strip\n";
    return path;
}

} // namespace meshtest
