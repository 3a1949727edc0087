#pragma once
// The dense primal-dual interior-point solver of muscle recruitment for the min/max and
// polynomial criteria:
//
//     minimise f(x)  subject to  G·x + s = h, A·x = b, s >= 0.
//
// The iteration (predictor, centering with exponent 3, corrector, domain backtracking on the
// objective and an optional merit line search) is CMPC's; a problem class supplies the
// objective, the residuals and the factorisation and solution of the Newton system, exploiting
// its structure so that the only dense factorisation is that of the equality block.

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CCvxSolverBase.h"
#include "RUzod/optim/PrimalDualIteration.h"

#include <vector>

namespace RUzod::Opt {

// Simple bounds on chosen variables as inequality rows of a CMPC problem, from firstRow on:
// row firstRow + j is x[upperIdx[j]] <= upperVal[j], then row firstRow + u + j is
// -x[lowerIdx[j]] <= -lowerVal[j].
struct CMPCBounds {
    using V = LinAlg::MatrixFC<double>;

    CMPCBounds(const V& lowerVal, const std::vector<int>& lowerIdx, const V& upperVal,
               const std::vector<int>& upperIdx, int firstRow);

    int Count() const { return static_cast<int>(upperIdx.size() + lowerIdx.size()); }
    // rx += Gᵀz over the bound rows.
    void AddToGradient(const V& z, V& rx) const;
    // The bound rows of rz = G·x + s - h.
    void Residuals(const V& x, const V& s, V& rz) const;
    // diagonal[i] += dᵣ² for every bound row r on variable i.
    void AddCurvature(const V& d, V& diagonal) const;
    // bx += Gᵀ·(d ∘ t) over the bound rows.
    void AddTransposed(const V& d, const V& t, V& bx) const;
    // t += d ∘ (G·dx) over the bound rows.
    void AddProducts(const V& d, const V& dx, V& t) const;

    std::vector<int> upperIdx;
    V upperVal;
    std::vector<int> lowerIdx;
    V lowerVal;
    int firstRow;
};

class CMPC : public CCvxSolverBase, public CMPCErrorValues, public PrimalDualSearch {
public:
    using V = LinAlg::MatrixFC<double>;

    CMPC(int m, int n, int p);
    ~CMPC() override;

    // Runs the iteration from the current iterate and leaves the last one in x, y, z, s;
    // records and answers the outcome (the empty value on convergence; "malformed problem ..."
    // when there are more equality rows than variables).
    t_ErrVal solve() override;

    // f(x), +infinity outside the domain.
    virtual double objective() = 0;
    // rx = ∇f(x) + Aᵀy + Gᵀz, ry = A·x - b, rz = G·x + s - h.
    virtual void residuals(V& rx, V& ry, V& rz) = 0;
    // Factorises the Newton system at the current iterate from scaling: 0 on success, -1 on
    // failure.
    virtual int factorKKT() = 0;
    // Overwrites (bx, by, bz) with (Δx, Δy, Δz ⊘ scaling), where H·Δx + Aᵀ·Δy + Gᵀ·Δz = -bx,
    // A·Δx = -by and G·Δx - diag(s ⊘ z)·Δz = -bz, H the objective's Hessian.
    virtual void solveKKT(V& bx, V& by, V& bz) = 0;

    // dᵣ = √(zᵣ/sᵣ) of the current iterate.
    V scaling;
};

} // namespace RUzod::Opt
