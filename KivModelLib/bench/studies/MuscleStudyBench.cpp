// A whole step of a muscle study against the same recruitment problem solved by Ipopt
// (coinor-libipopt-dev, MUMPS) in the same process. The model: a forearm of 0.3 m and 2 kg
// hanging from the ground on a hinge about z, driven from 0.3 to 0.9 rad (the driver's reaction
// off, gravity along -y), with m KivViaPointMuscles across the hinge, each from a node of the
// ground over a via node of the ground to a node of the forearm, half of them on the side that
// lifts the forearm and half on the other (strengths (2000 + 20 k) / m, so that the largest
// activity stays between 0.05 and 0.15 whatever m); a KivanoStudy of 100 time points
// with the quadratic criterion (MR_Quadratic, activities in [0, 1], the sparse solvers as by
// default), loaded through the standard application like any model.
//
// BM_MuscleStudyStepVsIpopt/m:<m>, m = 10, 100, 500: one iteration is one run of the study's
// InverseDynamics operation over its 100 time points (the time column is per run); "step_us" is
// the run's time over its steps; the first run, which also prepares what later runs reuse, is
// timed apart ("first_run_step_us"). The same steps run once more phase by phase
// (InverseDynamicsPhases.h), the recruitment split as the operation does it: "problem_us" (the
// recruitment problem of the step built from the study), "solve_us" (the criterion's weights and
// bounds, its solver made and solved) and the rest; each step's problem is kept and Ipopt solves
// it afterwards from activities of 0.5: "ipopt_us", "step_vs_ipopt" (Kivano's whole step over
// Ipopt's solve alone) and "solve_vs_ipopt" (the recruitment solve over Ipopt's). Where the step
// goes: "kinematics_share", "problem_share", "solve_share", "handback_share" (the forces handed
// back to the model), "outputs_share" (the output values and the check of the results),
// "recording_share", with "phases_vs_run" (their sum over the run's step) to show that the two
// runs agree. "objective_difference" is the relative difference of the two optimal objectives
// (Kivano's less Ipopt's, over Ipopt's) largest in size over the steps: positive where Ipopt found
// the lower objective. "max_activity" is the largest activity of the run's last step, "solved" 0
// when a solve failed. All times are the thread's CPU time. One thread:
//   OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 build/KivModelLib/KivModelLib_bench
//   --benchmark_filter=MuscleStudyStep

#ifdef KIVANO_HAVE_IPOPT

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/studies/InverseDynamicsPhases.h"
#include "KivModelLib/bench/studies/MuscleArmModel.h"

#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/studies/AMuscleSystemModel.h"
#include "KivModelLib/studies/KivMechOprInvMuscleDynAnl.h"
#include "KivModelLib/studies/KivOprSetMuscleRecruitment.h"
#include "KivModelLib/studies/KivanoStudy.h"
#include "KivModelLib/studies/MuscleRecruitmentCriterion.h"
#include "Kivlang/KivFloat.h"
#include "RUzod/bench/IpoptPeer.h"
#include "RUzod/optim/CMuscleRecruitment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTimePoints = 100;

// The criterion's problem for Ipopt: Σ ½·qᵢ·xᵢ² subject to A·x = b and the criterion's bounds.
kiv_bench::IpoptLinearProblem QuadraticPeer(const DArid::CMuscleRecruitment& solver,
                                            const RecruitmentCriterionData& data) {
    kiv_bench::IpoptLinearProblem peer;
    const double inf = kiv_bench::IpoptLinearProblem::kInfinity;
    const int n = solver.VariableCount();
    peer.n = n;
    peer.xLower.assign(static_cast<std::size_t>(n), -inf);
    peer.xUpper.assign(static_cast<std::size_t>(n), inf);
    for (int k = 0; k < solver.lowerBoundIndices.n; ++k)
        peer.xLower[static_cast<std::size_t>(solver.lowerBoundIndices.data[k])] =
            solver.lowerBoundValues.data[k];
    for (int k = 0; k < solver.upperBoundIndices.n; ++k)
        peer.xUpper[static_cast<std::size_t>(solver.upperBoundIndices.data[k])] =
            solver.upperBoundValues.data[k];
    const DArid::CMuscleRecruitment::Vec& A = solver.EqualitySystem();
    const DArid::CMuscleRecruitment::Vec& b = solver.EqualityRhs();
    for (int r = 0; r < A.nRow; ++r) {
        peer.AddRow(b.data[r], b.data[r]);
        for (int i = 0; i < n; ++i)
            if (A(r, i) != 0.0)
                peer.AddJacobian(r, i, A(r, i));
    }
    const std::vector<double> q(data.weights.data, data.weights.data + n);
    peer.objective = [q](const double* x) {
        double sum = 0.0;
        for (std::size_t i = 0; i < q.size(); ++i)
            sum += 0.5 * q[i] * x[i] * x[i];
        return sum;
    };
    peer.gradient = [q](const double* x, double* g) {
        for (std::size_t i = 0; i < q.size(); ++i)
            g[i] = q[i] * x[i];
    };
    peer.hessianDiagonal = [q](const double*, double* h) { std::copy(q.begin(), q.end(), h); };
    peer.constantHessian = true;
    return peer;
}

// One step's problem kept for Ipopt, with Kivano's optimal objective.
struct KeptProblem {
    kiv_bench::IpoptLinearProblem peer;
    double ours = 0.0;
};

void BM_MuscleStudyStepVsIpopt(benchmark::State& state) {
    using benchphases::ThreadSeconds;
    const int muscles = static_cast<int>(state.range(0));
    const BenchModel model("musclestudy-" + std::to_string(muscles),
                           musclearm::MuscleArmModelText(muscles, kTimePoints));
    auto* study = dynamic_cast<KivanoStudy*>(model.Main().FindByPath("Study"));
    if (study == nullptr) {
        state.SkipWithError("the muscle study did not load (see the log above)");
        return;
    }
    KivMechOprInvMuscleDynAnl& inverse = study->GetInverseDynamics();
    // The first run also prepares what later runs reuse: it is timed on its own.
    const double first = benchphases::TimedRun(*study, inverse);
    double seconds = 0.0;
    long runs = 0;
    for (auto _ : state) {
        const double run = first < 0.0 ? -1.0 : benchphases::TimedRun(*study, inverse);
        if (run < 0.0) {
            state.SkipWithError(
                "the muscle study's inverse dynamics stopped before its last time point (see the "
                "log above)");
            break;
        }
        seconds += run;
        ++runs;
    }
    if (runs == 0)
        return;
    const double lastActivity = study->GetMaxMuscleActivity().Data()[0];

    // The same steps phase by phase, the recruitment as the operation solves it.
    const KivOprSetMuscleRecruitment& criterion = inverse.GetCriterion();
    const RecruitmentSettings settings = RecruitmentSettings::From(criterion);
    const std::vector<KivObject*> loaded(study->GetMuscles().begin(), study->GetMuscles().end());
    const std::vector<MuscleTermMembers> members = FindMuscleTermMembers(criterion, loaded);
    std::vector<KeptProblem> kept;
    kept.reserve(kTimePoints);
    double problem = 0.0, solve = 0.0, handback = 0.0;
    bool solved = true;
    benchphases::StepPhases phases;
    const bool phased = benchphases::RunInPhases(
        *study, inverse,
        [&](int) {
            const double t0 = ThreadSeconds();
            DArid::CMuscleSystemModelForKivanoStudy record(*study, criterion.GetPrimaryTerm().GetLowerLimit(),
                                                           false);
            record.BuildProblem();
            const double t1 = ThreadSeconds();
            const RecruitmentCriterionData data = BuildRecruitmentCriterion(record, settings, members);
            const std::unique_ptr<DArid::CMuscleRecruitment> solver =
                MakeRecruitmentSolver(record, settings, data);
            RecruitmentOutcome outcome;
            outcome.error = solver->Solve();
            const double t2 = ThreadSeconds();
            KeptProblem& step = kept.emplace_back();
            step.peer = QuadraticPeer(*solver, data);
            step.ours = step.peer.objective(solver->solution.data);
            const double t3 = ThreadSeconds();
            outcome.solution.assign(solver->solution.data, solver->solution.data + solver->solution.nRow);
            solved = solved && record.BuildError().IsEmpty() && outcome.error.IsEmpty();
            record.StoreSolution(outcome.solution.data());
            ReportRecruitmentOutcome(&inverse, outcome);
            const double t4 = ThreadSeconds();
            problem += t1 - t0;
            solve += t2 - t1;
            handback += t4 - t3;
            return t3 - t2;
        },
        phases);
    if (!phased || phases.steps == 0) {
        state.SkipWithError("the phase-by-phase run of the muscle study failed (see the log above)");
        return;
    }

    // Ipopt on every kept problem. Many activities are small and so is the optimal objective:
    // Ipopt's objective is scaled to make Kivano's optimum 1, without which its tolerance stops
    // it far from the optimum.
    double ipopt = 0.0, difference = 0.0;
    for (const KeptProblem& step : kept) {
        std::vector<double> x(static_cast<std::size_t>(step.peer.n), 0.5);
        const double start = ThreadSeconds();
        solved = kiv_bench::SolveWithIpopt(step.peer, x, 1e-8, 1.0 / std::max(step.ours, 1e-300)) && solved;
        ipopt += ThreadSeconds() - start;
        const double theirs = step.peer.objective(x.data());
        const double relative = (step.ours - theirs) / std::max(1e-300, std::fabs(theirs));
        if (std::fabs(relative) > std::fabs(difference))
            difference = relative;
    }

    const double steps = static_cast<double>(phases.steps);
    const double stepUs = 1e6 * seconds / static_cast<double>(runs * kTimePoints);
    const double ipoptUs = 1e6 * ipopt / static_cast<double>(std::max<std::size_t>(1, kept.size()));
    const double total = phases.Total();
    state.counters["step_us"] = stepUs;
    state.counters["first_run_step_us"] = 1e6 * first / kTimePoints;
    state.counters["problem_us"] = 1e6 * problem / steps;
    state.counters["solve_us"] = 1e6 * solve / steps;
    state.counters["ipopt_us"] = ipoptUs;
    state.counters["step_vs_ipopt"] = stepUs / ipoptUs;
    state.counters["solve_vs_ipopt"] = 1e6 * solve / steps / ipoptUs;
    state.counters["kinematics_share"] = phases.kinematics / total;
    state.counters["problem_share"] = problem / total;
    state.counters["solve_share"] = solve / total;
    state.counters["handback_share"] = handback / total;
    state.counters["outputs_share"] = phases.outputs / total;
    state.counters["recording_share"] = phases.recording / total;
    state.counters["phases_vs_run"] = 1e6 * total / steps / stepUs;
    state.counters["objective_difference"] = difference;
    state.counters["max_activity"] = lastActivity;
    state.counters["solved"] = solved ? 1 : 0;
}

} // namespace

// At least two runs of the largest study: one run of a busy machine's core strays.
BENCHMARK(BM_MuscleStudyStepVsIpopt)
    ->ArgName("m")
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

#endif
