// Reading a large BVH file (60 joints in five chains below the root, 10,000 frames: 183 columns)
// against OpenSceneGraph's BVH plugin reading the same file (osgDB::readNodeFile). Counters:
// kivano_ms (read into the joint tree, fastest run), osg_ms (read into an animated skeleton,
// fastest run) and ratio.

#include "RUzod/dataio/CBVHReader.h"

#include <benchmark/benchmark.h>
#include <osg/Node>
#include <osg/ref_ptr>
#include <osgDB/ReadFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kJoints = 60;
constexpr int kChains = 5;
constexpr int kFrames = 10000;

// The file, written once into the temporary folder and removed at exit.
struct MotionFile {
    std::string path;
    MotionFile() {
        const char* tmp = std::getenv("TMPDIR");
        // The process id in the name keeps benchmark runs going on at the same time from sharing a
        // file.
        path = (std::filesystem::path(tmp ? tmp : "/tmp") /
                ("kivano-bvh-bench-" + std::to_string(::getpid()) + ".bvh"))
                   .string();
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fprintf(f, "HIERARCHY\nROOT J0\n{\n\tOFFSET 0 0 0\n\tCHANNELS 6 Xposition Yposition Zposition "
                        "Zrotation Xrotation Yrotation\n");
        const int perChain = (kJoints - 1) / kChains;
        int joint = 1;
        for (int c = 0; c < kChains; ++c) {
            // The last chain takes what the division leaves over. 59 joints over 5 chains give 11
            // each; after four chains joint is 45, so the last one gets 60 − 45 = 15.
            const int length = c < kChains - 1 ? perChain : kJoints - joint;
            for (int i = 0; i < length; ++i, ++joint)
                std::fprintf(f,
                             "JOINT J%d\n{\n\tOFFSET 0.1 %d 0\n\tCHANNELS 3 Zrotation Xrotation Yrotation\n",
                             joint, c);
            std::fprintf(f, "End Site\n{\n\tOFFSET 0 0.1 0\n}\n");
            // Each JOINT above left its brace open, which nests it in the one before; the chain is
            // closed here all at once. The root's brace stays open until the MOTION line is
            // written.
            for (int i = 0; i < length; ++i)
                std::fprintf(f, "}\n");
        }
        std::fprintf(f, "}\nMOTION\nFrames: %d\nFrame Time: 0.0083333\n", kFrames);
        const int columns = 6 + 3 * (kJoints - 1);
        for (int k = 0; k < kFrames; ++k) {
            // One value per channel in the order the hierarchy declared them: 6 for the root, then
            // 3 for each other joint.
            for (int c = 0; c < columns; ++c)
                std::fprintf(f, "%.4f ", 30.0 * std::sin(0.01 * k + 0.1 * c));
            std::fprintf(f, "\n");
        }
        std::fclose(f);
    }
    ~MotionFile() { std::filesystem::remove(path); }
};

const MotionFile& File() {
    // The first call writes the file and later calls reuse it. The benchmark makes that call
    // before its loop, so writing is not timed.
    static const MotionFile file;
    return file;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadBVHVsOpenSceneGraph(benchmark::State& state) {
    const std::string& path = File().path;
    double best = 1e300;
    double peer = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            RUzod::DataIO::CBVHReader reader(1, true);
            // The frame and joint counts are checked as well, so a partial read cannot pass as a
            // fast one.
            if (!reader.Read(std::filesystem::path(path).u16string()) || reader.frameCount != kFrames ||
                reader.jointCount != kJoints) {
                state.SkipWithError("the file could not be read");
                return;
            }
            benchmark::DoNotOptimize(reader.root.get());
        }
        // Read after the block has closed, so the time includes destroying the reader; the node
        // below is released before its clock is read too.
        best = std::min(best, Seconds(start));
        start = std::chrono::steady_clock::now();
        {
            const osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path);
            if (!node) {
                state.SkipWithError("OpenSceneGraph could not read the file (its BVH plugin is missing)");
                return;
            }
            benchmark::DoNotOptimize(node.get());
        }
        peer = std::min(peer, Seconds(start));
    }
    state.counters["kivano_ms"] = best * 1e3;
    state.counters["osg_ms"] = peer * 1e3;
    // Below 1 means CBVHReader was faster.
    state.counters["ratio"] = best / peer;
}

} // namespace

// Google Benchmark's own time covers both readers together, so only the counters tell them apart,
// each from the fastest of three passes.
BENCHMARK(BM_ReadBVHVsOpenSceneGraph)->Iterations(3)->Unit(benchmark::kMillisecond);
