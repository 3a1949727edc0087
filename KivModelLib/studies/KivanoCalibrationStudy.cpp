/*
 * Turns the length ranges recorded during a kinematic run into new fibre, tendon and ligament
 * lengths. Each operation runs the study's kinematics beforehand, then enters RunCalibration,
 * which calls back into the study and afterwards updates the design variables. During the motion
 * UpdateLmt and UpdateLlig fill two vectors whose element i belongs to entry i of the muscle or
 * ligament array, and RecordedRange later reads column i of their output history. That shared
 * index ties arrays, ratios and recordings together, so entries that cannot be used are skipped
 * but not removed. Muscle and ligament problems are reported per object, while a refused value
 * ends the run with an exception.
 */
#include "KivModelLib/studies/KivanoCalibrationStudy.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/muscles/KivLigament.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/muscles/KivMuscleModel.h"
#include "KivModelLib/muscles/KivMuscleModel3E.h"
#include "KivModelLib/muscles/MuscleSystemTexts.h"
#include "KivModelLib/studies/KivDesVar.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/Parser/AData.h"
#include "core/AUsrMsg.h"
#include "core/Format.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// Tendons are never calibrated shorter than this.
constexpr double kMinTendonLength = 0.0005;
// The ratio interval below which fibre and tendon cannot both be fitted.
constexpr double kMinRatioInterval = 0.1;

constexpr const char* kRmaxTooShortText = "No value in RmaxMuscleFiber was given for this muscle; to few "
                                          "elements in RmaxMuscleFiber. The last value is used.";
constexpr const char* kRminTooShortText = "No value in RminMuscleFiber was given for this muscle; to few "
                                          "elements in RminMuscleFiber. The last value is used.";
constexpr const char* kDesignUpdatedText = "Design variables of the calibration model have been updated.";

// The message kind is derived from the text itself, so the wording handed in here also selects how
// the message is classified.
void ReportMuscle(KivObject* muscle, const char* text) {
    AMessageMuscSystem_MuscleCalibration(muscle, text, MuscleCalibrationKind(text))
        .Report(__FILE__, __LINE__);
}

void ReportLigament(KivObject* ligament, const char* text) {
    AMessageMuscSystem_LigamentCalibration(ligament, text, LigamentCalibrationKind(text))
        .Report(__FILE__, __LINE__);
}

// The ratio of muscle i: element i, else the last element with `tooShortText`. An empty vector
// has no ratio to give.
bool RatioOf(const KivVector& ratios, int i, KivObject* muscle, const char* tooShortText, double& ratio) {
    const int count = ratios.Data().GetCount();
    if (count == 0)
        return false;
    // With RmaxMuscleFiber = {1.2} and three muscles, muscle 0 reads its own element, while
    // muscles 1 and 2 each get a message and reuse 1.2.
    if (count <= i) {
        ReportMuscle(muscle, tooShortText);
        ratio = ratios.Data()[count - 1];
        return true;
    }
    ratio = ratios.Data()[i];
    return true;
}

void FillPointers(KivObjectPtrArray& array, const std::vector<KivObject*>& objects) {
    // The array dimensions are 32-bit, so the size is checked before the narrowing cast; a larger
    // count would otherwise wrap into a wrong dimension.
    if (objects.size() > static_cast<std::size_t>(INT_MAX))
        throw std::overflow_error("numeric overflow: too many objects to calibrate");
    const int n = static_cast<int>(objects.size());
    array.Data().SetDimensions(std::vector<std::int32_t>{n});
    for (int i = 0; i < n; ++i)
        array.Data()[i].object = objects[i];
}

void FillRatios(KivVector& ratios, int n, double value) {
    ratios.Data().SetDimensions(std::vector<std::int32_t>{n});
    for (int i = 0; i < n; ++i)
        ratios.Data()[i] = value;
}

// The frame of a calibration operation: the study's calibration as one step, then the design
// update as another.
template <typename Calibrate>
void RunCalibration(KivMechOpr& operation, AWorkerControl* record, const char* startText, const char* endText,
                    Calibrate calibrate) {
    // An operation whose study is of another class returns here before any step is opened, so
    // there is no step left to close.
    KivanoCalibrationStudy* study = KivanoCalibrationStudy::DynamicCast(operation.GetStudy());
    if (study == nullptr)
        return;
    operation.BeginStep(record, startText);
    // A failure closes the open step without an end text and goes on to the caller, so the design
    // update below is skipped. Values already written for earlier muscles are not rolled back
    // here.
    try {
        calibrate(*study);
    } catch (...) {
        operation.EndStep(record, nullptr, true);
        throw;
    }
    operation.EndStep(record, endText, true);
    // The update runs once, after the whole loop over muscles or ligaments, so everything that
    // depends on the new lengths is brought up to date in one go.
    operation.BeginStep(record, nullptr);
    operation.UpdateDesignVariables();
    operation.EndStep(record, kDesignUpdatedText, true);
}

} // namespace

// --- The operations -------------------------------------------------------------------------------------

KivanoMusFibAndTenLenCalOpr::KivanoMusFibAndTenLenCalOpr(KivFolder* owner, const ACollectedStr& name,
                                                         MemberSpec spec)
    : KivMechOpr(owner, name, std::move(spec)),
      m_atMaxForce(CreateMember<KivSwitchVar>(this, "CalibrateTendonAtMaxForceOnOff", InitDemand::Optional,
                                              EvalMoment::DesignVar)) {
    // On by default, and a model may switch it off; CalibrateFiberAndTendonLengths reads it to
    // decide whether the fitted tendon length is taken as stretched or unstretched.
    m_atMaxForce->SetOn(true);
    // RunCalibration casts the operation's study to this class and does nothing when the cast
    // fails, so this is the owner the operation is meant for.
    GetAcceptedOwners().Add(KivanoCalibrationStudy::GetRuntimeClass(), true);
}

void KivanoMusFibAndTenLenCalOpr::RunAnalysis(AWorkerControl* record) {
    RunCalibration(*this, record, "Muscle Fiber and Tendon Length Adjustment",
                   "Muscle Fiber and Tendon Length Adjustment finished.",
                   [this](KivanoCalibrationStudy& study) { study.CalibrateFiberAndTendonLengths(*this); });
}

KivanoMusTenLenCalOpr::KivanoMusTenLenCalOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechOpr(owner, name, std::move(spec)) {
    GetAcceptedOwners().Add(KivanoCalibrationStudy::GetRuntimeClass(), true);
}

void KivanoMusTenLenCalOpr::RunAnalysis(AWorkerControl* record) {
    RunCalibration(*this, record, "Muscle Tendon Length Adjustment", "Tendon Length Adjustment finished.",
                   [this](KivanoCalibrationStudy& study) { study.CalibrateTendonLengths(*this); });
}

KivanoLigamentLenCalOpr::KivanoLigamentLenCalOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechOpr(owner, name, std::move(spec)) {
    GetAcceptedOwners().Add(KivanoCalibrationStudy::GetRuntimeClass(), true);
}

void KivanoLigamentLenCalOpr::RunAnalysis(AWorkerControl* record) {
    RunCalibration(*this, record, "Ligament Length Adjustment", "Ligament Length Adjustment finished.",
                   [this](KivanoCalibrationStudy& study) { study.CalibrateLigamentLengths(*this); });
}

// --- The study ------------------------------------------------------------------------------------------

const std::string& KivanoCalibrationStudy::GetDeprecationNote() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid for everyone who holds it.
    static const std::string note =
        "KivanoCalibrationStudy has been redesigned for Kivano 4.0. This member is deprecated and "
        "initialization has no effect. Notice that KivMechStudy1 temporarily implements deprecated features "
        "of old KivanoCalibrationStudy. Notice also that KivMechStudy1 is deprecated and will be removed in "
        "a "
        "future version.";
    return note;
}

KivanoCalibrationStudy::KivanoCalibrationStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinStudy(owner, name, std::move(spec)),
      m_fiberAndTendon(CreateMember<KivanoMusFibAndTenLenCalOpr>(this, "FiberAndTendonLengthAdjustment",
                                                                 InitDemand::Denied, EvalMoment::Const)),
      m_tendon(CreateMember<KivanoMusTenLenCalOpr>(this, "TendonLengthAdjustment", InitDemand::Denied,
                                                   EvalMoment::Const)),
      m_ligament(CreateMember<KivanoLigamentLenCalOpr>(this, "LigamentLengthAdjustment", InitDemand::Denied,
                                                       EvalMoment::Const)),
      m_muscleArr(
          CreateMember<KivObjectPtrArray>(this, "MuscleArr", InitDemand::Optional, EvalMoment::Const)),
      m_ligamentArr(
          CreateMember<KivObjectPtrArray>(this, "LigamentArr", InitDemand::Optional, EvalMoment::Const)),
      m_rmin(CreateMember<KivVector>(this, "RminMuscleFiber", InitDemand::Optional, EvalMoment::DesignVar)),
      m_rmax(CreateMember<KivVector>(this, "RmaxMuscleFiber", InitDemand::Optional, EvalMoment::DesignVar)),
      m_lmt(CreateMember<KivVector>(this, "Lmt", InitDemand::Denied, EvalMoment::RuntimeVar)),
      m_llig(CreateMember<KivVector>(this, "Llig", InitDemand::Denied, EvalMoment::RuntimeVar)),
      m_internalDependency(nullptr) {
    const std::string& note = GetDeprecationNote();
    // The class restrictions match the casts made later: MuscleAt and the ligament loops treat an
    // entry of another type as absent.
    m_muscleArr->AllowClass(KivMuscle::GetRuntimeClass());
    m_ligamentArr->AllowClass(KivLigament::GetRuntimeClass());
    // Both length vectors depend on time, so they are evaluated anew as the motion advances. Their
    // evaluation functions write into existing elements and rely on MomentHook having given the
    // vectors their size.
    m_lmt->AddDependency(&GetTime());
    m_lmt->SetEvaluationFunction(this, &KivanoCalibrationStudy::UpdateLmt);
    m_llig->AddDependency(&GetTime());
    m_llig->SetEvaluationFunction(this, &KivanoCalibrationStudy::UpdateLlig);
    for (const char* deprecated : {"KinematicTol", "KinematicMaxIteration", "KinematicRelax"})
        CreateMember<KivVar>(this, deprecated, InitDemand::Optional, EvalMoment::Const)
            ->GetMemberSpec()
            .SetAccess(AccessLevel::Deprecated, note);
    CreateMember<KivMechStudyModelInfo>(this, "ModelInformation", InitDemand::Denied, EvalMoment::Const)
        ->DeprecateRecursive(note);
    for (const char* deprecated : {"SetInitialConditions", "KinematicAnalysis", "InverseDynamicAnalysis"})
        CreateMember<KivMechOprDeprecated>(this, deprecated, InitDemand::Denied, EvalMoment::Const)
            ->DeprecateRecursive(note);
    // This reference carries no calibration data. WriteCalibratedValue uses it as the source of
    // the error message when a member refuses its new value.
    m_internalDependency = CreateMember<KivVarRef>(this, "Internal_dependency", InitDemand::Denied,
                                                   EvalMoment::DesignVar, AccessLevel::System);
    // A model cannot initialise gravity in this study; the calibrations work on recorded lengths
    // and use no loads.
    GetGravityMember().GetMemberSpec().SetInitDemand(InitDemand::Denied);
    // The casts give the braced list one common element type, without which the loop would not
    // compile. Each operation's pre-operation is tied to the study's own Kinematics, which
    // produces the recording the calibration reads.
    for (KivMechOpr* operation : {static_cast<KivMechOpr*>(m_fiberAndTendon),
                                  static_cast<KivMechOpr*>(m_tendon), static_cast<KivMechOpr*>(m_ligament)})
        MakeUniqueMemberName(&GetKinematics(), &operation->GetPreOperation(), false, nullptr);
}

KivanoCalibrationStudy::~KivanoCalibrationStudy() = default;

KivanoCalibrationStudy* KivanoCalibrationStudy::DynamicCast(KivObject* object) {
    return dynamic_cast<KivanoCalibrationStudy*>(object);
}

bool KivanoCalibrationStudy::MomentHook(EvalMoment moment) {
    // The inherited work runs for every moment, but its answer is passed on only for moments not
    // handled below; Const and DesignVar answer true.
    const bool answer = KivKinStudy::MomentHook(moment);
    switch (moment) {
    // The arrays must be complete at this moment because the DesignVar case takes its sizes from
    // them. An array given in the model is left as it is, even when it is empty.
    case EvalMoment::Const:
        if (!m_muscleArr->IsDefinedInModel())
            FillPointers(*m_muscleArr, CollectObjectsOfClass(this, KivMuscle::GetRuntimeClass()));
        if (!m_ligamentArr->IsDefinedInModel())
            FillPointers(*m_ligamentArr, CollectObjectsOfClass(this, KivLigament::GetRuntimeClass()));
        return true;
    case EvalMoment::DesignVar: {
        const int n = m_muscleArr->Data().GetCount();
        const int m = m_ligamentArr->Data().GetCount();
        // Three muscles without given ratios yield RminMuscleFiber = {0.5, 0.5, 0.5} and
        // RmaxMuscleFiber = {1.2, 1.2, 1.2}. A vector given in the model keeps its length, and
        // RatioOf handles one that is too short.
        if (!m_rmin->IsDefinedInModel())
            FillRatios(*m_rmin, n, 0.5);
        if (!m_rmax->IsDefinedInModel())
            FillRatios(*m_rmax, n, 1.2);
        // One element per array entry, including entries that turn out not to be usable, so that
        // element i, recorded column i and array entry i stay the same object.
        m_lmt->Data().SetDimensions(std::vector<std::int32_t>{n});
        m_llig->Data().SetDimensions(std::vector<std::int32_t>{m});
        return true;
    }
    default:
        return answer;
    }
}

void KivanoCalibrationStudy::CollectObjects(const std::vector<KivMechObject*>& objects,
                                            const std::vector<KivSeg*>& segments) {
    for (int i = 0; i < m_muscleArr->Data().GetCount(); ++i)
        if (KivMuscle* muscle = MuscleAt(i))
            AddWithDependencies(muscle, segments, true);
    for (int i = 0; i < m_ligamentArr->Data().GetCount(); ++i)
        if (auto* ligament = dynamic_cast<KivLigament*>(m_ligamentArr->GetObjectAt(i)))
            AddWithDependencies(ligament, segments, true);
    KivKinStudy::CollectObjects(objects, segments);
}

// Gives null for an entry that is empty or not a KivMuscle. Callers must test for it and move on
// without shifting the index.
KivMuscle* KivanoCalibrationStudy::MuscleAt(int i) const {
    return dynamic_cast<KivMuscle*>(m_muscleArr->GetObjectAt(i));
}

void KivanoCalibrationStudy::UpdateLmt() {
    // The smaller count bounds the loop, so a length vector that does not match its array is
    // neither overrun nor read past its end.
    const int n = std::min(m_lmt->Data().GetCount(), m_muscleArr->Data().GetCount());
    for (int i = 0; i < n; ++i) {
        KivMuscle* muscle = MuscleAt(i);
        KivVar* lmt = muscle != nullptr ? muscle->GetScalar("Lmt") : nullptr;
        // A missing muscle or a missing Lmt writes 0.0 instead of leaving the slot out, which
        // keeps the later columns in place.
        m_lmt->Data()[i] = lmt != nullptr ? lmt->Data()[0] : 0.0;
    }
}

void KivanoCalibrationStudy::UpdateLlig() {
    const int n = std::min(m_llig->Data().GetCount(), m_ligamentArr->Data().GetCount());
    for (int i = 0; i < n; ++i) {
        const auto* ligament = dynamic_cast<const KivLigament*>(m_ligamentArr->GetObjectAt(i));
        m_llig->Data()[i] = ligament != nullptr ? ligament->GetPosMember().Data()[0] : 0.0;
    }
}

bool KivanoCalibrationStudy::RecordedRange(const KivVector& lengths, int column, double& lo,
                                           double& hi) const {
    // The history is looked up by the address of the length vector, so callers must pass the
    // study's own member and not a copy.
    const auto* history = dynamic_cast<const KivOutputFloat*>(GetOutputFolder().FindOutputOf(&lengths));
    if (history == nullptr || column >= history->GetVariableElementCount())
        return false;
    // Rows beyond the study's number of time steps are left out of the range, and with no row at
    // all there is nothing to fit.
    const int rows = std::min(history->GetRowCount(), GetTimeStepCount());
    if (rows < 1)
        return false;
    // Starting from the first row avoids artificial limits: lengths 0.30, 0.34 and 0.28 give lo =
    // 0.28 and hi = 0.34.
    lo = hi = history->GetRowElements(0)[column];
    for (int row = 1; row < rows; ++row) {
        const double value = history->GetRowElements(row)[column];
        lo = std::min(lo, value);
        hi = std::max(hi, value);
    }
    // An infinite length in the recording ends up in lo or hi and makes the range unusable for the
    // caller.
    return std::isfinite(lo) && std::isfinite(hi);
}

// Solves two equations per muscle: hi = fibre * rmax + tendon and lo = fibre * rmin + tendon. With
// lo = 0.28, hi = 0.35 and ratios 0.5 and 1.2, the fibre is 0.07 / 0.7 = 0.1 and the tendon 0.35 -
// 0.12 = 0.23.
void KivanoCalibrationStudy::CalibrateFiberAndTendonLengths(KivanoMusFibAndTenLenCalOpr& operation) {
    const bool atMaxForce = operation.GetCalibrateTendonAtMaxForceOnOff().IsOn();
    for (int i = 0; i < m_muscleArr->Data().GetCount(); ++i) {
        KivMuscle* muscle = MuscleAt(i);
        if (muscle == nullptr)
            continue;
        // A muscle without sound fibre and tendon lengths keeps the values it has.
        const auto fail = [muscle] { ReportMuscle(muscle, CalibrationFailedText); };
        double lo = 0.0, hi = 0.0, rmax = 0.0, rmin = 0.0;
        // All three results are fetched before they are tested, so a muscle with no recording
        // still gets its messages about short ratio vectors.
        const bool recorded = RecordedRange(*m_lmt, i, lo, hi);
        const bool hasRmax = RatioOf(*m_rmax, i, muscle, kRmaxTooShortText, rmax);
        const bool hasRmin = RatioOf(*m_rmin, i, muscle, kRminTooShortText, rmin);
        if (!recorded || !hasRmax || !hasRmin) {
            fail();
            continue;
        }
        // The difference is the divisor of the fibre length below, so a narrow interval such as
        // 0.95 to 1.0 would magnify small recording differences. The test uses the ratios as
        // given, before any pennation correction.
        if (rmax - rmin <= kMinRatioInterval) {
            ReportMuscle(muscle, InsufficientLmtIntervalText);
            fail();
            continue;
        }
        KivMuscleModel* model = muscle->GetModel();
        double epsilon = 0.0;
        if (auto* linear = dynamic_cast<KivMuscleModel2ELin*>(model)) {
            epsilon = linear->GetEpsilon0();
        } else if (auto* threeElement = dynamic_cast<KivMuscleModel3E*>(model)) {
            const KivMuscleModel3E::Laws& laws = threeElement->GetLaws();
            epsilon = laws.eps0;
            // The fibre's extent across the muscle line is held at sin(gamma0) times its length,
            // so ratio r contributes sqrt(r * r - s * s) along the line. With s = 0.3, ratio 1.2
            // becomes about 1.162 and ratio 0.5 becomes 0.4.
            const double s = std::sin(laws.gamma0);
            // Written as a negated comparison so that a NaN fails too; it also keeps the root
            // below real and greater than zero.
            if (!(rmax > s)) {
                fail();
                continue;
            }
            rmax = std::sqrt(rmax * rmax - s * s);
            // A lower ratio at or below s has no real root. It is reported and counted as zero
            // length along the line, and the calibration goes on.
            if (rmin > s) {
                rmin = std::sqrt(rmin * rmin - s * s);
            } else {
                ReportMuscle(muscle, PennationTooLargeText);
                rmin = 0.0;
            }
        } else {
            // Not calibrated: the model keeps its lengths.
            ReportMuscle(muscle, MuscleNotCalibratedText);
            // A muscle without a model also ends in this branch, since both casts fail on null.
            if (model != nullptr)
                model->ReservedHook();
            continue;
        }
        double fiber = (hi - lo) / (rmax - rmin);
        double tendon = hi - fiber * rmax;
        if (!(fiber > 0.0)) {
            // A constant Lmt has no range to fit a fibre to.
            fail();
            continue;
        }
        // Too little is left for a tendon, so the fit to lo is given up and only hi counts. With
        // lo = 0.05 and hi = 0.15 the tendon would be about -0.021; the fibre becomes 0.15 / 1.2 =
        // 0.125 and the tendon 0.0005.
        if (tendon < kMinTendonLength) {
            ReportMuscle(muscle, InsufficientLmtIntervalText);
            fiber = hi / rmax;
            tendon = kMinTendonLength;
        }
        // Checked again because the fallback above may have replaced the fibre length, and a hi
        // that is not positive would give an unusable one.
        if (!std::isfinite(fiber) || !(fiber > 0.0)) {
            fail();
            continue;
        }
        // Nothing is written before this point, so each earlier exit leaves the model's lengths
        // untouched. With the switch on, the fitted tendon is taken as already strained by
        // epsilon: 0.23 at a strain of 0.05 is stored as about 0.219. The refresh has to follow
        // both writes.
        model->WriteCalibratedFiberLength(*this, fiber);
        model->WriteCalibratedTendonLength(*this, atMaxForce ? tendon / (1.0 + epsilon) : tendon);
        model->RefreshDesignConstants();
        ReportMuscle(muscle, MuscleCalibratedText);
        model->ReservedHook();
    }
}

// Keeps the fibre length and fits the tendon to the middle of the recorded range; the ratio
// vectors play no part. With lo = 0.28, hi = 0.36, a fibre of 0.1 and cos γ = 0.8, the tendon gets
// 0.32 - 0.08 = 0.24, stored as 0.24 / (1 + epsilon).
void KivanoCalibrationStudy::CalibrateTendonLengths(KivanoMusTenLenCalOpr&) {
    for (int i = 0; i < m_muscleArr->Data().GetCount(); ++i) {
        KivMuscle* muscle = MuscleAt(i);
        if (muscle == nullptr)
            continue;
        KivMuscleModel* model = muscle->GetModel();
        double epsilon = 0.0;
        // cos γ: the share of the fibre length along the muscle line.
        double alongLine = 1.0;
        if (auto* linear = dynamic_cast<KivMuscleModel2ELin*>(model)) {
            epsilon = linear->GetEpsilon0();
        } else if (auto* threeElement = dynamic_cast<KivMuscleModel3E*>(model)) {
            epsilon = threeElement->GetLaws().eps0;
            alongLine = std::cos(threeElement->GetLaws().gamma0);
        } else {
            // Not calibrated: the model keeps its lengths.
            ReportMuscle(muscle, MuscleNotCalibratedText);
            if (model != nullptr)
                model->ReservedHook();
            continue;
        }
        double lo = 0.0, hi = 0.0;
        // The share along the line must be positive because the shortened fibre is computed by
        // dividing by it.
        if (!RecordedRange(*m_lmt, i, lo, hi) || !(alongLine > 0.0)) {
            ReportMuscle(muscle, CalibrationFailedText);
            continue;
        }
        const double mean = (lo + hi) / 2.0;
        const double fiberAlongLine = alongLine * model->GetLf0();
        // For a mean of 0.08, a fibre of 0.1 and cos γ = 1 there is no room, so the other branch
        // stores a fibre of 0.0795 and a tendon of 0.0005.
        if (mean - fiberAlongLine > kMinTendonLength) {
            model->WriteCalibratedTendonLength(*this, (mean - fiberAlongLine) / (1.0 + epsilon));
        } else {
            // No room for the tendon: the fibre is shortened so that it and the shortest tendon
            // together span the mean length.
            const double fiber = (mean - kMinTendonLength) / alongLine;
            // A mean length no greater than the shortest tendon leaves nothing for the fibre; the
            // muscle is reported before anything is written.
            if (!(fiber > 0.0)) {
                ReportMuscle(muscle, CalibrationFailedText);
                continue;
            }
            model->WriteCalibratedTendonLength(*this, kMinTendonLength);
            model->WriteCalibratedFiberLength(*this, fiber);
            ReportMuscle(muscle, TendonRoomReducedText);
        }
        model->RefreshDesignConstants();
        ReportMuscle(muscle, MuscleCalibratedText);
        model->ReservedHook();
    }
}

void KivanoCalibrationStudy::CalibrateLigamentLengths(KivanoLigamentLenCalOpr&) {
    for (int i = 0; i < m_ligamentArr->Data().GetCount(); ++i) {
        auto* ligament = dynamic_cast<KivLigament*>(m_ligamentArr->GetObjectAt(i));
        if (ligament == nullptr)
            continue;
        KivLigamentModel* model = ligament->GetLigamentModel();
        double lo = 0.0, hi = 0.0;
        if (!RecordedRange(*m_llig, i, lo, hi)) {
            ReportLigament(ligament, CalibrationFailedText);
            continue;
        }
        // The slack length becomes the midpoint of the recorded range: lengths from 0.04 to 0.05
        // give 0.045. The constants are refreshed afterwards because they must see the new length.
        if (auto* polynomial = dynamic_cast<KivLigamentModelPol*>(model)) {
            polynomial->GetL0Member().Data()[0] = (lo + hi) / 2.0;
            polynomial->RefreshDesignConstants();
            ReportLigament(ligament, LigamentCalibratedText);
        } else {
            LogTargets::Kivlang.Warning.Log(FormatString(
                "Ligament '%s' was not calibrated. This type of ligament is not supported by this "
                "calibration operation.\n",
                KivObject::GetCompleteName(ligament).c_str()));
            ReportLigament(ligament, LigamentNotCalibratedText);
        }
        // Runs for calibrated and unsupported models alike, but not for a ligament whose recording
        // was missing, which has left the loop turn already.
        if (model != nullptr)
            model->LigamentHook();
    }
}

void KivanoCalibrationStudy::WriteCalibratedValue(KivValue& member, double value) {
    if (member.SetValueAllowed()) {
        AFloatData data;
        // An empty dimension list makes the data a scalar, which still holds one element at index
        // 0.
        data.SetDimensions(std::vector<std::int32_t>{});
        data[0] = value;
        member.SetValue(&data, false);
        return;
    }
    // The reference takes on the evaluation moment of the refusing member before the message is
    // built around the pair. The same message is reported and then thrown, and RunCalibration
    // closes its step on the way out.
    m_internalDependency->InheritEvalMoment(&member);
    const AErrorInDesignStudy_WrongVarLink message(m_internalDependency, &member, "Calibration value error.",
                                                   nullptr, AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    throw message;
}
