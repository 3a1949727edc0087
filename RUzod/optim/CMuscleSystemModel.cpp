/*
 * Tells the criteria whether the record constrains the forces beyond the equilibrium.
 */
#include "RUzod/optim/CMuscleSystemModel.h"

namespace DArid {

CMuscleSystemModel::CMuscleSystemModel() = default;

CMuscleSystemModel::~CMuscleSystemModel() = default;

bool CMuscleSystemModel::HasExtraConstraints() const {
    if (!equalityRows.empty() || !inequalityRows.empty())
        return true;
    // A cone without angles imposes no half-plane, so it does not count.
    for (const ForceConstraintCone& cone : cones)
        if (cone.angles.n > 0)
            return true;
    return false;
}

} // namespace DArid
