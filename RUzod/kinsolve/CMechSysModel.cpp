/*
 * Default answers for a multibody model without mass matrix or forces: an error status, with the
 * output array left untouched.
 */
#include "RUzod/kinsolve/CMechSysModel.h"

#include "RUzod/ErrorValues.h"

namespace AMech {

CMechSysModel::~CMechSysModel() = default;

t_ErrVal CMechSysModel::GetMassMatrix(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CMechSysModel::EvalGeneralizedForces(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

} // namespace AMech
