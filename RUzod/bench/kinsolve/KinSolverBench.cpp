// The determinate kinematic solver on planar chains of 10 to 200 rods, each hinged to the one
// before about the global z axis and driven by its absolute angle: 7 coordinates and 7 rows per
// rod, a dense position Jacobian of 7n × 7n, so every Newton iteration costs a cubic dense
// factorisation.
//
// NewtonIteration: one iteration of the solver (evaluation, Jacobian, complete-pivoting LU,
// solve, step) against the same iteration with LAPACK's complete-pivoting LU (dgetc2 + dgesc2)
// in its place, alternating within every repetition on one thread. Reported: the minimum times
// ("kivano_ms", "lapack_ms"), their ratio ("ratio", below 1 when Kivano is faster), and the time
// per iteration over (n/100)³ ("ms_per_cubic_unit", constant when the cost is cubic).
//
// TimeStep: one time step (positions from the last step's solution, then velocities and
// accelerations). Reported: "ms_per_step", Newton iterations per step ("iterations") and the
// step's time in iterations of the first benchmark ("steps_over_iteration").

#include "RUzod/kinsolve/CKinSolver_NewtonRaphson.h"
#include "RUzod/kinsolve/CKinematicModel.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

// LAPACK's complete-pivoting LU and its solve (LAPACKE offers no wrapper for them).
extern "C" {
void dgetc2_(const int* n, double* a, const int* lda, int* ipiv, int* jpiv, int* info);
void dgesc2_(const int* n, const double* a, const int* lda, double* rhs, const int* ipiv, const int* jpiv,
             double* scale);
}

namespace {

const bool kSingleThreaded = [] {
    openblas_set_num_threads(1);
    return true;
}();

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rod k: far end r_k, Euler parameters e_k; its near end (−L, 0, 0) in its own axes sits on the
// far end of rod k − 1 (the origin for rod 0). Rows per rod: 3 hinge point rows, 2 hinge axis
// rows, the driver e0·sin(θ/2) − e3·cos(θ/2) with θ_k(t) = 0.05·k + ω·t, the normalisation row.
class ChainModel : public AMech::CKinematicModel {
public:
    explicit ChainModel(std::size_t rods) : n(rods), q(7 * rods, 0.0), v(6 * rods, 0.0), a(6 * rods, 0.0) {}

    static constexpr double L = 0.3;
    static constexpr double omega = 0.8;

    double Theta(std::size_t k, double t) const { return 0.05 * static_cast<double>(k) + omega * t; }

    std::vector<double> ExactPositions(double t) const {
        std::vector<double> exact(7 * n);
        double x = 0, y = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double th = Theta(k, t);
            x += L * std::cos(th);
            y += L * std::sin(th);
            double* s = exact.data() + 7 * k;
            s[0] = x;
            s[1] = y;
            s[2] = 0;
            s[3] = std::cos(th / 2);
            s[4] = 0;
            s[5] = 0;
            s[6] = std::sin(th / 2);
        }
        return exact;
    }

    std::uint64_t GetNumCoordinates() const override { return 7 * n; }
    std::size_t GetNumVelocityCoordinates() const override { return 6 * n; }
    std::size_t GetNumParameters() const override { return 0; }
    std::size_t GetNumConstraintRows() const override { return 7 * n; }
    std::size_t GetNumVelocityConstraintRows() const override { return 6 * n; }
    void SetPositions(const double* values) override { std::copy(values, values + q.size(), q.begin()); }
    void SetVelocities(const double* values) override { std::copy(values, values + v.size(), v.begin()); }
    void SetAccelerations(const double* values) override { std::copy(values, values + a.size(), a.begin()); }
    void SetParameters(const double*) override {}
    void GetPositions(double* out) const override { std::copy(q.begin(), q.end(), out); }
    void GetPositionsDot(double*) const override {}
    void GetVelocities(double* out) const override { std::copy(v.begin(), v.end(), out); }
    void GetAccelerations(double* out) const override { std::copy(a.begin(), a.end(), out); }
    void Refresh() override {}

    t_ErrVal EvalConstraints(double* out) override {
        for (std::size_t k = 0; k < n; ++k) {
            const double* s = q.data() + 7 * k;
            const double e0 = s[3], e1 = s[4], e2 = s[5], e3 = s[6];
            const double prev[3] = {k > 0 ? s[-7] : 0.0, k > 0 ? s[-6] : 0.0, k > 0 ? s[-5] : 0.0};
            double* row = out + 7 * k;
            row[0] = s[0] - prev[0] - L * (e0 * e0 + e1 * e1 - e2 * e2 - e3 * e3);
            row[1] = s[1] - prev[1] - L * 2 * (e1 * e2 + e0 * e3);
            row[2] = s[2] - prev[2] - L * 2 * (e1 * e3 - e0 * e2);
            row[3] = 2 * (e1 * e3 + e0 * e2);
            row[4] = 2 * (e2 * e3 - e0 * e1);
            const double th = Theta(k, time);
            row[5] = e0 * std::sin(th / 2) - e3 * std::cos(th / 2);
            row[6] = e0 * e0 + e1 * e1 + e2 * e2 + e3 * e3 - 1;
        }
        return {};
    }

    t_ErrVal EvalConstraintJacobianDense(double* out) override {
        const std::size_t cols = 7 * n;
        std::fill(out, out + cols * cols, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
            const double* s = q.data() + 7 * k;
            const double e0 = s[3], e1 = s[4], e2 = s[5], e3 = s[6];
            const double th = Theta(k, time);
            const double block[7][7] = {
                {1, 0, 0, -2 * L * e0, -2 * L * e1, 2 * L * e2, 2 * L * e3},
                {0, 1, 0, -2 * L * e3, -2 * L * e2, -2 * L * e1, -2 * L * e0},
                {0, 0, 1, 2 * L * e2, -2 * L * e3, 2 * L * e0, -2 * L * e1},
                {0, 0, 0, 2 * e2, 2 * e3, 2 * e0, 2 * e1},
                {0, 0, 0, -2 * e1, -2 * e0, 2 * e3, 2 * e2},
                {0, 0, 0, std::sin(th / 2), 0, 0, -std::cos(th / 2)},
                {0, 0, 0, 2 * e0, 2 * e1, 2 * e2, 2 * e3},
            };
            for (std::size_t i = 0; i < 7; ++i) {
                double* row = out + (7 * k + i) * cols;
                std::copy(block[i], block[i] + 7, row + 7 * k);
                if (k > 0 && i < 3)
                    row[7 * (k - 1) + i] = -1;
            }
        }
        return {};
    }

    // Velocity level in (ṙ, ω) of every rod, planar motion: ω = (0, 0, w_k) in the rod's axes,
    // which are turned about z only. Rows: ṙ_k − ṙ_{k−1} − L·w_k·(−sin, cos, 0)·(rotation),
    // the axis rows ω_x, ω_y (rotated), the driver row ω_z − θ̇.
    t_ErrVal EvalVelocityConstraints(double* out) override {
        VelocityJacobian(jv);
        const std::size_t rows = 6 * n;
        for (std::size_t i = 0; i < rows; ++i) {
            double sum = 0;
            for (std::size_t j = 0; j < rows; ++j)
                sum += jv[i * rows + j] * v[j];
            out[i] = sum;
        }
        for (std::size_t k = 0; k < n; ++k)
            out[6 * k + 5] -= omega;
        return {};
    }

    t_ErrVal EvalVelocityConstraintJacobianDense(double* out) override {
        VelocityJacobian(jv);
        std::copy(jv.begin(), jv.end(), out);
        return {};
    }

    // Minus the acceleration-level values: Jv·a plus the centripetal terms of the hinge rows.
    t_ErrVal EvalAccelerationRHS(double* out) override {
        VelocityJacobian(jv);
        const std::size_t rows = 6 * n;
        for (std::size_t i = 0; i < rows; ++i) {
            double sum = 0;
            for (std::size_t j = 0; j < rows; ++j)
                sum += jv[i * rows + j] * a[j];
            out[i] = -sum;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double th = std::atan2(q[7 * k + 6], q[7 * k + 3]) * 2;
            const double w = v[6 * k + 5];
            // d/dt of −L·w·(−sin θ, cos θ) with θ̇ = w: the term −L·w²·(cos θ, sin θ)·(−1).
            out[6 * k + 0] -= L * w * w * std::cos(th);
            out[6 * k + 1] -= L * w * w * std::sin(th);
        }
        return {};
    }

private:
    void VelocityJacobian(std::vector<double>& out) const {
        const std::size_t cols = 6 * n;
        out.assign(cols * cols, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
            const double th = std::atan2(q[7 * k + 6], q[7 * k + 3]) * 2;
            const double c = std::cos(th), s = std::sin(th);
            auto at = [&](std::size_t row, std::size_t col) -> double& {
                return out[(6 * k + row) * cols + col];
            };
            for (std::size_t i = 0; i < 3; ++i) {
                at(i, 6 * k + i) = 1;
                if (k > 0)
                    at(i, 6 * (k - 1) + i) = -1;
            }
            // ṙ_k − ṙ_{k−1} − L·w_k·(−sin θ, cos θ, 0) and the out-of-plane terms of ω.
            at(0, 6 * k + 5) = L * s;
            at(1, 6 * k + 5) = -L * c;
            at(2, 6 * k + 4) = L;
            // Axis rows: the global x and y components of the rod's angular velocity.
            at(3, 6 * k + 3) = c;
            at(3, 6 * k + 4) = -s;
            at(4, 6 * k + 3) = s;
            at(4, 6 * k + 4) = c;
            // Driver: the global z component.
            at(5, 6 * k + 5) = 1;
        }
    }

    std::size_t n;
    std::vector<double> q, v, a;
    mutable std::vector<double> jv;
};

// The last measured time per Newton iteration of each chain length, for the step benchmark.
std::map<long, double>& IterationTimes() {
    static std::map<long, double> times;
    return times;
}

// Start positions of a Newton iteration: the exact ones at t = 0.1, evaluated at t = 0.11.
std::vector<double> IterationStart(const ChainModel& model) {
    return model.ExactPositions(0.1);
}

void NewtonIteration(benchmark::State& state) {
    const auto rods = static_cast<std::size_t>(state.range(0));
    const int n = static_cast<int>(7 * rods);
    ChainModel model(rods);
    AMech::CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages; // the iteration limit's message, every repetition
    solver.SetMessageStream(&messages);
    solver.SetMaxIterations(1);
    const std::vector<double> start = IterationStart(model);

    std::vector<double> jacobian(static_cast<std::size_t>(n) * n), columns(jacobian.size()), rhs(n), qPeer(n);
    std::vector<int> ipiv(n), jpiv(n);
    std::vector<double> qKivano(n);
    double kivano = 1e300, lapack = 1e300, scale = 1.0;
    int info = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        solver.SetPositions(start.data());
        solver.SetTime(0.11);
        const t_ErrVal result = solver.DoPositionAnalysis(); // one iteration: the limit is 1
        messages.str("");
        const double kivanoTime = Seconds(begin);
        benchmark::DoNotOptimize(result);
        solver.GetPositions(qKivano.data());

        begin = std::chrono::steady_clock::now();
        qPeer = start;
        model.SetPositions(qPeer.data());
        model.SetTime(0.11);
        model.EvalConstraints(rhs.data());
        model.EvalConstraintJacobianDense(jacobian.data());
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                columns[static_cast<std::size_t>(j) * n + i] = jacobian[static_cast<std::size_t>(i) * n + j];
        dgetc2_(&n, columns.data(), &n, ipiv.data(), jpiv.data(), &info);
        dgesc2_(&n, columns.data(), &n, rhs.data(), ipiv.data(), jpiv.data(), &scale);
        for (int k = 0; k < n; ++k)
            qPeer[k] -= rhs[k] / scale;
        model.SetPositions(qPeer.data());
        const double lapackTime = Seconds(begin);
        benchmark::DoNotOptimize(qPeer.data());

        state.SetIterationTime(kivanoTime);
        kivano = std::min(kivano, kivanoTime);
        lapack = std::min(lapack, lapackTime);
    }
    double difference = 0;
    for (int k = 0; k < n; ++k)
        difference = std::max(difference, std::abs(qKivano[k] - qPeer[k]));
    if (info != 0 || difference > 1e-9) {
        state.SkipWithError("the two iterations disagree");
        return;
    }
    IterationTimes()[state.range(0)] = kivano;
    const double units = static_cast<double>(rods) / 100.0;
    state.counters["kivano_ms"] = kivano * 1e3;
    state.counters["lapack_ms"] = lapack * 1e3;
    state.counters["ratio"] = kivano / lapack;
    state.counters["ms_per_cubic_unit"] = kivano * 1e3 / (units * units * units);
}
BENCHMARK(NewtonIteration)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void TimeStep(benchmark::State& state) {
    const auto rods = static_cast<std::size_t>(state.range(0));
    ChainModel model(rods);
    AMech::CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    solver.SetPositionTolerance(1e-10);
    std::vector<double> q = model.ExactPositions(0.0);
    std::vector<double> v(6 * rods);
    double t = 0.0;
    double fastest = 1e300;
    long steps = 0;
    for (auto _ : state) {
        t += 0.01;
        const auto begin = std::chrono::steady_clock::now();
        solver.SetPositions(q.data());
        solver.SetTime(t);
        t_ErrVal result = solver.DoPositionAnalysis();
        if (result.IsEmpty())
            result = solver.DoVelocityAnalysis();
        if (result.IsEmpty())
            result = solver.DoAccelerationAnalysis();
        const double elapsed = Seconds(begin);
        if (result.IsError()) {
            state.SkipWithError(result.what());
            return;
        }
        solver.GetPositions(q.data());
        solver.GetVelocities(v.data());
        for (std::size_t k = 0; k < rods; ++k)
            if (std::abs(v[6 * k + 5] - ChainModel::omega) > 1e-8) {
                state.SkipWithError("the velocities are wrong");
                return;
            }
        state.SetIterationTime(elapsed);
        fastest = std::min(fastest, elapsed);
        ++steps;
    }
    // Iterations of the last step: count them by repeating it with a growing iteration limit.
    int iterations = 0;
    const std::vector<double> start = model.ExactPositions(t - 0.01);
    for (int limit = 1; limit <= 100; ++limit) {
        solver.SetMaxIterations(limit);
        solver.SetPositions(start.data());
        solver.SetTime(t);
        if (solver.DoPositionAnalysis().IsEmpty()) {
            iterations = limit - 1;
            break;
        }
    }
    state.counters["ms_per_step"] = fastest * 1e3;
    state.counters["iterations"] = iterations;
    const auto iteration = IterationTimes().find(state.range(0));
    if (iteration != IterationTimes().end())
        state.counters["steps_over_iteration"] = fastest / iteration->second;
}
BENCHMARK(TimeStep)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
