// One data update of a BVH input with its stick-figure model against a plain forward-kinematics
// loop over the same channels: 10,000 frames of 60 joints (a root with six channels and five
// limbs of rotating joints), written at the start. The update poses every segment of the model in
// every frame, measures its angles through the model and filters every channel (Butterworth,
// forward and backward); the peer computes each joint's rotation and position per frame with
// Eigen. Counters: update_ms and peer_ms (fastest runs) and ratio (update over peer).

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/input/KivInputBVH.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 10000;
constexpr int kJoints = 60;
constexpr int kLimbs = 5;

struct Recording {
    std::vector<int> parent;
    std::vector<Eigen::Vector3d> offset;
    // Per frame: 6 values of the root, then 3 per joint (Z, X, Y rotations in degrees).
    std::vector<std::vector<double>> rows;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The joints: 0 the root, then the limbs one after another, each joint the child of the one
// before it (the first of a limb the child of the root).
Recording MakeRecording() {
    Recording recording;
    std::mt19937 random(49);
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    const int perLimb = (kJoints - 1) / kLimbs + 1;
    for (int j = 0; j < kJoints; ++j) {
        const int limbIndex = (j - 1) % perLimb;
        recording.parent.push_back(j == 0 ? -1 : (limbIndex == 0 ? 0 : j - 1));
        recording.offset.emplace_back(j == 0 ? 0.0 : 0.05 * ((j % 3) - 1), j == 0 ? 0.0 : -0.1, 0.01);
    }
    std::vector<double> phases(3 * kJoints);
    for (double& p : phases)
        p = phase(random);
    for (int k = 0; k < kFrames; ++k) {
        const double t = k / 120.0;
        std::vector<double> row{0.5 * std::sin(t), 0.9, 0.1 * t};
        for (std::size_t c = 0; c < phases.size(); ++c)
            row.push_back(40.0 * std::sin(2.0 * t + phases[c]));
        recording.rows.push_back(std::move(row));
    }
    return recording;
}

void WriteJoint(std::ostream& out, const Recording& recording, int j, int depth) {
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    out << indent << (j == 0 ? "ROOT J0\n" : "JOINT J" + std::to_string(j) + "\n") << indent << "{\n"
        << indent << "  OFFSET " << recording.offset[j].x() << ' ' << recording.offset[j].y() << ' '
        << recording.offset[j].z() << '\n'
        << indent
        << (j == 0 ? "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                   : "  CHANNELS 3 Zrotation Xrotation Yrotation\n");
    bool leaf = true;
    for (int c = 0; c < kJoints; ++c)
        if (recording.parent[c] == j) {
            WriteJoint(out, recording, c, depth + 1);
            leaf = false;
        }
    if (leaf)
        out << indent << "  End Site\n"
            << indent << "  {\n"
            << indent << "    OFFSET 0 -0.1 0\n"
            << indent << "  }\n";
    out << indent << "}\n";
}

void WriteFile(const std::filesystem::path& path, const Recording& recording) {
    std::ofstream out(path, std::ios::binary);
    out << "HIERARCHY\n";
    WriteJoint(out, recording, 0, 0);
    out << "MOTION\nFrames: " << kFrames << "\nFrame Time: 0.0083333\n";
    for (const auto& row : recording.rows) {
        for (std::size_t c = 0; c < row.size(); ++c)
            out << (c > 0 ? " " : "") << row[c];
        out << '\n';
    }
}

// The joints' rotations and positions of every frame; the channel values are the file's (the
// file order of the joints is the pre-order of the tree, which the joint numbers follow here).
double PeerForwardKinematics(const Recording& recording) {
    constexpr double deg = 3.141592653589793 / 180.0;
    std::vector<Eigen::Matrix3d> rotation(kJoints);
    std::vector<Eigen::Vector3d> position(kJoints);
    double sum = 0.0;
    for (const auto& row : recording.rows) {
        for (int j = 0; j < kJoints; ++j) {
            const double* angles = row.data() + (j == 0 ? 3 : 3 + 3 * j);
            const Eigen::Matrix3d r = (Eigen::AngleAxisd(angles[0] * deg, Eigen::Vector3d::UnitZ()) *
                                       Eigen::AngleAxisd(angles[1] * deg, Eigen::Vector3d::UnitX()) *
                                       Eigen::AngleAxisd(angles[2] * deg, Eigen::Vector3d::UnitY()))
                                          .toRotationMatrix();
            const int p = recording.parent[j];
            if (p < 0) {
                rotation[j] = r;
                position[j] = Eigen::Vector3d(row[0], row[1], row[2]);
            } else {
                rotation[j] = rotation[p] * r;
                position[j] = position[p] + rotation[p] * recording.offset[j];
            }
        }
        sum += position[kJoints - 1].x();
    }
    return sum;
}

void BM_InputBVHUpdateVsForwardKinematics(benchmark::State& state) {
    const Recording recording = MakeRecording();
    const std::string model =
        "Main = {\n  KivInputBVH Trial = { FileName = \"walk.bvh\"; RotationScale = pi/180;\n"
        "    TranslationalDataFilter = &Main.Trial.Filter;\n"
        "    RotationalDataFilter = &Main.Trial.Filter; };\n};\n";
    const BenchModel loaded("bvhupdate", "model.kiv", [&](const std::filesystem::path& folder) {
        WriteFile(folder / "walk.bvh", recording);
        std::ofstream(folder / "model.kiv", std::ios::binary) << model;
    });
    auto* input = dynamic_cast<KivInputBVH*>(loaded.Main().FindMember("Trial"));
    if (input == nullptr || input->GetFrameCount() != kFrames) {
        state.SkipWithError("the recording could not be loaded");
        return;
    }
    double best = 1e300;
    double peer = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        input->UpdateData();
        best = std::min(best, Seconds(start));
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PeerForwardKinematics(recording));
        peer = std::min(peer, Seconds(start));
    }
    state.counters["update_ms"] = best * 1e3;
    state.counters["peer_ms"] = peer * 1e3;
    state.counters["ratio"] = best / peer;
}

} // namespace

BENCHMARK(BM_InputBVHUpdateVsForwardKinematics)->Iterations(3)->Unit(benchmark::kMillisecond);
