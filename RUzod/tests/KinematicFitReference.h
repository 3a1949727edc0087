/*
 * Loads a text file of keyed numeric lines into one struct and turns Euler parameters into a
 * rotation matrix, so that test results can be compared with stored numbers. Marker and target
 * lines append to their vectors, the other keys overwrite their field, and the matrix function
 * shares no state with the reader.
 */
#pragma once
// The reference rigid least-squares fit of the over-determinate solver tests
// (tests/data/kinematic_fit_reference.txt, written by tools/make_kinematic_fit_reference.py).

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv_test {

struct KinematicFitReference {
    std::vector<std::array<double, 3>> markers, targets;
    std::array<double, 3> r{};
    std::array<double, 9> rotation{};
    std::array<double, 4> e{};
    double cost = 0.0;
};

inline KinematicFitReference ReadKinematicFitReference() {
    const std::string path = std::string(KIVANO_TEST_DATA_DIR) + "/kinematic_fit_reference.txt";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    KinematicFitReference ref;
    std::string line;
    // The first word of a line selects the field; a line that starts with any other word changes
    // nothing.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        auto read = [&](double* out, int count) {
            for (int k = 0; k < count; ++k)
                fields >> out[k];
        };
        int index = 0;
        // The index is read only to step past it: points are stored in the order of their lines,
        // whatever number they carry.
        if (key == "marker" || key == "target") {
            fields >> index;
            std::array<double, 3> p{};
            read(p.data(), 3);
            (key == "marker" ? ref.markers : ref.targets).push_back(p);
        } else if (key == "r") {
            read(ref.r.data(), 3);
        } else if (key == "R") {
            read(ref.rotation.data(), 9);
        } else if (key == "e") {
            read(ref.e.data(), 4);
        } else if (key == "cost") {
            read(&ref.cost, 1);
        }
    }
    return ref;
}

// The rotation matrix (row by row) of Euler parameters, normalised first.
inline std::array<double, 9> RotationOf(const double* raw) {
    // Dividing by the norm makes the scale of raw irrelevant: (2, 0, 0, 0) gives the identity just
    // as (1, 0, 0, 0) does. The four values must not all be zero.
    const double norm = std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2] + raw[3] * raw[3]);
    const double e0 = raw[0] / norm, e1 = raw[1] / norm, e2 = raw[2] / norm, e3 = raw[3] / norm;
    return {e0 * e0 + e1 * e1 - e2 * e2 - e3 * e3,
            2 * (e1 * e2 - e0 * e3),
            2 * (e1 * e3 + e0 * e2),
            2 * (e1 * e2 + e0 * e3),
            e0 * e0 - e1 * e1 + e2 * e2 - e3 * e3,
            2 * (e2 * e3 - e0 * e1),
            2 * (e1 * e3 - e0 * e2),
            2 * (e2 * e3 + e0 * e1),
            e0 * e0 - e1 * e1 - e2 * e2 + e3 * e3};
}

} // namespace kiv_test
