#include "KivModelLib/studies/KivMechStudyBase.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/joints/KivKinEqDriver.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/mechanics/MeasureMirrorVersion.h"
#include "KivModelLib/mechanics/ModelValueChecks.h"
#include "KivModelLib/studies/KivOprSetMechStudyRefFrame.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/operations/KivOperationReplay.h"
#include "KivStd/operations/KivOprSetUI.h"
#include "KivStd/outputs/KivOutputFile.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/AKivUpdateEngine.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/linalg/LUFullPivot.h"
#include "core/AFlatPointerSet.h"
#include "core/AUsrMsg.h"
#include "core/Format.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <emmintrin.h>

namespace {

constexpr double kPivotPreference = 1.05;
constexpr double kSingularTolerance = 1e-16;
constexpr double kSmallestStep = 1e-5;

MemberSpec Spec(InitDemand demand, EvalMoment moment, AccessLevel access = AccessLevel::Normal) {
    return MemberSpec(demand, moment, access);
}

void Report(const KivObject* owner, const std::string& text, int kind) {
    const KivErrorInObject_IncompleteCodedError message(owner, text.c_str(), kind);
    message.Report(__FILE__, __LINE__);
    if (kind == AUsrIO::FatalError)
        throw message;
}

template <typename Message> void Raise(const Message& message, bool warning) {
    message.Report(__FILE__, __LINE__);
    if (!warning)
        throw message;
}

KivEnumState* GlobalState(const char* name) {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    if (root == nullptr)
        return nullptr;
    return dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name)));
}

bool IsOfClass(const KivObject* object, const KivRuntimeClass* runtimeClass) {
    const KivRuntimeClass* own = object->GetDynamicRuntimeClass();
    return own != nullptr && own->IsDerivedFrom(runtimeClass);
}

template <typename T> void Append(std::vector<T*>& list, KivObject* object) {
    list.push_back(static_cast<T*>(object));
}

// Clears the engine marks of a measure and of the measures it gathers from.
void ClearEngineMarks(KivKinMeasureBase* measure, AFlatPointerSet<KivKinMeasureBase>& seen) {
    if (measure == nullptr || !seen.Insert(measure))
        return;
    measure->ClearEngineScheduled();
    for (int i = 0; i < measure->GetSubMeasureCount(); ++i)
        ClearEngineMarks(measure->GetSubMeasure(i), seen);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

} // namespace

int gMechInitialisation = 0;

// --- Construction -------------------------------------------------------------------------------

KivMechStudyBase::KivMechStudyBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivTimeStudy(owner, name, std::move(spec)),
      m_mechObjectExclude(CreateMember<KivObjectPtrArray>(this, "MechObjectExclude", InitDemand::Optional,
                                                          EvalMoment::Const)),
      m_tStart(CreateMember<KivVar>(this, "tStart", InitDemand::Optional, EvalMoment::DesignVar)),
      m_tEnd(CreateMember<KivVar>(this, "tEnd", InitDemand::Optional, EvalMoment::DesignVar)),
      m_nStep(CreateMember<KivIntVar>(this, "nStep", InitDemand::Optional, EvalMoment::Const)),
      m_tArray(CreateMember<KivVector>(this, "tArray", InitDemand::Optional, EvalMoment::DesignVar)),
      m_updTArray(CreateMember<KivIntVar>(this, "Upd_tArray", InitDemand::Denied, EvalMoment::DesignVar,
                                          AccessLevel::System)),
      m_tArrayOnOff(nullptr), m_referenceFrame(nullptr), m_gravity(nullptr), m_kinematicError(nullptr),
      m_ekin(nullptr), m_epot(nullptr), m_emech(nullptr), m_pmech(nullptr), m_replay(nullptr),
      m_constraintEngine(std::make_unique<AKivUpdateEngine>()),
      m_appliedEngine(std::make_unique<AKivUpdateEngine>()),
      m_reactionEngine(std::make_unique<AKivUpdateEngine>()),
      m_measureEngine(std::make_unique<AKivUpdateEngine>()) {
    MemberSpec deprecated = Spec(InitDemand::Optional, EvalMoment::Const);
    deprecated.SetAccess(AccessLevel::Deprecated,
                         "The use of tArrayOnOff is deprecated. tArrayOnOff have no "
                         "effect. Values in tArray will be used if it is initialized "
                         "in script.");
    m_tArrayOnOff = new KivSwitchVar(this, ACollectedStr::Collect("tArrayOnOff"), deprecated);
    m_tArrayOnOff->SetRuntimeClass(KivSwitchVar::GetRuntimeClass());
    m_referenceFrame = CreateMember<KivOprSetMechStudyRefFrame>(this, "ReferenceFrame", InitDemand::Optional,
                                                                EvalMoment::Const);
    m_gravity = CreateMember<KivVec3>(this, "Gravity", InitDemand::Optional, EvalMoment::Const);
    m_kinematicError =
        CreateMember<KivVar>(this, "KinematicError", InitDemand::Denied, EvalMoment::OutputVar);
    m_ekin = CreateMember<KivVar>(this, "Ekin", InitDemand::Denied, EvalMoment::OutputVar);
    m_epot = CreateMember<KivVar>(this, "Epot", InitDemand::Denied, EvalMoment::OutputVar);
    m_emech = CreateMember<KivVar>(this, "Emech", InitDemand::Denied, EvalMoment::OutputVar);
    m_pmech = CreateMember<KivVar>(this, "Pmech", InitDemand::Denied, EvalMoment::OutputVar);
    m_replay = CreateMember<KivOperationReplay>(this, "Replay", InitDemand::Denied, EvalMoment::Const);

    m_tStart->Data()[0] = 0.0;
    m_tStart->SetAssignmentState(1);
    m_tEnd->Data()[0] = 1.0;
    m_tEnd->SetAssignmentState(1);
    m_nStep->Data()[0] = 101;
    m_nStep->SetAssignmentState(1);
    m_tArrayOnOff->SetOn(false);
    m_updTArray->AddValueDependency(m_nStep);
    m_updTArray->AddValueDependency(m_tStart);
    m_updTArray->AddValueDependency(m_tEnd);
    m_updTArray->SetEvaluationFunction(this, &KivMechStudyBase::CheckTimesHook);
    m_tArray->AddValueDependency(m_updTArray);
    m_kinematicError->AddDependency(&GetTime());
    for (KivVar* energy : {m_ekin, m_epot, m_emech, m_pmech})
        energy->AddValueDependency(&GetOutputCounter());
    if (KivOprSetUI* settings =
            dynamic_cast<KivOprSetUI*>(m_replay->FindMemberByName(ACollectedStr::Collect("Settings"))))
        if (KivEnumState* low = GlobalState("PriorityLow"))
            settings->GetDisplayPriority().Data()[0] = low;

    m_posHandler = std::make_unique<AExpressionHandler>(EvalMoment::PosVar, this, &GetTimeHandler());
    m_velHandler = std::make_unique<AExpressionHandler>(EvalMoment::VelVar, this, m_posHandler.get());
    m_accHandler = std::make_unique<AExpressionHandler>(EvalMoment::AccVar, this, m_velHandler.get());
    m_forceHandler = std::make_unique<AExpressionHandler>(EvalMoment::ForceVar, this, m_accHandler.get());

    m_stateOff = GlobalState("Off");
    m_stateOn = GlobalState("On");
    m_stateNonNegative = GlobalState("NonNegative");
    m_stateNonPositive = GlobalState("NonPositive");
}

KivMechStudyBase::~KivMechStudyBase() {
    FreeWorkArrays();
}

KivMechStudyBase* KivMechStudyBase::DynamicCast(KivObject* object) {
    if (object == nullptr || !IsOfClass(object, KivMechStudyBase::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivMechStudyBase*>(object);
}

double KivMechStudyBase::GetTimePoint(int i) const {
    const double* t = m_tArray->Data().DoubleElements();
    if (t == nullptr || i < 0 || i >= m_tArray->Data().GetCount())
        return m_firstTime;
    return t[i];
}

void KivMechStudyBase::SetForceDepKinematics(bool on) {
    m_forceDepKinematics = on;
    // Called several times a step with the same switch: while no constraint's switch changed since
    // this study set them all, they hold it still.
    if (m_constraintSwitchesSet && m_constraintSwitchesOn == on &&
        m_constraintSwitchCount == KivKinEq::GetForceDepSwitchCount())
        return;
    for (KivKinEq* constraint : m_kinConstraints)
        constraint->SetForceDepKinematics(on);
    m_constraintSwitchesSet = true;
    m_constraintSwitchesOn = on;
    m_constraintSwitchCount = KivKinEq::GetForceDepSwitchCount();
}

// --- Moments ------------------------------------------------------------------------------------

bool KivMechStudyBase::MomentHook(EvalMoment moment) {
    switch (moment) {
    case EvalMoment::DesignVar:
        if (!m_tArray->IsDefinedInModel()) {
            const int n = std::max(m_nStep->Data()[0], 1);
            m_tArray->Data().SetDimensions(std::vector<std::int32_t>{n});
        }
        return true;
    case EvalMoment::TimeVar:
        // The time handler runs this hook too; the time it is setting stays.
        if (!m_inTimeHook)
            SetTime(m_tStart->Data()[0]);
        return true;
    case EvalMoment::PosVar:
        return true;
    case EvalMoment::OutputVar:
        if (!m_inOutputHook)
            EvaluateOutputMoments();
        return true;
    default:
        return false;
    }
}

std::uint32_t KivMechStudyBase::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivTimeStudy::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::Const && m_nStep->Data()[0] < 1)
        Report(m_nStep,
               "Less than 1 analysis step is not allowed. The study will be initialized with a single step.",
               AUsrIO::Error);
    if (moment == EvalMoment::DesignVar) {
        if (m_tArray->IsDefinedInModel() &&
            (m_nStep->IsDefinedInModel() || m_tStart->IsDefinedInModel() || m_tEnd->IsDefinedInModel()))
            Report(m_tArray, "When tArray is initialized, tStart, tEnd and nStep is ignored.",
                   AUsrIO::ImportantNotice);
        const int n = m_tArray->Data().GetCount();
        m_tArrayData = m_tArray->Data().DoubleElements();
        m_nTimeSteps = n;
        if (n > 0) {
            m_firstTime = m_tArrayData[0];
            m_lastTime = m_tArrayData[n - 1];
        }
        for (int i = 0; i + 1 < n; ++i)
            if (m_tArrayData[i] >= m_tArrayData[i + 1])
                Report(m_tArray, "tArray must contain growning numbers.", AUsrIO::FatalError);
    }
    return answer;
}

void KivMechStudyBase::CheckTimesHook() {
    CheckTimes();
}

void KivMechStudyBase::CheckTimes() {
    if (!m_tArray->IsDefinedInModel()) {
        const int n = std::max(m_nStep->Data()[0], 1);
        const double t0 = m_tStart->Data()[0];
        const double t1 = m_tEnd->Data()[0];
        if (t0 > t1)
            Report(m_tEnd, "tEnd is smaller than tStart.", AUsrIO::FatalError);
        if (m_tArray->Data().GetCount() != n)
            m_tArray->Data().SetDimensions(std::vector<std::int32_t>{n});
        double* t = m_tArray->Data().DoubleElements();
        if (n > 1) {
            for (int i = 0; i < n; ++i)
                t[i] = static_cast<double>(i) / static_cast<double>(n - 1) * (t1 - t0) + t0;
            t[n - 1] = t1;
        } else {
            t[0] = t0;
        }
        m_tArray->SetAssignmentState(1);
    }
    m_updTArray->Data()[0] += 1;
}

void KivMechStudyBase::CountOutputUpdate() {
    StoreApproxPositions();
    UpdateEnergies();
}

void KivMechStudyBase::StoreApproxPositions() {
    // The measures lie far apart in memory: the two lines each reads of its own (its approximate
    // positions and its position, or the pointer to its values) are asked for a few places before
    // its turn.
    constexpr std::size_t kAhead = 4;
    const std::size_t count = m_approxMeasures.size();
    KivKinMeasureReal* const* measures = m_approxMeasures.data();
    const std::size_t asking = count > kAhead ? count - kAhead : 0;
    std::size_t i = 0;
    for (; i < asking; ++i) {
        __builtin_prefetch(measures[i + kAhead]->GetApproxPosLine(), 1);
        __builtin_prefetch(measures[i + kAhead]->GetApproxSourceLine());
        measures[i]->StoreApproxPos();
    }
    for (; i < count; ++i)
        measures[i]->StoreApproxPos();
}

namespace {

// The sum from +0.0 of a[k] · b[k] over the N factors, in that order (a power object's own sum).
template <int N> double SumOfProducts(const double* a, const double* b) {
    double sum = 0.0;
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        sum += a[k] * b[k];
    return sum;
}

// Calls body with std::integral_constant<int, n> when n is a common count of a step's short rows
// (1 to 6: a driver's one, a joint's up to six) and answers true; false for other counts, which
// the caller takes in a loop.
template <typename Body> [[gnu::always_inline]] inline bool WithShortCount(int n, Body&& body) {
    switch (n) {
    case 1:
        body(std::integral_constant<int, 1>{});
        return true;
    case 2:
        body(std::integral_constant<int, 2>{});
        return true;
    case 3:
        body(std::integral_constant<int, 3>{});
        return true;
    case 4:
        body(std::integral_constant<int, 4>{});
        return true;
    case 5:
        body(std::integral_constant<int, 5>{});
        return true;
    case 6:
        body(std::integral_constant<int, 6>{});
        return true;
    default:
        return false;
    }
}

// As SumOfProducts for any count: written out for the short counts, a loop for the others.
[[gnu::always_inline]] inline double SumOfProducts(const double* a, const double* b, int n) {
    double sum = 0.0;
    if (WithShortCount(n, [&](auto count) { sum = SumOfProducts<decltype(count)::value>(a, b); }))
        return sum;
    for (int k = 0; k < n; ++k)
        sum += a[k] * b[k];
    return sum;
}

} // namespace

void KivMechStudyBase::UpdateEnergies() {
    // Every other object answers +0.0, which leaves a sum that starts at +0.0 as it is (such a sum
    // is never -0.0, and a NaN or an infinity stays what it is).
    // The objects lie far apart in memory: each number (each power object) is asked for a few
    // places before its turn, so that the loads overlap; the sums keep their order.
    constexpr std::size_t kAhead = 4;
    double ekin = 0.0, epot = 0.0, pmech = 0.0;
    const std::size_t energyCount = m_energyObjects.size();
    const std::size_t powerCount = m_powerObjects.size();
    if (m_energyElementsMoves != AFloatData::GetStorageMoveCount() ||
        m_energyElements.size() != 2 * energyCount || m_powerTerms.size() != powerCount)
        NoteEnergyElements();
    // The numbers the segments answer, read where they keep them.
    if (m_energyPairs.size() == energyCount) {
        // Those with a number to ask for ahead of their turn, then the last few.
        const double* const* pairs = m_energyPairs.data();
        const std::size_t asking = energyCount > kAhead ? energyCount - kAhead : 0;
        std::size_t i = 0;
        for (; i < asking; ++i) {
            __builtin_prefetch(pairs[i + kAhead]);
            ekin += pairs[i][0];
            epot += pairs[i][1];
        }
        for (; i < energyCount; ++i) {
            ekin += pairs[i][0];
            epot += pairs[i][1];
        }
    } else {
        const double* const* elements = m_energyElements.data();
        for (std::size_t i = 0; i < energyCount; ++i) {
            if (i + kAhead < energyCount)
                __builtin_prefetch(elements[2 * (i + kAhead)]);
            ekin += *elements[2 * i];
            epot += *elements[2 * i + 1];
        }
    }
    // The powers, each summed as its object sums it, from the factors where they are kept.
    const PowerTerms* const terms = m_powerTerms.data();
    const int* const counts = m_powerCounts.data();
    const auto addPower = [&](std::size_t i) __attribute__((always_inline)) {
        const PowerTerms& term = terms[i];
        if (term.a == nullptr) {
            pmech += m_powerObjects[i]->GetPmech();
            return;
        }
        pmech += SumOfProducts(term.a, term.b, counts[i]);
    };
    const std::size_t asking = powerCount > kAhead ? powerCount - kAhead : 0;
    std::size_t i = 0;
    for (; i < asking; ++i) {
        __builtin_prefetch(terms[i + kAhead].a);
        __builtin_prefetch(terms[i + kAhead].b);
        addPower(i);
    }
    for (; i < powerCount; ++i)
        addPower(i);
    m_ekin->Data()[0] = ekin;
    m_epot->Data()[0] = epot;
    m_emech->Data()[0] = ekin + epot;
    m_pmech->Data()[0] = pmech;
    KivTimeStudy::CountOutputUpdate();
}

void KivMechStudyBase::NoteEnergyElements() {
    m_energyElementsMoves = AFloatData::GetStorageMoveCount();
    m_energyElements.clear();
    m_energyPairs.clear();
    bool pairs = true;
    for (const KivMechObject* object : m_energyObjects) {
        const auto* segment = static_cast<const KivSeg*>(object);
        const double* ekin = segment->GetEkinElement();
        const double* epot = segment->GetEpotElement();
        m_energyElements.push_back(ekin);
        m_energyElements.push_back(epot);
        pairs = pairs && segment->KeepsEnergiesSideBySide();
    }
    if (pairs)
        for (std::size_t i = 0; i < m_energyElements.size(); i += 2)
            m_energyPairs.push_back(m_energyElements[i]);
    // A reaction's power is the base force's (fout · vel); a driver's is its own, which no
    // driver class overrides. Any other object is asked.
    static_assert(
        std::is_same_v<decltype(&KivReacForce::GetPmech), double (KivForceBase::*)() const> &&
            std::is_same_v<decltype(&KivReacForce::MechanicalPower), double (KivForceBase::*)() const>,
        "a reaction's power is the base force's");
    m_powerTerms.clear();
    m_powerCounts.clear();
    for (const KivMechObject* object : m_powerObjects) {
        PowerTerms term;
        int n = 0;
        if (typeid(*object) == typeid(KivReacForce)) {
            if (!static_cast<const KivReacForce*>(object)->GetPowerFactors(term.a, term.b, n))
                term.a = nullptr;
        } else if (IsOfClass(object, KivKinEqDriver::GetRuntimeClass())) {
            static_cast<const KivKinEqDriver*>(object)->GetPowerFactors(term.a, term.b, n);
        }
        if (term.a == nullptr || term.b == nullptr) {
            term = PowerTerms{};
            n = 0;
        }
        m_powerTerms.push_back(term);
        m_powerCounts.push_back(n);
    }
}

// --- Configuration ------------------------------------------------------------------------------

namespace {

// Makes the mechanical members that the objects and their dependencies (followed to the end) put
// off; their drawings stay put off.
void MakeMembersPutOffAlongDependencies(const std::vector<KivMechObject*>& objects) {
    AFlatPointerSet<KivMechObject> seen(objects.size());
    std::vector<KivMechObject*> open(objects.begin(), objects.end());
    while (!open.empty()) {
        KivMechObject* next = open.back();
        open.pop_back();
        if (next == nullptr || !seen.Insert(next))
            continue;
        next->MakeMechanicalMembersPutOff();
        for (KivMechObject* dependency : next->GetDependencies())
            open.push_back(dependency);
    }
}

} // namespace

void KivMechStudyBase::CollectDependencies() {
    std::vector<KivMechObject*> objects;
    for (KivObject* object : CollectObjectsOfClass(this, KivMechObject::GetRuntimeClass()))
        objects.push_back(static_cast<KivMechObject*>(object));
    MakeMembersPutOffAlongDependencies(objects);
    KivTimeStudy::CollectDependencies();
}

void KivMechStudyBase::ConfigureHook() {
    DropUpdateOrders();
    std::vector<KivMechObject*> objects;
    std::vector<KivSeg*> segments;
    // Asked of every object of the study: the classes are found once (they stand for the
    // program's life).
    static const KivRuntimeClass* const segClass = KivSeg::GetRuntimeClass();
    static const KivRuntimeClass* const realMeasureClass = KivKinMeasureReal::GetRuntimeClass();
    static const KivRuntimeClass* const forceClass = KivForceBase::GetRuntimeClass();
    static const KivRuntimeClass* const driverClass = KivKinEqDriver::GetRuntimeClass();
    for (KivObject* object : CollectObjectsOfClass(this, KivMechObject::GetRuntimeClass())) {
        auto* mech = static_cast<KivMechObject*>(object);
        objects.push_back(mech);
        if (IsOfClass(mech, segClass))
            segments.push_back(static_cast<KivSeg*>(mech));
    }
    for (KivMechObject* object : objects)
        ConfigureDependency(*object);
    for (KivMechObject* object : m_mechObjects)
        object->SetCollectingStudy(nullptr);
    ClearObjectLists();
    m_segmentListSet.clear();
    m_segmentListSet.reserve(segments.size());
    m_segmentListSet.insert(segments.begin(), segments.end());
    m_segmentList = &segments;
    try {
        CollectObjects(objects, segments);
    } catch (...) {
        m_segmentList = nullptr;
        throw;
    }
    m_segmentList = nullptr;
    std::unordered_set<const KivSeg*>().swap(m_segmentListSet);
    CollectRecordedObjects();
    ReportModelWarnings();
    // The time study's set-up (its collection of the design and time values) is done by
    // CollectHandlerValues, in the walk that collects the mechanical values.
    CollectHandlerValues();
    // The study's energies sum what the objects computed at their own output update: the
    // segments' energies and the powers of the forces and drivers (the only objects with energies
    // or a power; every other object answers 0). A power object whose output update only counts
    // (a reaction, a driver: their power reads the solve's forces and the drive) is not waited
    // for.
    m_energyObjects.clear();
    m_energyElementsMoves = UINT64_MAX;
    m_powerObjects.clear();
    m_approxMeasures.clear();
    m_approxMeasureSet.clear();
    // The counters the study's output counter follows, added together: one each for most of the
    // model's objects.
    std::vector<KivValue*> counted;
    for (KivMechObject* object : m_mechObjects) {
        if (IsOfClass(object, realMeasureClass) && m_approxMeasureSet.insert(object).second) {
            auto* measure = static_cast<KivKinMeasureReal*>(object);
            if (measure->MayKeepApproxPos())
                m_approxMeasures.push_back(measure);
        }
        const bool segment = IsOfClass(object, segClass);
        const bool power = IsOfClass(object, forceClass) || IsOfClass(object, driverClass);
        if (segment)
            m_energyObjects.push_back(object);
        if (power)
            m_powerObjects.push_back(object);
        if (segment || (power && !object->OutputUpdateOnlyCounts()))
            counted.push_back(&object->GetOutputCounter());
    }
    GetOutputCounter().AddValueDependencies(counted);
}

void KivMechStudyBase::CollectHandlerValues() {
    // The four handlers share the study's folder with the design and time handlers: one walk of its
    // tree collects for all six, after the time study's set-up's own.
    CollectSetUpValuesWith(
        {m_posHandler.get(), m_velHandler.get(), m_accHandler.get(), m_forceHandler.get()});
    for (AExpressionHandler* handler :
         {m_posHandler.get(), m_velHandler.get(), m_accHandler.get(), m_forceHandler.get()})
        for (KivMechObject* object : m_recordedObjects)
            handler->CollectAlso(object);
}

bool KivMechStudyBase::IsAbscissaSource(const KivObject* object) const {
    if (KivTimeStudy::IsAbscissaSource(object))
        return true;
    if (object == nullptr || object->GetName().GetView() != "t")
        return false;
    // Asked of many values named so: the class is found once (it stands for the program's life).
    static const KivRuntimeClass* const mechClass = KivMechObject::GetRuntimeClass();
    const KivFolder* owner = object->GetOwner();
    return owner != nullptr && IsOfClass(owner, mechClass);
}

void KivMechStudyBase::PrepareOutputs() {
    GetOutputFolder().GetAbscissaFolder().SetDimensionSizeOf(&GetTime(), std::max(m_nTimeSteps, 1));
    // A step evaluates the values the outputs record and what they need. The output counter of a
    // drawing, an operation, a frame other than a segment, a material model, or a folder that says
    // its output update only counts (a reaction, a measure that keeps no approximate positions)
    // only counts, and the study's own output update stores the approximate positions of its real
    // measures: a step leaves these counters out unless a value it evaluates reads them. Every
    // other value has its step.
    KivOutputFolder* output = &GetOutputFolder();
    const std::unordered_set<const KivObject*>* approxMeasures = &m_approxMeasureSet;
    GetOutputHandler().SetStepRoots([output, approxMeasures](const KivValue* value) {
        if (value->HasOutputLink(output) && value->GetOutputLink(output) != nullptr)
            return true;
        KivFolder* owner = value->GetOwner();
        const KivConfigFolder* folder = owner != nullptr ? KivConfigFolder::DynamicCast(owner) : nullptr;
        if (folder == nullptr || value != &folder->GetOutputCounter())
            return true;
        const bool onlyCounts = folder->OutputUpdateOnlyCounts() || approxMeasures->count(folder) != 0 ||
                                IsOfClass(owner, KivDrawObject::GetRuntimeClass()) ||
                                IsOfClass(owner, KivOperation::GetRuntimeClass()) ||
                                IsOfClass(owner, KivConstitutiveModel::GetRuntimeClass()) ||
                                (IsOfClass(owner, KivRefFrame::GetRuntimeClass()) &&
                                 !IsOfClass(owner, KivSeg::GetRuntimeClass()));
        return !onlyCounts;
    });
    KivTimeStudy::PrepareOutputs();
}

void KivMechStudyBase::FillMeasureEngine() {
    m_measureEngine = std::make_unique<AKivUpdateEngine>();
    AFlatPointerSet<KivKinMeasureBase> seen;
    for (KivKinMeasureBase* measure : m_kinMeasures)
        ClearEngineMarks(measure, seen);
    // At the output moment nearly every measure holds the Jacobians of these positions already;
    // RefreshJacobians would return at once for those (its state is the measure's Jacobian stamp),
    // so the run looks at the stamp and leaves the call out. A reaction that shows its constraint's
    // storage holds the constraint's numbers, current with them: the run looks at the constraint's
    // stamp, which the kinematic analysis left current, and neither visits nor stamps the reaction.
    for (KivKinMeasureBase* measure : m_kinMeasures)
        measure->RegisterInUpdateEngine(*m_measureEngine, &KivKinMeasureBase::RefreshJacobians, true);
    m_measureEngine->SkipWhenStateIs(&gMechPositionState, &gMechJacobianReuse);
    m_measureEngine->FitToCount();
    m_measureEngineVersion = GetMeasureMirrorVersion();
}

void KivMechStudyBase::EvaluateOutputMoments() {
    // The Jacobians the step's analysis computed at these positions stand.
    const KivMechJacobianReuse reuse(m_jacobianReuse);
    // The measures that show another's storage are what they were when the engine was filled
    // while no mirror was set or ended since.
    if (m_measureEngineVersion != GetMeasureMirrorVersion())
        FillMeasureEngine();
    m_measureEngine->Run();
    // The output values do not move the model nor change the gravity: the segments' energies
    // and the force measures read it as it stands at the step.
    HoldGravity();
    m_inOutputHook = true;
    try {
        EvaluateOutputs();
    } catch (...) {
        m_inOutputHook = false;
        ReleaseGravity();
        throw;
    }
    m_inOutputHook = false;
    ReleaseGravity();
}

void KivMechStudyBase::SetTime(double time) {
    // What was computed before the time moved is not current any more.
    m_posPlacedStamp = m_velPlacedStamp = gMechUpdateStamp + 1;
    m_timeBlock.Set(m_mechObjects, m_recordedObjects, time);
    m_inTimeHook = true;
    try {
        KivTimeStudy::SetTime(time);
    } catch (...) {
        m_inTimeHook = false;
        throw;
    }
    m_inTimeHook = false;
}

namespace {

// The kind of pass (0 position, 1 velocity, 2 acceleration, 3 force) whose state a handler of the
// target moment brings the mechanical objects to; -1 for the other moments.
int PassKindOf(EvalMoment moment) {
    switch (moment) {
    case EvalMoment::PosVar:
        return 0;
    case EvalMoment::VelVar:
        return 1;
    case EvalMoment::AccVar:
        return 2;
    case EvalMoment::ForceVar:
        return 3;
    default:
        return -1;
    }
}

// Marks the handler's hook folders that the order's record calls and whose hook is
// KivMechObject's, for the record as it is.
void MarkRecordedHooks(AExpressionHandler& handler, const KivMechUpdateOrder& order) {
    const std::vector<const KivMechObject*> objects = order.GetRecordedObjects();
    const std::unordered_set<const KivMechObject*> recorded(objects.begin(), objects.end());
    handler.MarkPassableHooks(order.GetRecording(), [&recorded](KivFolder& folder) {
        const KivMechObject* object = KivMechObject::DynamicCast(&folder);
        return object != nullptr && object->HasBaseMomentHook() && recorded.count(object) != 0;
    });
}

} // namespace

void KivMechStudyBase::EvaluateHandler(AExpressionHandler& handler) {
    const KivMechHooksFollowPass followPass;
    // Right after a pass that went through its record, every object of the record holds that pass
    // in its stamp of the kind, and its hook (KivMechObject's) would leave it as it is: the handler
    // passes those objects by for as long as that holds.
    std::function<bool()> passRecorded;
    const int kind = PassKindOf(handler.GetTargetMoment());
    if (kind >= 0 && m_updateOrders[kind].HoldsCurrentPass(kind)) {
        const KivMechUpdateOrder& order = m_updateOrders[kind];
        if (handler.GetPassableVersion() != order.GetRecording())
            MarkRecordedHooks(handler, order);
        passRecorded = [&order, kind] { return gMechHooksFollowPass && order.HoldsCurrentPass(kind); };
    }
    m_inTimeHook = true;
    m_inOutputHook = true;
    try {
        handler.Evaluate(passRecorded);
    } catch (...) {
        m_inTimeHook = m_inOutputHook = false;
        throw;
    }
    m_inTimeHook = m_inOutputHook = false;
}

void KivMechStudyBase::EvaluateStepMoments() {
    EvaluateHandler(GetTimeHandler());
    for (AExpressionHandler* handler :
         {m_posHandler.get(), m_velHandler.get(), m_accHandler.get(), m_forceHandler.get()})
        EvaluateHandler(*handler);
}

void KivMechStudyBase::ClearObjectLists() {
    m_timeBlock.Reset();
    m_velAtRestTold = false;
    m_velAtRestRuns.clear();
    m_collected.clear();
    m_mechObjects.clear();
    m_recordedObjects.clear();
    m_energyObjects.clear();
    m_energyElementsMoves = UINT64_MAX;
    m_powerObjects.clear();
    m_approxMeasures.clear();
    m_approxMeasureSet.clear();
    m_kinMeasures.clear();
    m_fixedRefFrames.clear();
    m_segments.clear();
    m_missingSegments.clear();
    m_joints.clear();
    m_drivers.clear();
    m_kinConstraints.clear();
    m_constraintPosMoves = UINT64_MAX;
    m_constraintSwitchesSet = false;
    m_appliedForces.clear();
    m_reactionForces.clear();
    m_reactionForceStampOnly.clear();
    m_reactionForceSlots.clear();
    m_checkedResultsMoves = UINT64_MAX;
    m_forceConstraints.clear();
    m_segmentIndex.clear();
    m_reactionFirstIndex.clear();
    m_constraintRowsSorted = false;
    m_reactionsClassified = false;
    m_solvedPlacesClassified = false;
}

void KivMechStudyBase::AddObject(KivMechObject* object) {
    if (object == nullptr)
        return;
    // Asked of every object of the study: the classes are found once (they stand for the
    // program's life).
    static const KivRuntimeClass* const mechClass = KivMechObject::GetRuntimeClass();
    static const KivRuntimeClass* const measureClass = KivKinMeasureBase::GetRuntimeClass();
    static const KivRuntimeClass* const fixedClass = KivFixedRefFrame::GetRuntimeClass();
    static const KivRuntimeClass* const segClass = KivSeg::GetRuntimeClass();
    static const KivRuntimeClass* const kinEqClass = KivKinEq::GetRuntimeClass();
    static const KivRuntimeClass* const appliedClass = KivAppliedForce::GetRuntimeClass();
    static const KivRuntimeClass* const reactionClass = KivReacForce::GetRuntimeClass();
    if (IsOfClass(object, mechClass))
        m_mechObjects.push_back(object);
    if (IsOfClass(object, measureClass))
        Append(m_kinMeasures, object);
    if (IsOfClass(object, fixedClass))
        Append(m_fixedRefFrames, object);
    if (IsOfClass(object, segClass)) {
        m_segmentIndex[static_cast<KivSeg*>(object)] = static_cast<int>(m_segments.size());
        Append(m_segments, object);
    }
    if (object->IsDerivedFromName("KivJoint"))
        m_joints.push_back(object);
    if (object->IsDerivedFromName("KivKinEqDriver"))
        Append(m_drivers, object);
    if (IsOfClass(object, kinEqClass)) {
        Append(m_kinConstraints, object);
        m_constraintPosMoves = UINT64_MAX;
        m_constraintSwitchesSet = false;
    }
    if (IsOfClass(object, appliedClass))
        Append(m_appliedForces, object);
    if (IsOfClass(object, reactionClass))
        Append(m_reactionForces, object);
    if (object->IsDerivedFromName("KivForceConstraint"))
        m_forceConstraints.push_back(object);
}

void KivMechStudyBase::ReportMissingSegment(KivSeg* segment) {
    Raise(AWarningMechSystem_SegmentForgottenInStudy(this, segment), true);
    m_missingSegments.push_back(segment);
    segment->SetCollectingStudy(this);
}

void KivMechStudyBase::AddWithDependencies(KivMechObject* object, const std::vector<KivSeg*>& segments,
                                           bool recursive) {
    if (object == nullptr || object->GetCollectingStudy() == this)
        return;
    if (recursive) {
        // A dependency circle through references ends at the object already on the way.
        if (!m_addingWithDependencies.insert(object).second)
            return;
        const int n = object->GetDependencyCount();
        for (int i = 0; i < n; ++i)
            AddWithDependencies(object->GetDependency(i), segments, true);
        m_addingWithDependencies.erase(object);
        if (object->GetCollectingStudy() == this)
            return;
    }
    const auto held = [this, &segments](const KivSeg* segment) {
        if (&segments == m_segmentList)
            return m_segmentListSet.count(segment) != 0;
        return std::find(segments.begin(), segments.end(), segment) != segments.end();
    };
    if (IsOfClass(object, KivSeg::GetRuntimeClass()) && !held(static_cast<KivSeg*>(object))) {
        ReportMissingSegment(static_cast<KivSeg*>(object));
        return;
    }
    m_collected.push_back(object);
    object->SetCollectingStudy(this);
}

void KivMechStudyBase::CollectObjects(const std::vector<KivMechObject*>& objects,
                                      const std::vector<KivSeg*>& segments) {
    for (KivMechObject* object : objects)
        AddWithDependencies(object, segments, false);
    // The segments the collected objects act on must be in the study: one that is not keeps
    // the values it had before the run, which the user is told about.
    for (KivMechObject* object : objects) {
        if (!IsOfClass(object, KivKinMeasureBase::GetRuntimeClass()))
            continue;
        for (KivSeg* segment : static_cast<KivKinMeasureBase*>(object)->GetSegments())
            if (segment->GetCollectingStudy() != this)
                ReportMissingSegment(segment);
    }
    auto clearMark = [this](KivObject* object) {
        if (auto* mech = KivMechObject::DynamicCast(object))
            mech->SetCollectingStudy(nullptr);
    };
    for (int i = 0; i < m_mechObjectExclude->Data().GetCount(); ++i)
        clearMark(m_mechObjectExclude->GetObjectAt(i));
    for (KivObject* found : CollectObjectsOfClass(this, KivMechObjectExcluder::GetRuntimeClass())) {
        auto* excluder = static_cast<KivMechObjectExcluder*>(found);
        for (int i = 0; i < excluder->GetObjects().Data().GetCount(); ++i)
            clearMark(excluder->GetObjects().GetObjectAt(i));
        for (KivObject* inside : CollectObjectsOfClass(excluder, KivMechObject::GetRuntimeClass()))
            clearMark(inside);
    }
    for (KivMechObject* object : m_collected)
        if (object->GetCollectingStudy() == this)
            AddObject(object);
    for (KivMechObject* object : m_mechObjects)
        object->SetCollectingStudy(nullptr);
    for (KivSeg* segment : m_missingSegments)
        segment->SetCollectingStudy(nullptr);
}

void KivMechStudyBase::CollectRecordedObjects() {
    std::unordered_set<const KivValue*> seen;
    for (KivOutputFileBase* base : CollectOutputFiles()) {
        auto* file = dynamic_cast<KivOutputFile*>(base);
        if (file == nullptr)
            continue;
        std::vector<KivValue*> values;
        for (KivObject* inside : CollectObjectsOfClass(file, KivValue::GetRuntimeClass()))
            values.push_back(static_cast<KivValue*>(inside));
        for (int i = 0; i < file->GetValues().GetData()->GetCount(); ++i)
            if (KivValue* value = KivValue::DynamicCast(file->GetValues().GetObjectAt(i)))
                values.push_back(value);
        for (KivValue* value : values) {
            // The nearest mechanical object that owns the value, below the study's own tree.
            KivMechObject* owner = nullptr;
            for (KivFolder* folder = value->GetOwner();
                 folder != nullptr && folder != this && owner == nullptr; folder = folder->GetOwner())
                owner = KivMechObject::DynamicCast(folder);
            if (owner == nullptr || !seen.insert(value).second ||
                std::find(m_mechObjects.begin(), m_mechObjects.end(), owner) != m_mechObjects.end())
                continue;
            if (KivSeg* segment = AddRecordedObject(owner))
                Raise(AWarningMechSystem_SegmentForgottenInStudy(this, segment, file, value, owner), true);
        }
    }
}

KivSeg* KivMechStudyBase::AddRecordedObject(KivMechObject* object) {
    // What the object depends on outside the study, found depth first; the study's own objects
    // end the search, as the study brings them to every step.
    std::vector<KivMechObject*> found;
    std::unordered_set<const KivMechObject*> visited;
    std::vector<KivMechObject*> open{object};
    while (!open.empty()) {
        KivMechObject* next = open.back();
        open.pop_back();
        if (next == nullptr || !visited.insert(next).second ||
            std::find(m_mechObjects.begin(), m_mechObjects.end(), next) != m_mechObjects.end() ||
            std::find(m_recordedObjects.begin(), m_recordedObjects.end(), next) != m_recordedObjects.end())
            continue;
        if (IsOfClass(next, KivSeg::GetRuntimeClass()))
            return static_cast<KivSeg*>(next);
        if (IsOfClass(next, KivKinMeasureBase::GetRuntimeClass()))
            for (KivSeg* segment : static_cast<KivKinMeasureBase*>(next)->GetSegments())
                if (FindSegmentIndex(segment) < 0)
                    return segment;
        found.push_back(next);
        for (int i = 0; i < next->GetDependencyCount(); ++i)
            open.push_back(next->GetDependency(i));
    }
    m_recordedObjects.insert(m_recordedObjects.end(), found.begin(), found.end());
    return nullptr;
}

// --- Preparation ----------------------------------------------------------------------------------

void KivMechStudyBase::FreeWorkArrays() {
    // The measures' segment passes go back into storage of their own.
    m_jacobianArena.Release();
    for (std::vector<double>* array : {&m_q, &m_delta, &m_phi, &m_jac, &m_jacCopy, &m_residual, &m_velJac,
                                       &m_velRhs, &m_velCoords, &m_reacRhs, &m_equilibriumValues, &m_block})
        std::vector<double>().swap(*array);
    for (std::vector<int>* array :
         {&m_rowPerm, &m_colPerm, &m_velRowPerm, &m_velColPerm, &m_equilibriumStarts, &m_equilibriumColumns,
          &m_equilibriumSlots, &m_equilibriumColumnOf, &m_equilibriumKinds, &m_reactionVelocityRows})
        std::vector<int>().swap(*array);
    m_reactionVelocityRowsFound = false;
    std::vector<char>().swap(m_equilibriumActive);
    m_equilibriumBuilt = false;
    m_equilibriumInPlace = false;
    std::vector<int>().swap(m_equilibriumFactorSlots);
}

void KivMechStudyBase::ReportModelWarnings() {
    FreeWorkArrays();
    m_nFixedRefFrames = static_cast<std::int64_t>(m_fixedRefFrames.size());
    m_nSegments = static_cast<std::int64_t>(m_segments.size());
    m_nJoints = static_cast<std::int64_t>(m_joints.size());
    m_nDrivers = static_cast<std::int64_t>(m_drivers.size());
    m_nKinConstraints = static_cast<std::int64_t>(m_kinConstraints.size());
    m_nAppliedForces = static_cast<std::int64_t>(m_appliedForces.size());
    m_nKinMeasures = static_cast<std::int64_t>(m_kinMeasures.size());
    m_nPosCoords = 7 * m_nSegments;
    m_nVelCoords = 6 * m_nSegments;
    m_nConstraintRows = 0;
    for (KivKinEq* constraint : m_kinConstraints)
        m_nConstraintRows += constraint->GetDim();
    std::int64_t implicitPos = 0;
    for (KivSeg* segment : m_segments)
        implicitPos += segment->GetImplicitCount();
    m_nPosRows = implicitPos + m_nConstraintRows;
    m_nVelRows = m_nConstraintRows;
    m_nAppliedComponents = 0;
    for (KivAppliedForce* force : m_appliedForces)
        m_nAppliedComponents += force->GetDim();
    const std::int64_t nReactions = CountReactionComponents();

    const auto size = [](std::int64_t n) { return static_cast<std::size_t>(std::max<std::int64_t>(n, 0)); };
    const std::int64_t posSpan = std::max(m_nPosRows, m_nPosCoords);
    const std::int64_t velSpan = std::max(m_nVelRows, m_nVelCoords);
    m_q.assign(size(m_nPosCoords), 0.0);
    m_delta.assign(size(posSpan), 0.0);
    m_phi.assign(size(m_nPosRows), 0.0);
    // The Jacobians are factorised with at least as many rows as columns: missing rows are the
    // equations 0 = 0, so that a model with too few constraints still gets its basic solution.
    // The dense Jacobians are sized when a matrix needs them (FactorJacobian).
    // The dense steps' residual and orders are sized by the first dense step (SizeDenseWork).
    std::vector<double>().swap(m_residual);
    for (std::vector<int>* array : {&m_rowPerm, &m_colPerm, &m_velRowPerm, &m_velColPerm})
        std::vector<int>().swap(*array);
    m_velRhs.assign(size(velSpan), 0.0);
    m_velCoords.assign(size(m_nVelCoords), 0.0);
    // The equilibrium matrix is kept in the structure of its segment blocks (found at the first
    // solve), so the reaction solve sizes nothing here beyond its right-hand side.
    m_reacRhs.assign(size(std::max(m_nVelCoords, nReactions)), 0.0);
    int widest = 1;
    for (KivKinMeasureBase* measure : m_kinMeasures)
        widest = std::max(widest, measure->GetDim());
    m_block.assign(static_cast<std::size_t>(widest) * 6, 0.0);

    // Segment incidence: which of the study's segments each object acts on.
    const auto incidence = [this](KivKinMeasureBase& measure) {
        std::vector<int> indices;
        for (KivSeg* segment : measure.GetSegments())
            if (const int i = FindSegmentIndex(segment); i >= 0)
                indices.push_back(i);
        return indices;
    };
    // Each list takes the room of one entry per object, no more.
    const auto sizeFor = [](auto& list, std::size_t count) {
        list.clear();
        list.shrink_to_fit();
        list.reserve(count);
    };
    sizeFor(m_constraintSegments, m_kinConstraints.size());
    for (KivKinEq* constraint : m_kinConstraints)
        m_constraintSegments.push_back(incidence(*constraint));
    sizeFor(m_appliedSegments, m_appliedForces.size());
    for (KivAppliedForce* force : m_appliedForces)
        m_appliedSegments.push_back(incidence(*force));
    sizeFor(m_reactionSegments, m_reactionForces.size());
    sizeFor(m_reactionBlocks, m_reactionForces.size());
    sizeFor(m_reactionNonZeroRows, m_reactionForces.size());
    for (KivReacForce* reaction : m_reactionForces) {
        m_reactionSegments.push_back(incidence(*reaction));
        // incidence keeps the measure's order of its segments.
        std::vector<std::size_t>& blocks = m_reactionBlocks.emplace_back();
        const std::vector<KivSeg*>& own = reaction->GetSegments();
        for (std::size_t local = 0; local < own.size(); ++local)
            if (FindSegmentIndex(own[local]) >= 0)
                blocks.push_back(local);
        std::vector<std::vector<int>>& rows = m_reactionNonZeroRows.emplace_back();
        if (reaction->HasRowsZeroAtEveryState())
            for (const std::size_t local : blocks)
                rows.push_back(reaction->GetNonZeroSegmentRows(local));
    }
    m_velAtRestTold = TellVelAtRest();
    NoteVelAtRestRuns();

    // The sparse constraint Jacobians: structure and block places once, ordered once, at the
    // factorisations' first use (StructureJacobiansWhenDue).
    m_kinJacobians.Configure(m_kinConstraints, m_segments, m_segmentIndex);
    m_posLU.Clear();
    m_velLU.Clear();
    m_posStructured = false;
    m_velStructured = false;
    m_structuresDue = true;

    // A reaction gathers the rows of its constraint's measures as the constraint does: it copies
    // the Jacobians the kinematic analysis left in the constraint and reads the constraint's
    // segment blocks where they are.
    for (KivReacForce* reaction : m_reactionForces)
        reaction->MirrorJacobiansOf(KivKinMeasureBase::DynamicCast(reaction->GetOwningConstraint()));
    // The segment passes of the constraints, applied forces and reactions one after the other, in
    // the order the engines below visit them.
    {
        std::vector<KivKinMeasureBase*> passes;
        passes.reserve(m_kinConstraints.size() + m_appliedForces.size() + m_reactionForces.size());
        passes.insert(passes.end(), m_kinConstraints.begin(), m_kinConstraints.end());
        passes.insert(passes.end(), m_appliedForces.begin(), m_appliedForces.end());
        passes.insert(passes.end(), m_reactionForces.begin(), m_reactionForces.end());
        m_jacobianArena.Place(passes);
    }

    // Engines: each one refreshes everything its objects need, sub-measures first.
    m_constraintEngine = std::make_unique<AKivUpdateEngine>();
    m_appliedEngine = std::make_unique<AKivUpdateEngine>();
    m_reactionEngine = std::make_unique<AKivUpdateEngine>();
    // A measure that none of the others of its engine gathers from enters its two refreshes as one
    // pair (one call a step instead of two); one that another gathers from has its Jacobian
    // refresh entered with the gathering measure's and its segment refresh as a pair of its own.
    const auto fill = [](AKivUpdateEngine& engine, const auto& measures) {
        AFlatPointerSet<KivKinMeasureBase> gathered;
        for (const KivKinMeasureBase* measure : measures)
            measure->CollectGatheredMeasures(gathered);
        for (KivKinMeasureBase* measure : measures) {
            AFlatPointerSet<KivKinMeasureBase> seen;
            ClearEngineMarks(measure, seen);
            if (!gathered.Contains(measure)) {
                measure->RegisterWithSegmentRefreshInUpdateEngine(engine);
                continue;
            }
            measure->RegisterInUpdateEngine(engine, &KivKinMeasureBase::RefreshJacobians);
            measure->MakeSegmentBlocks();
            measure->RegisterSegmentRefreshInUpdateEngine(engine);
        }
    };
    fill(*m_constraintEngine, m_kinConstraints);
    fill(*m_appliedEngine, m_appliedForces);
    fill(*m_reactionEngine, m_reactionForces);
    for (AKivUpdateEngine* engine : {m_constraintEngine.get(), m_appliedEngine.get(), m_reactionEngine.get()})
        engine->FitToCount();
    FillMeasureEngine();

    const std::string name = GetCompleteName(this);
    if (m_nVelRows < m_nVelCoords || m_nPosRows < m_nPosCoords)
        LogStream(LogTargets::System.Warning)
            << Format("Model Warning: Study '%s' contains too few kinematic constraints to be kinematically "
                      "determinate.\n",
                      name.c_str());
    ClassifyReactions();
    if (m_reactionKindCount[ReacOn] > m_nVelCoords)
        LogStream(LogTargets::System.Warning)
            << Format("Model Warning: Study '%s' contains more reaction forces than rigid-body degrees of "
                      "freedom of the segments. ",
                      name.c_str())
            << "The model may be statically indeterminate. "
            << Format("There are %i reactions and only %i rigid body degrees of freedom. ",
                      m_reactionKindCount[ReacOn], static_cast<int>(m_nVelCoords))
            << "\n";
    SetForceDepKinematics(m_forceDepKinematics);
    m_prepared = true;
}

void KivMechStudyBase::StructureJacobiansWhenDue() {
    if (!m_structuresDue)
        return;
    m_structuresDue = false;
    const auto size = [](std::int64_t n) { return static_cast<std::size_t>(std::max<std::int64_t>(n, 0)); };
    m_posStructured = m_nPosRows == m_nPosCoords &&
                      m_posLU.SetStructure(size(m_nPosCoords), m_kinJacobians.GetPosRowStarts(),
                                           m_kinJacobians.GetPosColumns());
    m_velStructured = m_nVelRows == m_nVelCoords &&
                      m_velLU.SetStructure(size(m_nVelCoords), m_kinJacobians.GetVelRowStarts(),
                                           m_kinJacobians.GetVelColumns());
    if (!m_posStructured)
        m_posLU.Clear();
    if (!m_velStructured)
        m_velLU.Clear();
}

bool KivMechStudyBase::TellVelAtRest() {
    // A frame rests with the segments when it is fixed or one of the study's segments, or a node
    // on such a frame; any other frame may move while they rest.
    const auto atRest = [this](KivRefFrame* frame) {
        KivRefFrame* body = frame != nullptr ? frame->GetRigidBody() : nullptr;
        if (body == nullptr)
            return false;
        if (IsOfClass(body, KivFixedRefFrame::GetRuntimeClass()))
            return true;
        return IsOfClass(body, KivSeg::GetRuntimeClass()) &&
               FindSegmentIndex(static_cast<KivSeg*>(body)) >= 0;
    };
    for (KivKinEq* constraint : m_kinConstraints) {
        if (!constraint->TellsVelAtRest())
            return false;
        for (KivRefFrame* frame : constraint->GetDepRefFrames())
            if (!atRest(frame))
                return false;
    }
    return true;
}

int KivMechStudyBase::FindSegmentIndex(const KivSeg* segment) const {
    const auto found = m_segmentIndex.find(segment);
    return found == m_segmentIndex.end() ? -1 : found->second;
}

void KivMechStudyBase::ResetUpdateStamps() {
    DropUpdateOrders();
    gMechUpdateStamp = 0;
    ++gMechStampResets;
    m_zeroAccStamp = 0;
    for (KivSeg* segment : m_segments)
        segment->ClearUpdateStamps();
    for (KivMechObject* object : m_mechObjects)
        if (!IsOfClass(object, KivSeg::GetRuntimeClass()))
            object->ClearUpdateStamps();
    for (KivMechObject* object : m_recordedObjects)
        object->ClearUpdateStamps();
    SetTime(GetTimePoint(0));
    // The drive values of the first time point (set with the time) start the driven measures'
    // branches of angles where the drivers put them.
    for (KivKinEq* constraint : m_drivers) {
        auto* driver = dynamic_cast<KivKinEqDriver*>(constraint);
        if (driver == nullptr)
            continue;
        const std::vector<double> drive = driver->GetDriverPosValues();
        for (int i = 0; i < std::min(driver->GetDim(), static_cast<int>(drive.size())); ++i)
            driver->SetApproxPos(drive[static_cast<std::size_t>(i)], i);
    }
    gMechInitialisation = 1;
    gSPLineUpdateMode = gSPSheetUpdateMode = 1;
    // The load-time positions are the first pass after the reset.
    ++gMechUpdateStamp;
    m_posPlacedStamp = m_velPlacedStamp = gMechUpdateStamp;
    try {
        EvaluateHandler(*m_posHandler);
        EvaluateHandler(*m_velHandler);
    } catch (...) {
        gMechInitialisation = 0;
        gSPLineUpdateMode = gSPSheetUpdateMode = 0;
        throw;
    }
    gMechInitialisation = 0;
    gSPLineUpdateMode = gSPSheetUpdateMode = 0;
    m_redundantReactionsOnce = true;
}

int KivMechStudyBase::GetForceDepReactionCount() {
    return m_reactionKindCount[ReacForceDep];
}

const std::vector<int>& KivMechStudyBase::GetForceDepConstraintRows() {
    return m_forceDepRows;
}

const std::vector<int>& KivMechStudyBase::GetOtherConstraintRows() {
    return m_otherRows;
}

// --- Update passes --------------------------------------------------------------------------------

void KivMechStudyBase::DropUpdateOrders() {
    for (KivMechUpdateOrder& order : m_updateOrders)
        order.Drop();
}

void KivMechStudyBase::BeginPass() {
    // Zero accelerations computed ahead hold the next stamp: no other pass may take it.
    if (m_zeroAccStamp != 0 && gMechUpdateStamp == m_zeroAccStamp - 1)
        ++gMechUpdateStamp;
    m_zeroAccStamp = 0;
    ++gMechUpdateStamp;
}

void KivMechStudyBase::UpdatePosAll() {
    BeginPass();
    m_posPlacedStamp = m_velPlacedStamp = gMechUpdateStamp;
    m_updateOrders[0].Run(0, [this](auto&& visit) {
        for (KivFixedRefFrame* frame : m_fixedRefFrames)
            visit(*frame);
        for (KivSeg* segment : m_segments)
            visit(*segment);
        for (KivKinEq* constraint : m_kinConstraints)
            visit(*constraint);
    });
}

void KivMechStudyBase::UpdateVelAll() {
    BeginPass();
    m_velPlacedStamp = gMechUpdateStamp;
    m_updateOrders[1].Run(1, [this](auto&& visit) { VisitSegmentsAndConstraints(visit); });
}

void KivMechStudyBase::UpdateAccAll() {
    BeginPass();
    m_updateOrders[2].Run(2, [this](auto&& visit) { VisitSegmentsAndConstraints(visit); });
}

void KivMechStudyBase::UpdateForceAll() {
    BeginPass();
    m_updateOrders[3].Run(3, [this](auto&& visit) { VisitSegmentsAndConstraints(visit); });
    {
        // What the step's position and velocity values computed since the model was placed (a
        // muscle's wrapping line) is not computed again for the forces.
        const KivMechPlacedScope placed(m_posPlacedStamp, m_velPlacedStamp);
        for (KivAppliedForce* force : m_appliedForces)
            UpdateForceOf(*force);
        const std::size_t reactions = m_reactionForces.size();
        if (m_reactionForceStampOnly.size() != reactions || m_reactionForceSlots.size() != reactions ||
            m_reactionDependencyVersion != gMechDependencyVersion) {
            m_reactionForceStampOnly.resize(reactions);
            m_reactionForceSlots.resize(reactions);
            for (std::size_t k = 0; k < reactions; ++k) {
                KivReacForce& reaction = *m_reactionForces[k];
                const bool stampOnly = (reaction.GetStampOnlyKinds() & 8u) != 0;
                m_reactionForceStampOnly[k] = !stampOnly ? 0 : reaction.GetDependencies().empty() ? 2 : 1;
                m_reactionForceSlots[k] = reaction.GetPassSlotPlace();
            }
            m_reactionDependencyVersion = gMechDependencyVersion;
        }
        // Each reaction's positions and velocities as RefreshIfStale refreshes them; its force
        // update, where it is the base one and every dependency is current after the pass above,
        // only records its stamp, without the frame of the general update (nor, for a reaction
        // without dependencies, a look at its list of them).
        KivMechObject::UpdateForcesInTurn(m_reactionForces.data(), m_reactionForceSlots.data(),
                                          m_reactionForceStampOnly.data(), reactions,
                                          m_reactionDependencyVersion);
    }
    EvaluateHandler(*m_forceHandler);
    // The applied forces enter the dynamics here.
    for (const KivAppliedForce* force : m_appliedForces)
        CheckFinite(*force, force->GetFin(), "applied force (Fin)");
}

void KivMechStudyBase::UpdateForceOf(KivMechObject& force) {
    RefreshIfStale(force, 0);
    RefreshIfStale(force, 1);
    force.UpdateForce();
}

// --- Coordinates ----------------------------------------------------------------------------------

namespace {

// values[0, N) into out, two numbers at a time.
template <int N> void CopyPairs(const double* values, double* out) {
    for (int k = 0; k + 1 < N; k += 2)
        _mm_storeu_pd(out + k, _mm_loadu_pd(values + k));
    if constexpr (N % 2 != 0)
        out[N - 1] = values[N - 1];
}

} // namespace

void KivMechStudyBase::GetPosCoordinates(double* out) const {
    // Each segment's seven numbers copied from where it keeps them, two at a time, without a call
    // per segment.
    KivSeg* const* const segments = m_segments.data();
    const std::size_t count = m_segments.size();
    for (std::size_t i = 0; i < count; ++i)
        CopyPairs<7>(segments[i]->GetPosCoordinateValues(), out + 7 * i);
}

void KivMechStudyBase::SetPosCoordinates(const double* in) {
    // The list read once, not again after each segment's call.
    KivSeg* const* const segments = m_segments.data();
    const std::size_t count = m_segments.size();
    for (std::size_t i = 0; i < count; ++i)
        segments[i]->SetPosCoordinates(in + 7 * i);
    UpdatePosAll();
}

void KivMechStudyBase::GetVelCoordinates(double* out) const {
    // (A walk over the list reads its ends once, not again after each segment's writes.)
    for (const KivSeg* segment : m_segments) {
        segment->GetVelCoordinates(out);
        out += 6;
    }
}

void KivMechStudyBase::SetVelCoordinates(const double* in) {
    for (std::size_t i = 0; i < m_segments.size(); ++i)
        m_segments[i]->SetVelCoordinates(in + 6 * i);
    UpdateVelAll();
}

void KivMechStudyBase::SetVelCoordinatesBeforeZeroAcc(const double* in) {
    // The velocity values between the two passes must neither feed the accelerations nor read
    // them: only the objects' own hooks run there.
    if (!KivMechUpdateOrder::CanReplayTogether(m_updateOrders[1], m_updateOrders[2]) ||
        !m_velHandler->NextPassRunsHooksOnly()) {
        SetVelCoordinates(in);
        return;
    }
    for (KivSeg* segment : m_segments) {
        segment->SetVelCoordinatesAndZeroAcc(in);
        in += 6;
    }
    BeginPass();
    m_velPlacedStamp = gMechUpdateStamp;
    KivMechUpdateOrder::ReplayTogether(m_updateOrders[1], gMechUpdateStamp, m_updateOrders[2],
                                       gMechUpdateStamp + 1);
    m_zeroAccStamp = gMechUpdateStamp + 1;
}

void KivMechStudyBase::GetAccCoordinates(double* out) const {
    for (const KivSeg* segment : m_segments) {
        segment->GetAccCoordinates(out);
        out += 6;
    }
}

void KivMechStudyBase::SetAccCoordinates(const double* in) {
    if (StandsAtComputedZeroAcc() && std::all_of(in, in + 6 * m_segments.size(), [](double value) {
            return std::bit_cast<std::uint64_t>(value) == 0;
        })) {
        // The velocity pass computed these zero accelerations (SetVelCoordinatesBeforeZeroAcc).
        TakeUpComputedZeroAcc();
        return;
    }
    for (KivSeg* segment : m_segments) {
        segment->SetAccCoordinates(in);
        in += 6;
    }
    UpdateAccAll();
}

void KivMechStudyBase::SetZeroAccCoordinates() {
    if (StandsAtComputedZeroAcc()) {
        TakeUpComputedZeroAcc();
        return;
    }
    static constexpr double kZero[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (KivSeg* segment : m_segments)
        segment->SetAccCoordinates(kZero);
    UpdateAccAll();
}

void KivMechStudyBase::GetPosCoordinateRates(double* out) const {
    for (std::size_t i = 0; i < m_segments.size(); ++i)
        m_segments[i]->GetPosCoordinateRates(out + 7 * i);
}

// --- Constraint values and Jacobians ----------------------------------------------------------------

namespace {

// The constraints (and the segments) lie far apart in memory: each constraint's line of value
// pointers is asked for kConstraintsAhead places before its turn and its values (of the kind
// `values` reads) half as many places before, a segment's line of coordinates kConstraintsAhead
// places before, so that the waits overlap. Hints only; they change no result.
constexpr std::size_t kConstraintsAhead = 8;

template <typename Values>
void PrefetchConstraint(KivKinEq* const* constraints, std::size_t count, std::size_t i, Values&& values) {
    if (i + kConstraintsAhead < count)
        __builtin_prefetch(constraints[i + kConstraintsAhead]->GetValuesLine());
    // (A measure without values answers null, which a prefetch passes by without a fault.)
    if (i + kConstraintsAhead / 2 < count)
        __builtin_prefetch(values(*constraints[i + kConstraintsAhead / 2]));
}

template <typename Values>
void PrefetchConstraint(const std::vector<KivKinEq*>& constraints, std::size_t i, Values&& values) {
    PrefetchConstraint(constraints.data(), constraints.size(), i, values);
}

// values[0, dim) into out, two numbers at a time: the dimensions of the common constraints (up
// to six rows) in straight lines, without a loop's count.
[[gnu::always_inline]] inline void CopyConstraintValues(const double* values, int dim, double* out) {
    if (WithShortCount(dim, [&](auto count) { CopyPairs<decltype(count)::value>(values, out); }))
        return;
    int k = 0;
    for (; k + 1 < dim; k += 2)
        _mm_storeu_pd(out + k, _mm_loadu_pd(values + k));
    if (k < dim)
        out[k] = values[k];
}

} // namespace

void KivMechStudyBase::GetConstraintPos(double* out) const {
    NoteConstraintPlacesWhenMoved();
    if (m_constraintPosNoted) {
        // GetPos in place from the noted places: each constraint's values, asked for a few places
        // before their turn (a null place, as those past the last constraint are, passes a
        // prefetch by without a fault).
        const double* const* const places = m_constraintPosValues.data();
        const int* const dims = m_constraintDims.data();
        const std::size_t count = m_constraintDims.size();
        for (std::size_t i = 0; i < count; ++i) {
            __builtin_prefetch(places[i + kConstraintsAhead / 2]);
            if (places[i] != nullptr)
                CopyConstraintValues(places[i], dims[i], out);
            out += dims[i];
        }
    } else {
        const auto posValues = [](const KivKinEq& constraint) { return constraint.GetPosValues(); };
        // The lists read once: a constraint's dimension, when it is not configured yet, is asked
        // of it by a call, which the lists would otherwise be read again after.
        KivKinEq* const* const constraints = m_kinConstraints.data();
        const std::size_t count = m_kinConstraints.size();
        for (std::size_t i = 0; i < count; ++i) {
            PrefetchConstraint(constraints, count, i, posValues);
            const KivKinEq& constraint = *constraints[i];
            // GetPos in place: the values, when the constraint has them.
            const int dim = constraint.GetConfiguredDim();
            if (const double* values = constraint.GetPosValues(); values != nullptr)
                CopyConstraintValues(values, dim, out);
            out += dim;
        }
    }
    KivSeg* const* const segments = m_segments.data();
    const std::size_t segmentCount = m_segments.size();
    const auto implicitRows = [&out](const KivSeg& segment) {
        segment.GetImplicitConstraints(out);
        out += segment.GetImplicitCount();
    };
    // The segments with one to ask for ahead of their turn, then the last few.
    const std::size_t asking = segmentCount > kConstraintsAhead ? segmentCount - kConstraintsAhead : 0;
    std::size_t s = 0;
    for (; s < asking; ++s) {
        __builtin_prefetch(segments[s + kConstraintsAhead]->GetCoordinatesLine());
        implicitRows(*segments[s]);
    }
    for (; s < segmentCount; ++s)
        implicitRows(*segments[s]);
}

void KivMechStudyBase::NoteConstraintPlacesWhenMoved() const {
    if (m_constraintPosMoves == AFloatData::GetStorageMoveCount() &&
        m_constraintPosMirrors == GetMeasureMirrorVersion() &&
        m_constraintDims.size() == m_kinConstraints.size())
        return;
    // The move count and the version first: a configuration that the reads below led to would
    // note again at the next call.
    m_constraintPosMoves = AFloatData::GetStorageMoveCount();
    m_constraintPosMirrors = GetMeasureMirrorVersion();
    m_constraintPosValues.clear();
    m_constraintAccValues.clear();
    m_constraintDims.clear();
    m_constraintPosNoted = true;
    for (const KivKinEq* constraint : m_kinConstraints) {
        m_constraintPosNoted = m_constraintPosNoted && constraint->IsDimConfigured();
        m_constraintPosValues.push_back(constraint->GetPosValues());
        m_constraintAccValues.push_back(constraint->GetAccValues());
        m_constraintDims.push_back(constraint->GetConfiguredDim());
    }
    // Null places past the last constraint, which the reads' early requests may name.
    m_constraintPosValues.insert(m_constraintPosValues.end(), kConstraintsAhead / 2, nullptr);
    m_constraintAccValues.insert(m_constraintAccValues.end(), kConstraintsAhead / 2, nullptr);
}

void KivMechStudyBase::GetConstraintVel(double* out) const {
    const auto velValues = [](const KivKinEq& constraint) { return constraint.GetVelValues(); };
    for (std::size_t i = 0; i < m_kinConstraints.size(); ++i) {
        PrefetchConstraint(m_kinConstraints, i, velValues);
        const KivKinEq& constraint = *m_kinConstraints[i];
        constraint.GetVel(out);
        out += constraint.GetConfiguredDim();
    }
    for (KivSeg* segment : m_segments)
        segment->GetExtraConstraintRates(out);
}

bool KivMechStudyBase::GetConstraintVelAtRest(double* out) const {
    if (!m_velAtRestTold)
        return false;
    // The zeros of the plain constraints written without a visit to them, two at a time (not
    // through the library's fill, which is slower for the few of a run between drivers).
    const __m128d zeros = _mm_setzero_pd();
    for (const VelAtRestRun& run : m_velAtRestRuns) {
        if (run.constraint == nullptr) {
            // A common constraint's run (up to six rows) in straight lines.
            if (run.count <= 6 && WithShortCount(static_cast<int>(run.count), [&](auto count) {
                    constexpr int n = decltype(count)::value;
                    for (int k = 0; k + 1 < n; k += 2)
                        _mm_storeu_pd(out + k, zeros);
                    if constexpr (n % 2 != 0)
                        out[n - 1] = 0.0;
                })) {
                out += run.count;
                continue;
            }
            std::size_t k = 0;
            for (; k + 2 <= run.count; k += 2)
                _mm_storeu_pd(out + k, zeros);
            if (k < run.count)
                out[k] = 0.0;
        } else {
            run.constraint->GetVelAtRest(out);
        }
        out += run.count;
    }
    // The segments add no rows at the velocity level (GetExtraConstraintRates).
    return true;
}

void KivMechStudyBase::NoteVelAtRestRuns() {
    m_velAtRestRuns.clear();
    for (const KivKinEq* constraint : m_kinConstraints) {
        const auto dim = static_cast<std::size_t>(std::max(constraint->GetConfiguredDim(), 0));
        // KivKinEq's own GetVelAtRest writes the dimension's zeros (a class derived from it may
        // write others).
        if (typeid(*constraint) != typeid(KivKinEq)) {
            m_velAtRestRuns.push_back({constraint, dim});
        } else if (!m_velAtRestRuns.empty() && m_velAtRestRuns.back().constraint == nullptr) {
            m_velAtRestRuns.back().count += dim;
        } else {
            m_velAtRestRuns.push_back({nullptr, dim});
        }
    }
}

void KivMechStudyBase::GetConstraintAccTerms(double* out) const {
    for (KivKinEq* constraint : m_kinConstraints) {
        constraint->GetAcc(out);
        out += constraint->GetConfiguredDim();
    }
    for (KivSeg* segment : m_segments)
        segment->GetExtraConstraintTerms(out);
}

void KivMechStudyBase::GetConstraintAccRhs(double* out, std::size_t rows) const {
    const __m128d sign = _mm_set1_pd(-0.0);
    const auto negated = static_cast<std::ptrdiff_t>(rows);
    // The list read once (the writes below cannot reach it), its constraints asked for ahead of
    // their turn as GetConstraintPos asks for them; or the noted places of their values.
    NoteConstraintPlacesWhenMoved();
    const double* const* const places = m_constraintPosNoted ? m_constraintAccValues.data() : nullptr;
    const int* const dims = m_constraintDims.data();
    const KivKinEq* const* const constraints = m_kinConstraints.data();
    const std::size_t count = m_kinConstraints.size();
    // Where `out` stands among the rows, as GetConstraintAccTerms moves it.
    std::ptrdiff_t row = 0;
    std::size_t i = 0;
    // The constraints whose rows are all negated: GetAcc in place, each number negated as it is
    // written, two at a time (the sign bit flipped alone, as unary minus does).
    for (; i < count; ++i) {
        int dim = 0;
        const double* values = nullptr;
        if (places != nullptr) {
            __builtin_prefetch(places[i + kConstraintsAhead / 2]);
            dim = dims[i];
            values = places[i];
        } else {
            if (i + kConstraintsAhead < count)
                __builtin_prefetch(constraints[i + kConstraintsAhead]->GetValuesLine());
            if (i + kConstraintsAhead / 2 < count)
                __builtin_prefetch(constraints[i + kConstraintsAhead / 2]->GetAccValues());
            dim = constraints[i]->GetConfiguredDim();
            values = constraints[i]->GetAccValues();
        }
        if (dim < 0 || row + dim > negated)
            break;
        if (values == nullptr)
            values = out;
        // The common constraints' rows (up to six) in straight lines.
        if (!WithShortCount(dim, [&](auto n) {
                constexpr int kRows = decltype(n)::value;
                for (int k = 0; k + 1 < kRows; k += 2)
                    _mm_storeu_pd(out + k, _mm_xor_pd(_mm_loadu_pd(values + k), sign));
                if constexpr (kRows % 2 != 0)
                    out[kRows - 1] = -values[kRows - 1];
            })) {
            int k = 0;
            for (; k + 1 < dim; k += 2)
                _mm_storeu_pd(out + k, _mm_xor_pd(_mm_loadu_pd(values + k), sign));
            if (k < dim)
                out[k] = -values[k];
        }
        out += dim;
        row += dim;
    }
    // The others, row by row; how far the constraints' rows reach.
    std::ptrdiff_t reached = row;
    for (; i < count; ++i) {
        const KivKinEq& constraint = *constraints[i];
        const int dim = constraint.GetConfiguredDim();
        const double* values = constraint.GetAccValues();
        if (values == nullptr)
            values = out;
        for (int k = 0; k < dim; ++k)
            out[k] = row + k >= 0 && row + k < negated ? -values[k] : values[k];
        out += dim;
        row += dim;
        reached = std::max(reached, row);
    }
    // The segments add no terms at the acceleration level (GetExtraConstraintTerms); rows the
    // constraints do not reach are negated as they stand.
    for (std::ptrdiff_t r = reached; r < negated; ++r)
        out[r - row] = -out[r - row];
}

void KivMechStudyBase::GetPosJacobian(double* out) {
    m_constraintEngine->Run();
    const std::int64_t n = m_nPosCoords;
    double* row = out;
    for (std::size_t k = 0; k < m_kinConstraints.size(); ++k) {
        KivKinEq& constraint = *m_kinConstraints[k];
        const int nRows = constraint.GetDim();
        std::fill(row, row + nRows * n, 0.0);
        for (const int s : m_constraintSegments[k]) {
            KivSeg* segment = m_segments[static_cast<std::size_t>(s)];
            constraint.GetSegmentJacobian(segment, m_block.data(), 6);
            double c[7];
            segment->GetPosCoordinates(c);
            const double* e = c + 3;
            const double g[3][4] = {
                {-e[1], e[0], e[3], -e[2]}, {-e[2], -e[3], e[0], e[1]}, {-e[3], e[2], -e[1], e[0]}};
            for (int i = 0; i < nRows; ++i) {
                const double* j = m_block.data() + 6 * i;
                double* dest = row + i * n + 7 * s;
                for (int c3 = 0; c3 < 3; ++c3)
                    dest[c3] = j[c3];
                for (int m = 0; m < 4; ++m)
                    dest[3 + m] = 2.0 * (j[3] * g[0][m] + j[4] * g[1][m] + j[5] * g[2][m]);
            }
        }
        row += nRows * n;
    }
    for (std::size_t s = 0; s < m_segments.size(); ++s) {
        const int nImplicit = m_segments[s]->GetImplicitCount();
        std::fill(row, row + nImplicit * n, 0.0);
        m_segments[s]->GetImplicitConstraintJacobian(row + 7 * s, static_cast<int>(n));
        row += nImplicit * n;
    }
}

void KivMechStudyBase::GetPosJacobianValues(double* values) {
    m_constraintEngine->Run();
    m_kinJacobians.AssemblePos(values);
}

void KivMechStudyBase::GetVelJacobianValues(double* values) {
    StructureJacobiansWhenDue();
    m_constraintEngine->Run();
    m_kinJacobians.AssembleVel(values);
    if (m_velStructured && values == m_velLU.Values()) {
        m_velValuesState = gMechPositionState;
        m_velValuesFactorisations = m_velLU.FactorisationCount();
        m_velValuesForceDep = m_forceDepKinematics;
    }
}

void KivMechStudyBase::AssembleVelRows(KivKinMeasureBase& measure, int nRows, double* out, int ld) {
    std::fill(out, out + static_cast<std::size_t>(nRows) * static_cast<std::size_t>(ld), 0.0);
    for (KivSeg* segment : measure.GetSegments()) {
        const int s = FindSegmentIndex(segment);
        if (s < 0)
            continue;
        measure.GetSegmentJacobian(segment, m_block.data(), 6);
        for (int i = 0; i < nRows; ++i)
            std::copy_n(m_block.data() + 6 * i, 6, out + static_cast<std::size_t>(i) * ld + 6 * s);
    }
}

void KivMechStudyBase::GetVelJacobian(double* out) {
    m_constraintEngine->Run();
    const int ld = static_cast<int>(m_nVelCoords);
    for (KivKinEq* constraint : m_kinConstraints) {
        const int nRows = constraint->GetDim();
        AssembleVelRows(*constraint, nRows, out, ld);
        out += static_cast<std::size_t>(nRows) * ld;
    }
}

void KivMechStudyBase::GetAppliedForceJacobian(double* out) {
    {
        // As in the reaction solve, the Jacobians computed at these positions stand.
        const KivMechJacobianReuse reuse(m_jacobianReuse);
        m_appliedEngine->Run();
    }
    const int ld = static_cast<int>(m_nVelCoords);
    for (KivAppliedForce* force : m_appliedForces) {
        const int nRows = force->GetConfiguredDim();
        AssembleVelRows(*force, nRows, out, ld);
        out += static_cast<std::size_t>(nRows) * ld;
    }
}

void KivMechStudyBase::GetReactionJacobian(double* out) {
    {
        // As in the reaction solve, the Jacobians computed at these positions stand.
        const KivMechJacobianReuse reuse(m_jacobianReuse);
        m_reactionEngine->Run();
    }
    const int ld = static_cast<int>(m_nVelCoords);
    for (KivReacForce* reaction : m_reactionForces) {
        const int nRows = reaction->GetConfiguredDim();
        AssembleVelRows(*reaction, nRows, out, ld);
        out += static_cast<std::size_t>(nRows) * ld;
    }
}

void KivMechStudyBase::GetAppliedForceRows(std::size_t force, double* out) {
    KivAppliedForce& applied = *m_appliedForces[force];
    AssembleVelRows(applied, applied.GetConfiguredDim(), out, static_cast<int>(m_nVelCoords));
}

void KivMechStudyBase::GetReactionColumnsOfKinds(double* const columns[6]) {
    {
        // As in the reaction solve, the Jacobians computed at these positions stand.
        const KivMechJacobianReuse reuse(m_jacobianReuse);
        m_reactionEngine->Run();
    }
    const auto n = static_cast<std::size_t>(m_nVelCoords);
    for (int kind = 0; kind < 6; ++kind)
        if (columns[kind] != nullptr)
            std::fill(columns[kind], columns[kind] + n * static_cast<std::size_t>(m_reactionKindCount[kind]),
                      0.0);
    std::size_t first = 0;
    for (std::size_t r = 0; r < m_reactionForces.size(); ++r) {
        KivReacForce& reaction = *m_reactionForces[r];
        const int dim = reaction.GetConfiguredDim();
        bool wanted = false;
        for (int i = 0; i < dim; ++i)
            wanted = wanted || columns[m_reactionKind[first + static_cast<std::size_t>(i)]] != nullptr;
        if (!wanted) {
            first += static_cast<std::size_t>(dim);
            continue;
        }
        // Each segment's block lands in its coordinates' rows, at the component's column of its kind.
        for (const int s : m_reactionSegments[r]) {
            reaction.GetSegmentJacobian(m_segments[static_cast<std::size_t>(s)], m_block.data(), 6);
            for (int i = 0; i < dim; ++i) {
                const std::size_t c = first + static_cast<std::size_t>(i);
                double* out = columns[m_reactionKind[c]];
                if (out == nullptr)
                    continue;
                const auto count = static_cast<std::size_t>(m_reactionKindCount[m_reactionKind[c]]);
                const auto j = static_cast<std::size_t>(m_reactionKindIndex[c]);
                for (std::size_t k = 0; k < 6; ++k)
                    out[(6 * static_cast<std::size_t>(s) + k) * count + j] =
                        m_block[6 * static_cast<std::size_t>(i) + k];
            }
        }
        first += static_cast<std::size_t>(dim);
    }
}

void KivMechStudyBase::GetConstraintSoftFlags(int* out) const {
    for (KivKinEq* constraint : m_kinConstraints) {
        const int n = constraint->GetDim();
        const auto& types = constraint->GetCType().Data();
        for (int i = 0; i < n; ++i) {
            const auto* state = i < types.GetCount() ? dynamic_cast<const KivEnumState*>(types[i]) : nullptr;
            *out++ = state != nullptr && state->GetValue() == 8 ? 1 : 0;
        }
    }
    for (KivSeg* segment : m_segments)
        for (int i = 0; i < segment->GetImplicitCount(); ++i)
            *out++ = 0;
}

int KivMechStudyBase::GetSoftConstraintWeights(double* out) const {
    int count = 0;
    for (KivKinEq* constraint : m_kinConstraints) {
        const int n = constraint->GetDim();
        const auto& types = constraint->GetCType().Data();
        const auto& weights = constraint->GetWeightPos().Data();
        for (int i = 0; i < n; ++i) {
            const auto* state = i < types.GetCount() ? dynamic_cast<const KivEnumState*>(types[i]) : nullptr;
            if (state != nullptr && state->GetValue() == 8)
                out[count++] = i < weights.GetCount() ? weights[i] : 1.0;
        }
    }
    return count;
}

// --- Loads and reactions ----------------------------------------------------------------------------

void KivMechStudyBase::GetAppliedLoads(double* out, const double* appliedForceJacobian) const {
    const std::size_t n = static_cast<std::size_t>(m_nVelCoords);
    std::fill(out, out + n, 0.0);
    const KivRefFrame* inertial = GetInertialRefFrame();
    double g[3];
    GetGravity(g);
    for (std::size_t s = 0; s < m_segments.size(); ++s) {
        m_segments[s]->AddInertiaForcesInFrame(out + 6 * s, inertial);
        m_segments[s]->AddGravityForce(out + 6 * s, g);
    }
    const double* row = appliedForceJacobian;
    for (KivAppliedForce* force : m_appliedForces) {
        const auto& fin = force->GetFin().Data();
        for (int c = 0; c < force->GetConfiguredDim(); ++c) {
            const double value = c < fin.GetCount() ? fin[c] : 0.0;
            if (row != nullptr)
                for (std::size_t j = 0; j < n; ++j)
                    out[j] += value * row[j];
            if (row != nullptr)
                row += n;
        }
    }
    for (std::size_t j = 0; j < n; ++j)
        out[j] = -out[j];
}

bool KivMechStudyBase::IsStateOf(const KivObject* state, const KivEnumState* wanted) const {
    return wanted != nullptr && state == wanted;
}

int KivMechStudyBase::CountReactionComponents() const {
    int n = 0;
    for (KivReacForce* reaction : m_reactionForces)
        n += reaction->GetConfiguredDim();
    return n;
}

bool KivMechStudyBase::ReactionStatesAsClassified() const {
    // The reactions and their sizes are those of the classification (the configuration fixes
    // them and clears the lists): only their types' states are read.
    if (m_classifiedTypes.size() != m_reactionForces.size())
        return false;
    if (m_classifiedStatesMoves == AEnumData::GetStorageMoveCount() &&
        m_classifiedStatesPlaces.size() == m_classifiedTypes.size())
        return NotedStatesAsClassified();
    // The types lie far apart in memory: each one's data is asked for kAhead places before its
    // turn, and its states (where the classification found them) kAhead / 2 places before.
    constexpr std::size_t kAhead = 16;
    const ClassifiedTypes* const classified = m_classifiedTypes.data();
    const std::size_t reactions = m_classifiedTypes.size();
    const std::uint8_t* const states = m_classifiedStates.data();
    const std::size_t stateCount = m_classifiedStates.size();
    const KivObject* const* const table = m_classifiedStateTable.data();
    std::size_t c = 0;
    // Whether reaction k's states are those noted from c on (c then past them).
    const auto stands = [classified, states, stateCount, table, &c](std::size_t k) {
        const ClassifiedTypes& reaction = classified[k];
        if (reaction.dim <= 0)
            return true;
        // Every component has its state noted: the reaction's first `dim` types, null beyond
        // its count.
        const auto dim = static_cast<std::size_t>(reaction.dim);
        if (stateCount - c < dim)
            return false;
        const AEnumData& types = *reaction.types;
        const int count = types.GetCount();
        const std::size_t typed = count > 0 ? std::min(dim, static_cast<std::size_t>(count)) : 0;
        const std::uint8_t* const noted = states + c;
        if (typed > 0) {
            KivEnumState* const* const elements = &types[0];
            for (std::size_t i = 0; i < typed; ++i)
                if (table[noted[i]] != elements[i])
                    return false;
        }
        for (std::size_t i = typed; i < dim; ++i)
            if (table[noted[i]] != nullptr)
                return false;
        c += dim;
        return true;
    };
    // (A null hint asks for address 0, which a prefetch passes by without a fault.)
    const std::size_t asking = reactions > kAhead ? reactions - kAhead : 0;
    std::size_t k = 0;
    for (; k < asking; ++k) {
        __builtin_prefetch(classified[k + kAhead].types);
        __builtin_prefetch(classified[k + kAhead / 2].statesHint);
        if (!stands(k))
            return false;
    }
    for (; k < reactions; ++k) {
        if (k + kAhead / 2 < reactions)
            __builtin_prefetch(classified[k + kAhead / 2].statesHint);
        if (!stands(k))
            return false;
    }
    return c == stateCount;
}

namespace {

// Whether the first N states noted (as places in the table) are `states`, in order: written out
// without a loop's count for a reaction's common numbers of components.
template <int N>
[[gnu::always_inline]] inline bool SameNotedStates(const KivObject* const* table, const std::uint8_t* noted,
                                                   KivEnumState* const* states) {
    bool same = true;
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i)
        same = same && table[noted[i]] == states[i];
    return same;
}

} // namespace

bool KivMechStudyBase::NotedStatesAsClassified() const {
    // The states lie far apart in memory: each reaction's are asked for kAhead places before its
    // turn. (A reaction without states asks for address 0, which a prefetch passes by without a
    // fault.)
    constexpr std::size_t kAhead = 8;
    const ClassifiedStates* const places = m_classifiedStatesPlaces.data();
    const std::size_t reactions = m_classifiedStatesPlaces.size();
    const std::uint8_t* const states = m_classifiedStates.data();
    const std::size_t stateCount = m_classifiedStates.size();
    const KivObject* const* const table = m_classifiedStateTable.data();
    std::size_t c = 0;
    // Whether reaction k's states are those noted from c on (c then past them).
    const auto stands =
        [ places, states, stateCount, table, &c ](std::size_t k) __attribute__((always_inline)) {
        const ClassifiedStates& reaction = places[k];
        if (stateCount - c < reaction.dim)
            return false;
        // The components past the typed ones, which have no state, were noted without one.
        const std::uint8_t* const noted = states + c;
        const int typed = static_cast<int>(reaction.typed);
        bool same = true;
        if (!WithShortCount(typed, [&](auto count) {
                same = SameNotedStates<decltype(count)::value>(table, noted, reaction.states);
            }))
            for (int i = 0; i < typed; ++i)
                same = same && table[noted[i]] == reaction.states[i];
        c += reaction.dim;
        return same;
    };
    // The reactions with one to ask for ahead of their turn, then the last few.
    const std::size_t asking = reactions > kAhead ? reactions - kAhead : 0;
    std::size_t k = 0;
    for (; k < asking; ++k) {
        __builtin_prefetch(places[k + kAhead].states);
        if (!stands(k))
            return false;
    }
    for (; k < reactions; ++k)
        if (!stands(k))
            return false;
    return c == stateCount;
}

KivMechStudyBase::ClassifiedStates KivMechStudyBase::StatesPlaceOf(const AEnumData& types, int dim) {
    const auto components = static_cast<std::uint32_t>(dim > 0 ? dim : 0);
    const int count = types.GetCount();
    const std::uint32_t typed = count > 0 ? std::min(components, static_cast<std::uint32_t>(count)) : 0;
    return {typed > 0 ? &types[0] : nullptr, typed, components};
}

void KivMechStudyBase::NoteClassifiedStatesPlaces() {
    m_classifiedStatesMoves = AEnumData::GetStorageMoveCount();
    m_classifiedStatesPlaces.clear();
    for (const ClassifiedTypes& reaction : m_classifiedTypes)
        m_classifiedStatesPlaces.push_back(StatesPlaceOf(*reaction.types, reaction.dim));
}

bool KivMechStudyBase::NoteClassifiedState(const KivObject* state) {
    auto place = std::find(m_classifiedStateTable.begin(), m_classifiedStateTable.end(), state);
    if (place == m_classifiedStateTable.end()) {
        if (m_classifiedStateTable.size() > UINT8_MAX)
            return false;
        m_classifiedStateTable.push_back(state);
        place = m_classifiedStateTable.end() - 1;
    }
    m_classifiedStates.push_back(static_cast<std::uint8_t>(place - m_classifiedStateTable.begin()));
    return true;
}

int KivMechStudyBase::ClassifyReactions() {
    // The kinds follow from the reactions' types and from what the configuration fixes (the
    // force constraints, the force-dependent rows): a classification of the same types stands.
    if (m_reactionsClassified && ReactionStatesAsClassified()) {
        // Found standing by the types' data, whose states may have moved since they were noted.
        if (m_classifiedStatesMoves != AEnumData::GetStorageMoveCount())
            NoteClassifiedStatesPlaces();
        return static_cast<int>(m_reactionKind.size());
    }
    m_reactionsClassified = false;
    m_solvedPlacesClassified = false;
    m_classifiedStates.clear();
    m_classifiedStateTable.clear();
    m_classifiedTypes.clear();
    m_classifiedStatesPlaces.clear();
    m_classifiedStatesMoves = AEnumData::GetStorageMoveCount();
    // A classification whose states the table cannot tell apart is never found standing.
    bool statesNoted = true;
    m_forceDepConstraints.clear();
    m_forceDepReactions.clear();
    m_forceDepComponents.clear();
    // The first component of each reaction follows from the reactions and their sizes, which the
    // configuration fixes: counted once after it (ClearObjectLists empties the table).
    const bool countFirstIndices = m_reactionFirstIndex.size() != m_reactionForces.size();
    if (countFirstIndices)
        m_reactionFirstIndex.clear();
    ++m_reactionClassifications;
    m_reactionKind.clear();
    m_reactionKindIndex.clear();
    m_componentReaction.clear();
    m_componentNumber.clear();
    int running[6] = {};
    int c = 0;
    for (KivReacForce* reaction : m_reactionForces) {
        if (countFirstIndices)
            m_reactionFirstIndex[reaction] = c;
        bool inForceConstraint = false;
        for (KivMechObject* constraint : m_forceConstraints) {
            auto* arr = dynamic_cast<KivObjectPtrArray*>(
                constraint->FindMemberByName(ACollectedStr::Collect("ForceArr")));
            if (arr == nullptr)
                continue;
            for (int i = 0; i < arr->Data().GetCount(); ++i)
                if (arr->GetObjectAt(i) == reaction)
                    inForceConstraint = true;
        }
        const auto& types = reaction->GetType().Data();
        const std::vector<bool>& forceDep = reaction->GetForceDepRows();
        const int dim = reaction->GetConfiguredDim();
        m_classifiedTypes.push_back({&types, types.GetCount() > 0 ? &types[0] : nullptr, dim});
        m_classifiedStatesPlaces.push_back(StatesPlaceOf(types, dim));
        for (int i = 0; i < dim; ++i, ++c) {
            const KivObject* state = i < types.GetCount() ? types[i] : nullptr;
            statesNoted = NoteClassifiedState(state) && statesNoted;
            int kind = ReacOff;
            if (i < static_cast<int>(forceDep.size()) && forceDep[static_cast<std::size_t>(i)]) {
                if (!IsStateOf(state, m_stateOff))
                    Report(&reaction->GetType(),
                           "Reactions associated with kinematic constraints set to 'ForceDep' must be 'Off'",
                           AUsrIO::FatalError);
                kind = ReacForceDep;
                m_forceDepConstraints.push_back(
                    dynamic_cast<KivKinEq*>(static_cast<KivObject*>(reaction->GetOwningConstraint())));
                m_forceDepReactions.push_back(reaction);
                m_forceDepComponents.push_back(i);
            } else if (IsStateOf(state, m_stateOn)) {
                kind = inForceConstraint ? ReacForceConstraint : ReacOn;
            } else if (IsStateOf(state, m_stateNonNegative)) {
                kind = ReacNonNegative;
            } else if (IsStateOf(state, m_stateNonPositive)) {
                kind = ReacNonPositive;
            }
            m_reactionKind.push_back(kind);
            m_reactionKindIndex.push_back(running[kind]++);
            m_componentReaction.push_back(reaction);
            m_componentNumber.push_back(i);
        }
    }
    // The rows' kinds follow from the constraint types, which the configuration fixes (as it fixes
    // the reactions' force-dependent rows): sorted once after it (ClearObjectLists re-arms it).
    if (!m_constraintRowsSorted) {
        m_forceDepRows.clear();
        m_otherRows.clear();
        int row = 0;
        for (KivKinEq* constraint : m_kinConstraints) {
            const int dim = constraint->GetConfiguredDim();
            for (int i = 0; i < dim; ++i, ++row)
                (constraint->IsForceDepRow(i) ? m_forceDepRows : m_otherRows).push_back(row);
        }
        m_constraintRowsSorted = true;
    }
    std::fill(std::begin(m_reactionKindCount), std::end(m_reactionKindCount), 0);
    for (const int kind : m_reactionKind)
        ++m_reactionKindCount[kind];
    if (!statesNoted) {
        m_classifiedTypes.clear();
        m_classifiedStatesPlaces.clear();
    }
    m_reactionsClassified = true;
    return c;
}

int KivMechStudyBase::GetReactionFirstIndex(const KivReacForce* reaction) const {
    const auto found = m_reactionFirstIndex.find(reaction);
    return found == m_reactionFirstIndex.end() ? -1 : found->second;
}

void KivMechStudyBase::ExtractReactionColumns(int kind, double* out, const double* reactionJacobian) const {
    const int count = m_reactionKindCount[kind];
    const std::size_t n = static_cast<std::size_t>(m_nVelCoords);
    for (std::size_t c = 0; c < m_reactionKind.size(); ++c) {
        if (m_reactionKind[c] != kind)
            continue;
        const int j = m_reactionKindIndex[c];
        const double* row = reactionJacobian + c * n;
        for (std::size_t i = 0; i < n; ++i)
            out[i * static_cast<std::size_t>(count) + static_cast<std::size_t>(j)] = row[i];
    }
}

int KivMechStudyBase::AssignForceValues(int kind, const double* values) {
    int written = 0;
    for (std::size_t c = 0; c < m_reactionKind.size(); ++c) {
        if (m_reactionKind[c] != kind)
            continue;
        const double value = values != nullptr ? values[written] : 0.0;
        KivReacForce* reaction = m_componentReaction[c];
        const int i = m_componentNumber[c];
        const int dim = reaction->GetConfiguredDim();
        for (KivVector* target : {&reaction->GetFin(), &reaction->GetFout()}) {
            auto& data = target->Data();
            if (data.GetCount() != dim)
                data.SetDimensions(std::vector<std::int32_t>{dim});
            data[i] = value;
        }
        ++written;
    }
    return written;
}

void KivMechStudyBase::GetForceDepOffsets(double* out) const {
    for (std::size_t k = 0; k < m_forceDepComponents.size(); ++k) {
        KivKinEq* constraint = m_forceDepConstraints[k];
        const auto i = static_cast<std::size_t>(m_forceDepComponents[k]);
        out[k] = constraint != nullptr && i < constraint->GetForceDepOffsets().size()
                     ? constraint->GetForceDepOffsets()[i]
                     : 0.0;
    }
}

void KivMechStudyBase::SetForceDepOffsets(const double* in) {
    for (std::size_t k = 0; k < m_forceDepComponents.size(); ++k) {
        KivKinEq* constraint = m_forceDepConstraints[k];
        const auto i = static_cast<std::size_t>(m_forceDepComponents[k]);
        if (constraint != nullptr && i < constraint->GetForceDepOffsets().size())
            constraint->GetForceDepOffsets()[i] = in[k];
    }
}

void KivMechStudyBase::GetForceDepPositions(double* out) const {
    for (std::size_t k = 0; k < m_forceDepComponents.size(); ++k) {
        KivKinEq* constraint = m_forceDepConstraints[k];
        out[k] = constraint != nullptr ? constraint->GetMeasuredPos(m_forceDepComponents[k]) : 0.0;
    }
}

void KivMechStudyBase::GetForceDepReactions(double* out) const {
    for (std::size_t k = 0; k < m_forceDepComponents.size(); ++k) {
        const auto& fout = m_forceDepReactions[k]->GetFout().Data();
        const int i = m_forceDepComponents[k];
        out[k] = i < fout.GetCount() ? fout[i] : 0.0;
    }
}

KivRefFrame* KivMechStudyBase::GetInertialRefFrame() const {
    KivObject* target = m_referenceFrame->GetInertialRef().GetObjectAt(0);
    if (target == nullptr || !IsOfClass(target, KivRefFrame::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivRefFrame*>(target);
}

void KivMechStudyBase::GetGravity(double out[3]) const {
    const double* g = m_gravity->Data().DoubleElements();
    const double gravity[3] = {g != nullptr ? g[0] : 0.0, g != nullptr ? g[1] : 0.0,
                               g != nullptr ? g[2] : 0.0};
    const KivRefFrame* frame = GetInertialRefFrame();
    if (frame == nullptr) {
        std::copy_n(gravity, 3, out);
        return;
    }
    const double* a = frame->GetAxes();
    for (int i = 0; i < 3; ++i)
        out[i] = a[3 * i] * gravity[0] + a[3 * i + 1] * gravity[1] + a[3 * i + 2] * gravity[2];
}

int KivMechStudyBase::MarkObjects() {
    for (KivMechObject* object : m_mechObjects)
        object->SetCollectingStudy(this);
    return static_cast<int>(m_mechObjects.size());
}

// --- The study's own kinematic analysis -------------------------------------------------------------

double KivMechStudyBase::EvaluatePositionError(double& l1) {
    GetConstraintPos(m_phi.data());
    double largest = 0.0;
    l1 = 0.0;
    for (const double value : m_phi) {
        largest = std::max(largest, std::fabs(value));
        l1 += std::fabs(value);
    }
    m_kinematicError->Data()[0] = largest;
    return largest;
}

void KivMechStudyBase::ReportStepFailure(double tolerance) {
    const double error = m_kinematicError->Data()[0];
    LogStream(LogTargets::Kivlang.Error)
        << Format("Failed to resolve kinematic constraints (final kin. error = %E)\n", error);
    int row = 0;
    for (KivKinEq* constraint : m_kinConstraints) {
        for (int i = 0; i < constraint->GetDim(); ++i, ++row) {
            const double violation = std::fabs(m_phi[static_cast<std::size_t>(row)]);
            if (violation > tolerance)
                LogStream(LogTargets::Kivlang.Error)
                    << Format("Constraint no. %i above error tolerance %f, error = %f.", row, tolerance,
                              violation)
                    << Format(" - constr. #%i in '%s'\n", i, GetCompleteName(constraint).c_str());
        }
    }
}

double KivMechStudyBase::PositionLoop(double tolerance, int maxIterations, double initialStep,
                                      bool singleStep, bool& done) {
    done = false;
    const int cols = static_cast<int>(m_nPosCoords);
    const int rows = static_cast<int>(std::max(m_nPosRows, m_nPosCoords));
    double s = initialStep;
    int k = 0;
    double previous = 0.0;
    int attempts = 0;
    while (k < maxIterations) {
        double l1 = 0.0;
        EvaluatePositionError(l1);
        if (singleStep) {
            s = 1.0;
        } else if (l1 > previous && k > 0) {
            // The last step made the violation worse: take back half of what is left of it.
            bool better = false;
            while (s >= kSmallestStep) {
                s /= 2.0;
                for (int i = 0; i < cols; ++i)
                    m_q[static_cast<std::size_t>(i)] += s * m_delta[static_cast<std::size_t>(i)];
                SetPosCoordinates(m_q.data());
                EvaluatePositionError(l1);
                if (l1 <= previous) {
                    better = true;
                    break;
                }
            }
            if (!better && !(m_kinematicError->Data()[0] < tolerance)) {
                ReportStepFailure(tolerance);
                for (int i = 0; i < cols; ++i)
                    m_q[static_cast<std::size_t>(i)] += s * m_delta[static_cast<std::size_t>(i)];
                SetPosCoordinates(m_q.data());
                UpdatePosAll();
                return m_kinematicError->Data()[0];
            }
        } else if (k > 0) {
            s = std::min(2.0 * s, 1.0);
        }
        previous = l1;
        if ((singleStep || m_kinematicError->Data()[0] < tolerance) && k > 0) {
            done = true;
            return m_kinematicError->Data()[0];
        }

        std::fill(m_delta.begin(), m_delta.end(), 0.0);
        std::copy(m_phi.begin(), m_phi.end(), m_delta.begin());
        if (FactorJacobian(JacobianLevel::Position, rows, cols)) {
            // Square and clearly regular: the sparse factors solve (and refine) the step.
            if (attempts > 0)
                LogStream(LogTargets::Kivlang.Info)
                    << " - attempt successfull, kinematic analysis continues.\n";
            attempts = 0;
            m_posLU.Solve(m_delta.data());
        } else {
            DensePositionStep(rows, cols, attempts);
        }
        for (int i = 0; i < cols; ++i)
            m_q[static_cast<std::size_t>(i)] -= s * m_delta[static_cast<std::size_t>(i)];
        SetPosCoordinates(m_q.data());
        ++k;
    }
    LogStream(LogTargets::Kivlang.Error) << Format(
        "Failed to resolve kinematic constraints. Too many iterations used (final kin. error = %E).\n",
        m_kinematicError->Data()[0]);
    return m_kinematicError->Data()[0];
}

bool KivMechStudyBase::FactorJacobian(JacobianLevel level, int rows, int cols) {
    StructureJacobiansWhenDue();
    const bool pos = level == JacobianLevel::Position;
    const bool structured = pos ? m_posStructured : m_velStructured;
    RUzod::SparseRowLU& lu = pos ? m_posLU : m_velLU;
    std::vector<double>& dense = pos ? m_jac : m_velJac;
    const auto denseSize = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    if (m_sparseFactorisation && structured) {
        if (pos)
            GetPosJacobianValues(lu.Values());
        else
            GetVelJacobianValues(lu.Values());
        if (lu.FactorValues())
            return true;
        dense.resize(denseSize);
        lu.ScatterDense(dense.data());
        return false;
    }
    dense.resize(denseSize);
    if (pos)
        GetPosJacobian(dense.data());
    else
        GetVelJacobian(dense.data());
    const std::int64_t nRows = pos ? m_nPosRows : m_nVelRows;
    const std::int64_t nCoords = pos ? m_nPosCoords : m_nVelCoords;
    std::fill(dense.begin() + static_cast<std::ptrdiff_t>(nRows * nCoords), dense.end(), 0.0);
    return m_sparseFactorisation && !structured && nRows == nCoords &&
           lu.Factor(dense.data(), static_cast<std::size_t>(cols));
}

void KivMechStudyBase::SizeDenseWork(bool velocity) {
    const auto span = static_cast<std::size_t>(std::max<std::int64_t>(
        velocity ? std::max(m_nVelRows, m_nVelCoords) : std::max(m_nPosRows, m_nPosCoords), 0));
    std::vector<int>& rowPerm = velocity ? m_velRowPerm : m_rowPerm;
    if (rowPerm.size() == span)
        return;
    rowPerm.assign(span, 0);
    (velocity ? m_velColPerm : m_colPerm).assign(span, 0);
    if (!velocity)
        m_residual.assign(span, 0.0);
}

void KivMechStudyBase::DensePositionStep(int rows, int cols, int& attempts) {
    SizeDenseWork(false);
    m_jacCopy.resize(m_jac.size());
    std::copy(m_jac.begin(), m_jac.end(), m_jacCopy.begin());
    const int rank = RUzod::LinAlg::LUFactorFullPivot(m_jac.data(), rows, cols, m_rowPerm.data(),
                                                      m_colPerm.data(), kPivotPreference, kSingularTolerance);
    if (rank == cols) {
        if (attempts > 0)
            LogStream(LogTargets::Kivlang.Info) << " - attempt successfull, kinematic analysis continues.\n";
        attempts = 0;
    } else {
        if (attempts >= 5)
            Raise(AErrorMechSystem_KinematicallyIndeterminate(this, "Position analysis failed"), false);
        ++attempts;
        const std::string text = "Position analysis failed :  " + std::to_string(rank) +
                                 " independent constraints and " + std::to_string(cols) + " unknowns" +
                                 "\n    - attemps to continue (attempt no. " + std::to_string(attempts) + ")";
        Raise(AErrorMechSystem_KinematicallyIndeterminate(this, text.c_str(), true), true);
    }
    int unsolvable =
        RUzod::LinAlg::LUSolveFullPivot(m_jac.data(), rows, cols, m_delta.data(), 1, m_rowPerm.data(),
                                        m_colPerm.data(), rank, kSingularTolerance);
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < rows; ++i) {
            const double* jRow = m_jacCopy.data() + static_cast<std::size_t>(i) * cols;
            double sum = 0.0;
            for (int j = 0; j < cols; ++j)
                sum += jRow[j] * m_delta[static_cast<std::size_t>(j)];
            const double target = i < m_nPosRows ? m_phi[static_cast<std::size_t>(i)] : 0.0;
            m_residual[static_cast<std::size_t>(i)] = target - sum;
        }
        unsolvable =
            RUzod::LinAlg::LUSolveFullPivot(m_jac.data(), rows, cols, m_residual.data(), 1, m_rowPerm.data(),
                                            m_colPerm.data(), rank, kSingularTolerance);
        for (int j = 0; j < cols; ++j)
            m_delta[static_cast<std::size_t>(j)] += m_residual[static_cast<std::size_t>(j)];
    }
    if (unsolvable > 0) {
        const std::string text =
            "Position analysis failed :  " + std::to_string(unsolvable) + " unsolvable constraint(s) found";
        if (rank < cols)
            Raise(AErrorMechSystem_KinematicallyIndeterminate(this, text.c_str(), true), true);
        else
            Raise(AErrorMechSystem_KinematicallyOverconstrained(this, text.c_str(), false), false);
    }
}

int KivMechStudyBase::SolveVelocityLevel(int rows, int cols) {
    if (m_velSparse)
        return m_velLU.Solve(m_velRhs.data()) ? 0 : 1;
    return RUzod::LinAlg::LUSolveFullPivot(m_velJac.data(), rows, cols, m_velRhs.data(), 1,
                                           m_velRowPerm.data(), m_velColPerm.data(), m_velRank,
                                           kSingularTolerance);
}

void KivMechStudyBase::VelocityAndAccelerationAnalysis(bool positionOnly) {
    const int cols = static_cast<int>(m_nVelCoords);
    const int rows = static_cast<int>(std::max(m_nVelRows, m_nVelCoords));
    EvaluateHandler(*m_posHandler);
    std::fill(m_velCoords.begin(), m_velCoords.end(), 0.0);
    if (!positionOnly)
        std::fill(m_velRhs.begin(), m_velRhs.end(), 0.0);
    // The constraints' rates at rest, told without a pass where the constraints can tell them.
    // Otherwise setting the zero velocities runs the pass, and the rates are read after it.
    const bool told = !positionOnly && GetConstraintVelAtRest(m_velRhs.data());
    if (!told) {
        SetVelCoordinates(m_velCoords.data());
        if (!positionOnly)
            GetConstraintVel(m_velRhs.data());
    }
    if (!positionOnly) {
        try {
            SolveVelocities(rows, cols);
        } catch (...) {
            // A failed analysis leaves the model at rest, as the pass at rest would have.
            if (told) {
                std::fill(m_velCoords.begin(), m_velCoords.end(), 0.0);
                SetVelCoordinates(m_velCoords.data());
            }
            throw;
        }
        // The acceleration analysis below starts from zero accelerations.
        SetVelCoordinatesBeforeZeroAcc(m_velCoords.data());
    }
    EvaluateHandler(*m_velHandler);

    std::fill(m_velCoords.begin(), m_velCoords.end(), 0.0);
    SetAccCoordinates(m_velCoords.data());
    if (!positionOnly) {
        std::fill(m_velRhs.begin(), m_velRhs.end(), 0.0);
        GetConstraintAccTerms(m_velRhs.data());
        for (int i = 0; i < rows; ++i)
            m_velRhs[static_cast<std::size_t>(i)] = -m_velRhs[static_cast<std::size_t>(i)];
        const int unsolvable = SolveVelocityLevel(rows, cols);
        if (unsolvable > 0 && m_velRank >= cols) {
            const std::string text = "Acceleration analysis failed :  " + std::to_string(unsolvable) +
                                     " unsolvable constraint(s) found";
            Raise(AErrorMechSystem_KinematicallyOverconstrained(this, text.c_str(), false), false);
        }
        std::copy_n(m_velRhs.begin(), cols, m_velCoords.begin());
        SetAccCoordinates(m_velCoords.data());
    }
    EvaluateHandler(*m_accHandler);
}

void KivMechStudyBase::SolveVelocities(int rows, int cols) {
    m_velSparse = FactorJacobian(JacobianLevel::Velocity, rows, cols);
    if (!m_velSparse)
        SizeDenseWork(true);
    m_velRank = m_velSparse ? cols
                            : RUzod::LinAlg::LUFactorFullPivot(m_velJac.data(), rows, cols,
                                                               m_velRowPerm.data(), m_velColPerm.data(),
                                                               kPivotPreference, kSingularTolerance);
    if (m_velRank < cols) {
        const std::string text = "Velocity and acceleration analysis failed :  " + std::to_string(m_velRank) +
                                 " independent constraints and " + std::to_string(cols) + " unknowns";
        Raise(AErrorMechSystem_KinematicallyIndeterminate(this, text.c_str(), false), false);
    }
    const int unsolvable = SolveVelocityLevel(rows, cols);
    if (unsolvable > 0) {
        const std::string text =
            "Velocity analysis failed :  " + std::to_string(unsolvable) + " unsolvable constraint(s) found";
        Raise(AErrorMechSystem_KinematicallyOverconstrained(this, text.c_str(), false), false);
    }
    for (int i = 0; i < cols; ++i)
        m_velCoords[static_cast<std::size_t>(i)] = -m_velRhs[static_cast<std::size_t>(i)];
}

double KivMechStudyBase::KinematicAnalysis(double time, double tolerance, int maxIterations,
                                           double initialStep, bool positionOnly, bool forceDep,
                                           bool singleStep) {
    SetForceDepKinematics(forceDep);
    m_kinematicError->Data()[0] = 0.0;
    SetTime(time);
    UpdatePosAll();
    GetPosCoordinates(m_q.data());
    std::fill(m_velCoords.begin(), m_velCoords.end(), 0.0);
    SetVelCoordinates(m_velCoords.data());

    bool done = false;
    const double error = PositionLoop(tolerance, maxIterations, initialStep, singleStep, done);
    if (!done)
        return error;
    VelocityAndAccelerationAnalysis(positionOnly);

    if (m_nPosRows > m_nPosCoords || m_nVelRows > m_nVelCoords) {
        const int redundant =
            static_cast<int>(std::max(m_nPosRows - m_nPosCoords, m_nVelRows - m_nVelCoords));
        const std::string text = "Additional constraints appear to be dependent (" +
                                 std::to_string(redundant) +
                                 " redundant constraint(s) found), so analysis completed successfully.";
        Raise(AErrorMechSystem_KinematicallyOverconstrained(this, text.c_str(), true), true);
    }
    return m_kinematicError->Data()[0];
}

namespace {

// Adds the products of numbers[0, N) with zero to the lanes of `zeros`, two at a time, without a
// loop's count.
template <int N> [[gnu::always_inline]] inline __m128d AddZeroProducts(__m128d zeros, const double* numbers) {
    const __m128d zero = _mm_setzero_pd();
#pragma GCC unroll 4
    for (int i = 0; i + 1 < N; i += 2)
        zeros = _mm_add_pd(zeros, _mm_mul_pd(_mm_loadu_pd(numbers + i), zero));
    if constexpr (N % 2 != 0)
        zeros = _mm_add_sd(zeros, _mm_mul_sd(_mm_load_sd(numbers + N - 1), zero));
    return zeros;
}

// Whether some number of the results (each with its numbers and their count) is NaN or infinite.
template <typename Results> bool AnyNotFinite(const Results& results) {
    __m128d zeros = _mm_setzero_pd();
    const __m128d zero = _mm_setzero_pd();
    for (const auto& result : results) {
        const double* const numbers = result.numbers;
        const int count = result.count;
        if (WithShortCount(count,
                           [&](auto n) { zeros = AddZeroProducts<decltype(n)::value>(zeros, numbers); }))
            continue;
        int i = 0;
        for (; i + 1 < count; i += 2)
            zeros = _mm_add_pd(zeros, _mm_mul_pd(_mm_loadu_pd(numbers + i), zero));
        if (i < count)
            zeros = _mm_add_sd(zeros, _mm_mul_sd(_mm_load_sd(numbers + i), zero));
    }
    return _mm_movemask_pd(_mm_cmpunord_pd(zeros, zeros)) != 0;
}

} // namespace

void KivMechStudyBase::CheckStepResults() {
    // CheckFinite of each reaction's Fout, where the elements were noted.
    // Noted again when some storage moved, or a reaction joined the study since (a reaction made
    // in place after the last note).
    if (m_checkedResultsMoves != AFloatData::GetStorageMoveCount() ||
        m_checkedResults.size() != m_reactionForces.size())
        NoteCheckedResults();
    // A number times zero is a zero unless the number is NaN or infinite, when it is NaN, and a sum
    // of zeros and a NaN is NaN, in whatever order it is taken: the products are summed in the two
    // lanes of a vector, a reaction's numbers two at a time, and the numbers are looked at one by
    // one only in a step that fails.
    if (!AnyNotFinite(m_checkedResults))
        return;
    for (std::size_t k = 0; k < m_checkedResults.size(); ++k) {
        const CheckedResult& result = m_checkedResults[k];
        for (int i = 0; i < result.count; ++i)
            if (!std::isfinite(result.numbers[i]))
                ReportNonFiniteResult(*m_checkedReactions[k], "reaction force (Fout)", result.numbers[i]);
    }
}

void KivMechStudyBase::NoteCheckedResults() {
    m_checkedResultsMoves = AFloatData::GetStorageMoveCount();
    m_checkedResults.clear();
    m_checkedReactions.clear();
    for (const KivReacForce* reaction : m_reactionForces) {
        const AFloatData& data = reaction->GetFout().Data();
        m_checkedResults.push_back({data.DoubleElements(), data.GetCount()});
        m_checkedReactions.push_back(reaction);
    }
}

void KivMechStudyBase::CheckFinite(const KivObject& object, const KivVector& values,
                                   const char* quantity) const {
    const AFloatData& data = values.Data();
    const double* numbers = data.DoubleElements();
    const int count = data.GetCount();
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(numbers[i]))
            ReportNonFiniteResult(object, quantity, numbers[i]);
}

void KivMechStudyBase::ReportNonFiniteResult(const KivObject& object, const char* quantity,
                                             double value) const {
    const std::string text = StringPrintf(
        "Analysis failed in time step %d (t = %s): the %s is not finite: %s",
        static_cast<int>(GetStepCounter().Data()[0]), modelcheck::NumberText(GetTime().Data()[0]).c_str(),
        quantity, modelcheck::NumberText(value).c_str());
    const AErrorMechSystem_StudyIssueWithObjects message(&object, text.c_str(), &object);
    message.Report(__FILE__, __LINE__);
    throw message;
}

void KivMechStudyBase::ReportConstraintViolations(double tolerance) {
    GetConstraintPos(m_phi.data());
    if (m_kinConstraints.empty()) {
        LogStream(LogTargets::System.Info)
            << "No kinematic constraints (KivKinEq objects) found in the study.\n";
        return;
    }
    LogStream out(LogTargets::System.Info);
    out << "Constraint violations for study '" << GetCompleteName(this) << "' : \n";
    int row = 0;
    for (KivKinEq* constraint : m_kinConstraints) {
        const auto& types = constraint->GetCType().Data();
        for (int i = 0; i < constraint->GetDim(); ++i, ++row) {
            const double violation = std::fabs(m_phi[static_cast<std::size_t>(row)]);
            const auto* state = i < types.GetCount() ? dynamic_cast<const KivEnumState*>(types[i]) : nullptr;
            const bool hard = state == nullptr || state->GetValue() == 7;
            if (violation > tolerance && hard)
                out << Format("Constraint #%i is above tolerance %g, error = %f, constr. #%i in '%s'.\n", row,
                              tolerance, violation, i, GetCompleteName(constraint).c_str());
        }
    }
    for (KivSeg* segment : m_segments) {
        const double violation = std::fabs(m_phi[static_cast<std::size_t>(row)]);
        if (violation > tolerance)
            out << Format("Constraint #%i is above tolerance %g, error = %f, segment constr. '%s'.\n", row,
                          tolerance, violation, GetCompleteName(segment).c_str());
        row += segment->GetImplicitCount();
    }
}

// --- Equilibrium ----------------------------------------------------------------------------------------

void KivMechStudyBase::PrepareEquilibriumStructure(bool includeForceDep) {
    if (m_equilibriumBuilt && m_equilibriumForceDep == includeForceDep &&
        (m_equilibriumClassification == m_reactionClassifications || m_equilibriumKinds == m_reactionKind)) {
        m_equilibriumClassification = m_reactionClassifications;
        return;
    }
    const int nOn = m_reactionKindCount[ReacOn];
    // The column of each reaction component: the On components, then (with force-dependent
    // kinematics) the ForceDep ones, each in component order; -1 for the others.
    m_equilibriumColumnOf.assign(m_reactionKind.size(), -1);
    for (std::size_t c = 0; c < m_reactionKind.size(); ++c) {
        if (m_reactionKind[c] == ReacOn)
            m_equilibriumColumnOf[c] = m_reactionKindIndex[c];
        else if (includeForceDep && m_reactionKind[c] == ReacForceDep)
            m_equilibriumColumnOf[c] = nOn + m_reactionKindIndex[c];
    }
    // The entries in the order the fill reads them: (row, column, reading index).
    struct Entry {
        int row, column, index;
    };
    std::vector<Entry> entries;
    m_equilibriumActive.assign(m_reactionForces.size(), 0);
    int first = 0;
    for (std::size_t k = 0; k < m_reactionForces.size(); ++k) {
        const int dim = m_reactionForces[k]->GetConfiguredDim();
        for (int i = 0; i < dim; ++i)
            if (m_equilibriumColumnOf[static_cast<std::size_t>(first + i)] >= 0)
                m_equilibriumActive[k] = 1;
        if (m_equilibriumActive[k] != 0) {
            const std::vector<std::vector<int>>& nonZero = m_reactionNonZeroRows[k];
            for (std::size_t b = 0; b < m_reactionSegments[k].size(); ++b) {
                const int s = m_reactionSegments[k][b];
                const std::vector<int>* rows = nonZero.empty() ? nullptr : &nonZero[b];
                const int count = rows != nullptr ? static_cast<int>(rows->size()) : dim;
                for (int q = 0; q < count; ++q) {
                    const int i = rows != nullptr ? (*rows)[static_cast<std::size_t>(q)] : q;
                    const int column = m_equilibriumColumnOf[static_cast<std::size_t>(first + i)];
                    if (column < 0)
                        continue;
                    for (int r = 0; r < 6; ++r)
                        entries.push_back({6 * s + r, column, static_cast<int>(entries.size())});
                }
            }
        }
        first += dim;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    const auto nD = static_cast<std::size_t>(m_nVelCoords);
    m_equilibriumStarts.assign(nD + 1, 0);
    m_equilibriumColumns.resize(entries.size());
    m_equilibriumSlots.resize(entries.size());
    // The matrix by rows is made by the first fill that writes it (FillEquilibriumMatrix): a study
    // whose reactions the velocity factors solve never needs it.
    m_equilibriumValues.clear();
    for (std::size_t p = 0; p < entries.size(); ++p) {
        ++m_equilibriumStarts[static_cast<std::size_t>(entries[p].row) + 1];
        m_equilibriumColumns[p] = entries[p].column;
        m_equilibriumSlots[static_cast<std::size_t>(entries[p].index)] = static_cast<int>(p);
    }
    for (std::size_t i = 0; i < nD; ++i)
        m_equilibriumStarts[i + 1] += m_equilibriumStarts[i];
    m_equilibriumKinds = m_reactionKind;
    m_equilibriumClassification = m_reactionClassifications;
    m_equilibriumForceDep = includeForceDep;
    m_equilibriumBuilt = true;
    m_equilibriumInPlace = false;
    m_reactionVelocityRowsFound = false;
}

bool KivMechStudyBase::ReactionsAreVelocityRows() {
    const std::uint64_t version = GetMeasureMirrorVersion();
    if (!m_reactionVelocityRowsFound || m_reactionVelocityRowsVersion != version) {
        FindReactionVelocityRows();
        m_reactionVelocityRowsFound = true;
        m_reactionVelocityRowsVersion = version;
    }
    return m_reactionsAreVelocityRows;
}

void KivMechStudyBase::FindReactionVelocityRows() {
    StructureJacobiansWhenDue();
    m_reactionsAreVelocityRows = false;
    const auto nRows = static_cast<std::size_t>(std::max<std::int64_t>(m_nVelRows, 0));
    if (!m_velStructured || nRows == 0 || m_nVelRows != m_nVelCoords ||
        m_reactionKindCount[ReacOn] != m_nVelRows)
        return;
    // The first velocity row of each constraint and its place among the constraints.
    std::unordered_map<const KivKinMeasureBase*, std::pair<std::size_t, std::size_t>> firstRow;
    std::size_t row = 0;
    for (std::size_t i = 0; i < m_kinConstraints.size(); ++i) {
        firstRow.emplace(m_kinConstraints[i], std::make_pair(row, i));
        row += static_cast<std::size_t>(m_kinConstraints[i]->GetConfiguredDim());
    }
    if (row != nRows || m_kinJacobians.GetVelRowCount() != nRows)
        return;
    // Each active component the column of one row; as many active components as rows, none on a
    // row twice, so every row has one.
    std::vector<char> taken(nRows, 0);
    std::vector<int> rows(nRows, -1);
    std::size_t c = 0;
    for (std::size_t k = 0; k < m_reactionForces.size(); ++k) {
        const KivReacForce& reaction = *m_reactionForces[k];
        const auto dim = static_cast<std::size_t>(reaction.GetConfiguredDim());
        bool active = false;
        for (std::size_t i = 0; i < dim; ++i)
            active = active || m_reactionKind[c + i] == ReacOn;
        if (active) {
            const KivKinMeasureBase* constraint =
                KivKinMeasureBase::DynamicCast(reaction.GetOwningConstraint());
            const auto found = firstRow.find(constraint);
            // The reaction's Jacobians are its constraint's, over the same segments.
            if (constraint == nullptr || found == firstRow.end() ||
                reaction.GetJacobianMirror() != constraint ||
                static_cast<std::size_t>(constraint->GetConfiguredDim()) != dim ||
                m_reactionSegments[k] != m_constraintSegments[found->second.second])
                return;
            for (std::size_t i = 0; i < dim; ++i) {
                if (m_reactionKind[c + i] != ReacOn)
                    continue;
                const std::size_t r = found->second.first + i;
                if (taken[r] != 0)
                    return;
                taken[r] = 1;
                rows[static_cast<std::size_t>(m_reactionKindIndex[c + i])] = static_cast<int>(r);
            }
        }
        c += dim;
    }
    m_reactionVelocityRows = std::move(rows);
    m_velocitySolvedPlacesNoted = false;
    m_reactionsAreVelocityRows = true;
}

bool KivMechStudyBase::VelocityFactorsStand() const {
    // The values were assembled at these positions, from the constraints' Jacobians that the
    // reactions take (reuse on), and factorised since, with nothing written into them after.
    return m_sparseFactorisation && m_jacobianReuse && m_velStructured && m_velLU.HasFactors() &&
           m_velValuesState == gMechPositionState && !m_velValuesForceDep && !m_forceDepKinematics &&
           m_velLU.FactorisationCount() == m_velValuesFactorisations + 1;
}

void KivMechStudyBase::SolveReactionsWithVelocityFactors() {
    // The solve reads no reaction's Jacobians: they are brought to these positions where they are
    // read, by the output moment's refresh of the study's measures (which copies their constraints'
    // as the equilibrium fill would have; a reaction that shows its constraint's storage stands
    // with the constraint's Jacobians) or by the reactions' engine of a later solve.
    // The equilibrium matrix's column of each active component is its constraint row: Jᵀ·y = loads
    // gives each row's reaction, and each component takes its row's.
    // The places note each On component's row, so that the values are written from the solved
    // loads as they stand.
    m_velLU.SolveTransposed(m_reacRhs.data());
    if (!m_solvedPlacesClassified || m_solvedPlacesMoves != AFloatData::GetStorageMoveCount())
        NoteSolvedPlaces();
    if (!m_velocitySolvedPlacesNoted)
        NoteVelocitySolvedPlaces();
    WriteSolvedPlaces(m_velocitySolvedPlaces, m_reacRhs.data(), nullptr);
}

void KivMechStudyBase::NoteVelocitySolvedPlaces() {
    m_velocitySolvedPlaces.clear();
    for (const SolvedPlace& run : m_solvedPlaces)
        for (int j = 0; j < run.count; ++j) {
            const bool on = run.kind == ReacOn;
            const int row = on ? m_reactionVelocityRows[static_cast<std::size_t>(run.index + j)] : 0;
            AppendSolvedPlace(m_velocitySolvedPlaces, run.fin + j, run.fout + j, on ? ReacOn : ReacOff, row);
        }
    m_velocitySolvedPlacesNoted = true;
}

void KivMechStudyBase::FillEquilibriumMatrix() {
    m_reactionEngine->Run();
    // Where the factors' structure takes the fill, the fill writes their values alone: the matrix
    // by rows is read only when the factors do not take it, and such a step fills it after all
    // (CheckKineticDeterminacy), so that a long chain's step does not write it and read its map.
    double* factorValues = m_equilibriumInPlace ? m_reacLU.Values() : nullptr;
    if (factorValues == nullptr && m_equilibriumValues.size() != m_equilibriumColumns.size())
        m_equilibriumValues.assign(m_equilibriumColumns.size(), 0.0);
    bool outside = false;
    std::size_t t = 0;
    int first = 0;
    for (std::size_t k = 0; k < m_reactionForces.size(); ++k) {
        KivReacForce& reaction = *m_reactionForces[k];
        const int dim = reaction.GetConfiguredDim();
        if (m_equilibriumActive[k] != 0) {
            // Each block read where the reaction finds it (its constraint's, when it mirrors one),
            // rows of six: those that can be other than zero, the q-th of them q-th in the block.
            const std::vector<std::vector<int>>& nonZero = m_reactionNonZeroRows[k];
            for (std::size_t b = 0; b < m_reactionBlocks[k].size(); ++b) {
                const double* block = reaction.GetSegmentJacobianBlock(m_reactionBlocks[k][b]);
                const std::vector<int>* rows = nonZero.empty() ? nullptr : &nonZero[b];
                const int count = rows != nullptr ? static_cast<int>(rows->size()) : dim;
                for (int q = 0; q < count; ++q) {
                    const int i = rows != nullptr ? (*rows)[static_cast<std::size_t>(q)] : q;
                    if (m_equilibriumColumnOf[static_cast<std::size_t>(first + i)] < 0)
                        continue;
                    for (int r = 0; r < 6; ++r, ++t) {
                        const double value = block[6 * q + r];
                        if (factorValues == nullptr) {
                            m_equilibriumValues[static_cast<std::size_t>(m_equilibriumSlots[t])] = value;
                            continue;
                        }
                        const int slot = m_equilibriumFactorSlots[t];
                        if (slot >= 0)
                            factorValues[slot] = value;
                        else if (value != 0.0)
                            outside = true; // a NaN as well
                    }
                }
            }
        }
        first += dim;
    }
    if (factorValues != nullptr)
        m_equilibriumOutside = outside;
}

void KivMechStudyBase::MapEquilibriumToFactors() {
    const std::size_t n = m_equilibriumStarts.empty() ? 0 : m_equilibriumStarts.size() - 1;
    const std::vector<int>& starts = m_reacLU.RowStarts();
    const std::vector<int>& columns = m_reacLU.Columns();
    m_equilibriumInPlace = false;
    if (n == 0 || starts.size() != n + 1)
        return;
    // Both structures hold each row's columns in ascending order.
    std::vector<int> slotOf(m_equilibriumColumns.size(), -1);
    for (std::size_t i = 0; i < n; ++i) {
        auto q = static_cast<std::size_t>(starts[i]);
        const auto end = static_cast<std::size_t>(starts[i + 1]);
        for (auto p = static_cast<std::size_t>(m_equilibriumStarts[i]);
             p < static_cast<std::size_t>(m_equilibriumStarts[i + 1]); ++p) {
            while (q < end && columns[q] < m_equilibriumColumns[p])
                ++q;
            if (q < end && columns[q] == m_equilibriumColumns[p])
                slotOf[p] = static_cast<int>(q);
        }
    }
    m_equilibriumFactorSlots.resize(m_equilibriumSlots.size());
    for (std::size_t t = 0; t < m_equilibriumSlots.size(); ++t)
        m_equilibriumFactorSlots[t] = slotOf[static_cast<std::size_t>(m_equilibriumSlots[t])];
    m_equilibriumInPlace = true;
}

void KivMechStudyBase::GetAppliedLoadsBySegment(double* out) {
    // The six coordinates of each segment (there are no others) start at +0.0 where the segment's
    // terms are added to them; without applied forces they are complete there and are negated at
    // once, while they are at hand.
    const std::size_t n = static_cast<std::size_t>(m_nVelCoords);
    const KivRefFrame* inertial = GetInertialRefFrame();
    double g[3];
    GetGravity(g);
    const bool segmentTermsOnly = m_appliedForces.empty();
    const __m128d sign = _mm_set1_pd(-0.0);
    for (std::size_t s = 0; s < m_segments.size(); ++s) {
        double* target = out + 6 * s;
        std::fill(target, target + 6, 0.0);
        m_segments[s]->AddInertiaForcesInFrame(target, inertial);
        m_segments[s]->AddGravityForce(target, g);
        if (segmentTermsOnly)
            for (int i = 0; i < 6; i += 2)
                _mm_storeu_pd(target + i, _mm_xor_pd(_mm_loadu_pd(target + i), sign));
    }
    m_appliedEngine->Run();
    if (segmentTermsOnly)
        return;
    // Each coordinate takes the forces' terms in force and component order, as the sum over the
    // applied-force Jacobian's rows does; the coordinates outside a force's segments take none.
    for (std::size_t a = 0; a < m_appliedForces.size(); ++a) {
        KivAppliedForce& force = *m_appliedForces[a];
        const auto& fin = force.GetFin().Data();
        const int dim = force.GetConfiguredDim();
        for (const int s : m_appliedSegments[a]) {
            force.GetSegmentJacobian(m_segments[static_cast<std::size_t>(s)], m_block.data(), 6);
            double* target = out + 6 * static_cast<std::size_t>(s);
            for (int c = 0; c < dim; ++c) {
                const double value = c < fin.GetCount() ? fin[c] : 0.0;
                for (int r = 0; r < 6; ++r)
                    target[r] += value * m_block[static_cast<std::size_t>(6 * c + r)];
            }
        }
    }
    // Two at a time: the negation flips the sign bit, as the scalar one does.
    std::size_t j = 0;
    for (; j + 2 <= n; j += 2)
        _mm_storeu_pd(out + j, _mm_xor_pd(_mm_loadu_pd(out + j), sign));
    for (; j < n; ++j)
        out[j] = -out[j];
}

bool KivMechStudyBase::CheckKineticDeterminacy(bool includeForceDep) {
    // The reactions take the Jacobians the kinematic analysis computed at these positions.
    const KivMechJacobianReuse reuse(m_jacobianReuse);
    SetForceDepKinematics(includeForceDep);
    ClassifyReactions();
    const int nD = static_cast<int>(m_nVelCoords);
    const int nOn = m_reactionKindCount[ReacOn];
    const int nDep = includeForceDep ? m_reactionKindCount[ReacForceDep] : 0;
    const int nR = nOn + nDep;
    if (nR < nD)
        Report(this,
               "The model is kinetically indeterminate, because the number of active reaction forces from "
               "kinematic "
               "constraints and drivers is smaller than the number of rigid-body degrees of freedom of the "
               "system.",
               AUsrIO::FatalError);
    UpdateForceAll();

    // The loads fill the first nD entries; the rest start at zero.
    const std::size_t loads = std::min(m_reacRhs.size(), static_cast<std::size_t>(std::max(nD, 0)));
    std::fill(m_reacRhs.begin() + static_cast<std::ptrdiff_t>(loads), m_reacRhs.end(), 0.0);
    GetAppliedLoadsBySegment(m_reacRhs.data());

    // A: n_D rows, the On columns and then (with force-dependent kinematics) the ForceDep ones, in
    // the structure of the segments each reaction acts on.
    PrepareEquilibriumStructure(includeForceDep);
    // Where the equilibrium matrix is the transposed velocity Jacobian, the factors of the step's
    // velocity analysis solve it: its regularity is theirs, which the analysis accepted.
    m_reactionsOnVelocityFactors = m_reactionsWithVelocityFactors && !includeForceDep && nR == nD &&
                                   VelocityFactorsStand() && ReactionsAreVelocityRows();
    if (m_reactionsOnVelocityFactors) {
        SolveReactionsWithVelocityFactors();
        return true;
    }
    FillEquilibriumMatrix();
    const auto n = static_cast<std::size_t>(nD);
    // A fill into the factors' values leaves the matrix by rows as an earlier step left it: it is
    // filled, from the same segment blocks, when the step needs it.
    bool rowsFilled = !m_equilibriumInPlace;
    const auto fillRows = [this, &rowsFilled] {
        if (rowsFilled)
            return;
        m_equilibriumInPlace = false;
        FillEquilibriumMatrix();
        m_equilibriumInPlace = true;
        rowsFilled = true;
    };
    // A square, clearly regular equilibrium matrix is solved by the sparse factors; any other by
    // complete pivoting, whose rank decides: more active reactions than coordinates never reach
    // their count.
    bool factored = false;
    if (nR == nD && m_sparseFactorisation) {
        if (m_equilibriumInPlace && !m_equilibriumOutside) {
            // The fill wrote the factors' values, the entries outside their structure zero.
            factored = m_reacLU.FactorValues();
        } else {
            fillRows();
            factored = m_reacLU.FactorRows(n, m_equilibriumStarts.data(), m_equilibriumColumns.data(),
                                           m_equilibriumValues.data());
            // The next steps' fills write into the factors' structure as this call left it.
            MapEquilibriumToFactors();
        }
    }
    if (factored) {
        m_reacLU.Solve(m_reacRhs.data());
    } else {
        fillRows();
        const std::size_t rank =
            nR == nD ? m_reacFullLU.Factor(n, m_equilibriumStarts.data(), m_equilibriumColumns.data(),
                                           m_equilibriumValues.data(), kPivotPreference, kSingularTolerance)
                     : 0;
        if (nR != nD || rank < n)
            Raise(AErrorMechSystem_KineticallyIndeterminate(
                      this,
                      "The number of independent reaction forces from kinematic constraints and drivers is "
                      "smaller than the number of rigid-body degrees of freedom of the system."),
                  false);
        m_reacFullLU.Solve(m_reacRhs.data());
    }
    AssignSolvedReactions(m_reacRhs.data(), includeForceDep ? m_reacRhs.data() + nOn : nullptr);
    return true;
}

void KivMechStudyBase::AssignSolvedReactions(const double* on, const double* forceDep) {
    // What AssignForceValues writes kind by kind (the On values, zeros into the Off components,
    // the force-dependent values or zeros), in one walk over the places noted for the
    // classification.
    if (!m_solvedPlacesClassified || m_solvedPlacesMoves != AFloatData::GetStorageMoveCount())
        NoteSolvedPlaces();
    WriteSolvedPlaces(m_solvedPlaces, on, forceDep);
}

namespace {

// What a run of zeros reads: as many as the written-out runs take.
constexpr double kSolvedZeros[6] = {};

// from[0, N) into fin[0, N) and fout[0, N), two numbers at a time, every number read before any
// is written (the writes cannot reach `from`, which the compiler cannot tell), without a loop's
// count.
template <int N> inline void WriteSolvedRun(const double* from, double* fin, double* fout) {
    constexpr int kPairs = N / 2;
    __m128d pairs[kPairs > 0 ? kPairs : 1];
    for (int j = 0; j < kPairs; ++j)
        pairs[j] = _mm_loadu_pd(from + 2 * j);
    double last = 0.0;
    if constexpr (N % 2 != 0)
        last = from[N - 1];
    for (int j = 0; j < kPairs; ++j)
        _mm_storeu_pd(fin + 2 * j, pairs[j]);
    if constexpr (N % 2 != 0)
        fin[N - 1] = last;
    for (int j = 0; j < kPairs; ++j)
        _mm_storeu_pd(fout + 2 * j, pairs[j]);
    if constexpr (N % 2 != 0)
        fout[N - 1] = last;
}

} // namespace

void KivMechStudyBase::WriteSolvedPlaces(const std::vector<SolvedPlace>& solvedPlaces, const double* on,
                                         const double* forceDep) {
    // The elements lie far apart in memory: each run's lines (its first and its last element's)
    // are asked for kAhead runs before its turn, for writing.
    constexpr std::size_t kAhead = 4;
    const std::size_t runs = solvedPlaces.size();
    const SolvedPlace* const noted = solvedPlaces.data();
    // A run takes its On values or its force-dependent ones (without them, as in the velocity
    // factors' solve or a step without force-dependent kinematics, zeros), an Off run zeros.
    const auto write = [on, forceDep](const SolvedPlace& run) {
        const double* from = kSolvedZeros;
        if (run.kind == ReacOn)
            from = on + run.index;
        else if (run.kind == ReacForceDep && forceDep != nullptr)
            from = forceDep + run.index;
        switch (run.count) {
        case 1:
            return WriteSolvedRun<1>(from, run.fin, run.fout);
        case 2:
            return WriteSolvedRun<2>(from, run.fin, run.fout);
        case 3:
            return WriteSolvedRun<3>(from, run.fin, run.fout);
        case 4:
            return WriteSolvedRun<4>(from, run.fin, run.fout);
        case 5:
            return WriteSolvedRun<5>(from, run.fin, run.fout);
        case 6:
            return WriteSolvedRun<6>(from, run.fin, run.fout);
        default:
            break;
        }
        for (int j = 0; j < run.count; ++j) {
            const double value = from == kSolvedZeros ? 0.0 : from[j];
            run.fin[j] = value;
            run.fout[j] = value;
        }
    };
    // (One loop, so that the write is inlined once.)
    for (std::size_t k = 0; k < runs; ++k) {
        if (k + kAhead < runs) {
            const SolvedPlace& ahead = noted[k + kAhead];
            __builtin_prefetch(ahead.fin, 1);
            __builtin_prefetch(ahead.fout, 1);
            __builtin_prefetch(ahead.fin + (ahead.count - 1), 1);
            __builtin_prefetch(ahead.fout + (ahead.count - 1), 1);
        }
        write(noted[k]);
    }
}

void KivMechStudyBase::AppendSolvedPlace(std::vector<SolvedPlace>& places, double* fin, double* fout,
                                         int kind, int index) {
    if (!places.empty()) {
        SolvedPlace& last = places.back();
        if (last.kind == kind && last.fin + last.count == fin && last.fout + last.count == fout &&
            (kind == ReacOff || last.index + last.count == index) && last.count < UINT16_MAX) {
            ++last.count;
            return;
        }
    }
    places.push_back({fin, fout, index, 1, static_cast<std::uint8_t>(kind)});
}

void KivMechStudyBase::NoteSolvedPlaces() {
    const auto written = [this](std::size_t c) {
        const int kind = m_reactionKind[c];
        return kind == ReacOn || kind == ReacForceDep || kind == ReacOff;
    };
    // Each reaction with a component written takes Fin and Fout of its size first: a resize may
    // move the elements of any array noted before it.
    const KivReacForce* current = nullptr;
    for (std::size_t c = 0; c < m_reactionKind.size(); ++c) {
        KivReacForce* reaction = m_componentReaction[c];
        if (!written(c) || reaction == current)
            continue;
        const int dim = reaction->GetConfiguredDim();
        for (KivVector* vector : {&reaction->GetFin(), &reaction->GetFout()}) {
            auto& data = vector->Data();
            if (data.GetCount() != dim)
                data.SetDimensions(std::vector<std::int32_t>{dim});
        }
        current = reaction;
    }
    m_solvedPlacesMoves = AFloatData::GetStorageMoveCount();
    m_solvedPlaces.clear();
    m_velocitySolvedPlacesNoted = false;
    for (std::size_t c = 0; c < m_reactionKind.size(); ++c) {
        if (!written(c))
            continue;
        KivReacForce* reaction = m_componentReaction[c];
        const auto i = static_cast<std::size_t>(m_componentNumber[c]);
        AppendSolvedPlace(m_solvedPlaces, reaction->GetFin().Data().DoubleElements() + i,
                          reaction->GetFout().Data().DoubleElements() + i, m_reactionKind[c],
                          m_reactionKindIndex[c]);
    }
    m_solvedPlacesClassified = true;
}
