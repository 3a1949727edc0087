/*
 * Creates the four matrices up front, so a derived solver finds objects it can resize or replace
 * instead of null pointers.
 */
#include "RUzod/SPSheetBase.h"

namespace RUzod {

SPSheetBase::SPSheetBase(int kind, bool acceptNearly)
    : stiffness(std::make_unique<LinAlg::MatrixCCS<double>>(0, 0, 0)),
      stiffnessInverse(std::make_unique<LinAlg::MatrixFC<double>>(0, 0)),
      linearTerm(std::make_unique<LinAlg::MatrixFC<double>>(0, 1)),
      solution(std::make_unique<LinAlg::MatrixFC<double>>(0, 1)), solverKind(kind),
      acceptNearlyOptimal(acceptNearly) {}

SPSheetBase::~SPSheetBase() = default;

} // namespace RUzod
