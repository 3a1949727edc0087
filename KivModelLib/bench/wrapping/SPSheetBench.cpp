// The position update and the Jacobians of one shortest-path sheet over a cylinder (R = 1 about
// z): strings from a fixed row of nodes at (1.5, 0, z) to a row on a segment that turns slowly
// about the axis (angle 2.5 + 0.05 sin k), for 3 strings × 10 points, 5 × 20 and 10 × 40, with the
// full and the modal solver.
//
// BM_SPSheetUpdatePos/strings/mesh/solver: µs per UpdatePos ("kivano_us"); BM_SPSheetJacobian:
// µs per Jacobian computation after each update ("kivano_us"). With Ipopt each run also solves
// the last quadratic program of every step (½xᵀHx + cᵀx, Ax ≤ b, exactly as the sheet's solver
// held it) and prints "ipopt_us" and the ratio "vs_ipopt" (Kivano's time per update or per Jacobian
// over Ipopt's per QP).

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "RUzod/wrapping/SPSheetPos.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#ifdef KIVANO_HAVE_IPOPT
#include <IpStdCInterface.h>
#endif

namespace {

std::string Model(int strings, int mesh, bool full) {
    std::string fixed, moving, first = "{", second = "{";
    for (int j = 0; j < strings; ++j) {
        const double z = -0.5 + 1.0 * j / strings;
        const double zEnd = 0.5 + 2.0 * j / strings;
        fixed += "    KivRefNode A" + std::to_string(j) + " = { sRel = {1.5, 0.0, " + std::to_string(z) +
                 "}; };\n";
        moving +=
            " KivRefNode B" + std::to_string(j) + " = { sRel = {0.0, 0.0, " + std::to_string(zEnd) + "}; };";
        first += (j > 0 ? ", &Main.Fix.A" : "&Main.Fix.A") + std::to_string(j);
        second += (j > 0 ? ", &Main.Mover.B" : "&Main.Mover.B") + std::to_string(j);
    }
    return "Main = {\n  KivFixedRefFrame Fix = {\n    KivSurfCylinder Cyl = { Radius = 1.0; Length = 10.0; "
           "};\n" +
           fixed +
           "  };\n  KivSeg Mover = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; r0 = {1.5*cos(2.5), 1.5*sin(2.5), "
           "0.0};" +
           moving + " };\n  KivKinSPSheet Sheet = { KivSurface &S = Main.Fix.Cyl; RefFrames = {" + first +
           "}, " + second + "}}; MeshLong = {" + std::to_string(mesh) +
           "}; SolverType = " + (full ? "SPSolverFull" : "SPSolverModes") + "; };\n};\n";
}

void PlaceMover(KivSeg& mover, long k) {
    const double a = 2.5 + 0.05 * std::sin(0.1 * static_cast<double>(k));
    const double q[7] = {1.5 * std::cos(a), 1.5 * std::sin(a), 0.0, 1.0, 0.0, 0.0, 0.0};
    mover.SetPosCoordinates(q);
    const double v[6] = {-0.0075 * std::sin(a), 0.0075 * std::cos(a), 0.0, 0.0, 0.0, 0.0};
    mover.SetVelCoordinates(v);
}

#ifdef KIVANO_HAVE_IPOPT
// The sheet's last quadratic program of a segment, copied out: H (lower triangle by columns), c,
// A by rows and b.
struct QP {
    int n = 0;
    std::vector<int> hRow, hCol;
    std::vector<double> hValue;
    // All of H, for the objective and its gradient.
    std::vector<int> fullRow, fullCol;
    std::vector<double> fullValue;
    std::vector<double> c;
    std::vector<int> aRow, aCol;
    std::vector<double> aValue;
    std::vector<double> b;
};

QP CopyProblem(const RUzod::SPSheetPos& solver) {
    QP qp;
    const auto& h = *solver.stiffness;
    qp.n = static_cast<int>(solver.linearTerm->nRow);
    for (int j = 0; j < qp.n; ++j)
        for (int e = h.colPtr[j]; e < h.colPtr[j + 1]; ++e) {
            qp.fullRow.push_back(h.rowIdx[e]);
            qp.fullCol.push_back(j);
            qp.fullValue.push_back(h.values[e]);
            if (h.rowIdx[e] >= j) {
                qp.hRow.push_back(h.rowIdx[e]);
                qp.hCol.push_back(j);
                qp.hValue.push_back(h.values[e]);
            }
        }
    qp.c.assign(solver.linearTerm->data, solver.linearTerm->data + qp.n);
    const auto& at = *solver.ineqRowsT;
    const int m = static_cast<int>(solver.rowCount);
    for (int k = 0; k < m; ++k)
        for (int e = at.colPtr[k]; e < at.colPtr[k + 1]; ++e) {
            qp.aRow.push_back(k);
            qp.aCol.push_back(at.rowIdx[e]);
            qp.aValue.push_back(at.values[e]);
        }
    qp.b.assign(solver.ineqRhs->data, solver.ineqRhs->data + m);
    return qp;
}

const QP& Of(UserDataPtr data) {
    return *static_cast<const QP*>(data);
}

Bool EvalF(Index, Number* x, Bool, Number* f, UserDataPtr data) {
    const QP& qp = Of(data);
    double value = 0.0;
    for (std::size_t e = 0; e < qp.fullValue.size(); ++e)
        value += 0.5 * x[qp.fullRow[e]] * qp.fullValue[e] * x[qp.fullCol[e]];
    for (int i = 0; i < qp.n; ++i)
        value += qp.c[static_cast<std::size_t>(i)] * x[i];
    *f = value;
    return TRUE;
}

Bool EvalGradF(Index, Number* x, Bool, Number* g, UserDataPtr data) {
    const QP& qp = Of(data);
    for (int i = 0; i < qp.n; ++i)
        g[i] = qp.c[static_cast<std::size_t>(i)];
    for (std::size_t e = 0; e < qp.fullValue.size(); ++e)
        g[qp.fullRow[e]] += qp.fullValue[e] * x[qp.fullCol[e]];
    return TRUE;
}

Bool EvalG(Index, Number* x, Bool, Index m, Number* g, UserDataPtr data) {
    const QP& qp = Of(data);
    for (int k = 0; k < m; ++k)
        g[k] = 0.0;
    for (std::size_t e = 0; e < qp.aValue.size(); ++e)
        g[qp.aRow[e]] += qp.aValue[e] * x[qp.aCol[e]];
    return TRUE;
}

Bool EvalJacG(Index, Number*, Bool, Index, Index, Index* iRow, Index* jCol, Number* values,
              UserDataPtr data) {
    const QP& qp = Of(data);
    for (std::size_t e = 0; e < qp.aValue.size(); ++e) {
        if (values == nullptr) {
            iRow[e] = qp.aRow[e];
            jCol[e] = qp.aCol[e];
        } else {
            values[e] = qp.aValue[e];
        }
    }
    return TRUE;
}

Bool EvalH(Index, Number*, Bool, Number objFactor, Index, Number*, Bool, Index, Index* iRow, Index* jCol,
           Number* values, UserDataPtr data) {
    const QP& qp = Of(data);
    for (std::size_t e = 0; e < qp.hValue.size(); ++e) {
        if (values == nullptr) {
            iRow[e] = qp.hRow[e];
            jCol[e] = qp.hCol[e];
        } else {
            values[e] = objFactor * qp.hValue[e];
        }
    }
    return TRUE;
}

// Solves the program from x and answers the time in µs.
double SolveWithIpopt(QP& qp, std::vector<double>& x) {
    const int m = static_cast<int>(qp.b.size());
    std::vector<double> xl(static_cast<std::size_t>(qp.n), -1e19), xu(static_cast<std::size_t>(qp.n), 1e19);
    std::vector<double> gl(static_cast<std::size_t>(m), -1e19);
    const auto start = std::chrono::steady_clock::now();
    IpoptProblem ipopt = CreateIpoptProblem(
        qp.n, xl.data(), xu.data(), m, gl.data(), qp.b.data(), static_cast<Index>(qp.aValue.size()),
        static_cast<Index>(qp.hValue.size()), 0, EvalF, EvalG, EvalGradF, EvalJacG, EvalH);
    AddIpoptIntOption(ipopt, const_cast<char*>("print_level"), 0);
    AddIpoptNumOption(ipopt, const_cast<char*>("tol"), 1e-10);
    AddIpoptStrOption(ipopt, const_cast<char*>("sb"), const_cast<char*>("yes"));
    AddIpoptStrOption(ipopt, const_cast<char*>("hessian_constant"), const_cast<char*>("yes"));
    AddIpoptStrOption(ipopt, const_cast<char*>("jac_c_constant"), const_cast<char*>("yes"));
    double objective = 0.0;
    IpoptSolve(ipopt, x.data(), nullptr, &objective, nullptr, nullptr, nullptr, &qp);
    FreeIpoptProblem(ipopt);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}
#endif

// Runs the sheet along the mover's steps; with `jacobians` the timed part is the Jacobian
// computation after each update, else the update itself.
void Run(benchmark::State& state, bool jacobians) {
    const int strings = static_cast<int>(state.range(0));
    const int mesh = static_cast<int>(state.range(1));
    const bool full = state.range(2) == 0;
    BenchModel model("spsheet", Model(strings, mesh, full));
    auto& sheet = dynamic_cast<KivKinSPSheet&>(*model.Main().FindByPath("Sheet"));
    auto& mover = dynamic_cast<KivSeg&>(*model.Main().FindByPath("Mover"));
    long k = 0;
    PlaceMover(mover, k);
    sheet.ResetForPosVar();
    sheet.ClearUpdateStamps();
    ++gMechUpdateStamp;
    sheet.UpdatePos();
    double kivano = 0.0;
    long updates = 0;
#ifdef KIVANO_HAVE_IPOPT
    double ipopt = 0.0;
    long solved = 0;
#endif
    for (auto _ : state) {
        PlaceMover(mover, ++k);
        ++gMechUpdateStamp;
        auto start = std::chrono::steady_clock::now();
        sheet.UpdatePos();
        if (jacobians) {
            ++gMechUpdateStamp;
            sheet.UpdateVel();
            start = std::chrono::steady_clock::now();
            sheet.ComputeJacobians();
            benchmark::DoNotOptimize(sheet.GetJacobians()[0]);
        }
        kivano += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        ++updates;
        benchmark::DoNotOptimize(sheet.GetPosValues()[0]);
#ifdef KIVANO_HAVE_IPOPT
        // The peer solves the last program of the step once, from the sheet's solution, on the
        // first 50 steps (outside the timed part of Kivano's).
        if (solved < 50) {
            state.PauseTiming();
            QP qp = CopyProblem(*sheet.GetPositionSolver(0));
            std::vector<double> x(static_cast<std::size_t>(qp.n));
            const int points = qp.n / 3;
            const double* p = sheet.GetNodePos(0, 0);
            for (int i = 0; i < points; ++i)
                for (int c = 0; c < 3; ++c)
                    x[static_cast<std::size_t>(i + c * points)] = p[3 * i + c];
            ipopt += SolveWithIpopt(qp, x);
            ++solved;
            state.ResumeTiming();
        }
#endif
    }
    state.counters["kivano_us"] = kivano / static_cast<double>(updates);
#ifdef KIVANO_HAVE_IPOPT
    state.counters["ipopt_us"] = ipopt / static_cast<double>(solved);
    state.counters["vs_ipopt"] =
        (kivano / static_cast<double>(updates)) / (ipopt / static_cast<double>(solved));
#endif
}

void BM_SPSheetUpdatePos(benchmark::State& state) {
    Run(state, false);
}

void BM_SPSheetJacobian(benchmark::State& state) {
    Run(state, true);
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int solver : {0, 3})
        for (const auto& [strings, mesh] : {std::pair{3, 10}, std::pair{5, 20}, std::pair{10, 40}})
            b->Args({strings, mesh, solver});
}

BENCHMARK(BM_SPSheetUpdatePos)->Apply(Arguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SPSheetJacobian)->Apply(Arguments)->Unit(benchmark::kMicrosecond);

} // namespace
