// The position update of one shortest-path line over a cylinder (R = 1 about z) from (1.5, 0, 4)
// to a via point at radius 1.5 that turns slowly about the axis (angle 2.5 + 0.05 sin k, height 6).
//
// BM_SPLineUpdatePos/mesh/surfaces/cold: µs per UpdatePos for StringMesh 10 to 160, with the
// cylinder alone or with two spheres the string passes by (3 surfaces); warm runs start each step
// from the last solution, cold ones (InitWrapPosForEachStepOnOff) from the straight line. With
// Ipopt each run also solves the same discrete problem (energy ½Σ|Δ|², every mesh point outside
// every surface, analytic constraints) from the same start and prints "ipopt_us" and the ratio
// "vs_ipopt" (Kivano's time over Ipopt's).
//
// BM_SPLineVersionTwo/mesh: µs per UpdatePos of a line of solver version 2 ("v2_us") and of the
// same line with version 4 ("v4_us") over the same warm steps, their ratio "v2_vs_v4", and
// version 2 against Ipopt ("vs_ipopt").
//
// BM_SPLineJacobian/mesh/version: µs for the rate and the frame Jacobians of the line after its
// position update (one UpdateVel per frame-velocity component, 3 frames). The peer differences
// Ipopt's solution: one warm re-solve per component ("ipopt_us", ratio "vs_ipopt").

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "Kivlang/KivFloat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#ifdef KIVANO_HAVE_IPOPT
#include <IpStdCInterface.h>
#endif

namespace {

constexpr double kP[3] = {1.5, 0.0, 4.0};
constexpr double kQz = 6.0;
// The spheres of the three-surface runs: centre and radius; the string passes them by.
constexpr double kSpheres[2][4] = {{0.0, -3.0, 5.0, 0.5}, {3.0, 3.0, 5.0, 0.5}};

double QAngle(long k) {
    return 2.5 + 0.05 * std::sin(0.1 * static_cast<double>(k));
}

std::string Model(int mesh, int surfaces, bool cold, int version = 4, bool twoVersions = false) {
    std::string text = "Main = {\n  KivFixedRefFrame Fix = {\n"
                       "    KivSurfCylinder Cyl = { Radius = 1.0; Length = 10.0; };\n"
                       "    KivRefNode P = { sRel = {1.5, 0.0, 4.0}; };\n  };\n";
    std::string refs = "KivSurface &S0 = Main.Fix.Cyl;";
    for (int s = 0; s + 1 < surfaces; ++s) {
        const double* c = kSpheres[s];
        text += "  KivFixedRefFrame Ball" + std::to_string(s) + " = { Origin = {" + std::to_string(c[0]) +
                ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) +
                "}; KivSurfSphere S = { Radius = " + std::to_string(c[3]) + "; }; };\n";
        refs += " KivSurface &S" + std::to_string(s + 1) + " = Main.Ball" + std::to_string(s) + ".S;";
    }
    text += "  KivSeg Mover = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; KivRefNode Q = { sRel = {0.0, 0.0, 0.0}; "
            "}; };\n";
    const auto line = [&](const std::string& name, int v) {
        return "  KivKinSPLine " + name +
               " = { KivRefFrame &F0 = Main.Fix.P; KivRefFrame &F1 = Main.Mover.Q; " + refs +
               " StringMesh = " + std::to_string(mesh) + "; SolverVersion = " + std::to_string(v) + ";" +
               (cold ? " InitWrapPosForEachStepOnOff = On;" : "") + " };\n";
    };
    text += line("Line", version);
    if (twoVersions)
        text += line("Line4", 4);
    return text + "};\n";
}

void PlaceMover(KivSeg& mover, long k) {
    const double a = QAngle(k);
    const double q[7] = {1.5 * std::cos(a), 1.5 * std::sin(a), kQz, 1.0, 0.0, 0.0, 0.0};
    mover.SetPosCoordinates(q);
    // The turning via point's velocity, and a slow spin of its segment.
    const double rate = 0.005 * std::cos(0.1 * static_cast<double>(k));
    const double v[6] = {-1.5 * std::sin(a) * rate, 1.5 * std::cos(a) * rate, 0.0, 0.0, 0.0, 0.1};
    mover.SetVelCoordinates(v);
}

#ifdef KIVANO_HAVE_IPOPT
// The discrete wrapping problem for Ipopt: x holds the m mesh points; constraints, per mesh point,
// x² + y² ≥ 1 for the cylinder and |x - c|² ≥ r² for each sphere.
struct WrapProblem {
    int m = 0;
    int surfaces = 1;
    double q[3] = {0, 0, 0};
};

const WrapProblem& Of(UserDataPtr data) {
    return *static_cast<const WrapProblem*>(data);
}

const double* Point(const WrapProblem& p, const Number* x, int i) {
    return i < 0 ? kP : i >= p.m ? p.q : x + 3 * i;
}

Bool EvalF(Index, Number* x, Bool, Number* f, UserDataPtr data) {
    const WrapProblem& p = Of(data);
    double e = 0.0;
    for (int i = 0; i <= p.m; ++i) {
        const double* a = Point(p, x, i - 1);
        const double* b = Point(p, x, i);
        for (int c = 0; c < 3; ++c)
            e += 0.5 * (b[c] - a[c]) * (b[c] - a[c]);
    }
    *f = e;
    return TRUE;
}

Bool EvalGradF(Index, Number* x, Bool, Number* g, UserDataPtr data) {
    const WrapProblem& p = Of(data);
    for (int i = 0; i < p.m; ++i)
        for (int c = 0; c < 3; ++c)
            g[3 * i + c] = 2 * x[3 * i + c] - Point(p, x, i - 1)[c] - Point(p, x, i + 1)[c];
    return TRUE;
}

Bool EvalG(Index, Number* x, Bool, Index, Number* g, UserDataPtr data) {
    const WrapProblem& p = Of(data);
    for (int i = 0; i < p.m; ++i) {
        const double* y = x + 3 * i;
        g[p.surfaces * i] = y[0] * y[0] + y[1] * y[1];
        for (int s = 1; s < p.surfaces; ++s) {
            const double* c = kSpheres[s - 1];
            g[p.surfaces * i + s] =
                (y[0] - c[0]) * (y[0] - c[0]) + (y[1] - c[1]) * (y[1] - c[1]) + (y[2] - c[2]) * (y[2] - c[2]);
        }
    }
    return TRUE;
}

Bool EvalJacG(Index, Number* x, Bool, Index, Index, Index* iRow, Index* jCol, Number* values,
              UserDataPtr data) {
    const WrapProblem& p = Of(data);
    int k = 0;
    for (int i = 0; i < p.m; ++i)
        for (int s = 0; s < p.surfaces; ++s)
            for (int c = 0; c < 3; ++c, ++k) {
                if (values == nullptr) {
                    iRow[k] = p.surfaces * i + s;
                    jCol[k] = 3 * i + c;
                } else {
                    const double centre = s == 0 ? 0.0 : kSpheres[s - 1][c];
                    values[k] = (s == 0 && c == 2) ? 0.0 : 2.0 * (x[3 * i + c] - centre);
                }
            }
    return TRUE;
}

Bool EvalH(Index, Number*, Bool, Number objFactor, Index, Number* lambda, Bool, Index, Index* iRow,
           Index* jCol, Number* values, UserDataPtr data) {
    const WrapProblem& p = Of(data);
    int k = 0;
    for (int i = 0; i < p.m; ++i)
        for (int c = 0; c < 3; ++c) {
            const int row = 3 * i + c;
            if (values == nullptr) {
                iRow[k] = row;
                jCol[k] = row;
            } else {
                double d = 2.0 * objFactor;
                for (int s = 0; s < p.surfaces; ++s)
                    if (s > 0 || c < 2)
                        d += 2.0 * lambda[p.surfaces * i + s];
                values[k] = d;
            }
            ++k;
            if (i + 1 < p.m) {
                if (values == nullptr) {
                    iRow[k] = row + 3;
                    jCol[k] = row;
                } else {
                    values[k] = -objFactor;
                }
                ++k;
            }
        }
    return TRUE;
}

// Solves from x and answers the time in µs.
double SolveWithIpopt(WrapProblem& problem, std::vector<double>& x) {
    const int n = 3 * problem.m;
    const int rows = problem.surfaces * problem.m;
    std::vector<double> xl(static_cast<std::size_t>(n), -1e19), xu(static_cast<std::size_t>(n), 1e19);
    std::vector<double> gl(static_cast<std::size_t>(rows)), gu(static_cast<std::size_t>(rows), 1e19);
    for (int i = 0; i < problem.m; ++i) {
        gl[static_cast<std::size_t>(problem.surfaces * i)] = 1.0;
        for (int s = 1; s < problem.surfaces; ++s)
            gl[static_cast<std::size_t>(problem.surfaces * i + s)] = kSpheres[s - 1][3] * kSpheres[s - 1][3];
    }
    const auto start = std::chrono::steady_clock::now();
    IpoptProblem ipopt =
        CreateIpoptProblem(n, xl.data(), xu.data(), rows, gl.data(), gu.data(), 3 * rows,
                           n + 3 * (problem.m - 1), 0, EvalF, EvalG, EvalGradF, EvalJacG, EvalH);
    AddIpoptIntOption(ipopt, const_cast<char*>("print_level"), 0);
    AddIpoptNumOption(ipopt, const_cast<char*>("tol"), 1e-10);
    AddIpoptStrOption(ipopt, const_cast<char*>("sb"), const_cast<char*>("yes"));
    double objective = 0.0;
    IpoptSolve(ipopt, x.data(), nullptr, &objective, nullptr, nullptr, nullptr, &problem);
    FreeIpoptProblem(ipopt);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}
#endif

void IpoptCounters(benchmark::State& state, int mesh, int surfaces, bool cold, double kivanoUs, long updates,
                   int resolves);

void BM_SPLineUpdatePos(benchmark::State& state) {
    const int mesh = static_cast<int>(state.range(0));
    const int surfaces = static_cast<int>(state.range(1));
    const bool cold = state.range(2) != 0;
    BenchModel model("spline", Model(mesh, surfaces, cold));
    auto& line = dynamic_cast<KivKinSPLine&>(*model.Main().FindByPath("Line"));
    auto& mover = dynamic_cast<KivSeg&>(*model.Main().FindByPath("Mover"));
    long k = 0;
    PlaceMover(mover, k);
    line.ResetForPosVar();
    line.ClearUpdateStamps();
    ++gMechUpdateStamp;
    line.UpdatePos();
    double kivano = 0.0;
    long updates = 0;
    for (auto _ : state) {
        PlaceMover(mover, ++k);
        ++gMechUpdateStamp;
        const auto start = std::chrono::steady_clock::now();
        line.UpdatePos();
        kivano += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        ++updates;
        benchmark::DoNotOptimize(line.GetPosValues()[0]);
    }
    state.counters["kivano_us"] = kivano / static_cast<double>(updates);
    IpoptCounters(state, mesh, surfaces, cold, kivano / static_cast<double>(updates), updates, 0);
}

// The peer over the steps of a run: warm from the last solution, cold from the straight line; with
// `resolves`, that many more warm solves per step, from the solution (differences of the solution
// by each frame-velocity component). Prints ipopt_us and vs_ipopt against `kivanoUs`.
void IpoptCounters(benchmark::State& state, int mesh, int surfaces, bool cold, double kivanoUs, long updates,
                   int resolves) {
#ifdef KIVANO_HAVE_IPOPT
    WrapProblem problem;
    problem.m = mesh;
    problem.surfaces = surfaces;
    std::vector<double> x(static_cast<std::size_t>(3 * mesh));
    std::vector<double> probe;
    double ipopt = 0.0;
    const long steps = std::min<long>(updates, resolves > 0 ? 5 : 50);
    for (long j = 0; j < steps; ++j) {
        const double a = QAngle(j + 1);
        problem.q[0] = 1.5 * std::cos(a);
        problem.q[1] = 1.5 * std::sin(a);
        problem.q[2] = kQz;
        if (cold || j == 0)
            for (int i = 0; i < mesh; ++i)
                for (int c = 0; c < 3; ++c)
                    x[static_cast<std::size_t>(3 * i + c)] =
                        kP[c] + (problem.q[c] - kP[c]) * (i + 1) / (mesh + 1);
        const double solve = SolveWithIpopt(problem, x);
        if (resolves == 0) {
            ipopt += solve;
            continue;
        }
        for (int r = 0; r < resolves; ++r) {
            probe = x;
            WrapProblem moved = problem;
            moved.q[r % 3] += 1e-6;
            ipopt += SolveWithIpopt(moved, probe);
        }
    }
    state.counters["ipopt_us"] = ipopt / static_cast<double>(steps);
    state.counters["vs_ipopt"] = kivanoUs / (ipopt / static_cast<double>(steps));
#else
    (void)state, (void)mesh, (void)surfaces, (void)cold, (void)kivanoUs, (void)updates, (void)resolves;
#endif
}

void BM_SPLineVersionTwo(benchmark::State& state) {
    const int mesh = static_cast<int>(state.range(0));
    BenchModel model("spline2", Model(mesh, 1, false, 2, true));
    auto& line2 = dynamic_cast<KivKinSPLine&>(*model.Main().FindByPath("Line"));
    auto& line4 = dynamic_cast<KivKinSPLine&>(*model.Main().FindByPath("Line4"));
    auto& mover = dynamic_cast<KivSeg&>(*model.Main().FindByPath("Mover"));
    long k = 0;
    PlaceMover(mover, k);
    for (KivKinSPLine* line : {&line2, &line4}) {
        line->ResetForPosVar();
        line->ClearUpdateStamps();
    }
    ++gMechUpdateStamp;
    line2.UpdatePos();
    line4.UpdatePos();
    double v2 = 0.0, v4 = 0.0;
    long updates = 0;
    for (auto _ : state) {
        PlaceMover(mover, ++k);
        ++gMechUpdateStamp;
        auto start = std::chrono::steady_clock::now();
        line2.UpdatePos();
        auto middle = std::chrono::steady_clock::now();
        line4.UpdatePos();
        v2 += std::chrono::duration<double, std::micro>(middle - start).count();
        v4 += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - middle).count();
        ++updates;
        benchmark::DoNotOptimize(line2.GetPosValues()[0]);
        benchmark::DoNotOptimize(line4.GetPosValues()[0]);
    }
    const double n = static_cast<double>(updates);
    state.counters["v2_us"] = v2 / n;
    state.counters["v4_us"] = v4 / n;
    state.counters["v2_vs_v4"] = v2 / v4;
    IpoptCounters(state, mesh, 1, false, v2 / n, updates, 0);
}

void BM_SPLineJacobian(benchmark::State& state) {
    const int mesh = static_cast<int>(state.range(0));
    const int version = static_cast<int>(state.range(1));
    BenchModel model("splinejac", Model(mesh, 1, false, version));
    auto& line = dynamic_cast<KivKinSPLine&>(*model.Main().FindByPath("Line"));
    auto& mover = dynamic_cast<KivSeg&>(*model.Main().FindByPath("Mover"));
    long k = 0;
    PlaceMover(mover, k);
    line.ResetForPosVar();
    line.ClearUpdateStamps();
    double kivano = 0.0;
    long updates = 0;
    for (auto _ : state) {
        PlaceMover(mover, ++k);
        ++gMechUpdateStamp;
        line.UpdatePos();
        ++gMechUpdateStamp;
        const auto start = std::chrono::steady_clock::now();
        line.UpdateVel();
        line.ComputeJacobians();
        kivano += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        ++updates;
        benchmark::DoNotOptimize(line.GetJacobians()[0]);
    }
    state.counters["jacobian_us"] = kivano / static_cast<double>(updates);
    IpoptCounters(state, mesh, 1, false, kivano / static_cast<double>(updates), updates,
                  6 * static_cast<int>(line.GetDepRefFrames().size()));
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int cold : {0, 1})
        for (int surfaces : {1, 3})
            for (int mesh : {10, 20, 40, 80, 160})
                b->Args({mesh, surfaces, cold});
}

BENCHMARK(BM_SPLineUpdatePos)->Apply(Arguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SPLineVersionTwo)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Arg(160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SPLineJacobian)->ArgsProduct({{10, 20, 40, 80, 160}, {2, 4}})->Unit(benchmark::kMicrosecond);

} // namespace
