// The geometry writers on a mesh of 100,000 triangles (a wavy grid of 250 x 200 quads with
// normals, one GL_TRIANGLES index list), written to a file, side by side with OpenSceneGraph
// writing the same geometry in a geode to its text format (.osgt, osgDB::writeNodeFile) in the
// same run. Each benchmark reports the fastest of its runs as MB/s of text written, the peer's
// likewise, and "ratio", Kivano's MB/s over the peer's (above 1: Kivano writes faster), with
// "time_ratio", Kivano's time over the peer's for the same mesh.

#include "zep/output/ZEPExport.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kColumns = 250;
constexpr int kRows = 200;

osg::ref_ptr<osg::Geometry> Mesh() {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    for (int j = 0; j <= kRows; ++j) {
        for (int i = 0; i <= kColumns; ++i) {
            const double x = 0.01 * i;
            const double y = 0.01 * j;
            const double z = 0.1 * std::sin(3.0 * x) * std::cos(2.0 * y);
            osg::Vec3 normal(-0.3 * std::cos(3.0 * x) * std::cos(2.0 * y),
                             0.2 * std::sin(3.0 * x) * std::sin(2.0 * y), 1.0);
            normal.normalize();
            vertices->push_back(osg::Vec3(x, y, z));
            normals->push_back(normal);
        }
    }
    osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
    const auto at = [](int i, int j) { return static_cast<unsigned>(j * (kColumns + 1) + i); };
    for (int j = 0; j < kRows; ++j) {
        for (int i = 0; i < kColumns; ++i) {
            for (const unsigned index :
                 {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
                triangles->push_back(index);
        }
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(triangles.get());
    return geometry;
}

// A folder of its own for the written files, removed at the end.
struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kivano-export-bench-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

template <typename F> double Timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peer: the geometry in a geode written as .osgt; the fastest of `runs` and its size.
double PeerBest(const osg::Geometry& geometry, const std::filesystem::path& file, int runs, double& bytes) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(const_cast<osg::Geometry*>(&geometry));
    double best = 1e300;
    for (int r = 0; r < runs; ++r)
        best = std::min(best, Timed([&] {
                            osgDB::writeNodeFile(*geode, file.string(),
                                                 osgDB::Registry::instance()->getOptions());
                        }));
    bytes = static_cast<double>(std::filesystem::file_size(file));
    return best;
}

template <typename Write> void WriterVsOsgt(benchmark::State& state, const char* extension, Write write) {
    const osg::ref_ptr<osg::Geometry> mesh = Mesh();
    const Folder folder;
    const std::filesystem::path file = folder.path / (std::string("mesh.") + extension);
    double best = 1e300;
    for (auto _ : state)
        best = std::min(best, Timed([&] {
                            std::ofstream out(file, std::ios::out | std::ios::trunc);
                            write(out, *mesh);
                        }));
    const double bytes = static_cast<double>(std::filesystem::file_size(file));
    double peerBytes = 0.0;
    const double peer =
        PeerBest(*mesh, folder.path / "mesh.osgt", static_cast<int>(state.iterations()), peerBytes);
    const double megabytesPerSecond = bytes / best / 1e6;
    const double peerMegabytesPerSecond = peerBytes / peer / 1e6;
    state.counters["triangles"] = 2.0 * kColumns * kRows;
    state.counters["kivano_MB"] = bytes / 1e6;
    state.counters["osgt_MB"] = peerBytes / 1e6;
    state.counters["kivano_MBps"] = megabytesPerSecond;
    state.counters["osgt_MBps"] = peerMegabytesPerSecond;
    state.counters["ratio"] = megabytesPerSecond / peerMegabytesPerSecond;
    state.counters["time_ratio"] = best / peer;
}

void BM_X3dVsOsgt(benchmark::State& state) {
    WriterVsOsgt(state, "x3d", [](std::ostream& out, const osg::Geometry& mesh) {
        ZEP::WriteGeometryAsX3d(out, mesh, {0.8, 0.3, 0.3}, nullptr, {1, 0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    });
}
BENCHMARK(BM_X3dVsOsgt)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_VrmlVsOsgt(benchmark::State& state) {
    WriterVsOsgt(state, "wrl", [](std::ostream& out, const osg::Geometry& mesh) {
        out << "#VRML V2.0 utf8\n";
        ZEP::WriteGeometryAsVrml(out, mesh, {0.8, 0.3, 0.3}, 1.0, nullptr, {1, 0, 0, 0}, {1, 1, 1},
                                 {0, 0, 0});
    });
}
BENCHMARK(BM_VrmlVsOsgt)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
