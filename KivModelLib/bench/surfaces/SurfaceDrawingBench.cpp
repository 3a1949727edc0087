// The surface drawings' hot paths beside their peers, on files and meshes made here at run time
// (a wavy height field of 2 n x n facets, seeded heights) and removed afterwards:
//   - the scene's STL reader (binary 10^5 and 10^6 facets, text 10^5) against VTK's
//     vtkSTLReader (merging off, so that both keep three corners per facet) and OpenSceneGraph's
//     osgdb_stl plug-in (osgDB::readNodeFile, without its triangle stripping);
//   - the surface mesh's normals, flat, smooth and creased at 0.523 rad, against
//     osgUtil::SmoothingVisitor (smooth: crease angle pi; creased: 0.523) on the same 10^5-facet
//     mesh.
// Items per second are facets per second.

#include "KivModelLib/surfaces/ZEPPrimitiveGeometry.h"
#include "KivModelLib/surfaces/ZEPPrimitiveSTLGeometry.h"
#include "RUzod/geometry/KivSurfFile.h"

#include <osg/Geometry>
#include <osg/Node>
#include <osgDB/Options>
#include <osgDB/ReadFile>
#include <osgUtil/SmoothingVisitor>

#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The facets of a height field of n x n cells over [0, 1]^2, two per cell, seeded heights.
std::vector<std::array<float, 9>> HeightField(int n) {
    std::mt19937 generator(20261214);
    std::uniform_real_distribution<double> noise(-0.002, 0.002);
    std::vector<float> z(static_cast<std::size_t>((n + 1) * (n + 1)));
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            z[static_cast<std::size_t>(i * (n + 1) + j)] =
                static_cast<float>(0.05 * std::sin(6.0 * i / n) * std::cos(4.0 * j / n) + noise(generator));
    const auto corner = [&](int i, int j, float* out) {
        out[0] = static_cast<float>(i) / static_cast<float>(n);
        out[1] = static_cast<float>(j) / static_cast<float>(n);
        out[2] = z[static_cast<std::size_t>(i * (n + 1) + j)];
    };
    std::vector<std::array<float, 9>> facets;
    facets.reserve(static_cast<std::size_t>(2 * n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            std::array<float, 9> a{}, b{};
            corner(i, j, &a[0]);
            corner(i + 1, j, &a[3]);
            corner(i + 1, j + 1, &a[6]);
            corner(i, j, &b[0]);
            corner(i + 1, j + 1, &b[3]);
            corner(i, j + 1, &b[6]);
            facets.push_back(a);
            facets.push_back(b);
        }
    return facets;
}

void Normal(const std::array<float, 9>& f, float* n) {
    const float u[3] = {f[3] - f[0], f[4] - f[1], f[5] - f[2]};
    const float v[3] = {f[6] - f[0], f[7] - f[1], f[8] - f[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k)
        n[k] = l > 0 ? n[k] / l : 0.0f;
}

std::filesystem::path Folder() {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kivano-surface-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// The STL file of about `facets` facets (2 n^2), written once per process; removed at exit.
const std::string& StlFile(int facets, bool binary) {
    static std::map<std::pair<int, bool>, std::string> files;
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        }
    } cleanup;
    auto found = files.find({facets, binary});
    if (found != files.end())
        return found->second;
    const int n = static_cast<int>(std::lround(std::sqrt(facets / 2.0)));
    const std::vector<std::array<float, 9>> mesh = HeightField(n);
    const std::string path =
        (Folder() / ("field_" + std::to_string(facets) + (binary ? "_b.stl" : "_t.stl"))).string();
    if (binary) {
        std::ofstream out(path, std::ios::binary);
        const std::string header(80, ' ');
        out.write(header.data(), 80);
        const auto count = static_cast<std::uint32_t>(mesh.size());
        out.write(reinterpret_cast<const char*>(&count), 4);
        for (const auto& f : mesh) {
            float n3[3];
            Normal(f, n3);
            out.write(reinterpret_cast<const char*>(n3), 12);
            out.write(reinterpret_cast<const char*>(f.data()), 36);
            const std::uint16_t attribute = 0;
            out.write(reinterpret_cast<const char*>(&attribute), 2);
        }
    } else {
        std::FILE* out = std::fopen(path.c_str(), "w");
        std::fputs("solid field\n", out);
        for (const auto& f : mesh) {
            float n3[3];
            Normal(f, n3);
            std::fprintf(out, "facet normal %e %e %e\n  outer loop\n", n3[0], n3[1], n3[2]);
            for (int k = 0; k < 3; ++k)
                std::fprintf(out, "    vertex %e %e %e\n", f[3 * k], f[3 * k + 1], f[3 * k + 2]);
            std::fputs("  endloop\nendfacet\n", out);
        }
        std::fputs("endsolid field\n", out);
        std::fclose(out);
    }
    return files.emplace(std::make_pair(facets, binary), path).first->second;
}

void StlLoadKivano(benchmark::State& state) {
    const std::string& path = StlFile(static_cast<int>(state.range(0)), state.range(1) != 0);
    std::int64_t facets = 0;
    for (auto _ : state) {
        std::string problem;
        osg::ref_ptr<osg::Geometry> mesh = ZEP::ReadSceneStl(path, ZEP::Vec3d(1, 1, 1), false, problem);
        facets = mesh->getVertexArray()->getNumElements() / 3;
        benchmark::DoNotOptimize(mesh.get());
    }
    state.SetItemsProcessed(state.iterations() * facets);
}

void StlLoadVtk(benchmark::State& state) {
    const std::string& path = StlFile(static_cast<int>(state.range(0)), state.range(1) != 0);
    std::int64_t facets = 0;
    for (auto _ : state) {
        vtkNew<vtkSTLReader> reader;
        reader->SetFileName(path.c_str());
        reader->MergingOff();
        reader->Update();
        facets = reader->GetOutput()->GetNumberOfCells();
        benchmark::DoNotOptimize(facets);
    }
    state.SetItemsProcessed(state.iterations() * facets);
}

void StlLoadOsg(benchmark::State& state) {
    const std::string& path = StlFile(static_cast<int>(state.range(0)), state.range(1) != 0);
    // Without the plug-in's triangle stripping, which would make it a mesh optimiser, not a reader.
    const osg::ref_ptr<osgDB::Options> options = new osgDB::Options("noTriStripPolygons");
    for (auto _ : state) {
        osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path, options.get());
        if (node == nullptr) {
            state.SkipWithError("osgdb_stl read nothing");
            break;
        }
        benchmark::DoNotOptimize(node.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The mesh of the normals benchmarks, loaded and merged once.
RUzod::CKivSurfFile_Implementation& Mesh() {
    static RUzod::CKivSurfFile_Implementation mesh(u"");
    static const bool loaded = [] {
        const std::string& path = StlFile(100000, true);
        return mesh.LoadSTL(std::u16string(path.begin(), path.end()));
    }();
    benchmark::DoNotOptimize(loaded);
    return mesh;
}

void BuildMeshKivano(benchmark::State& state) {
    RUzod::CKivSurfFile_Implementation& mesh = Mesh();
    ZEP::SurfaceMeshOptions options;
    options.smoothing = state.range(0) != 0;
    options.creasing = state.range(0) == 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZEP::BuildSurfaceMesh(mesh, ZEP::Vec3d(1, 1, 1), options).get());
    state.SetItemsProcessed(state.iterations() * mesh.GetNumTriangles());
}

// The same triangles as an indexed OpenSceneGraph geometry, smoothed by the visitor (which merges
// and splits vertices itself); range 0: crease angle pi (smooth), 1: 0.523.
void SmoothingVisitorOsg(benchmark::State& state) {
    RUzod::CKivSurfFile_Implementation& mesh = Mesh();
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (int i = 0; i < mesh.GetNumVertices(); ++i)
        vertices->push_back(osg::Vec3(static_cast<float>(mesh.GetVertices()[3 * i]),
                                      static_cast<float>(mesh.GetVertices()[3 * i + 1]),
                                      static_cast<float>(mesh.GetVertices()[3 * i + 2])));
    osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
    for (int i = 0; i < 3 * mesh.GetNumTriangles(); ++i)
        triangles->push_back(static_cast<unsigned int>(mesh.GetTriangles()[i]));
    const double angle = state.range(0) == 0 ? osg::PI : 0.523;
    for (auto _ : state) {
        state.PauseTiming();
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(new osg::Vec3Array(*vertices));
        geometry->addPrimitiveSet(new osg::DrawElementsUInt(*triangles));
        state.ResumeTiming();
        osgUtil::SmoothingVisitor::smooth(*geometry, angle);
        benchmark::DoNotOptimize(geometry.get());
    }
    state.SetItemsProcessed(state.iterations() * mesh.GetNumTriangles());
}

} // namespace

BENCHMARK(StlLoadKivano)
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StlLoadVtk)
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StlLoadOsg)
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);
// 0 flat, 1 smooth, 2 creased at 0.523.
BENCHMARK(BuildMeshKivano)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(SmoothingVisitorOsg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
