#pragma once
// The direct sparse solver that the kinematic solvers choose with solver number 2: an LU
// factorisation of a matrix with a non-symmetric structure, which may be indefinite.

#include "RUzod/linalg/CMathFactorObject.h"
#include "RUzod/linalg/MatrixForward.h"
#include "core/t_ErrVal.h"

#include <memory>
#include <vector>

namespace RUzod {
class UmfpackFactorization;
}

namespace RUzod::ADSS {

// Construct, Factorize (structure, ordering and numerical factorisation) and Solve A X = B for
// any number of right-hand sides. Each step records its failure in status and returns it:
// ERR_CREATE (a matrix that is not square), ERR_REORDER (the ordering), ERR_NUMERIC (the
// numerical factorisation, a singular matrix included) and ERR_SOLVE (RUzod/ErrorValues.h). A
// Factorize with the structure of the previous one reuses its ordering.
class FactorObject : public CMathFactorObject {
public:
    explicit FactorObject(const LinAlg::MatrixCCS<double>& a);
    ~FactorObject() override;

    t_ErrVal Factorize(const LinAlg::MatrixCCS<double>& a);
    t_ErrVal Solve(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                   const LinAlg::MatrixFC<double>& b);

    int n = 0;
    t_ErrVal status;

private:
    bool SameStructure(const LinAlg::MatrixCCS<double>& a) const;

    std::unique_ptr<UmfpackFactorization> lu;
    std::vector<int> structureColPtr;
    std::vector<int> structureRowIdx;
    bool factorised = false;
};

} // namespace RUzod::ADSS
