/*
 * Turns the muscle and reaction equilibrium of a study into a smaller linear problem for the
 * recruitment, and writes a solution back as forces. BuildProblem gathers the columns, eliminates
 * the plain and, if included, the force-dependent reactions, then lists the force constraints as
 * rows and cones over the variables that remain. StoreSolution recovers the eliminated reactions
 * from the orders and full equations which that build left in the model, so it must follow it.
 * Both rely on one order of unknowns: muscles, constrained, non-negative and non-positive
 * reactions, then the eliminated ones.
 */
#include "KivModelLib/studies/AMuscleSystemModel.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/KivForceConstraint.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/muscles/KivForceConOnMuscleActivity.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/studies/KivanoStudy.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/linalg/MatrixFR.h"
#include "RUzod/linalg/Vector.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace DArid {

namespace {

using Kind = KivMechStudyBase::ReactionKind;

// Reports the message and then throws it. Callers count on it not returning: the code after a call
// uses the index or pointer just tested without a further check.
[[noreturn]] void StopWith(KivanoStudy& study, const char* text, const KivObject* constraint,
                           const KivObject* force) {
    const AErrorMechSystem_StudyIssueWithObjects message(&study, text, constraint, force);
    message.Report(__FILE__, __LINE__);
    throw message;
}

std::unique_ptr<RUzod::LinAlg::MatrixFR<double>> Column(const std::vector<double>& values) {
    auto column = std::make_unique<RUzod::LinAlg::MatrixFR<double>>(static_cast<int>(values.size()), 1);
    std::copy(values.begin(), values.end(), column->Data());
    return column;
}

// The rows of a constraint the recruitment reads: the activity rows of an activity constraint,
// the force rows of every other.
int ConstraintRowCount(KivForceConstraint& constraint) {
    if (auto* activity = dynamic_cast<KivForceConOnMuscleActivity*>(&constraint))
        return activity->GetActivityRowCount();
    // A negative row count is taken as no rows.
    return std::max(constraint.GetRowCount(), 0);
}

} // namespace

// Builds nothing yet: the sizes, matrices and rows come from BuildProblem. The flag decides there
// whether force-dependent reactions are unknowns at all.
CMuscleSystemModelForKivanoStudy::CMuscleSystemModelForKivanoStudy(KivanoStudy& study, double /*lowerLimit*/,
                                                                   bool includeForceDependent)
    : study(study), includeForceDependent(includeForceDependent) {}

CMuscleSystemModelForKivanoStudy::~CMuscleSystemModelForKivanoStudy() = default;

// One shared object handed out by reference, so both count tests in BuildProblem give the same
// error.
const t_ErrVal& CMuscleSystemModelForKivanoStudy::FewerUnknownsError() {
    static const t_ErrVal error(
        "There are fewer unknown forces (muscles and reactions) than dynamic equations.");
    return error;
}

// Too few unknowns do not end the build: the error is kept in m_buildError, cleared at each call,
// and the matrices and constraint rows still get their sizes. A force constraint that cannot be
// expressed throws instead.
void CMuscleSystemModelForKivanoStudy::BuildProblem() {
    m_buildError = t_ErrVal();
    std::vector<double> strengths, nominal, gradients;
    study.BuildMuscleEquilibrium(strengths, nominal, gradients, -1.0);

    nMuscles = static_cast<int>(study.GetActiveMuscles().size());
    for (int kind = 0; kind < 6; ++kind)
        m_counts[kind] = study.GetReactionKindCount(kind);
    const int L = m_counts[Kind::ReacForceConstraint];
    const int P = m_counts[Kind::ReacNonNegative];
    const int N = m_counts[Kind::ReacNonPositive];
    // When left out, these reactions are neither variables nor eliminated columns, and
    // StoreSolution passes null for them.
    const int E5 = includeForceDependent ? m_counts[Kind::ReacForceDep] : 0;
    nVariables = nMuscles + L + P + N;
    nFullEquations = static_cast<int>(study.GetVelCoordinateCount());

    muscleStrengths = Column(strengths);
    muscleNominalStrengths = Column(nominal);

    // The variable of every reaction component: the group start of its kind plus its index in it.
    const int groupStart[6] = {-1, -1, nMuscles, nMuscles + L, nMuscles + L + P, -1};
    const std::vector<int>& kinds = study.GetReactionKinds();
    const std::vector<int>& inKind = study.GetReactionKindIndices();
    // Kinds without a group keep −1, on which BuildConstraintRows stops. With 10 muscles, L = 2
    // and P = 3 the groups start at 10, 12 and 15, so index 1 among the non-negative reactions is
    // variable 13.
    m_reactionVariables.assign(kinds.size(), -1);
    for (std::size_t c = 0; c < kinds.size(); ++c)
        if (groupStart[kinds[c]] >= 0)
            m_reactionVariables[c] = groupStart[kinds[c]] + inKind[c];

    // The ranges must match the group starts above, or a reaction would be given the sign
    // condition of another kind.
    variableKinds.assign(static_cast<std::size_t>(nVariables), kMuscle);
    std::fill(variableKinds.begin() + nMuscles, variableKinds.begin() + nMuscles + L, kReactionFree);
    std::fill(variableKinds.begin() + nMuscles + L, variableKinds.begin() + nMuscles + L + P,
              kReactionNonNegative);
    std::fill(variableKinds.begin() + nMuscles + L + P, variableKinds.end(), kReactionNonPositive);

    // The full equations: muscle columns, then the reaction columns of kinds 2, 3 and 4.
    const std::size_t n = static_cast<std::size_t>(nFullEquations);
    const std::size_t m = static_cast<std::size_t>(nVariables);
    fullEquilibriumMatrix.assign(n * m, 0.0);
    // Both sides are stored row by row, but with different row lengths. With m = 16, a block of
    // width 3 and first column 12, the block's entry (2, 1) at place 7 goes to 2 · 16 + 13 = 45.
    const auto copyBlock = [&](const std::vector<double>& block, int width, int firstColumn) {
        for (std::size_t i = 0; i < n; ++i)
            for (int j = 0; j < width; ++j)
                fullEquilibriumMatrix[i * m + static_cast<std::size_t>(firstColumn + j)] =
                    block[i * static_cast<std::size_t>(width) + static_cast<std::size_t>(j)];
    };
    copyBlock(study.GetMuscleColumns(), nMuscles, 0);
    copyBlock(study.GetReactionColumns(Kind::ReacForceConstraint), L, nMuscles);
    copyBlock(study.GetReactionColumns(Kind::ReacNonNegative), P, nMuscles + L);
    copyBlock(study.GetReactionColumns(Kind::ReacNonPositive), N, nMuscles + L + P);
    fullRhs = study.GetLoadRhs();
    // Keeps one entry per full equation; any that are missing count as zero load.
    fullRhs.resize(n, 0.0);

    // The eliminated block: the plain reactions, then the force-dependent ones.
    const int R1 = m_counts[Kind::ReacOn];
    const int R = R1 + E5;
    std::vector<double> eliminated(n * static_cast<std::size_t>(R), 0.0);
    const std::vector<double>& plain = study.GetReactionColumns(Kind::ReacOn);
    const std::vector<double>& dependent = study.GetReactionColumns(Kind::ReacForceDep);
    // Plain reactions take columns 0 to R1 − 1 and the force-dependent ones follow. StoreSolution
    // reads the recovered values in this same order.
    for (std::size_t i = 0; i < n; ++i) {
        for (int j = 0; j < R1; ++j)
            eliminated[i * static_cast<std::size_t>(R) + static_cast<std::size_t>(j)] =
                plain[i * static_cast<std::size_t>(R1) + static_cast<std::size_t>(j)];
        for (int j = 0; j < E5; ++j)
            eliminated[i * static_cast<std::size_t>(R) + static_cast<std::size_t>(R1 + j)] =
                dependent[i * static_cast<std::size_t>(m_counts[Kind::ReacForceDep]) +
                          static_cast<std::size_t>(j)];
    }

    nAllUnknowns = R + nVariables;
    rowOrder.assign(static_cast<std::size_t>(std::max(nAllUnknowns, nFullEquations)), 0);
    columnOrder.assign(static_cast<std::size_t>(std::max(nAllUnknowns, 1)), 0);
    std::vector<double> reducedA, reducedB;
    // The reduction is skipped when it cannot succeed. With 12 equations, R = 4 and 6 variables,
    // 10 < 12 sets the error and leaves 8 equations; nEliminated = 0 then makes StoreSolution skip
    // the recovery.
    if (nAllUnknowns < nFullEquations) {
        nEquations = nFullEquations - R;
        nEliminated = 0;
        m_buildError = FewerUnknownsError();
    } else {
        int remaining = 0;
        // The row and column orders filled here are kept as members because
        // RecoverEliminatedReactions needs them later.
        study.ReduceEquilibrium(nFullEquations, nVariables, R, fullEquilibriumMatrix.data(),
                                eliminated.data(), fullRhs.data(), rowOrder.data(), columnOrder.data(),
                                reducedA, reducedB, nEliminated, remaining);
        nEquations = remaining;
    }
    equilibriumMatrix = std::make_unique<RUzod::LinAlg::MatrixFR<double>>(
        nEquations, nVariables, reducedA.empty() ? nullptr : reducedA.data(), true);
    // Without reduced values, as after the count error above, a zero matrix of the same size is
    // used.
    if (reducedA.empty())
        equilibriumMatrix = std::make_unique<RUzod::LinAlg::MatrixFR<double>>(nEquations, nVariables, 0.0);
    reducedB.resize(static_cast<std::size_t>(std::max(nEquations, 0)), 0.0);
    equilibriumRhs = Column(reducedB);
    // Enough unknowns in total may still be too few after the elimination: 7 unknowns pass the
    // first test against 6 equations, but if 4 equations remain for 3 variables the error is set
    // here.
    if (nVariables < nEquations && m_buildError.IsEmpty())
        m_buildError = FewerUnknownsError();

    // Comes last because the rows refer to variables through m_reactionVariables.
    BuildConstraintRows();
}

// Works in two passes, first counting the rows of each kind and then filling them. The vectors
// thus have their final size before pointers to their elements are taken.
void CMuscleSystemModelForKivanoStudy::BuildConstraintRows() {
    std::vector<KivForceConstraint*> constraints;
    for (KivMechObject* object : study.GetForceConstraints())
        if (auto* constraint = dynamic_cast<KivForceConstraint*>(object))
            constraints.push_back(constraint);

    int counts[4] = {};
    for (KivForceConstraint* constraint : constraints)
        for (int j = 0, rows = ConstraintRowCount(*constraint); j < rows; ++j) {
            // Kind 1 is an inequality, 2 an equality and 3 a cone; rows of other kinds are passed
            // over.
            const int kind = constraint->GetRowKind(j);
            if (kind >= 1 && kind <= 3)
                ++counts[kind];
        }
    inequalityRows.assign(static_cast<std::size_t>(counts[1]), ForceConstraintRow());
    equalityRows.assign(static_cast<std::size_t>(counts[2]), ForceConstraintRow());
    cones.assign(static_cast<std::size_t>(counts[3]), ForceConstraintCone());
    std::size_t next[4] = {};

    // A muscle's variable is its place among the active muscles, the same order as the muscle
    // columns of the equations.
    std::unordered_map<const KivMuscle*, int> muscleColumns;
    for (std::size_t i = 0; i < study.GetActiveMuscles().size(); ++i)
        muscleColumns[study.GetActiveMuscles()[i]] = static_cast<int>(i);

    for (KivForceConstraint* constraint : constraints) {
        auto* activity = dynamic_cast<KivForceConOnMuscleActivity*>(constraint);
        const int entries = constraint->GetForceArr().Data().GetCount();
        const auto& componentOf = constraint->GetForceIndexArr().Data();
        // Force rows.
        const int forceRows = activity != nullptr ? 0 : std::max(constraint->GetRowCount(), 0);
        for (int j = 0; j < forceRows; ++j) {
            const int kind = constraint->GetRowKind(j);
            if (kind < 1 || kind > 3)
                continue;
            // X counts the entries that become variables. Applied forces are left out, so for
            // reaction, applied force, reaction X is 2, and `filled` runs 0, 1 while k is 0 and 2.
            int X = 0;
            for (int k = 0; k < entries; ++k) {
                KivForceBase* force = constraint->GetForce(k);
                if (dynamic_cast<KivMuscle*>(force) != nullptr ||
                    dynamic_cast<KivReacForce*>(force) != nullptr)
                    ++X;
            }
            // Exactly one of the two is set below, and the later branches tell the row's type by
            // which one is null.
            ForceConstraintRow* row = nullptr;
            ForceConstraintCone* cone = nullptr;
            if (kind == 3) {
                cone = &cones[next[3]++];
                cone->indices.SetSize(X, 1);
                cone->axes.SetSize(X, X);
                cone->offset.SetSize(X, 1);
                const auto* axes = constraint->RowAxes(j);
                const auto* offsets = constraint->RowOffsets(j);
                const auto* angles = constraint->RowAngles(j);
                cone->angles.SetSize(angles != nullptr ? angles->n : 0, 1);
                for (int a = 0; a < X; ++a) {
                    // Axes that are absent or smaller than X × X are padded with zeros: a 2 × 2
                    // table with X = 3 leaves the third row and column zero.
                    for (int b = 0; b < X; ++b)
                        cone->axes(a, b) =
                            axes != nullptr && a < axes->nRow && b < axes->nCol ? (*axes)(a, b) : 0.0;
                    cone->offset(a, 0) = offsets != nullptr && a < offsets->n ? (*offsets)[a] : 0.0;
                }
                for (int a = 0; angles != nullptr && a < angles->n; ++a)
                    cone->angles(a, 0) = (*angles)[a];
            } else {
                row = &(kind == 1 ? inequalityRows[next[1]++] : equalityRows[next[2]++]);
                row->indices.SetSize(X, 1);
                row->coefficients.SetSize(X, 1);
                row->rhs = constraint->RowRhs(j);
            }
            int filled = 0;
            for (int k = 0; k < entries; ++k) {
                KivForceBase* force = constraint->GetForce(k);
                // An entry without a component index refers to component 0.
                const int c = k < componentOf.GetCount() ? static_cast<int>(componentOf[k]) : 0;
                if (dynamic_cast<KivMuscle*>(force) != nullptr)
                    StopWith(
                        study,
                        "A force constraint was applied to a muscle that does not handle muscle forces yet.",
                        constraint, force);
                if (auto* reaction = dynamic_cast<KivReacForce*>(force)) {
                    const int first = study.GetReactionFirstIndex(reaction);
                    if (first < 0)
                        StopWith(
                            study,
                            "A force constraint was applied to a reaction force that is not in the study.",
                            constraint, force);
                    // A reaction's components are numbered consecutively from its first index:
                    // first = 6 and c = 2 give component 8, whose variable is then looked up.
                    const std::size_t component = static_cast<std::size_t>(first + c);
                    const int variable =
                        component < m_reactionVariables.size() ? m_reactionVariables[component] : -1;
                    if (variable < 0)
                        StopWith(
                            study,
                            "A force constraint was applied to a reaction component that is switched off or "
                            "force-dependent.",
                            constraint, force);
                    if (cone != nullptr) {
                        cone->indices(filled, 0) = variable;
                    } else {
                        row->indices(filled, 0) = variable;
                        row->coefficients(filled, 0) = constraint->RowCoefficient(j, k);
                    }
                    ++filled;
                    continue;
                }
                // A cone has no right-hand side to take a known force, so only linear rows accept
                // one.
                if (cone != nullptr)
                    StopWith(study,
                             "A force constraint was applied to an applied force (KivAppliedForce), not all "
                             "types of "
                             "force constraints allow this.",
                             constraint, force);
                // A known applied force: its term moves to the right-hand side.
                double value = 0.0;
                // A null force, or a component beyond the force's values, contributes zero.
                if (force != nullptr && c < force->GetFin().Data().GetCount())
                    value = force->GetFin().Data()[c];
                // For 2·x + 3·F with right-hand side 10 and F = 2, the row keeps 2·x and the
                // right-hand side becomes 10 − 6 = 4.
                row->rhs -= constraint->RowCoefficient(j, k) * value;
            }
        }
        // Activity rows.
        const int activityRows = activity != nullptr ? activity->GetActivityRowCount() : 0;
        for (int r = 0; r < activityRows; ++r) {
            const int kind = constraint->GetRowKind(r);
            if (kind != 1 && kind != 2)
                continue;
            ForceConstraintRow& row = kind == 1 ? inequalityRows[next[1]++] : equalityRows[next[2]++];
            // Each entry must be an active muscle here, so the row has room for all of them and
            // nothing moves to the right-hand side.
            row.indices.SetSize(entries, 1);
            row.coefficients.SetSize(entries, 1);
            row.rhs = activity->ActivityRhs(r);
            for (int i = 0; i < entries; ++i) {
                const auto* muscle =
                    dynamic_cast<const KivMuscle*>(static_cast<KivObject*>(constraint->GetForce(i)));
                const auto found = muscleColumns.find(muscle);
                if (muscle == nullptr || found == muscleColumns.end())
                    StopWith(study,
                             "A muscle activity constraint was applied to a muscle that is not in the study.",
                             constraint, constraint->GetForce(i));
                row.indices(i, 0) = found->second;
                // Taken without the muscle's strength, since the variable is the activity itself;
                // StoreSolution applies the strength.
                row.coefficients(i, 0) = activity->ActivityCoefficient(r, i);
            }
        }
    }
}

// Takes the nVariables values of the reduced problem; null stands for all zeros.
void CMuscleSystemModelForKivanoStudy::StoreSolution(const double* values) {
    const std::size_t all = static_cast<std::size_t>(nAllUnknowns);
    // The extra element keeps the arrays non-empty even when there are no unknowns.
    std::vector<double> s(all + 1, 0.0);
    if (values != nullptr)
        std::copy(values, values + nVariables, s.begin());
    // Must run before the values are copied to f: it completes s beyond the first nVariables
    // entries, which otherwise stay zero.
    if (nEliminated > 0)
        study.RecoverEliminatedReactions(nEliminated, nEquations, nVariables, nAllUnknowns - nVariables,
                                         s.data(), rowOrder.data(), columnOrder.data(),
                                         fullEquilibriumMatrix.data(), fullRhs.data());
    std::vector<double> f(all + 1, 0.0);
    double largest = 0.0;
    for (int i = 0; i < nMuscles; ++i) {
        // Activity times strength gives the force: 0.25 at strength 800 is 200. The largest
        // activity starts from 0, so it is 0 without muscles and never negative.
        f[static_cast<std::size_t>(i)] = (*muscleStrengths)(i, 0) * s[static_cast<std::size_t>(i)];
        largest = std::max(largest, s[static_cast<std::size_t>(i)]);
    }
    for (std::size_t j = static_cast<std::size_t>(nMuscles); j < all; ++j)
        f[j] = s[j];
    study.GetMaxMuscleActivity().Data()[0] = largest;
    study.SetMuscleForces(f.data());

    // Each call returns how far to advance, so the calls must keep the order of the variable
    // groups; swapped, they would give one kind the values of another.
    const double* cursor = f.data() + nMuscles;
    cursor += study.AssignForceValues(Kind::ReacForceConstraint, cursor);
    cursor += study.AssignForceValues(Kind::ReacNonNegative, cursor);
    study.AssignForceValues(Kind::ReacNonPositive, cursor);
    // With 16 variables and 4 plain reactions, the plain values start at 16 and the
    // force-dependent ones at 20.
    study.AssignForceValues(Kind::ReacForceDep,
                            includeForceDependent ? f.data() + nVariables + m_counts[Kind::ReacOn] : nullptr);
    study.AssignForceValues(Kind::ReacOn, f.data() + nVariables);
    study.AssignForceValues(Kind::ReacOff, nullptr);
}

} // namespace DArid
