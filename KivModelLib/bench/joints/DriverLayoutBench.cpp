// The inverse dynamics of the planar benchmark chain (ChainModel.h) in the two layouts a model may
// give its drivers: one simple driver per joint (D1..Dn, each over its hinge), and one simple
// driver D over every hinge, the layout most models use for a joint's several coordinates. Both
// chains are loaded side by side and run the whole InverseDynamics operation of their study (100
// time points from 0 to 1) in interleaved rounds, so that a busy machine bends both alike.
//
// BM_DriverLayout/n, n = 10, 30, 100, 300: counters "per_joint_us_per_step" and
// "over_all_us_per_step" (the minimum over the rounds of a run's thread CPU time over its 100
// steps), "ratio" (over-all / per-joint), "rounds", and "torque_difference", the largest
// difference of the two layouts' driver torques at t = 1 relative to the largest torque (both
// solve the same motion), and "per_joint_load_ms" and "over_all_load_ms", the thread CPU time of each
// chain's load. BM_DriverLayout_Summary: the growth exponents of both layouts (the
// least-squares slope of log time per step over log n).
// BM_DriverLayoutAlone/layout/n (0 per joint, 1 over all): one layout's runs alone, for a profile
// of its step.

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivModelLib/bench/GrowthExponent.h"
#include "KivModelLib/bench/studies/InverseDynamicsPhases.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "Kivlang/KivFloat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace {

constexpr int kLayoutTimePoints = 100;

// The chain of ChainModelText with one simple driver D over all its hinges (row i drives Ji) in
// place of the drivers D1..Dn, and a study that refers to D.
std::string OverAllChainText(int n) {
    std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    std::string study = "  KivMechStudy Study = {\n    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = " +
                        std::to_string(kLayoutTimePoints) + ";\n";
    std::string measures, pos, vel, acc;
    double topX = 0.0, topY = 0.0;
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        const std::string seg = "S" + k;
        const double angle = chainbench::Angle(i - 1, 0.0);
        const double centreX = topX + chainbench::kLength / 2 * std::sin(angle),
                     centreY = topY - chainbench::kLength / 2 * std::cos(angle);
        topX += chainbench::kLength * std::sin(angle);
        topY -= chainbench::kLength * std::cos(angle);
        text += "  KivSeg " + seg + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; Axes0 = RotMat(" +
                chainbench::Number(angle) + ", z); r0 = {" + chainbench::Number(centreX) + ", " +
                chainbench::Number(centreY) +
                ", 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
                "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n";
        const std::string parent = i == 1 ? "Main.Ground.Hook" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        text += "  KivRevoluteJoint J" + k + " = { Axis = z; KivRefFrame &F0 = " + parent +
                "; KivRefFrame &F1 = Main." + seg + ".Top; };\n";
        measures += "    KivKinMeasure &J" + k + " = Main.J" + k + ";\n";
        const char* separator = i == 1 ? "" : ", ";
        pos += separator + std::string("0.02");
        vel += separator + std::string("0.05");
        acc += separator + std::string("0.08");
        study +=
            "    KivSeg &" + seg + " = Main." + seg + "; KivRevoluteJoint &J" + k + " = Main.J" + k + ";\n";
    }
    text += "  KivKinEqSimpleDriver D = {\n" + measures + "    DriverPos = {" + pos +
            "};\n    DriverVel = {" + vel + "};\n    DriverAcc = {" + acc + "};\n  };\n";
    study += "    KivKinEqSimpleDriver &D = Main.D;\n";
    return text + study + "  };\n};\n";
}

// A loaded chain and its study's inverse dynamics.
struct LayoutChain {
    LayoutChain(const std::string& name, const std::string& text)
        : loadStart(benchphases::ThreadSeconds()), model(name, text),
          loadSeconds(benchphases::ThreadSeconds() - loadStart) {
        study = dynamic_cast<KivMechStudy*>(model.Main().FindByPath("Study"));
    }
    // The run's seconds per step, negative when it failed.
    double RunPerStep() {
        const double seconds = benchphases::TimedRun(*study, study->GetInverseDynamics());
        return seconds < 0.0 ? seconds : seconds / kLayoutTimePoints;
    }
    double loadStart;
    BenchModel model;
    double loadSeconds;
    KivMechStudy* study = nullptr;
};

std::map<int, double>& Figures(bool overAll) {
    static std::map<int, double> perJoint, all;
    return overAll ? all : perJoint;
}

void BM_DriverLayout(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    LayoutChain perJoint("layout-joint-" + std::to_string(n),
                         chainbench::ChainModelText(n, kLayoutTimePoints));
    LayoutChain overAll("layout-all-" + std::to_string(n), OverAllChainText(n));
    if (perJoint.study == nullptr || overAll.study == nullptr) {
        state.SkipWithError("a chain model did not load (see the log above)");
        return;
    }
    // The first runs prepare what later runs reuse.
    if (perJoint.RunPerStep() < 0.0 || overAll.RunPerStep() < 0.0) {
        state.SkipWithError("a chain's inverse dynamics stopped before its last time point (see the log)");
        return;
    }
    double bestJoint = std::numeric_limits<double>::infinity(), bestAll = bestJoint;
    long rounds = 0;
    for (auto _ : state) {
        const double joint = perJoint.RunPerStep();
        const double all = overAll.RunPerStep();
        if (joint < 0.0 || all < 0.0) {
            state.SkipWithError(
                "a chain's inverse dynamics stopped before its last time point (see the log)");
            return;
        }
        bestJoint = std::min(bestJoint, joint);
        bestAll = std::min(bestAll, all);
        ++rounds;
    }
    // The drivers' torques at the last time point, row by row.
    const auto* driver = dynamic_cast<const KivKinEq*>(overAll.model.Main().FindByPath("D"));
    double largest = 0.0, difference = 0.0;
    for (int i = 1; i <= n && driver != nullptr; ++i) {
        const auto* single = dynamic_cast<const KivKinEq*>(
            perJoint.model.Main().FindByPath(("D" + std::to_string(i)).c_str()));
        if (single == nullptr)
            break;
        const double a = single->GetReaction().GetFout().Data()[0];
        const double b = driver->GetReaction().GetFout().Data()[i - 1];
        largest = std::max(largest, std::fabs(a));
        difference = std::max(difference, std::fabs(a - b));
    }
    Figures(false)[n] = 1e6 * bestJoint;
    Figures(true)[n] = 1e6 * bestAll;
    state.counters["per_joint_us_per_step"] = 1e6 * bestJoint;
    state.counters["over_all_us_per_step"] = 1e6 * bestAll;
    state.counters["ratio"] = bestAll / bestJoint;
    state.counters["rounds"] = static_cast<double>(rounds);
    state.counters["per_joint_load_ms"] = 1e3 * perJoint.loadSeconds;
    state.counters["over_all_load_ms"] = 1e3 * overAll.loadSeconds;
    state.counters["torque_difference"] = largest > 0.0 ? difference / largest : difference;
}

void BM_DriverLayoutAlone(benchmark::State& state) {
    const bool all = state.range(0) != 0;
    const int n = static_cast<int>(state.range(1));
    LayoutChain chain("layout-alone-" + std::to_string(n),
                      all ? OverAllChainText(n) : chainbench::ChainModelText(n, kLayoutTimePoints));
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const double run = chain.study == nullptr ? -1.0 : chain.RunPerStep();
        if (run < 0.0) {
            state.SkipWithError(
                "the chain's inverse dynamics stopped before its last time point (see the log)");
            return;
        }
        best = std::min(best, run);
    }
    state.counters["us_per_step"] = 1e6 * best;
}

void BM_DriverLayout_Summary(benchmark::State& state) {
    for (auto _ : state) {
    }
    if (Figures(false).size() < 2) {
        state.SkipWithError("needs at least two sizes of BM_DriverLayout before it");
        return;
    }
    state.counters["per_joint_exponent"] = benchgrowth::GrowthExponent(Figures(false));
    state.counters["over_all_exponent"] = benchgrowth::GrowthExponent(Figures(true));
}

} // namespace

BENCHMARK(BM_DriverLayout)
    ->ArgName("n")
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(300)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverLayout_Summary)->Iterations(1);
BENCHMARK(BM_DriverLayoutAlone)
    ->ArgNames({"all", "n"})
    ->ArgsProduct({{0, 1}, {30, 100, 300}})
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
