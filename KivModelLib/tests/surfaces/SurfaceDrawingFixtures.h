#pragma once
// The STL fixtures of the surface-drawing tests and the independent script that writes them and
// reads STL files and computes reference normals with numpy-stl and numpy
// (tools/make_surface_drawing_fixtures.py, run by the system python3).

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace surfdraw {

// Runs the script with the arguments; its standard output.
inline std::string RunScript(const std::string& arguments) {
    const std::string command = "/usr/bin/python3 '" + std::string(KIVANO_TEST_DATA_DIR) +
                                "/../../../tools/make_surface_drawing_fixtures.py' " + arguments +
                                " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    if (!pipe)
        return text;
    std::array<char, 65536> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        text.append(buffer.data(), n);
    return text;
}

// Writes the fixtures into the folder.
inline void WriteFixtures(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    RunScript("fixtures '" + folder.string() + "'");
}

inline std::vector<double> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> values;
    double x = 0;
    while (in >> x)
        values.push_back(x);
    return values;
}

// The facets of an STL file as numpy-stl reads them: the count, then nine corner coordinates per
// facet.
struct StlFacets {
    int count = -1;
    std::vector<double> corners;
};

inline StlFacets ReadFacets(const std::filesystem::path& file) {
    std::vector<double> values = Numbers(RunScript("read '" + file.string() + "'"));
    StlFacets facets;
    if (values.empty())
        return facets;
    facets.count = static_cast<int>(values[0]);
    facets.corners.assign(values.begin() + 1, values.end());
    return facets;
}

// The normal of every triangle corner, in file order, for the mode "flat", "smooth" or "crease"
// (with the crease angle).
inline std::vector<double> ReferenceNormals(const std::filesystem::path& file, const std::string& mode,
                                            double angle = 0.0) {
    return Numbers(RunScript("normals '" + file.string() + "' " + mode + " " + std::to_string(angle)));
}

} // namespace surfdraw
