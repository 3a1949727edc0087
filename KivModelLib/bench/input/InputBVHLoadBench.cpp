// Loading a BVH input with its stick-figure model against reading the same file with the BVH
// reader alone, for 100, 1,000 and 10,000 joints: a root with six channels and chains of ten
// rotating joints below it (so the nesting stays shallow), ten frames, written at the start.
// Each load and each read runs in a child process of its own, whose peak resident size
// (VmHWM, reset at the child's start) is measured over its work alone, so that no case's peak
// carries over to the next. Counters per joint: load_ms and reader_ms (wall time), load_kB and
// reader_kB (peak resident size above the child's size before its work), objects (the model
// objects of the input's subtree after the load), and the ratios of the load over the reader.

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChildPeak.h"

#include "KivModelLib/input/KivInputBVH.h"
#include "Kivlang/KivObjectWalk.h"
#include "RUzod/dataio/CBVHReader.h"
#include "core/TextEncoding.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kFrames = 10;
constexpr int kChain = 10;

// The file: the root, then chains of up to kChain joints, each chain below the root.
void WriteFile(const std::filesystem::path& path, int joints) {
    std::ofstream out(path, std::ios::binary);
    out << "HIERARCHY\nROOT J0\n{\n  OFFSET 0 0 0\n"
        << "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n";
    for (int first = 1; first < joints; first += kChain) {
        const int count = std::min(kChain, joints - first);
        for (int j = first; j < first + count; ++j)
            out << "JOINT J" << j
                << "\n{\n  OFFSET 0.01 -0.1 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n";
        out << "End Site\n{\n  OFFSET 0 -0.1 0\n}\n";
        for (int j = 0; j < count; ++j)
            out << "}\n";
    }
    out << "}\nMOTION\nFrames: " << kFrames << "\nFrame Time: 0.0083333\n";
    const int channels = 6 + 3 * (joints - 1);
    for (int k = 0; k < kFrames; ++k) {
        for (int c = 0; c < channels; ++c)
            out << (c > 0 ? " " : "") << 0.5 * ((k + c) % 13);
        out << '\n';
    }
}

void BM_InputBVHLoadVsReader(benchmark::State& state) {
    const int joints = static_cast<int>(state.range(0));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kivano-bvhload-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    WriteFile(folder / "joints.bvh", joints);
    const std::string path = (folder / "joints.bvh").string();
    const std::string model = "Main = {\n  KivInputBVH Trial = { FileName = \"" + path + "\"; };\n};\n";
    std::optional<benchpeak::Measured> load;
    std::optional<benchpeak::Measured> reader;
    for (auto _ : state) {
        load = benchpeak::InChild([&](long& objects) {
            const BenchModel loaded("bvhload", model);
            auto* input = dynamic_cast<KivInputBVH*>(loaded.Main().FindMember("Trial"));
            for (KivObjectWalk walk(input); !walk.IsDone(); walk.Advance())
                ++objects;
            return input != nullptr && input->GetFrameCount() == kFrames &&
                   input->GetJointRecords().size() > static_cast<std::size_t>(joints);
        });
        reader = benchpeak::InChild([&](long&) {
            RUzod::DataIO::CBVHReader alone(1, true);
            return alone.Read(Utf8ToWide(path)) && alone.jointCount == static_cast<std::uint64_t>(joints);
        });
    }
    std::filesystem::remove_all(folder);
    if (!load || !reader || !load->ok || !reader->ok) {
        state.SkipWithError("the file could not be loaded or read");
        return;
    }
    state.counters["load_ms"] = 1e3 * load->seconds / joints;
    state.counters["reader_ms"] = 1e3 * reader->seconds / joints;
    state.counters["load_kB"] = static_cast<double>(load->peakKilobytes) / joints;
    state.counters["reader_kB"] = static_cast<double>(reader->peakKilobytes) / joints;
    state.counters["objects"] = static_cast<double>(load->objects) / joints;
    state.counters["time_ratio"] = load->seconds / reader->seconds;
    state.counters["memory_ratio"] =
        static_cast<double>(load->peakKilobytes) / static_cast<double>(std::max(1L, reader->peakKilobytes));
}

} // namespace

BENCHMARK(BM_InputBVHLoadVsReader)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
