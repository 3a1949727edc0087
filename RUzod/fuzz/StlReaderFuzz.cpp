// A libFuzzer target for the STL reader of the surface files, text and binary: every input is
// written as an STL file of the process's own and loaded as a surface-file value loads it
// (CKivSurfFile_Implementation::LoadSTL: the reader, the merge of the corners, normals,
// neighbours and the other derived arrays). A refused file must say why. A loaded surface must be
// whole: triangles, corner indices within the vertices, every vertex and derived number finite;
// it is then written as a KIVSURF file and read back, and must come back with the same arrays
// and the stamp of its STL file. A crash, a hang, a leak, a sanitizer report or a broken promise
// (abort) is a defect.
//
// Built only with -DKIVANO_FUZZ=ON and clang (Debian's clang and libclang-rt-14-dev, which holds
// libFuzzer and the sanitizer runtimes; neither is needed by the normal build); not run by CI:
//   CC=clang CXX=clang++ cmake -G Ninja -B build-fuzz -DKIVANO_FUZZ=ON
//   ninja -C build-fuzz stl_reader_fuzz
// A short run over a copy of the seeds (the run adds what it finds to its first folder), with the
// words of a text STL file as a dictionary:
//   cp -r RUzod/fuzz/corpus/stl_reader /tmp/stl-corpus
//   build-fuzz/RUzod/stl_reader_fuzz -max_total_time=60 -dict=RUzod/fuzz/stl_reader.dict /tmp/stl-corpus
// Set KIVANO_FUZZ_SHOW to see the log lines (the merge's consistency errors) of a run.

#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/KivSurfMesh.h"
#include "RUzod/geometry/StlScanning.h"
#include "core/LogSystem.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Stops the run where a promise of the reader is broken, so that libFuzzer keeps the input.
void Require(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "stl_reader_fuzz: %s\n", what);
    std::abort();
}

bool Finite(const std::vector<double>& values) {
    for (const double x : values)
        if (!std::isfinite(x))
            return false;
    return true;
}

template <typename T> bool InRange(const std::vector<T>& values, T lowest, T end) {
    for (const T i : values)
        if (i < lowest || i >= end)
            return false;
    return true;
}

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        LogSystem::Instance().Configure("");
        if (std::getenv("KIVANO_FUZZ_SHOW") == nullptr)
            std::freopen("/dev/null", "w", stdout);
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("kivano-stl-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path stl = Folder() / "input.stl";
    const std::filesystem::path surf = Folder() / "input.kivsurf3";
    std::FILE* f = std::fopen(stl.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    RUzod::CKivSurfFile_Implementation mesh(surf.u16string());
    if (!mesh.LoadSTL(stl.u16string())) {
        Require(!mesh.GetLoadFailure().empty(), "a refused file without a reason");
        Require(mesh.GetNumTriangles() == 0, "a refused file left triangles");
        return 0;
    }
    const RUzod::KivSurfMesh& m = mesh.Mesh();
    Require(m.NumTriangles > 0 && m.NumVertices > 0 && m.NumVertices <= 3 * m.NumTriangles,
            "the counts of a loaded surface");
    Require(InRange<std::int32_t>(m.Triangles, 0, m.NumVertices), "a corner index outside the vertices");
    Require(InRange<std::int32_t>(m.Neighbours, -1, m.NumTriangles), "a neighbour outside the triangles");
    Require(Finite(m.Vertices), "a vertex that is not finite");
    Require(Finite(m.VertexNormals) && Finite(m.TriangleNormals), "a normal that is not finite");
    Require(Finite(m.TriangleAreas) && std::isfinite(m.LengthScale), "an area or length scale not finite");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Require(mesh.GetSourceStamp() == RUzod::SourceStampOf(bytes), "the stamp is not the file's");

    Require(mesh.SaveKivSurf(nullptr), "the KIVSURF file cannot be written");
    RUzod::CKivSurfFile_Implementation back(surf.u16string());
    Require(back.LoadKivSurf(), "the KIVSURF file written does not load");
    const RUzod::KivSurfMesh& b = back.Mesh();
    Require(b.Vertices == m.Vertices && b.Triangles == m.Triangles && b.Neighbours == m.Neighbours,
            "the KIVSURF file does not hold the surface written");
    Require(back.GetSourceStamp() == mesh.GetSourceStamp(), "the KIVSURF file lost the stamp");
    return 0;
}
