// The BVH output per row: 100,000 rows of the three-joint stick figure (12 values each) appended
// through the output file's row phase, which converts the values to file units, formats them,
// flushes the row and brings the motion header up to date (in place, the file rewritten only when
// the header's length changes: when the frame count gains a digit). The peer prints the same
// values with std::fprintf in the same number format and flushes each row. Counters: ns_per_row
// and peer_ns_per_row (fastest runs) and ratio (output over peer). About 4 here: besides the row,
// the output writes the header in place (seeks and a second write per row) and renders it anew.

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/input/KivInputBVH.h"
#include "KivModelLib/input/KivOutputBVH.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "Kivlang/KivFloat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;

constexpr char kRecording[] =
    "HIERARCHY\nROOT Hips\n{\n  OFFSET 0.00 0.00 0.00\n"
    "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "  JOINT L-Hip\n  {\n    OFFSET 0.10 -0.05 0.00\n"
    "    CHANNELS 3 Zrotation Xrotation Yrotation\n    JOINT LeftKnee\n    {\n"
    "      OFFSET 0.00 -0.40 0.02\n      CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "      End Site\n      {\n        OFFSET 0.00 -0.42 0.00\n      }\n    }\n  }\n}\n"
    "MOTION\nFrames: 2\nFrame Time: 0.01\n"
    "0.01 0.91 0.00 1.0 2.0 3.0 12.0 -4.0 1.0 25.0 0.5 -0.5\n"
    "0.02 0.92 0.01 2.0 4.0 6.0 14.0 -3.0 2.0 30.0 1.0 -1.0\n";

constexpr char kModel[] = "Main = {\n"
                          "  KivInputBVH Trial = { FileName = \"walk.bvh\"; RotationScale = pi/180; };\n"
                          "  KivKinStudy Study = { KivFolder &Model = Main.Trial.Model;\n"
                          "    KivOutputBVH Out = { FileName = \"out.bvh\"; BVHReader = &Main.Trial; };\n"
                          "  };\n};\n";

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OutputBVHRowVsFprintf(benchmark::State& state) {
    const BenchModel model("outputbvh", "model.kiv", [](const std::filesystem::path& folder) {
        std::ofstream(folder / "walk.bvh", std::ios::binary) << kRecording;
        std::ofstream(folder / "model.kiv", std::ios::binary) << kModel;
    });
    auto* study = dynamic_cast<KivKinStudy*>(model.Main().FindByPath("Study"));
    auto* out = dynamic_cast<KivOutputBVH*>(model.Main().FindByPath("Study.Out"));
    if (study == nullptr || out == nullptr) {
        state.SkipWithError("the model did not load");
        return;
    }
    // The peer's rows: the values the output writes, in file units.
    out->SetUpColumns(study, nullptr);
    std::vector<double> values;
    for (const auto& record : out->GetInput()->GetJointRecords())
        if (record->dof != nullptr)
            values.insert(values.end(), record->rotationFlags.size(), 1.0);
    if (values.size() != 12) {
        state.SkipWithError("the stick figure has not the twelve channels of the recording");
        return;
    }
    const std::string format = out->GetNumberFormat().GetFormatText();
    const std::string peerPath = (model.Folder() / "peer.bvh").string();
    double best = 1e300;
    double peer = 1e300;
    for (auto _ : state) {
        out->SetUpColumns(study, nullptr);
        out->WriteFile(KivOutputFileBase::Create);
        auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kRows; ++k) {
            study->GetTime().Data()[0] = 0.01 * k;
            out->WriteFile(KivOutputFileBase::AppendRow);
        }
        best = std::min(best, Seconds(start));
        out->WriteFile(KivOutputFileBase::Finish);
        if (out->GetRowsWritten() != static_cast<std::uint64_t>(kRows)) {
            state.SkipWithError("rows were lost");
            return;
        }

        std::FILE* file = std::fopen(peerPath.c_str(), "w");
        if (file == nullptr) {
            state.SkipWithError("the peer's file could not be created");
            return;
        }
        std::fputs(kRecording, file);
        start = std::chrono::steady_clock::now();
        for (int k = 0; k < kRows; ++k) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i > 0)
                    std::fputc(' ', file);
                std::fprintf(file, format.c_str(), values[i] + 0.01 * k);
            }
            std::fputc('\n', file);
            std::fflush(file);
        }
        peer = std::min(peer, Seconds(start));
        std::fclose(file);
    }
    state.counters["ns_per_row"] = best / kRows * 1e9;
    state.counters["peer_ns_per_row"] = peer / kRows * 1e9;
    state.counters["ratio"] = best / peer;
}

} // namespace

BENCHMARK(BM_OutputBVHRowVsFprintf)->Iterations(3)->Unit(benchmark::kMillisecond);
