/*
 * Prepares the muscle recruitment problem of an inverse dynamic study and sums up its metabolic
 * power. While the study collects its objects, muscles, ligaments and activity constraints are
 * sorted into lists, from which the work arrays are sized. For a solution, BuildMuscleEquilibrium
 * fills the active muscles, loads and columns, ReduceEquilibrium eliminates the reactions,
 * RecoverEliminatedReactions computes them from the solved activations, and SetMuscleForces hands
 * the results to the muscles. These steps share the order of the active muscle list, which must
 * stay unchanged from building to handing out. The constructors also declare a large set of
 * deprecated members.
 */
#include "KivModelLib/studies/KivanoStudy.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/muscles/KivForceConOnMuscleActivity.h"
#include "KivModelLib/muscles/KivLigament.h"
#include "KivModelLib/muscles/KivMetabModel.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechOprInvMuscleDynAnl.h"
#include "KivModelLib/studies/KivMuscleRecruitmentEnums.h"
#include "KivModelLib/studies/KivOprSetOptim.h"
#include "KivStd/KivEnumConstantTable.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/linalg/LUFullPivot.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

const char* const DeprecatedSinceVersion4Note =
    "This member is deprecated and has no effect in this version. It was used until version 4.x, where the "
    "functionality was moved and/or redesigned.";

namespace {

// The reduction's pivoting: a pivot is exchanged in when 1.1 times larger, a candidate below 1e-6
// ends the rank.
constexpr double kPivotPreference = 1.1;
constexpr double kRankTolerance = 1e-6;

// Follows references to the object they finally stand for; null stays null. The limit of 64 links
// ends the walk even when references form a circle, in which case the result is still a reference
// and the callers' casts sort it out.
KivObject* Resolved(KivObject* object) {
    for (int guard = 0; object != nullptr && object->IsReference() && guard < 64; ++guard)
        object = object->GetLinkedTarget();
    return object;
}

// The object must not be null. Derived classes count as matches, and an object without a runtime
// class matches nothing.
bool IsOfClass(const KivObject* object, const KivRuntimeClass* runtimeClass) {
    const KivRuntimeClass* own = object->GetDynamicRuntimeClass();
    return own != nullptr && own->IsDerivedFrom(runtimeClass);
}

// Marks just the member itself as deprecated; MakeDeprecatedThroughout also covers what lies
// inside it. Both fix the evaluation moment to Const.
template <typename T> T* MakeDeprecated(KivFolder* owner, const char* name, InitDemand demand) {
    T* member = CreateMember<T>(owner, name, demand, EvalMoment::Const);
    member->GetMemberSpec().SetAccess(AccessLevel::Deprecated, DeprecatedSinceVersion4Note);
    return member;
}

template <typename T> T* MakeDeprecatedThroughout(KivFolder* owner, const char* name, InitDemand demand) {
    T* member = CreateMember<T>(owner, name, demand, EvalMoment::Const);
    member->DeprecateRecursive(DeprecatedSinceVersion4Note);
    return member;
}

KivVar* DeprecatedVar(KivFolder* owner, const char* name, double value) {
    auto* var = MakeDeprecated<KivVar>(owner, name, InitDemand::Optional);
    // The value is placed directly in the data and the assignment state set by hand, so the member
    // has a value even when the model gives none.
    var->Data()[0] = value;
    var->SetAssignmentState(1);
    return var;
}

KivSwitchVar* DeprecatedSwitch(KivFolder* owner, const char* name) {
    auto* on = MakeDeprecated<KivSwitchVar>(owner, name, InitDemand::Optional);
    on->SetOn(true);
    return on;
}

// The recruitment solver choice of earlier versions.
KivMuscleRecruitmentSolver* DeprecatedSolverChoice(KivFolder* owner, InitDemand demand) {
    // Constructed directly instead of through CreateMember, since the constructor also takes a
    // value shape; the runtime class therefore has to be set by hand here.
    auto* choice = new KivMuscleRecruitmentSolver(owner, ACollectedStr::Collect("RecruitmentSolver"),
                                                  MemberSpec(demand, EvalMoment::Const, AccessLevel::Normal),
                                                  KivValueShapes::Scalar);
    choice->SetRuntimeClass(KivMuscleRecruitmentSolver::GetRuntimeClass());
    choice->GetMemberSpec().SetAccess(AccessLevel::Deprecated, DeprecatedSinceVersion4Note);
    return choice;
}

// The metabolic power that `model` computes for `muscle`.
double MetabolicPower(KivMetabModelBase& model, KivMuscle& muscle) {
    KivMetabolicRates rates;
    model.ComputeMetabolism(muscle, rates);
    return rates.metabolicPower;
}

} // namespace

// --- KivanoStudy --------------------------------------------------------------------------------------

KivanoStudy::KivanoStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinStudy(owner, name, std::move(spec)),
      m_inverseDynamics(CreateMember<KivMechOprInvMuscleDynAnl>(this, "InverseDynamics", InitDemand::Optional,
                                                                EvalMoment::Const)) {
    for (const char* old : {"KinematicTol", "KinematicMaxIteration", "KinematicRelax"})
        MakeDeprecated<KivVar>(this, old, InitDemand::Optional);
    DeprecatedSolverChoice(this, InitDemand::Optional)->Data()[0] = KivEnumConstants::MinMaxSimplex();
    DeprecatedSwitch(this, "RecruitmentIterativeMethod");
    DeprecatedVar(this, "RecruitmentLpPenalty", 0.0);
    DeprecatedVar(this, "RecruitmentQpPenalty", 0.0001);
    DeprecatedSwitch(this, "ReduceEquilEq");
    DeprecatedVar(this, "ReactionForceLimit", 100000.0);
    DeprecatedVar(this, "StrongMuscleLimit", 1.0);
    DeprecatedVar(this, "MuscleEliminationTol", 0.0001);
    DeprecatedVar(this, "ActivityLowerLimit", 0.00001);
    MakeDeprecatedThroughout<KivMechStudyModelInfo>(this, "ModelInformation", InitDemand::Denied);
    for (const char* old : {"SetInitialConditions", "KinematicAnalysis", "InverseDynamicAnalysis"})
        MakeDeprecatedThroughout<KivMechOprDeprecated>(this, old, InitDemand::Denied);
    MakeDeprecatedThroughout<KivOprSetNRSimplex>(this, "NRSimplex", InitDemand::Optional);
    MakeDeprecatedThroughout<KivOprSetZIVorSimplex>(this, "ZIVorSimplex", InitDemand::Optional);
    MakeDeprecatedThroughout<KivOprSetZIVorQP>(this, "ZIVorQP", InitDemand::Optional);

    m_equilEqExportFileName =
        CreateMember<KivFileVar>(this, "EquilEqExportFileName", InitDemand::Optional, EvalMoment::Const);
    m_maxMuscleActivity =
        CreateMember<KivVar>(this, "MaxMuscleActivity", InitDemand::Denied, EvalMoment::OutputVar);
    m_maxMuscleActivity->Data()[0] = 0.0;
    m_maxMuscleActivity->AddDependency(&GetTime());
    m_metabolicModel =
        CreateMember<KivObjectPtrVar>(this, "MetabolicModel", InitDemand::Optional, EvalMoment::Const);
    m_metabolicModel->AllowClass(KivMetabModelBase::GetRuntimeClass());
    // Pmet depends on time and on the output counter, and ConfigureHook adds the Pmet of each
    // muscle. UpdatePmet computes it together with Pmet2.
    m_pmet = CreateMember<KivVar>(this, "Pmet", InitDemand::Denied, EvalMoment::OutputVar);
    m_pmet->Data()[0] = 0.0;
    m_pmet->AddDependency(&GetTime());
    m_pmet->AddValueDependency(&GetOutputCounter());
    m_pmet->SetEvaluationFunction(this, &KivanoStudy::UpdatePmet);
    m_metabolicModel2 =
        CreateMember<KivObjectPtrArray>(this, "MetabolicModel2", InitDemand::Optional, EvalMoment::Const);
    m_metabolicModel2->AllowClass(KivMetabModelBase::GetRuntimeClass());
    m_metabolicMuscles2 =
        CreateMember<KivObjectPtrArray>(this, "MetabolicMuscles2", InitDemand::Optional, EvalMoment::Const);
    m_metabolicMuscles2->AllowClass(KivMuscle::GetRuntimeClass());
    m_metabolicMuscles2->AllowClass(KivObjectPtr::GetRuntimeClass());
    m_pmet2 = CreateMember<KivVector>(this, "Pmet2", InitDemand::Denied, EvalMoment::OutputVar);
    m_pmet2->Data().SetDimensions({1});
    m_pmet2->Data()[0] = 0.0;
    // Pmet2 has no evaluation function of its own here: its elements are written as a by-product
    // of evaluating Pmet, and this dependency links the two.
    m_pmet2->AddValueDependency(m_pmet);

    // Unlike the calibration study, where gravity may not be initialised, this study requires the
    // model to give it.
    GetGravityMember().GetMemberSpec().SetInitDemand(InitDemand::Obligatory);
    MakeUniqueMemberName(&GetInitialConditions(), &m_inverseDynamics->GetPreOperation(), false, nullptr);
    MakeUniqueMemberName(&GetKinematics(), m_inverseDynamics, false, nullptr);
}

KivanoStudy::~KivanoStudy() = default;

KivanoStudy* KivanoStudy::DynamicCast(KivObject* object) {
    return dynamic_cast<KivanoStudy*>(object);
}

void KivanoStudy::ConfigureHook() {
    KivKinStudy::ConfigureHook();
    // An unset or unsuitable MetabolicModel gives null, which is handed to the muscles as well, so
    // a default from an earlier configuration does not linger.
    m_defaultMetabModel = KivMetabModelBase::DynamicCast(Resolved(m_metabolicModel->GetObjectAt(0)));
    for (KivMuscle* muscle : m_muscles) {
        muscle->SetDefaultMetabModel(m_defaultMetabModel);
        if (KivVar* pmet = muscle->GetScalar("Pmet"))
            m_pmet->AddValueDependency(pmet);
    }
    const int models = m_metabolicModel2->Data().GetCount();
    // At least one element is kept: with no extra models, Pmet2 holds a single copy of the total,
    // and with three models it holds three values.
    m_pmet2->Data().SetDimensions({std::max(models, 1)});
    for (int i = 0; i < m_pmet2->Data().GetCount(); ++i)
        m_pmet2->Data()[i] = 0.0;
    // The equilibrium export holds no content: configuration leaves the named file alone (the
    // inverse dynamics creates it when it is missing, never truncating one that exists).
}

void KivanoStudy::ClearObjectLists() {
    KivKinStudy::ClearObjectLists();
    // The typed lists are emptied along with the inherited ones; otherwise AddObject would append
    // the same muscles again at the next collection.
    m_muscles.clear();
    m_ligaments.clear();
    m_activityConstraints.clear();
}

void KivanoStudy::AddObject(KivMechObject* object) {
    KivKinStudy::AddObject(object);
    if (object == nullptr)
        return;
    // The runtime class decides membership and the C++ cast only converts the pointer. The two
    // must agree, because the loops over these lists use the entries without a null test. The
    // three tests are independent, so an object may enter more than one list.
    if (IsOfClass(object, KivMuscle::GetRuntimeClass()))
        m_muscles.push_back(dynamic_cast<KivMuscle*>(object));
    if (IsOfClass(object, KivLigament::GetRuntimeClass()))
        m_ligaments.push_back(dynamic_cast<KivLigament*>(object));
    if (IsOfClass(object, KivForceConOnMuscleActivity::GetRuntimeClass()))
        m_activityConstraints.push_back(dynamic_cast<KivForceConOnMuscleActivity*>(object));
}

void KivanoStudy::ReportModelWarnings() {
    KivKinStudy::ReportModelWarnings();
    // The count is kept as an int, so it is checked before the cast narrows it.
    if (m_muscles.size() > static_cast<std::size_t>(INT_MAX))
        throw std::overflow_error("The number of muscles of the study exceeds the range of an int");
    m_nMuscles = static_cast<int>(m_muscles.size());
    // The recruitment takes its columns from the forces' and reactions' segment blocks: no dense
    // Jacobian of all applied forces or all reactions over the velocity coordinates is kept.
    const std::size_t f = static_cast<std::size_t>(GetVelCoordinateCount());
    // Besides issuing the inherited warnings, this step sizes the work arrays. With 30 velocity
    // coordinates and 100 muscles the matrix holds 3000 values, one row per coordinate and one
    // column per muscle.
    m_muscleColumns.assign(f * static_cast<std::size_t>(m_nMuscles), 0.0);
    // Swapping with an empty vector gives the memory back, which clear() alone need not do.
    // BuildMuscleEquilibrium sizes these again for each kind of reaction.
    for (std::vector<double>& columns : m_reactionColumns)
        std::vector<double>().swap(columns);
    // The force row buffer is shared by all applied forces, so it is made for the one of largest
    // dimension, and for at least one row when there are none.
    int widest = 1;
    for (KivAppliedForce* force : GetAppliedForces())
        widest = std::max(widest, force->GetConfiguredDim());
    m_forceRows.assign(f * static_cast<std::size_t>(widest), 0.0);
    m_rhs.assign(f, 0.0);
    m_activeMuscles.reserve(m_muscles.size());
}

void KivanoStudy::FreeWorkArrays() {
    KivKinStudy::FreeWorkArrays();
    for (std::vector<double>* array : {&m_muscleColumns, &m_forceRows, &m_rhs})
        std::vector<double>().swap(*array);
    for (std::vector<double>& columns : m_reactionColumns)
        std::vector<double>().swap(columns);
    std::vector<KivMuscle*>().swap(m_activeMuscles);
}

void KivanoStudy::ResetUpdateStamps() {
    KivKinStudy::ResetUpdateStamps();
    // Arms the warning about a system without muscle loading again; ReduceEquilibrium disarms it
    // after reporting once.
    m_notLoadedOnce = true;
}

// First sums the power of the study's muscles for Pmet, then fills Pmet2 with one value per extra
// model, computed by that model over its chosen muscles.
void KivanoStudy::UpdatePmet() {
    double sum = 0.0;
    for (KivMuscle* muscle : m_muscles)
        if (KivVar* pmet = muscle->GetMetabolicPowerScalar())
            sum += pmet->Data()[0];
    m_pmet->Data()[0] = sum;
    const int models = m_metabolicModel2->Data().GetCount();
    // Without extra models Pmet2 mirrors the total, so it still has one meaningful element.
    if (models == 0) {
        m_pmet2->Data().SetDimensions({1});
        m_pmet2->Data()[0] = sum;
        return;
    }
    if (m_pmet2->Data().GetCount() != models)
        m_pmet2->Data().SetDimensions({models});
    for (int i = 0; i < models; ++i) {
        double value = 0.0;
        auto* model = KivMetabModelBase::DynamicCast(Resolved(m_metabolicModel2->GetObjectAt(i)));
        // Entry i of MetabolicMuscles2 selects the muscles for model i. With two models and one
        // selection, the second model falls back to all muscles of the study.
        KivObject* selection = i < m_metabolicMuscles2->Data().GetCount()
                                   ? Resolved(m_metabolicMuscles2->GetObjectAt(i))
                                   : nullptr;
        if (model == nullptr) {
            value = 0.0;
        } else if (selection != nullptr) {
            // A selection may be a single muscle or a list of pointers. List entries are resolved
            // one by one, and those that are not muscles add nothing.
            if (auto* muscle = dynamic_cast<KivMuscle*>(selection)) {
                value = MetabolicPower(*model, *muscle);
            } else if (auto* list = dynamic_cast<KivObjectPtr*>(selection)) {
                for (int k = 0; k < list->Data().GetCount(); ++k)
                    if (auto* listed = dynamic_cast<KivMuscle*>(Resolved(list->GetObjectAt(k))))
                        value += MetabolicPower(*model, *listed);
            }
        } else {
            for (KivMuscle* muscle : m_muscles)
                value += MetabolicPower(*model, *muscle);
        }
        m_pmet2->Data()[i] = value;
    }
}

// --- Services of the recruitment problem ----------------------------------------------------------------

const std::vector<double>& KivanoStudy::GetReactionColumns(int kind) const {
    // The index is not checked, so it must be one of the reaction kinds, and the content is that
    // of the last BuildMuscleEquilibrium call.
    return m_reactionColumns[kind];
}

void KivanoStudy::BuildMuscleEquilibrium(std::vector<double>& strengths,
                                         std::vector<double>& nominalStrengths,
                                         std::vector<double>& forceGradients, double threshold) {
    // The forces are updated before anything is read, so strengths, gradients and columns all
    // belong to the same state of the model.
    UpdateForceAll();
    m_activeMuscles.clear();
    strengths.clear();
    nominalStrengths.clear();
    forceGradients.clear();
    for (KivMuscle* muscle : m_muscles) {
        const double strength = muscle->GetStrength();
        // A NaN would fail the threshold and drop the muscle from the recruitment unnoticed.
        if (!std::isfinite(strength))
            ReportNonFiniteResult(*muscle, "muscle strength", strength);
        // The comparison is strict, so a muscle exactly at the threshold is left out. The three
        // output vectors and the active list grow together and share one index; a dropped muscle
        // gets force 0.0 so that no force from an earlier step remains.
        if (threshold < strength) {
            m_activeMuscles.push_back(muscle);
            strengths.push_back(strength);
            nominalStrengths.push_back(muscle->GetNominalStrength());
            forceGradients.push_back(muscle->GetForceGradient());
        } else {
            muscle->SetRecruitedForce(0.0);
        }
    }
    const std::size_t f = static_cast<std::size_t>(GetVelCoordinateCount());
    m_rhs.resize(f);
    GetAppliedLoadsBySegment(m_rhs.data());

    // The muscle columns: each active muscle's generalised force per unit activation.
    const std::size_t active = m_activeMuscles.size();
    m_muscleColumns.assign(f * active, 0.0);
    std::size_t next = 0;
    const std::vector<KivAppliedForce*>& forces = GetAppliedForces();
    // Walks the applied forces and the active muscles side by side. This requires the active
    // muscles to appear among the forces in the same order: a muscle that is not met holds the
    // cursor, and its column and those after it stay zero.
    for (std::size_t a = 0; a < forces.size() && next < active; ++a) {
        if (static_cast<KivObject*>(forces[a]) != static_cast<KivObject*>(m_activeMuscles[next]))
            continue;
        KivMuscle* muscle = m_activeMuscles[next];
        // The force gradient turns activation into force, and the direction gives its sign. With
        // gradient 500, a negative direction and a row value of 0.04, the matrix entry is -20.
        double c = muscle->GetForceGradient();
        if (muscle->GetDirection() < 0)
            c = -c;
        m_forceRows.resize(f * static_cast<std::size_t>(forces[a]->GetConfiguredDim()));
        GetAppliedForceRows(a, m_forceRows.data());
        // The first f values, which form the first row of the force, make up the column. Storage
        // is row by row, so neighbouring coordinates of one muscle lie `active` elements apart.
        const double* row = m_forceRows.data();
        for (std::size_t k = 0; k < f; ++k)
            m_muscleColumns[k * active + next] = c * row[k];
        ++next;
    }

    // The reaction columns by kind.
    ClassifyReactions();
    // Kinds outside the loop keep a null pointer, and each array in use is sized before its
    // address is taken, since a later resize could move it.
    double* columns[6] = {};
    for (int kind = ReacOn; kind <= ReacForceDep; ++kind) {
        m_reactionColumns[kind].resize(f * static_cast<std::size_t>(GetReactionKindCount(kind)));
        columns[kind] = m_reactionColumns[kind].data();
    }
    GetReactionColumnsOfKinds(columns);
}

// Removes the reactions from A * x + B * y = b, where A is n by m, B is n by r, and all are stored
// row by row. A, B and b are overwritten. With n = 6 and rank 4, two equations in the muscle
// unknowns remain, while the upper four rows are needed later by RecoverEliminatedReactions.
void KivanoStudy::ReduceEquilibrium(int n, int m, int r, double* A, double* B, double* b, int* rowOrder,
                                    int* colOrder, std::vector<double>& reducedA,
                                    std::vector<double>& reducedB, int& rank, int& remaining) {
    int d = 0;
    if (r > 0 && n > 0) {
        d = RUzod::LinAlg::LUFactorFullPivot(B, n, r, rowOrder, colOrder, kPivotPreference, kRankTolerance);
    } else {
        // With no reactions or no equations, the orders are set to the identity so that the solve
        // below still has a valid row order, and nothing is eliminated.
        for (int i = 0; i < n; ++i)
            rowOrder[i] = i;
        for (int j = 0; j < r; ++j)
            colOrder[j] = j;
    }
    rank = d;
    remaining = n - d;

    // No equation is left for the muscles when the reactions already balance every row, so the
    // muscles carry no load. The flag limits the warning to one until ResetUpdateStamps.
    if (m_notLoadedOnce && remaining <= 0) {
        AWarningMuscSystem_NoMuscleSystemLoading(this).Report(__FILE__, __LINE__);
        m_notLoadedOnce = false;
    }
    if (GetRedundantReactionsOnce() && d < r) {
        // The redundant components are those whose eliminated column the factorisation placed
        // beyond the rank; the columns count the plain components in reaction-list order.
        std::vector<bool> redundant(static_cast<std::size_t>(r), false);
        // With r = 6 and rank 5, and colOrder[5] = 2, the reaction component in column 2 is the
        // redundant one.
        for (int j = d; j < r; ++j)
            redundant[static_cast<std::size_t>(colOrder[j])] = true;
        std::string text = "  List of redundant reactions: \n";
        int line = 0;
        const std::vector<int>& kinds = GetReactionKinds();
        const std::vector<int>& indices = GetReactionKindIndices();
        for (KivReacForce* reaction : GetReactionForces()) {
            const int first = GetReactionFirstIndex(reaction);
            for (int k = 0; k < reaction->GetDim(); ++k) {
                const std::size_t c = static_cast<std::size_t>(first + k);
                // Only components of kind ReacOn are columns of B, so others are passed over
                // before their index is compared with a column number.
                if (kinds[c] != ReacOn || !redundant[static_cast<std::size_t>(indices[c])])
                    continue;
                text += "   " + std::to_string(line++) + ": " + KivObject::GetCompleteName(reaction) + "[" +
                        std::to_string(k) + "]\n";
            }
        }
        AErrorMechSystem_RedundantConstraintReactions(this, text.c_str(), true).Report(__FILE__, __LINE__);
        // Cleared after the report, so the list is built once per request and not at each
        // reduction.
        ClearRedundantReactionsOnce();
    }

    // T: the first d columns of the factored B, the identity beyond; solving with it as the factors
    // turns the rows below the rank into equations free of the eliminated reactions.
    std::vector<double> T(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    // Columns of B beyond the rank are left out, which treats the redundant reactions as zero;
    // RecoverEliminatedReactions fills them with zero to match.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < d; ++j)
            T[static_cast<std::size_t>(i) * n + j] = B[static_cast<std::size_t>(i) * r + j];
    for (int i = d; i < n; ++i)
        T[static_cast<std::size_t>(i) * n + i] = 1.0;
    if (n > 0) {
        // A and b must go through the same factors and row order, or their rows would no longer
        // describe the same equations. The null column order leaves the upper rows in pivot order,
        // which is why the recovery step needs colOrder.
        RUzod::LinAlg::LUSolveFullPivot(T.data(), n, n, b, 1, rowOrder, nullptr, n, kRankTolerance);
        if (m > 0)
            RUzod::LinAlg::LUSolveFullPivot(T.data(), n, n, A, m, rowOrder, nullptr, n, kRankTolerance);
    }
    // The rows from d onward hold the reduced problem. With n = 6, d = 4 and m = 3, that is 6
    // values of A and 2 of b; both results are empty when the rank reaches n.
    reducedA.assign(A + static_cast<std::size_t>(d) * m, A + static_cast<std::size_t>(n) * m);
    reducedB.assign(b + d, b + n);
}

// Expects A and b as ReduceEquilibrium left them, with the muscle values in the first m elements
// of `solution`. The reactions are written into the r elements behind them.
void KivanoStudy::RecoverEliminatedReactions(int rank, int /*remaining*/, int m, int r, double* solution,
                                             const int* /*rowOrder*/, const int* colOrder, const double* A,
                                             const double* b) const {
    // Clearing all r places first gives the redundant reactions, which the loop below does not
    // reach, the value zero.
    std::fill(solution + m, solution + m + r, 0.0);
    for (int i = 0; i < rank; ++i) {
        double value = b[i];
        for (int j = 0; j < m; ++j)
            value -= A[static_cast<std::size_t>(i) * m + j] * solution[j];
        // With b[0] = 10, row {2, 3} and muscle values {1, 2}, the reaction is 10 - 2 - 6 = 2. For
        // m = 2 and colOrder[0] = 3 it is stored in solution[5], back in its original column
        // position.
        solution[m + colOrder[i]] = value;
    }
}

// The values must be in the order of the active list from the last BuildMuscleEquilibrium. Each
// muscle takes the first value of its block, and the pointer then advances by the muscle's
// dimension, or by one if that is zero.
void KivanoStudy::SetMuscleForces(const double* forces) {
    for (KivMuscle* muscle : m_activeMuscles) {
        muscle->SetRecruitedForce(*forces);
        forces += std::max(muscle->GetDim(), 1);
    }
}

// --- KivanoStudy1 -------------------------------------------------------------------------------------

KivanoStudy1::KivanoStudy1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechStudy1(owner, name, std::move(spec)) {
    // Here the solver choice must be given by the model, whereas KivanoStudy accepts it as
    // optional and sets a default. The other members below get no default values in this
    // constructor either.
    DeprecatedSolverChoice(this, InitDemand::Obligatory);
    MakeDeprecated<KivSwitchVar>(this, "RecruitmentIterativeMethod", InitDemand::Optional);
    for (const char* old : {"RecruitmentLpPenalty", "RecruitmentQpPenalty"})
        MakeDeprecated<KivVar>(this, old, InitDemand::Optional);
    MakeDeprecated<KivSwitchVar>(this, "ReduceEquilEq", InitDemand::Optional);
    for (const char* old :
         {"ReactionForceLimit", "StrongMuscleLimit", "MuscleEliminationTol", "ActivityLowerLimit"})
        MakeDeprecated<KivVar>(this, old, InitDemand::Optional);
    MakeDeprecated<KivFileVar>(this, "EquilEqExportFileName", InitDemand::Optional);
    // Created without MakeDeprecated because that helper fixes the moment to Const, while this
    // member belongs to the output moment.
    CreateMember<KivVar>(this, "MaxMuscleActivity", InitDemand::Denied, EvalMoment::OutputVar)
        ->GetMemberSpec()
        .SetAccess(AccessLevel::Deprecated, DeprecatedSinceVersion4Note);
    MakeDeprecated<KivOprSetNRSimplex>(this, "NRSimplex", InitDemand::Optional);
    MakeDeprecated<KivOprSetZIVorSimplex>(this, "ZIVorSimplex", InitDemand::Optional);
    MakeDeprecated<KivOprSetZIVorQP>(this, "ZIVorQP", InitDemand::Optional);
}

KivanoStudy1::~KivanoStudy1() = default;
