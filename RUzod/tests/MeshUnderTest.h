/*
 * Loads an STL mesh and builds a solver surface of the chosen type S from the loaded arrays, so a
 * test gets both from one path.
 */
#pragma once
// A surface file loaded from an STL file and a triangle-mesh solver surface over its arrays.

#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/STLSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

template <typename S = AMech::STLSurfacebarycentric> struct MeshUnderTest {
    // Each byte of the path widens to one char16_t without decoding, so only ASCII paths come
    // through unchanged.
    explicit MeshUnderTest(const std::string& path) : file(std::u16string(path.begin(), path.end())) {
        EXPECT_TRUE(file.LoadSTL(std::u16string(path.begin(), path.end()))) << path;
        surface = std::make_unique<S>(file.GetNumVertices(), file.GetVertices(), file.GetVertexNormals(),
                                      file.GetNumTriangles(), file.GetTriangles(), file.GetNeighbours(),
                                      file.GetTriangleNormals(), file.GetTriangleValues(),
                                      file.GetLengthScale(), file.GetTriangleValues(),
                                      file.GetTriangleAreas(), false, file.GetOrientation());
    }
    // Declared before surface, so it is built first and destroyed last.
    RUzod::CKivSurfFile_Implementation file;
    std::unique_ptr<S> surface;
};
