// Kivano's inverse dynamics of the planar chain (ChainModel.h, 100 time points from 0 to 1) side
// by side with Simbody's on the same chain (SimbodyChainPeer: every pin's torque and whole
// reaction, as Kivano gives them), in one program run. Both keep what a user gets after the run:
// Kivano's study records every output of its objects per time point, and the peer holds as many
// numbers per time point from its own results, kind by kind (RecordedRow.h counts the study's
// row; the benchmark stops with an error where the two differ), in a history sized once for the
// run's time points; as the study's recording does, it keeps a number that stays the same at
// every time point once and one equal to another of its row bit for bit not again.
//
// BM_ChainStepVsSimbody/layout/n, n = 10, 30, 100, 300 and 1,000 links, layout 0 with one driver
// per joint and 1 with one driver over all joints: rounds of Kivano's inverse-dynamics steps over
// the study's time points (each step's kinematic analysis, reactions, output values and recorded
// row, as the InverseDynamics operation runs them: InverseDynamicsPhases.h) and of the peer's
// inverse dynamics at the same times, once keeping its results at each time point and once keeping
// nothing (as the earlier peer did), taking turns (the order reverses from round to round), each
// repeated within its round until the round has taken some 20 ms of the thread's CPU time. All
// are timed alike, by the clock read before a run's first step and after its last one; the shares
// below come from runs outside the rounds that read it between the phases as well. A line per
// round gives the times per step and the ratio of the two keeping their results.
// Counters: "kivano_us" and "simbody_us", the minimum over the rounds of the time per step, both
// keeping their results (the time column is the whole benchmark's); "ratio", their ratio;
// "ratio_median", the median of the rounds' ratios; "simbody_unkept_us", the peer's minimum keeping
// nothing, and "ratio_unkept", Kivano's minimum without its recording share (below) over it;
// "numbers_per_row", the numbers the study records per time point; "first_run_us_per_step",
// the operation's first whole run (with its initial
// conditions and what it prepares for later runs) over its time points; "heap_bytes_per_step",
// what a run of the steps takes from the heap (its beginning and end included) over its time
// points; "kinematics_share", "reactions_share", "outputs_share" and "recording_share", where
// Kivano's steps spend their time (the kinematic analysis, the equilibrium solve of the reactions,
// the output values and the check of the results, the recorded row: of kShareRuns runs after the rounds
// and the runs before them); "torque_difference", the largest
// difference of the two programs' pin torques at t = 1 relative to the largest torque (up to their sign,
// which each counts its own way; the peer's torques and reactions kept at t = 1 must equal those of
// its step keeping nothing bit for bit, or the benchmark stops with an error); and
// "peer_reaction_check" and "peer_acceleration_check", the peer's
// reactions against Simbody's own mobilizer reactions of its forward dynamics under the peer's torques, and
// that forward dynamics' accelerations against the prescribed ones (both relative);
// "factor_nonzeros_per_link", the entries of the velocity factors (which the reactions reuse) per link, and
// "fresh_factorisations_per_step" and "repivoted_factorisations_per_step", how often the timed steps chose
// those factors' pivots afresh for the whole matrix or for some of its blocks: a fill or a refactorisation
// that grew with the chain would show there.
// BM_ChainStepVsSimbody_Summary/layout comes after each layout's sizes: "ratio_n<n>" and
// "ratio_unkept_n<n>" per size and
// the growth exponents "kivano_exponent" and "simbody_exponent", the least-squares slope of log
// time per step (each size's median over its rounds) over log n from 10 to 1,000 links, and with
// "_to_max" to the longest chain run; the same printed. Chains of 3,000 and 10,000 links run as
// well when KIVANO_BENCH_MAX_LINKS reaches them. KIVANO_BENCH_ROUNDS sets the number of rounds (7
// when unset). With KIVANO_BENCH_PEER=0 the rounds time Kivano's steps alone (the peer is not
// built): only "kivano_us", the shares and the figures of Kivano's own run are given. With
// KIVANO_BENCH_PHASED_ROUNDS=1 the rounds time Kivano's runs phase by phase, the clock read between
// the phases of every step (as the shares' runs do), which tells what those readings add to a step.

#include "KivModelLib/bench/BenchEnvironment.h"
#include "KivModelLib/bench/BenchHeap.h"
#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivModelLib/bench/GrowthExponent.h"
#include "KivModelLib/bench/studies/InverseDynamicsPhases.h"
#include "KivModelLib/bench/studies/RecordedRow.h"
#include "KivModelLib/bench/studies/SimbodyChainPeer.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "Kivlang/KivFloat.h"
#include "RUzod/sparse/SparseRowLU.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kStepTimePoints = 100;
constexpr int kStepChainSizes[] = {10, 30, 100, 300, 1000};
// Longer chains, run when KIVANO_BENCH_MAX_LINKS reaches them.
constexpr int kLongStepChainSizes[] = {3000, 10000};
// The growth exponents are taken up to this size.
constexpr int kExponentSizes = 1000;
constexpr double kRoundSeconds = 0.02;
// The runs timed phase by phase after the rounds, for the shares.
constexpr int kShareRuns = 3;

// KIVANO_BENCH_ROUNDS, 7 when it is unset or not a whole number from 1 to 999.
int StepRounds() {
    return static_cast<int>(benchenv::PositiveNumber("KIVANO_BENCH_ROUNDS", 7, 999));
}

// KIVANO_BENCH_MAX_LINKS, 0 when it is unset or not a positive whole number.
long StepMaxLinks() {
    return benchenv::PositiveNumber("KIVANO_BENCH_MAX_LINKS", 0);
}

// True when KIVANO_BENCH_PHASED_ROUNDS is 1: the rounds time Kivano's runs phase by phase.
bool PhasedRounds() {
    const char* text = std::getenv("KIVANO_BENCH_PHASED_ROUNDS");
    return text != nullptr && std::string(text) == "1";
}

// False when KIVANO_BENCH_PEER is 0: Kivano's steps are timed alone.
bool StepWithPeer() {
    const char* text = std::getenv("KIVANO_BENCH_PEER");
    return text == nullptr || std::string(text) != "0";
}

const char* LayoutName(chainbench::DriverLayout layout) {
    return layout == chainbench::DriverLayout::PerJoint ? "one driver per joint"
                                                        : "one driver over all joints";
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 == 1 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

// The bytes this thread has taken from the heap so far (jemalloc's count), 0 without jemalloc.
double ThreadAllocatedBytes() {
    const benchheap::MallctlFunction mallctl = benchheap::Mallctl();
    std::uint64_t bytes = 0;
    std::size_t length = sizeof bytes;
    if (mallctl == nullptr || mallctl("thread.allocated", &bytes, &length, nullptr, 0) != 0)
        return 0.0;
    return static_cast<double>(bytes);
}

// Each layout's median time per step over the rounds, by number of links, for the summary.
struct StepFigures {
    std::map<int, double> kivano, simbody, ratio, ratioUnkept;
};

StepFigures& StepFiguresOf(int layout) {
    static StepFigures figures[2];
    return figures[layout];
}

// The torque of pin i (from 0) that Kivano's drivers gave at the last step.
double KivanoTorque(const BenchModel& model, chainbench::DriverLayout layout, int i) {
    if (layout == chainbench::DriverLayout::PerJoint) {
        const auto* driver =
            dynamic_cast<const KivKinEq*>(model.Main().FindByPath(("D" + std::to_string(i + 1)).c_str()));
        return driver != nullptr ? driver->GetReaction().GetFout().Data()[0] : NAN;
    }
    const auto* driver = dynamic_cast<const KivKinEq*>(model.Main().FindByPath("D"));
    return driver != nullptr ? driver->GetReaction().GetFout().Data()[i] : NAN;
}

// Runs `run` (which does `steps` steps) until the round has taken kRoundSeconds; the time per
// step, or a negative number when a run failed.
template <typename Run> double RoundPerStep(Run&& run) {
    double seconds = 0.0;
    long steps = 0;
    while (seconds < kRoundSeconds) {
        const double once = run();
        if (once < 0.0)
            return -1.0;
        seconds += once;
        steps += kStepTimePoints;
    }
    return seconds / static_cast<double>(steps);
}

void BM_ChainStepVsSimbody(benchmark::State& state) {
    const int layoutIndex = static_cast<int>(state.range(0));
    const auto layout =
        layoutIndex == 0 ? chainbench::DriverLayout::PerJoint : chainbench::DriverLayout::OverAllJoints;
    const int n = static_cast<int>(state.range(1));
    const BenchModel model("chainstep-" + std::to_string(layoutIndex) + "-" + std::to_string(n),
                           chainbench::ChainModelText(n, kStepTimePoints, std::string(), 1.0, layout));
    auto* study = dynamic_cast<KivMechStudy*>(model.Main().FindByPath("Study"));
    if (study == nullptr) {
        state.SkipWithError("the chain model did not load (see the log above)");
        return;
    }
    KivMechOprInvDynAnl* inverse = &study->GetInverseDynamics();
    const bool withPeer = StepWithPeer();
    std::unique_ptr<SimbodyChainPeer> peer =
        withPeer ? std::make_unique<SimbodyChainPeer>(n, chainbench::kLength, chainbench::kMass,
                                                      chainbench::kInertia, kStepTimePoints)
                 : nullptr;
    // What the study records per time point, which the peer keeps as well, kind by kind.
    const benchrow::RecordedRow recorded = benchrow::CountRecordedRow(*study);
    state.counters["numbers_per_row"] = static_cast<double>(recorded.Total());
    if (withPeer) {
        const SimbodyChainPeer::RowCounts kept = peer->KeptRowCounts();
        std::printf(
            "chain of %d links, %s: %ld numbers per time point recorded (segments %ld, nodes %ld, joints "
            "%ld, drivers %ld, reactions %ld, the study's %ld, others %ld), %ld held by the peer (%ld kept at each time point, %ld once for the run)\n",
            n, LayoutName(layout), recorded.Total(), recorded.segments, recorded.nodes, recorded.joints,
            recorded.drivers, recorded.reactions, recorded.study, recorded.other, kept.Total(),
            kept.perRow, kept.once);
        if (kept.segments != recorded.segments || kept.nodes != recorded.nodes ||
            kept.joints != recorded.joints || kept.drivers != recorded.drivers ||
            kept.reactions != recorded.reactions || kept.study != recorded.study || recorded.other != 0) {
            state.SkipWithError("the peer keeps other numbers per time point than the study records");
            return;
        }
    }
    double sink = 0.0;
    // Kivano's steps: each time point's kinematic analysis, reactions, output values and recorded
    // row, as the operation runs them (what a run does once before its steps is not counted).
    // The phases of every run's steps summed, for the shares.
    benchphases::StepPhases allPhases;
    const auto kivanoRun = [&] {
        benchphases::StepPhases phases;
        const bool ok = benchphases::RunInPhases(
            *study, *inverse,
            [inverse](int) {
                inverse->SolveInverseDynamics(false);
                return 0.0;
            },
            phases);
        allPhases.kinematics += phases.kinematics;
        allPhases.forces += phases.forces;
        allPhases.outputs += phases.outputs;
        allPhases.recording += phases.recording;
        allPhases.steps += phases.steps;
        return ok && phases.steps == kStepTimePoints ? phases.Total() : -1.0;
    };
    // The same steps timed as a whole, as the peer's are, for the rounds; the timed steps counted.
    int timedSteps = 0;
    const auto kivanoTimedRun = [&] {
        double seconds = 0.0;
        int steps = 0;
        const bool ok = benchphases::RunTimedAsWhole(
            *study, *inverse,
            [inverse](int) {
                inverse->SolveInverseDynamics(false);
                return 0.0;
            },
            seconds, steps);
        timedSteps += steps;
        return ok && steps == kStepTimePoints ? seconds : -1.0;
    };
    const bool phasedRounds = PhasedRounds();
    const auto kivanoRoundRun = [&] {
        if (!phasedRounds)
            return kivanoTimedRun();
        const int before = allPhases.steps;
        const double seconds = kivanoRun();
        timedSteps += allPhases.steps - before;
        return seconds;
    };
    // The peer's steps, each keeping its results at its time point, and as the earlier peer
    // ran them, keeping nothing.
    const auto peerRun = [&] {
        const double start = benchphases::ThreadSeconds();
        for (int i = 0; i < kStepTimePoints; ++i)
            sink += peer->InverseDynamics(static_cast<double>(i) / (kStepTimePoints - 1), i);
        return benchphases::ThreadSeconds() - start;
    };
    const auto peerUnkeptRun = [&] {
        const double start = benchphases::ThreadSeconds();
        for (int i = 0; i < kStepTimePoints; ++i)
            sink += peer->InverseDynamics(static_cast<double>(i) / (kStepTimePoints - 1));
        return benchphases::ThreadSeconds() - start;
    };
    // The first run also prepares what later runs reuse.
    const double wholeRun = benchphases::TimedRun(*study, *inverse);
    if (wholeRun < 0.0 || kivanoRun() < 0.0) {
        state.SkipWithError(
            "the chain's inverse dynamics stopped before its last time point (see the log above)");
        return;
    }
    if (withPeer) {
        peerRun();
        peerUnkeptRun();
    }
    // What a run of the steps takes from the heap.
    const double bytesBefore = ThreadAllocatedBytes();
    kivanoRun();
    const double bytesPerStep = (ThreadAllocatedBytes() - bytesBefore) / kStepTimePoints;
    // The velocity factors, which the reactions reuse: their size and how often the timed steps
    // chose pivots afresh, for the whole matrix or for some blocks.
    const RUzod::SparseRowLU* velocityFactors = study->GetSharedVelocityFactorisation();
    const auto factorCounts = [velocityFactors] {
        return velocityFactors == nullptr
                   ? std::pair<double, double>{0.0, 0.0}
                   : std::pair<double, double>{
                         static_cast<double>(velocityFactors->FreshFactorisationCount()),
                         static_cast<double>(velocityFactors->RepivotedFactorisationCount())};
    };
    const std::pair<double, double> countsBefore = factorCounts();
    const int rounds = StepRounds();
    std::vector<double> kivano, simbody, simbodyUnkept, ratios;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double k = 0.0, s = 0.0, u = 0.0;
            if (!withPeer) {
                k = RoundPerStep(kivanoRoundRun);
            } else if (round % 2 == 0) {
                k = RoundPerStep(kivanoRoundRun);
                s = RoundPerStep(peerRun);
                u = RoundPerStep(peerUnkeptRun);
            } else {
                u = RoundPerStep(peerUnkeptRun);
                s = RoundPerStep(peerRun);
                k = RoundPerStep(kivanoRoundRun);
            }
            if (k < 0.0) {
                state.SkipWithError("the chain's inverse dynamics failed (see the log above)");
                return;
            }
            kivano.push_back(1e6 * k);
            if (!withPeer) {
                std::printf("chain of %d links, %s, round %d: Kivano %.2f us/step\n", n, LayoutName(layout),
                            round + 1, 1e6 * k);
                continue;
            }
            simbody.push_back(1e6 * s);
            simbodyUnkept.push_back(1e6 * u);
            ratios.push_back(k / s);
            std::printf(
                "chain of %d links, %s, round %d: Kivano %.2f us/step, Simbody %.2f us/step (%.2f keeping "
                "nothing), ratio %.3f\n",
                n, LayoutName(layout), round + 1, 1e6 * k, 1e6 * s, 1e6 * u, k / s);
        }
    }
    std::fflush(stdout);
    benchmark::DoNotOptimize(sink);
    // The timed steps' counts of fresh and repivoted factorisations, before the runs for the shares.
    const std::pair<double, double> countsAfter = factorCounts();
    for (int run = 0; run < kShareRuns; ++run)
        if (kivanoRun() < 0.0) {
            state.SkipWithError("the chain's inverse dynamics failed (see the log above)");
            return;
        }
    const double kivanoMin = *std::min_element(kivano.begin(), kivano.end());
    state.counters["kivano_us"] = kivanoMin;
    state.counters["heap_bytes_per_step"] = bytesPerStep;
    if (allPhases.Total() > 0.0) {
        state.counters["kinematics_share"] = allPhases.kinematics / allPhases.Total();
        state.counters["reactions_share"] = allPhases.forces / allPhases.Total();
        state.counters["outputs_share"] = allPhases.outputs / allPhases.Total();
        state.counters["recording_share"] = allPhases.recording / allPhases.Total();
    }
    state.counters["first_run_us_per_step"] = 1e6 * wholeRun / kStepTimePoints;
    if (velocityFactors != nullptr && timedSteps > 0) {
        const double timed = timedSteps;
        state.counters["factor_nonzeros_per_link"] =
            static_cast<double>(velocityFactors->FactorNonZeros()) / n;
        state.counters["fresh_factorisations_per_step"] = (countsAfter.first - countsBefore.first) / timed;
        state.counters["repivoted_factorisations_per_step"] =
            (countsAfter.second - countsBefore.second) / timed;
    }
    if (!withPeer)
        return;
    // The last kept run ended at t = 1: its kept torques and reactions there are those of the
    // step keeping nothing, bit for bit.
    if (!peer->KeptRowsFilled()) {
        state.SkipWithError("a row the peer kept did not hold the numbers it counts");
        return;
    }
    peer->InverseDynamics(1.0);
    for (int i = 0; i < n; ++i) {
        double keptMoment[3], keptForce[3], moment[3], force[3];
        peer->KeptReaction(kStepTimePoints - 1, i, keptMoment, keptForce);
        peer->Reaction(i, moment, force);
        bool same = peer->KeptTorque(kStepTimePoints - 1, i) == peer->Torque(i);
        for (int j = 0; j < 3; ++j)
            same = same && keptMoment[j] == moment[j] && keptForce[j] == force[j];
        if (!same) {
            state.SkipWithError("the peer's kept torques or reactions differ from those it computes");
            return;
        }
    }
    double largest = 0.0, difference = 0.0;
    for (int i = 0; i < n; ++i) {
        largest = std::max(largest, std::fabs(peer->Torque(i)));
        difference = std::max(
            difference, std::fabs(std::fabs(KivanoTorque(model, layout, i)) - std::fabs(peer->Torque(i))));
    }
    double accelerationCheck = 0.0;
    const double reactionCheck = peer->CheckReactions(1.0, accelerationCheck);
    const double simbodyMin = *std::min_element(simbody.begin(), simbody.end());
    const double simbodyUnkeptMin = *std::min_element(simbodyUnkept.begin(), simbodyUnkept.end());
    const double recordingShare = allPhases.Total() > 0.0 ? allPhases.recording / allPhases.Total() : 0.0;
    const double ratioUnkept = kivanoMin * (1.0 - recordingShare) / simbodyUnkeptMin;
    state.counters["simbody_us"] = simbodyMin;
    state.counters["simbody_unkept_us"] = simbodyUnkeptMin;
    state.counters["ratio"] = kivanoMin / simbodyMin;
    state.counters["ratio_unkept"] = ratioUnkept;
    state.counters["ratio_median"] = Median(ratios);
    state.counters["torque_difference"] = difference / std::max(largest, 1e-300);
    state.counters["peer_reaction_check"] = reactionCheck;
    state.counters["peer_acceleration_check"] = accelerationCheck;
    StepFigures& figures = StepFiguresOf(layoutIndex);
    figures.kivano[n] = Median(kivano);
    figures.simbody[n] = Median(simbody);
    figures.ratio[n] = kivanoMin / simbodyMin;
    figures.ratioUnkept[n] = ratioUnkept;
}

void BM_ChainStepVsSimbody_Summary(benchmark::State& state) {
    const int layoutIndex = static_cast<int>(state.range(0));
    const auto layout =
        layoutIndex == 0 ? chainbench::DriverLayout::PerJoint : chainbench::DriverLayout::OverAllJoints;
    for (auto _ : state) {
    }
    if (!StepWithPeer()) {
        state.SkipWithError("compares Kivano with the peer, which KIVANO_BENCH_PEER=0 leaves out");
        return;
    }
    const StepFigures& figures = StepFiguresOf(layoutIndex);
    if (figures.kivano.size() < 2) {
        state.SkipWithError("needs the rounds of at least two sizes of its layout before it");
        return;
    }
    for (const auto& [n, ratio] : figures.ratio)
        state.counters["ratio_n" + std::to_string(n)] = ratio;
    for (const auto& [n, ratio] : figures.ratioUnkept)
        state.counters["ratio_unkept_n" + std::to_string(n)] = ratio;
    const auto report = [&](int from, int to, const char* suffix) {
        const double kivano = benchgrowth::GrowthExponent(figures.kivano, from, to),
                     simbody = benchgrowth::GrowthExponent(figures.simbody, from, to);
        state.counters[std::string("kivano_exponent") + suffix] = kivano;
        state.counters[std::string("simbody_exponent") + suffix] = simbody;
        const auto sizes = std::count_if(figures.kivano.begin(), figures.kivano.end(), [&](const auto& size) {
            return size.first >= from && size.first <= to;
        });
        std::printf("%s: growth from %d to %d links (least squares over %d sizes, medians of rounds): Kivano "
                    "n^%.3f, Simbody n^%.3f\n",
                    LayoutName(layout), from, std::min(to, figures.kivano.rbegin()->first),
                    static_cast<int>(sizes), kivano, simbody);
    };
    const int first = figures.kivano.begin()->first, last = figures.kivano.rbegin()->first;
    report(first, kExponentSizes, "");
    if (last > kExponentSizes)
        report(first, last, "_to_max");
    std::fflush(stdout);
}

const bool kChainStepsRegistered = [] {
    for (const int layout : {0, 1}) {
        std::vector<int> sizes(std::begin(kStepChainSizes), std::end(kStepChainSizes));
        for (const int n : kLongStepChainSizes)
            if (n <= StepMaxLinks())
                sizes.push_back(n);
        for (const int n : sizes)
            benchmark::RegisterBenchmark("BM_ChainStepVsSimbody", BM_ChainStepVsSimbody)
                ->ArgNames({"layout", "n"})
                ->Args({layout, n})
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ChainStepVsSimbody_Summary", BM_ChainStepVsSimbody_Summary)
            ->ArgName("layout")
            ->Arg(layout)
            ->Iterations(1);
    }
    return true;
}();

} // namespace
