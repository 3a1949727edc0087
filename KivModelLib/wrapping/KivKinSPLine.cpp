/*
 * Prepares a string that wraps over surfaces: each segment between two via points gets its own
 * mesh points, surface switches, work arrays and a pair of solvers. Configuration derives these
 * from the model's settings in a fixed order, since later steps size their data by the counts
 * found earlier. Placement then lays the mesh points out, either evenly on straight lines or along
 * initial positions given in the model, and sets the measure to the resulting length. Coordinates
 * are held per segment in m_segState and copied to the member P, where m_meshOffset tells the
 * first row of each segment.
 */
#include "KivModelLib/wrapping/KivKinSPLine.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/wrapping/SPLineGeometry.h"
#include "KivStd/values/GlobalStates.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/wrapping/SPSheetPos.h"
#include "RUzod/wrapping/SPSheetVel.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <cmath>
#include <string>

int gSPLineInitMode = 0;
int gSPLineUpdateMode = 0;

namespace {

// Only reports; the caller carries on, so it suits settings that have a usable fallback.
void ImportantWarning(const KivObject* owner, const std::string& text) {
    KivErrorInObject_IncompleteCodedError(owner, text.c_str(), AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

// The System.Compatibility value `name`, or null.
KivObject* CompatibilityValue(const char* name) {
    KivObject* object = KivTreeRoots::GetGlobalRoot();
    // Descends one level per name and stops at the first that is absent, so an incomplete System
    // branch gives null.
    for (const char* part : {"System", "Compatibility", name}) {
        if (object == nullptr)
            return nullptr;
        object = object->FindMember(part);
    }
    return object;
}

// The first number of a System value (integer or real); `fallback` without one.
double CompatibilityNumber(KivObject* value, double fallback) {
    // A dynamic_cast of null gives null, so a missing object falls through both tests to the
    // fallback, as does an object of another class or one without numbers.
    if (auto* integer = dynamic_cast<KivInt*>(value); integer != nullptr && integer->Data().GetCount() > 0)
        return integer->Data()[0];
    if (auto* real = dynamic_cast<KivFloat*>(value); real != nullptr && real->Data().GetCount() > 0)
        return real->Data()[0];
    return fallback;
}

template <typename T>
T* Member(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment,
          AccessLevel access = AccessLevel::Normal) {
    return CreateMember<T>(owner, name, demand, moment, access);
}

// A mesh count as given, truncated; values beyond the int range (and NaN) are clamped, so that
// the checks of the counts see them.
int MeshValue(double value) {
    if (std::isnan(value))
        return 0;
    // Clamping comes before the cast because converting a value outside the int range is
    // undefined. 12.9 becomes 12, 1e12 becomes 1e9, and -5 stays -5 until the caller raises it to
    // 0.
    return static_cast<int>(std::clamp(value, -1e9, 1e9));
}

// A missing entry and an explicit None object count alike as "nothing given".
bool IsNone(const KivObject* object) {
    return object == nullptr || object->IsDerivedFrom(KivObjectPtrNone::GetRuntimeClass());
}

} // namespace

// --- KivKinSPSheetSolverType ---------------------------------------------------------------------

KivKinSPSheetSolverType::KivKinSPSheetSolverType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                                 const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetEnumStates());
}

const KivEnumStateTable& KivKinSPSheetSolverType::GetEnumStates() {
    // One table serves all instances and lives for the whole run.
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"SPSolverFull", "SPSolverModes"});
}

// --- Construction and configuration ----------------------------------------------------------------

KivKinSPLine::KivKinSPLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinPLine(owner, name, std::move(spec)),
      m_stringMesh(Member<KivFloat>(this, "StringMesh", InitDemand::Obligatory, EvalMoment::Const)),
      m_stringSurfaceMap(
          Member<KivSwitch>(this, "StringSurfaceMap", InitDemand::Optional, EvalMoment::Const)),
      m_stringRadius(Member<KivVar>(this, "StringRadius", InitDemand::Optional, EvalMoment::Const)),
      m_initWrapPosVectors(
          Member<KivMatrix>(this, "InitWrapPosVectors", InitDemand::Optional, EvalMoment::Const)),
      m_initWrapPosVecArr(
          Member<KivObjectPtr>(this, "InitWrapPosVecArr", InitDemand::Optional, EvalMoment::Const)),
      m_initWrapPosOnlyOnOff(
          Member<KivSwitchVar>(this, "InitWrapPosOnlyOnOff", InitDemand::Optional, EvalMoment::DesignVar)),
      m_initWrapPosForEachStepOnOff(Member<KivSwitchVar>(this, "InitWrapPosForEachStepOnOff",
                                                         InitDemand::Optional, EvalMoment::DesignVar)),
      m_solverVersion(Member<KivVar>(this, "SolverVersion", InitDemand::Optional, EvalMoment::Const)),
      m_contactStiffness(
          Member<KivVar>(this, "ContactStiffness", InitDemand::Optional, EvalMoment::DesignVar)),
      m_writeDebugLog(Member<KivIntVar>(this, "WriteDebugLog", InitDemand::Optional, EvalMoment::DesignVar)),
      m_relTol(Member<KivVar>(this, "RelTol", InitDemand::Optional, EvalMoment::Const)),
      m_absTol(Member<KivVar>(this, "AbsTol", InitDemand::Optional, EvalMoment::Const)),
      m_absSurfDistTol(Member<KivVar>(this, "AbsSurfDistTol", InitDemand::Optional, EvalMoment::Const)),
      m_augLagCoef(Member<KivVar>(this, "AugLagCoef", InitDemand::Optional, EvalMoment::Const)),
      m_maxIteration(Member<KivIntVar>(this, "MaxIteration", InitDemand::Optional, EvalMoment::Const)),
      m_maxRelStepSize(Member<KivVar>(this, "MaxRelStepSize", InitDemand::Optional, EvalMoment::Const)),
      m_solverType(
          Member<KivKinSPSheetSolverType>(this, "SolverType", InitDemand::Optional, EvalMoment::Const)),
      m_p(Member<KivMatrix>(this, "P", InitDemand::Denied, EvalMoment::Const)),
      m_maxAngle(
          Member<KivVar>(this, "MaxAngle", InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Hidden)),
      m_surfacePick(KivPick<KivMechObject>::Create(this)) {
    // An entry is either None, for a segment without a guess, or a float array holding the points;
    // PlaceFromVecArr checks the class of each entry again.
    m_initWrapPosVecArr->SetAllowedClasses(
        {KivObjectPtrNone::GetRuntimeClass(), KivFloat::GetRuntimeClass()});
    m_initWrapPosOnlyOnOff->SetOn(false);
    m_initWrapPosForEachStepOnOff->SetOn(false);
    // The default is the modes solver, set only if the state exists and the member has a slot for
    // it. ConfigureHook turns this choice into m_solverMode.
    if (KivEnumState* modes = GlobalState("SPSolverModes");
        modes != nullptr && m_solverType->Data().GetCount() > 0)
        m_solverType->Data()[0] = modes;
    m_stringRadius->Data()[0] = 0.0;
    m_contactStiffness->Data()[0] = 10.0;
    m_writeDebugLog->Data()[0] = 0;
    m_relTol->Data()[0] = 1e-8;
    m_absTol->Data()[0] = 1e-6;
    m_absSurfDistTol->Data()[0] = 1e-7;
    m_augLagCoef->Data()[0] = 1000.0;
    m_maxIteration->Data()[0] = 500;
    m_maxRelStepSize->Data()[0] = 1.0;

    // The System value sets the default version, with 4 as the fallback. The dependency is added
    // only when the object exists; CountOutputUpdate reads the value again later.
    KivObject* version = CompatibilityValue("ShortestPathSolverVersion");
    m_solverVersion->Data()[0] = CompatibilityNumber(version, 4.0);
    if (version != nullptr)
        m_solverVersion->AddDependency(version);
    KivObject* maxAngle = CompatibilityValue("ShortestPathMaxAngle");
    m_maxAngle->Data()[0] = CompatibilityNumber(maxAngle, 3.14159265358979323846);
    if (maxAngle != nullptr)
        m_maxAngle->AddDependency(maxAngle);
}

KivKinSPLine::~KivKinSPLine() = default;

// Truncates, so 4.7 runs as version 4 and 1.3 as version 1. ConfigureHook tests the value before
// calling this, which keeps NaN away from the cast.
int KivKinSPLine::GetSolverVersion() const {
    // Far below 2 is version 2 as well; the configuration refuses values from 5 on.
    return static_cast<int>(std::clamp(m_solverVersion->Data()[0], 0.0, 5.0));
}

// Takes over changed System values, but only for members the model does not define itself. The
// current value is the fallback, so a System value that is absent leaves the setting unchanged.
void KivKinSPLine::CountOutputUpdate() {
    if (!m_solverVersion->IsDefinedInModel())
        m_solverVersion->Data()[0] =
            CompatibilityNumber(CompatibilityValue("ShortestPathSolverVersion"), m_solverVersion->Data()[0]);
    if (!m_maxAngle->IsDefinedInModel())
        m_maxAngle->Data()[0] =
            CompatibilityNumber(CompatibilityValue("ShortestPathMaxAngle"), m_maxAngle->Data()[0]);
    KivKinPLine::CountOutputUpdate();
}

void KivKinSPLine::ConfigureHook() {
    // The base must go first: it derives the via points and m_segmentCount, on which the sizes
    // below depend.
    KivKinPLine::ConfigureHook();
    m_posInitialised = true;
    m_velUpdatePending = true;
    m_solverWarningIssued = false;

    // Emptied first because the lists are filled by appending, and a repeated configuration would
    // otherwise list every surface twice.
    m_surfaces.clear();
    m_surfaceFrames.clear();
    // The surfaces declared in the line, or those an owner (a shortest-path muscle) supplies.
    if (AreSurfacesDriven()) {
        // Objects in the supplied list that are not surfaces are skipped without a message, so
        // m_surfaceCount can be smaller than the list.
        const KivObjectPtrArray& list = GetSurfacesMember();
        for (int i = 0; i < list.Data().GetCount(); ++i) {
            KivMechObject* object = KivMechObject::DynamicCast(list.GetObjectAt(i));
            if (object != nullptr && object->IsDerivedFromName("KivSurface"))
                m_surfaces.push_back(object);
        }
    } else {
        for (int i = 0; i < m_surfacePick->GetSize(); ++i) {
            KivMechObject* object = m_surfacePick->GetAt(i);
            if (object != nullptr && object->IsDerivedFromName("KivSurface"))
                m_surfaces.push_back(object);
        }
    }
    m_surfaceCount = m_surfaces.size();
    if (m_surfaceCount == 0)
        FatalObjectError(this, "There must be a least one surface to wrap about defined in this object. "
                               "Alternatively, use KivKinPLine for defining a polyline without wrapping "
                               "capailities.");
    for (KivMechObject* surface : m_surfaces) {
        ConfigureDependency(*surface);
        KivRefFrame* frame = surface->GetRefFrame();
        // The frame is stored even when it is null, so that index k names the same surface in
        // m_surfaceFrames and m_surfaces.
        m_surfaceFrames.push_back(frame);
        if (frame != nullptr)
            AddRefFrame(frame);
    }

    // Versions above 4 name no linear solver of the Newton step; every version up to 2 runs the
    // quadratic-programming solver of version 2.
    const double versionValue = m_solverVersion->Data()[0];
    // The negated test also refuses NaN. 4.9 passes and runs as version 4; 5.0 is an error.
    if (!(versionValue < 5.0)) {
        const AErrorInObject_FloatValueOutOfRange message(m_solverVersion, 0.0, false, false, 5.0, true,
                                                          false);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    const int version = GetSolverVersion();
    // The order of these steps matters: the segment arrays need the mesh counts and the number of
    // surfaces, and the solvers further down need the largest mesh count and m_solverMode.
    ConfigureMeshCounts(version);
    ConfigureSurfaceMap();
    // A start value only; PlaceMeshStraight replaces it with the mean spacing of each segment that
    // has mesh points.
    m_segSubLenMean.assign(static_cast<std::size_t>(m_segmentCount), 1000.0);
    SizeSegmentState();

    // Two rows belong to each segment, so 3 segments accept up to 6 rows. Fewer rows are allowed,
    // and PlaceFromVectors takes the absent ones as zero vectors.
    if (m_initWrapPosVectors->IsDefinedInModel()) {
        const AFloatData& vectors = m_initWrapPosVectors->Data();
        const int rows = vectors.GetRank() >= 1 ? vectors.GetSize(0) : 0;
        if (rows > 2 * m_segmentCount)
            FatalObjectError(m_initWrapPosVectors,
                             "Too many initial points are specified in 'InitWrapPosVectors'.");
        if (vectors.GetRank() < 2 || vectors.GetSize(1) != 3)
            FatalObjectError(m_initWrapPosVectors, "Input only 3-D vectors in 'InitWrapPosVectors'");
    }
    // A differing count is not fatal: PlaceFromVecArr places segments without an entry straight
    // and leaves surplus entries unused.
    if (m_initWrapPosVecArr->IsDefinedInModel() && m_initWrapPosVecArr->Data().GetCount() != m_segmentCount)
        ImportantWarning(
            m_initWrapPosVecArr,
            "One array of 3D vector is expected for each segment of the string in KivKinSPLine.");

    const KivEnumState* full = GlobalState("SPSolverFull");
    // Anything other than the full solver, including a missing global state, selects mode 3.
    m_solverMode = (full != nullptr && m_solverType->GetValue() == full->GetValue()) ? 0 : 3;
    ConfigureSolvers();

    // The last offset is the total number of mesh points, so P gets one row of three coordinates
    // per point over all segments.
    const int n = m_meshOffset.back();
    m_p->Data().SetDimensions(std::vector<std::int32_t>{n, 3});
    m_p->SetAssignmentState(1);
    m_p->AddDependency(&GetTimeMember());
    BuildFrameMaps();
}

// Gives every segment its mesh count and its first row in P. StringMesh {10, 20} with 3 segments
// gives counts 10, 20, 20 and offsets 0, 10, 30, 50 from version 3 on; below version 3 the counts
// are 20, 20, 20 and the offsets 0, 20, 40, 60.
void KivKinSPLine::ConfigureMeshCounts(int version) {
    const auto segments = static_cast<std::size_t>(m_segmentCount);
    const AFloatData& mesh = m_stringMesh->Data();
    m_meshCount.assign(segments, 0);
    if (mesh.GetRank() >= 2)
        FatalObjectError(m_stringMesh, "StringMesh has more than 1 dimension");
    if (mesh.GetRank() == 1) {
        const int n = mesh.GetCount();
        if (version < 3 && n > 1)
            ImportantWarning(m_stringMesh,
                             "More than one value define, but the selected SolverVersion (2) is only "
                             "supporting one value. The highest value is used for all line segments.");
        else if (version >= 3 && n > 1 && n < m_segmentCount)
            ImportantWarning(m_stringMesh, std::to_string(m_segmentCount) +
                                               " line segments defined, but it has only got " +
                                               std::to_string(n) +
                                               ". The value of last entry is used for the missing entries.");
        int previous = 0;
        m_meshCountMax = 0;
        for (std::size_t s = 0; s < segments; ++s) {
            // Past the end of the list the count of the segment before is repeated, already raised
            // to 0 if it was negative.
            const int value = static_cast<int>(s) < n ? MeshValue(mesh[static_cast<int>(s)]) : previous;
            // A count of 0 is legal for a single segment: it has no mesh points and placement
            // skips it.
            m_meshCount[s] = std::max(value, 0);
            previous = m_meshCount[s];
            m_meshCountMax = std::max(m_meshCountMax, m_meshCount[s]);
        }
        if (version < 3)
            std::fill(m_meshCount.begin(), m_meshCount.end(), m_meshCountMax);
    } else {
        m_meshCountMax = mesh.GetCount() > 0 ? MeshValue(mesh[0]) : 0;
        // A plain number applies to every segment alike.
        std::fill(m_meshCount.begin(), m_meshCount.end(), std::max(m_meshCountMax, 0));
    }
    // One entry more than there are segments, so that the last one holds the total and
    // ConfigureHook can size P from it.
    m_meshOffset.assign(segments + 1, 0);
    for (std::size_t s = 1; s <= segments; ++s)
        m_meshOffset[s] = m_meshOffset[s - 1] + m_meshCount[s - 1];
    // Tests the largest count, so one segment with a mesh point is enough to pass. An empty list
    // or a NaN value ends up here as 0.
    if (m_meshCountMax < 1)
        FatalObjectError(
            m_stringMesh,
            "At least one point of contact must specified to enable wrapping (i.e. nContacts>0)");
}

void KivKinSPLine::ConfigureSolvers() {
    const auto segments = static_cast<std::size_t>(m_segmentCount);
    // The velocity solvers were built on raw pointers to the position solvers, so they are
    // destroyed first.
    m_velSolver.clear();
    m_posSolver.clear();
    m_posSolver.resize(segments);
    m_velSolver.resize(segments);
    // The stricter of the two tolerances counts. With the defaults 1e-6 and 1e-8 it is 1e-8, which
    // gives 1e-11 for the position solver and 1e-10 for the velocity solver.
    const double tolerance = std::min(m_absTol->Data()[0], m_relTol->Data()[0]);
    for (std::size_t s = 0; s < segments; ++s) {
        try {
            // Each solver is sized for the largest mesh count of the line, not for the count of
            // its own segment.
            m_posSolver[s] =
                std::make_unique<RUzod::SPSheetPos>(static_cast<std::uint64_t>(m_meshCountMax), 1, 1.0, 1.0,
                                                    m_surfaceCount, m_solverMode, nullptr, nullptr);
        } catch (const t_ErrVal& error) {
            // Turns the solver's exception into an error that names this object.
            FatalObjectError(this, error.what());
        }
        m_posSolver[s]->tolerance = tolerance / 1000.0;
        // The position solver must exist by now, since the velocity solver receives its address.
        // Both are owned by this line through unique pointers.
        m_velSolver[s] = std::make_unique<RUzod::SPSheetVel>(m_posSolver[s].get(), m_augLagCoef->Data()[0]);
        m_velSolver[s]->tolerance = tolerance / 100.0;
    }
}

void KivKinSPLine::ConfigureSurfaceMap() {
    const auto segments = static_cast<std::size_t>(m_segmentCount);
    const auto surfaces = static_cast<std::size_t>(m_surfaceCount);
    // Without a map every segment may touch every surface, and the early return below leaves it
    // so.
    m_surfEnabled.assign(segments, std::vector<bool>(surfaces, true));
    const auto& map = m_stringSurfaceMap->Data();
    if (!m_stringSurfaceMap->IsDefinedInModel() || map.GetRank() < 1)
        return;
    // A one-dimensional map is a single row, so it fits only a line with one segment; more
    // segments fail the row check that follows.
    const int rows = map.GetRank() == 1 ? 1 : map.GetSize(0);
    const int cols = map.GetRank() == 1 ? map.GetSize(0) : map.GetSize(1);
    if (rows != m_segmentCount)
        FatalObjectError(m_stringSurfaceMap,
                         std::to_string(m_segmentCount) + " line segments defined, but " +
                             std::to_string(rows) +
                             " entries defined for line segments in the StringSurfaceMap.");
    const KivEnumState* on = GlobalState("On");
    for (int s = 0; s < m_segmentCount; ++s) {
        if (cols != static_cast<int>(m_surfaceCount))
            FatalObjectError(m_stringSurfaceMap,
                             std::to_string(m_surfaceCount) + " surfaces defined, but it has only got " +
                                 std::to_string(cols) + " entries in the StringSurfaceMap for line segment " +
                                 std::to_string(s) + ".");
        // The map is read row by row: with 3 surfaces, surface 2 of segment 1 is entry 5. Only
        // entries equal to the global On state enable a pair, so if that state is not found all
        // pairs are disabled.
        for (int k = 0; k < cols; ++k)
            m_surfEnabled[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)] =
                on != nullptr && map[s * cols + k] == on;
    }
}

// Resets all per-segment state to the current counts, dropping earlier positions and contacts. A
// segment with m mesh points has m + 1 pieces, because the via points close both ends: 10 points
// give 30 coordinates but 11 piece lengths and 33 piece vector components.
void KivKinSPLine::SizeSegmentState() {
    const auto surfaces = static_cast<std::size_t>(m_surfaceCount);
    m_segState.assign(static_cast<std::size_t>(m_segmentCount), SPLineSegment{});
    for (int s = 0; s < m_segmentCount; ++s) {
        SPLineSegment& segment = m_segState[static_cast<std::size_t>(s)];
        const auto m = static_cast<std::size_t>(m_meshCount[static_cast<std::size_t>(s)]);
        segment.surfParam.assign(surfaces, std::vector<double>(4 * m, 0.0));
        segment.surfNormal.assign(surfaces, std::vector<double>(3 * m, 0.0));
        segment.surfContactVec.assign(surfaces, std::vector<double>(3 * m, 0.0));
        segment.gap.assign(surfaces, std::vector<double>(m, 0.0));
        segment.inContact.assign(surfaces, std::vector<bool>(m, false));
        // -1 stands for no index, here and in contactSurf, because 0 is a valid mesh point and a
        // valid surface.
        segment.closestMesh.assign(surfaces, -1);
        for (std::vector<double>* v :
             {&segment.pos, &segment.posSaved, &segment.localPos, &segment.vel, &segment.posPrev})
            v->assign(3 * m, 0.0);
        segment.contactSurf.assign(m, -1);
        segment.freeMesh.assign(m, false);
        segment.subSegVec.assign(3 * (m + 1), 0.0);
        segment.subSegLen.assign(m + 1, 0.0);
        segment.subSegLenVel.assign(m + 1, 0.0);
        segment.subSegVecVel.assign(3 * (m + 1), 0.0);
    }
    m_contactGroups.assign(static_cast<std::size_t>(m_segmentCount), {});
    m_contactRows.assign(static_cast<std::size_t>(m_segmentCount), {});
    m_pairChanged.assign(static_cast<std::size_t>(m_segmentCount), {});
    // One flag per pair of mesh point and surface, so the size differs between segments with
    // different mesh counts.
    for (int s = 0; s < m_segmentCount; ++s)
        m_pairChanged[static_cast<std::size_t>(s)].assign(
            static_cast<std::size_t>(m_meshCount[static_cast<std::size_t>(s)]) * surfaces, 0);
}

// --- Stamps and placement ------------------------------------------------------------------------------

void KivKinSPLine::ClearUpdateStamps() {
    // Besides the base's stamps this re-arms the reports on the angle and on failed solves, marks
    // the last solve as not valid and restarts the per-segment iteration and time counters.
    KivKinPLine::ClearUpdateStamps();
    m_checkViaPoints = true;
    m_maxAngleReported = false;
    m_lastSolveValid = false;
    m_solveFailureReported = false;
    for (SPLineSegment& segment : m_segState) {
        segment.iterationCount = 0;
        segment.solveTimeNs = 0;
    }
}

void KivKinSPLine::ResetForPosVar() {
    // While this is false InitWrapPositions returns before placing anything. Should the base reset
    // reach ClearApproxPos, the initial positions from the model are therefore not applied, and
    // the straight placement below decides.
    m_initWrapAllowed = false;
    KivKinPLine::ResetForPosVar();
    PlaceMeshStraight();
    // Freshly placed: nothing to carry with the surfaces at the next update.
    m_posInitialised = true;
    // Restored only after the placement, so that later ClearApproxPos calls use the model's
    // initial positions again.
    m_initWrapAllowed = true;
}

void KivKinSPLine::ClearApproxPos() {
    InitWrapPositions();
}

// Rows of P are mesh points counted over all segments. With offset 10, coordinate 4 of the segment
// (y of its second point) goes to index 34, which is row 11, column 1. Call it after each change
// of pos that P should show.
void KivKinSPLine::CopySegmentToP(int s) {
    const SPLineSegment& segment = m_segState[static_cast<std::size_t>(s)];
    AFloatData& p = m_p->Data();
    const int offset = m_meshOffset[static_cast<std::size_t>(s)];
    for (std::size_t j = 0; j < segment.pos.size(); ++j)
        p[3 * offset + static_cast<int>(j)] = segment.pos[j];
}

void KivKinSPLine::PlaceMeshStraight() {
    // Outside configuration state 1 nothing is placed, since the arrays and via points used below
    // come from ConfigureHook.
    if (GetConfigurationState() != 1)
        return;
    // The via points may belong to an owner, so their positions are brought up to date before they
    // are read.
    RefreshPoints(0);
    double total = 0.0;
    for (int s = 0; s < m_segmentCount; ++s) {
        const auto k = static_cast<std::size_t>(s);
        const int m = m_meshCount[k];
        if (m <= 0)
            continue;
        const double* a = m_points[k]->GetPosition();
        const double* b = m_points[k + 1]->GetPosition();
        const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        total += length;
        // m points cut the segment into m + 1 equal pieces. A length of 10 with 4 points gives a
        // spacing of 2 and points at 2, 4, 6 and 8; the via points themselves are not mesh points.
        m_segSubLenMean[k] = length / (m + 1);
        SPLineSegment& segment = m_segState[k];
        for (int i = 0; i < m; ++i) {
            const double f = static_cast<double>(i + 1) / (m + 1);
            for (int c = 0; c < 3; ++c) {
                const auto j = static_cast<std::size_t>(3 * i + c);
                // The previous position is set to the same value, so the fresh placement does not
                // look like a movement from the old one.
                segment.pos[j] = segment.posPrev[j] = a[c] + f * d[c];
            }
        }
        // Points on a straight line carry no motion of their own, the first one included.
        std::fill(segment.vel.begin(), segment.vel.end(), 0.0);
        CopySegmentToP(s);
    }
    m_posValues[0] = total;
}

void KivKinSPLine::InitWrapPositions() {
    if (GetConfigurationState() != 1)
        return;
    // The qualified call runs the base version directly; a virtual call would come back here
    // through ClearApproxPos without end.
    KivKinPLine::ClearApproxPos();
    if (!m_initWrapAllowed)
        return;
    RefreshPoints(0);
    double total = 0.0;
    // If the model defines both members, the array of objects wins and InitWrapPosVectors is not
    // read.
    if (m_initWrapPosVecArr->IsDefinedInModel())
        PlaceFromVecArr(total);
    else
        PlaceFromVectors(total);
    for (int s = 0; s < m_segmentCount; ++s) {
        SPLineSegment& segment = m_segState[static_cast<std::size_t>(s)];
        // Velocities belong to the old positions and are cleared for both ways of placing.
        std::fill(segment.vel.begin(), segment.vel.end(), 0.0);
        CopySegmentToP(s);
    }
    m_posValues[0] = total;
}

void KivKinSPLine::PlaceFromVecArr(double& total) {
    static constexpr const char* kVecArrText = "Input only 3-D vectors or None in 'InitWrapPosVecArr'";
    const int entries = m_initWrapPosVecArr->Data().GetCount();
    // A first pass checks every entry, also those beyond the last segment, before any point is
    // placed. An entry of the wrong class is reported and passed over, while a float array that is
    // not a list of 3-D vectors is fatal.
    for (int i = 0; i < entries; ++i) {
        const KivObject* object = m_initWrapPosVecArr->GetObjectAt(i);
        if (IsNone(object))
            continue;
        if (!object->IsDerivedFrom(KivFloat::GetRuntimeClass())) {
            KivErrorInObject_IncompleteCodedError(m_initWrapPosVecArr, kVecArrText, AUsrIO::Error)
                .Report(__FILE__, __LINE__);
            continue;
        }
        const AFloatData& points = static_cast<const KivFloat*>(object)->Data();
        if (points.GetRank() < 2 || points.GetSize(1) != 3)
            FatalObjectError(m_initWrapPosVecArr, kVecArrText);
    }
    std::vector<double> given;
    for (int s = 0; s < m_segmentCount; ++s) {
        const auto k = static_cast<std::size_t>(s);
        const int m = m_meshCount[k];
        if (m <= 0)
            continue;
        // A segment without an entry, or with an entry of another class, is placed straight.
        given.clear();
        // Entries may run out before the segments do; the index is tested first so that the list
        // is not read past its end.
        const KivObject* object = s < entries ? m_initWrapPosVecArr->GetObjectAt(s) : nullptr;
        if (!IsNone(object) && object->IsDerivedFrom(KivFloat::GetRuntimeClass())) {
            const AFloatData& points = static_cast<const KivFloat*>(object)->Data();
            // Rounds down to whole points, so the resampling gets complete triples.
            given.assign(points.ElementVector().begin(),
                         points.ElementVector().begin() + 3 * (points.GetCount() / 3));
        }
        double length = 0.0;
        // Spreads the m mesh points over the polyline from via point to via point through the
        // given points. The number of given points need not match m, and the length it returns is
        // added to the total.
        ResamplePolyline(m_points[k]->GetPosition(), m_points[k + 1]->GetPosition(),
                         static_cast<int>(given.size() / 3), given.data(), m, m_segState[k].pos.data(),
                         length, 1);
        total += length;
    }
}

void KivKinSPLine::PlaceFromVectors(double& total) {
    const AFloatData& vectors = m_initWrapPosVectors->Data();
    // Zero rows when the member is not defined or has another shape. All offsets are then zero, P1
    // and P2 fall on the via points, and the segment comes out straight.
    const int rows =
        m_initWrapPosVectors->IsDefinedInModel() && vectors.GetRank() == 2 && vectors.GetSize(1) == 3
            ? vectors.GetSize(0)
            : 0;
    // Reads past the given rows as zero. With 3 rows and 2 segments, the second segment gets row 2
    // for its start and a zero vector for its end.
    const auto row = [&](int r, double* out) {
        for (int c = 0; c < 3; ++c)
            out[c] = r < rows ? vectors[3 * r + c] : 0.0;
    };
    for (int s = 0; s < m_segmentCount; ++s) {
        const auto k = static_cast<std::size_t>(s);
        const int m = m_meshCount[k];
        if (m <= 0)
            continue;
        double u[3], v[3], p1[3], p2[3];
        row(2 * s, u);
        row(2 * s + 1, v);
        const double* a = m_points[k]->GetPosition();
        const double* b = m_points[k + 1]->GetPosition();
        // The offsets are given in the axes of the via points' frames: the first row is measured
        // from the segment's start frame, the second from its end frame. The initial shape thus
        // turns with the frames.
        AddMulMat3Vec(a, m_points[k]->GetAxes(), u, p1);
        AddMulMat3Vec(b, m_points[k + 1]->GetAxes(), v, p2);
        // The polyline A, P1, P2, B resampled; its legs are |u|, |P2 - P1| and |v|.
        const double inner[6] = {p1[0], p1[1], p1[2], p2[0], p2[1], p2[2]};
        double length = 0.0;
        SPLineSegment& segment = m_segState[k];
        ResamplePolyline(a, b, 2, inner, m, segment.pos.data(), length, 1);
        segment.posPrev = segment.pos;
        total += length;
    }
}

// --- Read access ------------------------------------------------------------------------------------

const double* KivKinSPLine::GetNodePos(int a, int b) const {
    // Null for an unknown segment or point. Otherwise the pointer leads straight into P, so it
    // shows what CopySegmentToP last wrote and must not be kept across a new configuration, which
    // sets P's dimensions again.
    if (a < 0 || a >= m_segmentCount || b < 0 || b >= m_meshCount[static_cast<std::size_t>(a)])
        return nullptr;
    return &m_p->Data()[3 * (m_meshOffset[static_cast<std::size_t>(a)] + b)];
}

int KivKinSPLine::GetNodeCount(int a) const {
    // -1 marks an unknown segment and so differs from 0, which is a valid segment without mesh
    // points.
    if (a < 0 || a >= m_segmentCount)
        return -1;
    return m_meshCount[static_cast<std::size_t>(a)];
}
