// Loading a model, per declared object: a generated planar chain of n links (each a rod with two
// nodes, a revolute joint about z hanging it from the rod above and a simple driver of the joint,
// as in the pendulum example; five declared objects a link, the ground and its hook besides),
// written as model text and loaded by the headless standard application like any model, without
// a study. Side by side with Simbody building the same chain (its system of n pins, its topology
// realised), the peer of the mechanical-operation benchmark.
//
// Each load and each build runs in a child process of its own, Kivano started before the
// measured work, whose peak resident size (VmHWM, reset when the work begins) is measured over
// the work alone. A child's address space is kept under 16 GB, so that a case too large for the
// machine fails alone ("did not fit") instead of pressing on the rest of the machine.
//
// BM_ModelLoad/<n>: counters per declared object: load_us (the load, from the model file to the
// loaded model), close_us (closing it again), load_kB (peak resident size of load and close),
// tree_objects (the objects of the model tree, members included); per link: simbody_us and
// simbody_kB (the peer's build), time_ratio and memory_ratio (Kivano's load over Simbody's build).

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChildPeak.h"
#include "KivModelLib/bench/studies/SimbodyChainPeer.h"

#include "Kivlang/KivObjectWalk.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr double kLength = 0.3;
constexpr double kMass = 1.0;
constexpr double kInertia = 0.0075; // about the centre, m l^2 / 12
constexpr std::size_t kChildLimitBytes = std::size_t{16} << 30;

// The objects the text declares: five a link, the ground and its hook.
long DeclaredObjects(int n) {
    return 5L * n + 2;
}

std::string ChainModel(int n) {
    std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    for (int i = 1; i <= n; ++i) {
        const std::string seg = "S" + std::to_string(i);
        text += "  KivSeg " + seg + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {0.0, " +
                std::to_string(-kLength * i + kLength / 2) +
                ", 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
                "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n";
        const std::string parent = i == 1 ? "Main.Ground.Hook" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        const std::string joint = "J" + std::to_string(i), driver = "D" + std::to_string(i);
        text += "  KivRevoluteJoint " + joint + " = { Axis = z; KivRefFrame &F0 = " + parent +
                "; KivRefFrame &F1 = Main." + seg + ".Top; };\n";
        text += "  KivKinEqSimpleDriver " + driver + " = { KivKinMeasure &J = Main." + joint +
                "; DriverPos = {0.02}; DriverVel = {0.05}; DriverAcc = {0.08}; };\n";
    }
    return text + "};\n";
}

void StartKivano() {
    const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
    KivanoStartup(modules);
}

void BM_ModelLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string model = ChainModel(n);
    std::optional<benchpeak::Measured> load;
    std::optional<benchpeak::Measured> peer;
    for (auto _ : state) {
        load = benchpeak::InChild(
            StartKivano,
            [&](benchpeak::Measured& measured) {
                const auto start = std::chrono::steady_clock::now();
                auto loaded = std::make_unique<BenchModel>("modelload-" + std::to_string(n), model);
                measured.partSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                for (KivObjectWalk walk(&loaded->Main()); !walk.IsDone(); walk.Advance())
                    ++measured.objects;
                const bool ok = loaded->Main().FindByPath(("D" + std::to_string(n)).c_str()) != nullptr;
                loaded.reset();
                return ok;
            },
            kChildLimitBytes);
        peer = benchpeak::InChild([] {},
                                  [&](benchpeak::Measured&) {
                                      const SimbodyChainPeer chain(n, kLength, kMass, kInertia);
                                      return true;
                                  },
                                  kChildLimitBytes);
    }
    if (!load || !load->ok) {
        state.SkipWithError("the chain did not load (did not fit, or failed)");
        return;
    }
    const double declared = static_cast<double>(DeclaredObjects(n));
    state.counters["load_us"] = 1e6 * load->partSeconds / declared;
    state.counters["close_us"] = 1e6 * (load->seconds - load->partSeconds) / declared;
    state.counters["load_kB"] = static_cast<double>(load->peakKilobytes) / declared;
    state.counters["tree_objects"] = static_cast<double>(load->objects) / declared;
    if (!peer || !peer->ok)
        return;
    state.counters["simbody_us"] = 1e6 * peer->seconds / n;
    state.counters["simbody_kB"] = static_cast<double>(peer->peakKilobytes) / n;
    state.counters["time_ratio"] = (load->partSeconds / n) / (peer->seconds / n);
    state.counters["memory_ratio"] =
        static_cast<double>(load->peakKilobytes) / static_cast<double>(std::max(1L, peer->peakKilobytes));
}

} // namespace

BENCHMARK(BM_ModelLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
