#pragma once
// A small triangle mesh written out by hand in a test, as a barycentric mesh surface that keeps
// its own arrays: face normals (c1 − c0) × (c2 − c0) and, at each vertex, the normalised mean of
// the face normals around it.

#include "RUzod/geometry/STLSurface.h"
#include "RUzod/linalg/Vec3.h"

#include <cstdint>
#include <memory>
#include <vector>

struct HandMesh {
    HandMesh(std::vector<double> vertices, std::vector<std::int32_t> triangles, double lengthScale = 1.0) {
        const std::size_t nV = vertices.size() / 3;
        const std::size_t nT = triangles.size() / 3;
        std::vector<double> vertexNormals(3 * nV, 0.0);
        std::vector<double> faceNormals(3 * nT, 0.0);
        for (std::size_t t = 0; t < nT; ++t) {
            const double* c[3];
            for (int j = 0; j < 3; ++j)
                c[j] = &vertices[3 * static_cast<std::size_t>(triangles[3 * t + j])];
            const double e1[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
            const double e2[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
            RUzod::Vec3::Cross(e1, e2, &faceNormals[3 * t]);
            RUzod::Vec3::Normalise(&faceNormals[3 * t]);
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    vertexNormals[3 * static_cast<std::size_t>(triangles[3 * t + j]) + k] +=
                        faceNormals[3 * t + k];
        }
        for (std::size_t v = 0; v < nV; ++v)
            RUzod::Vec3::Normalise(&vertexNormals[3 * v]);
        const std::vector<std::int32_t> neighbours(3 * nT, -1);
        surface = std::make_unique<AMech::STLSurfacebarycentric>(
            nV, vertices.data(), vertexNormals.data(), nT, triangles.data(), neighbours.data(),
            faceNormals.data(), nullptr, lengthScale, nullptr, nullptr, true, true);
    }
    std::unique_ptr<AMech::STLSurfacebarycentric> surface;
};

// The square [−h, h]² in the plane z = 0, facing +z.
inline HandMesh FlatSquare(double h) {
    return HandMesh({-h, -h, 0, h, -h, 0, h, h, 0, -h, h, 0}, {0, 1, 2, 0, 2, 3});
}
