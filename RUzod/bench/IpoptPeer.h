#pragma once
// Ipopt (coinor-libipopt-dev, MUMPS) as the peer of the recruitment benchmarks: a problem with a
// separable objective, linear constraint rows with bounds and variable bounds, solved through
// Ipopt's C interface in the benchmark's own process. Only with KIVANO_HAVE_IPOPT.

#include <IpStdCInterface.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace kiv_bench {

struct IpoptLinearProblem {
    static constexpr double kInfinity = 2e19;

    int n = 0;
    std::vector<double> xLower, xUpper;
    // Rows gLower <= J·x <= gUpper, J by triplets.
    std::vector<double> gLower, gUpper;
    std::vector<int> jacRow, jacCol;
    std::vector<double> jacVal;
    // The objective, its gradient and its Hessian's diagonal (the objective is separable).
    std::function<double(const double*)> objective;
    std::function<void(const double*, double*)> gradient;
    std::function<void(const double*, double*)> hessianDiagonal;
    // Whether the Hessian is constant (linear and quadratic objectives).
    bool constantHessian = false;

    void AddJacobian(int row, int col, double value) {
        jacRow.push_back(row);
        jacCol.push_back(col);
        jacVal.push_back(value);
    }
    // Adds the row lower <= Σ values[k]·x[cols[k]] <= upper.
    int AddRow(double lower, double upper) {
        gLower.push_back(lower);
        gUpper.push_back(upper);
        return static_cast<int>(gLower.size()) - 1;
    }
};

namespace ipopt_detail {

inline const IpoptLinearProblem& Of(UserDataPtr data) {
    return *static_cast<const IpoptLinearProblem*>(data);
}

inline Bool EvalF(Index, Number* x, Bool, Number* f, UserDataPtr data) {
    *f = Of(data).objective(x);
    return TRUE;
}

inline Bool EvalGradF(Index, Number* x, Bool, Number* g, UserDataPtr data) {
    Of(data).gradient(x, g);
    return TRUE;
}

inline Bool EvalG(Index, Number* x, Bool, Index m, Number* g, UserDataPtr data) {
    const IpoptLinearProblem& p = Of(data);
    std::fill_n(g, m, 0.0);
    for (std::size_t k = 0; k < p.jacVal.size(); ++k)
        g[p.jacRow[k]] += p.jacVal[k] * x[p.jacCol[k]];
    return TRUE;
}

inline Bool EvalJacG(Index, Number*, Bool, Index, Index nele, Index* iRow, Index* jCol, Number* values,
                     UserDataPtr data) {
    const IpoptLinearProblem& p = Of(data);
    for (Index k = 0; k < nele; ++k) {
        if (values == nullptr) {
            iRow[k] = p.jacRow[static_cast<std::size_t>(k)];
            jCol[k] = p.jacCol[static_cast<std::size_t>(k)];
        } else {
            values[k] = p.jacVal[static_cast<std::size_t>(k)];
        }
    }
    return TRUE;
}

inline Bool EvalH(Index n, Number* x, Bool, Number objFactor, Index, Number*, Bool, Index, Index* iRow,
                  Index* jCol, Number* values, UserDataPtr data) {
    if (values == nullptr) {
        for (Index i = 0; i < n; ++i)
            iRow[i] = jCol[i] = i;
        return TRUE;
    }
    Of(data).hessianDiagonal(x, values);
    for (Index i = 0; i < n; ++i)
        values[i] *= objFactor;
    return TRUE;
}

} // namespace ipopt_detail

// Solves from x (n values, the start), leaving the solution there; true when Ipopt reports success
// or an acceptable level. Ipopt's tolerance is on its scaled problem: objectiveScaling (Ipopt's
// obj_scaling_factor) brings an objective of tiny optimal values to a size where tol means the
// same. Nothing printed.
inline bool SolveWithIpopt(const IpoptLinearProblem& problem, std::vector<double>& x, double tol,
                           double objectiveScaling = 1.0) {
    using namespace ipopt_detail;
    std::vector<double> xLower = problem.xLower, xUpper = problem.xUpper;
    std::vector<double> gLower = problem.gLower, gUpper = problem.gUpper;
    IpoptProblem ipopt =
        CreateIpoptProblem(problem.n, xLower.data(), xUpper.data(), static_cast<Index>(gLower.size()),
                           gLower.data(), gUpper.data(), static_cast<Index>(problem.jacVal.size()), problem.n,
                           0, EvalF, EvalG, EvalGradF, EvalJacG, EvalH);
    AddIpoptIntOption(ipopt, const_cast<char*>("print_level"), 0);
    AddIpoptNumOption(ipopt, const_cast<char*>("tol"), tol);
    AddIpoptNumOption(ipopt, const_cast<char*>("obj_scaling_factor"), objectiveScaling);
    AddIpoptNumOption(ipopt, const_cast<char*>("nlp_lower_bound_inf"), -1e19);
    AddIpoptNumOption(ipopt, const_cast<char*>("nlp_upper_bound_inf"), 1e19);
    if (problem.constantHessian)
        AddIpoptStrOption(ipopt, const_cast<char*>("hessian_constant"), const_cast<char*>("yes"));
    AddIpoptStrOption(ipopt, const_cast<char*>("jac_c_constant"), const_cast<char*>("yes"));
    AddIpoptStrOption(ipopt, const_cast<char*>("jac_d_constant"), const_cast<char*>("yes"));
    AddIpoptStrOption(ipopt, const_cast<char*>("sb"), const_cast<char*>("yes"));
    double objective = 0.0;
    const ApplicationReturnStatus status = IpoptSolve(ipopt, x.data(), nullptr, &objective, nullptr, nullptr,
                                                      nullptr, const_cast<IpoptLinearProblem*>(&problem));
    FreeIpoptProblem(ipopt);
    return status == Solve_Succeeded || status == Solved_To_Acceptable_Level;
}

} // namespace kiv_bench
