// The shortest-path sheet: its members, the set-up with its checks and constraint lists, the
// placement of the wrapping points without solving, the stamps and the accessors of the drawing.

#include "KivModelLib/wrapping/KivKinSPSheet.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "KivModelLib/wrapping/SPLineGeometry.h"
#include "KivStd/values/GlobalStates.h"
#include "Kivlang/AExpectedMembers.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"
#include "RUzod/wrapping/SPSheetPos.h"
#include "RUzod/wrapping/SPSheetVel.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <cmath>
#include <string>

// Lays a sheet out as strings running side by side through a matrix of reference frames, with rows
// of wrapping points on the segments between neighbouring cuts. ConfigureHook drives the set-up:
// counts come from the frame matrix, then mesh sizes, surface switches and constraints are checked
// against them, and last come the solvers, one position and velocity pair per segment that has
// wrapping points. That order matters, because later steps size and index arrays by earlier
// counts. Point arrays share one index: segment offset, plus row times string count, plus string.
// InitWrapPositions and PlaceMeshStraight fill positions and string lengths without running a
// solver, and the accessors at the end read the finished tables.
int gSPSheetInitMode = 0;
int gSPSheetUpdateMode = 0;

namespace {

// Reports against the given object and then returns, so the caller goes on after the warning. The
// file and line reported are those of this helper, not of the caller.
void ImportantWarning(const KivObject* owner, const std::string& text) {
    KivErrorInObject_IncompleteCodedError(owner, text.c_str(), AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

// Shortens the constructor's list: unless told otherwise, a member is optional and constant.
template <typename T>
T* Member(KivFolder* owner, const char* name, InitDemand demand = InitDemand::Optional,
          EvalMoment moment = EvalMoment::Const) {
    return CreateMember<T>(owner, name, demand, moment);
}

// Treats a null pointer and an explicit None object alike, so callers can test an entry once
// before they ask for its class.
bool IsNone(const KivObject* object) {
    return object == nullptr || object->IsDerivedFrom(KivObjectPtrNone::GetRuntimeClass());
}

// Entries, rows and columns of a value as the model gives it (none when the model leaves it out);
// a vector is one row.
int Entries(const KivValue& value) {
    // Data is touched only if the model defines the value, so defaults written in the constructor
    // do not count as entries.
    return value.IsDefinedInModel() ? value.GetData()->GetCount() : 0;
}
int Rows(const KivValue& value) {
    if (!value.IsDefinedInModel())
        return 0;
    const AData& data = *value.GetData();
    // Below rank 2 there is one row if there is any data, otherwise none. A model input {1, 0, 1}
    // therefore counts as 1 row and 3 columns, and a single constraint can be written without
    // nested braces.
    return data.GetRank() >= 2 ? data.GetSize(0) : (data.GetCount() > 0 ? 1 : 0);
}
int Columns(const KivValue& value) {
    if (!value.IsDefinedInModel())
        return 0;
    const AData& data = *value.GetData();
    if (data.GetRank() >= 2)
        return data.GetSize(1);
    // Rank 1 gives the vector's length; the remaining case, a scalar, falls back to its element
    // count.
    return data.GetRank() == 1 ? data.GetSize(0) : data.GetCount();
}

// Gives a value a new declared shape with data of that shape, to reshape a member that a base
// class declared. The value's class keeps the shape setter to itself and its descendants; a
// descendant hands out the setter.
struct ShapeRedeclaration : KivValue {
    // The data is resized first, because the declared shape is then read back from the data's own
    // dimensions. A value without data is left as it is.
    static void Apply(KivValue& value, const std::int32_t* sizes) {
        AData* data = value.GetData();
        if (data == nullptr)
            return;
        data->SetDimensions(sizes);
        // Naming the setter through the descendant satisfies the access rule, while the pointer
        // keeps the base class type and so can be applied to a plain KivValue.
        void (KivValue::*setter)(const ADimensions*) = &ShapeRedeclaration::SetDeclaredShape;
        (value.*setter)(data->GetDimensions());
    }
};

} // namespace

// --- Construction -----------------------------------------------------------------------------------

KivKinSPSheet::KivKinSPSheet(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinPLine(owner, name, std::move(spec)), m_meshLong(Member<KivIntArray>(this, "MeshLong")),
      m_thickness(Member<KivVar>(this, "Thickness")), m_stiffnessLong(Member<KivVar>(this, "StiffnessLong")),
      m_stiffnessLat(Member<KivVar>(this, "StiffnessLat")),
      m_stiffnessRatiosLong(Member<KivMatrix>(this, "StiffnessRatiosLong")),
      m_stiffnessRatiosLat(Member<KivMatrix>(this, "StiffnessRatiosLat")),
      m_surfacesSwitch(Member<KivIntArray2>(this, "SurfacesSwitch")),
      m_conDistLongIndex(Member<KivIntArray>(this, "ConDistLongIndex")),
      m_conDistLongPointSwitch(Member<KivIntArray2>(this, "ConDistLongPointSwitch")),
      m_conDistLongValue(
          Member<KivVector>(this, "ConDistLongValue", InitDemand::Optional, EvalMoment::DesignVar)),
      m_conDistLatIndex(Member<KivIntArray>(this, "ConDistLatIndex")),
      m_conDistLatPointSwitch(Member<KivIntArray2>(this, "ConDistLatPointSwitch")),
      m_conDistLatValue(
          Member<KivVector>(this, "ConDistLatValue", InitDemand::Optional, EvalMoment::DesignVar)),
      m_conLinPointIndex(Member<KivIntArray>(this, "ConLinPointIndex")),
      m_conLinRefFrame(Member<KivObjectPtr>(this, "ConLinRefFrame")),
      m_conLinDir(Member<KivMatrix>(this, "ConLinDir")),
      m_conLinDirRefFrame(Member<KivObjectPtr>(this, "ConLinDirRefFrame")),
      m_initWrapPosVecArr(Member<KivObjectPtr>(this, "InitWrapPosVecArr")),
      m_initWrapPosOnlyOnOff(
          Member<KivSwitchVar>(this, "InitWrapPosOnlyOnOff", InitDemand::Optional, EvalMoment::DesignVar)),
      m_initWrapPosForEachStepOnOff(Member<KivSwitchVar>(this, "InitWrapPosForEachStepOnOff",
                                                         InitDemand::Optional, EvalMoment::DesignVar)),
      m_relTol(Member<KivVar>(this, "RelTol")), m_absTol(Member<KivVar>(this, "AbsTol")),
      m_contactActivationDist(Member<KivVar>(this, "ContactActivationDist")),
      m_augLagCoef(Member<KivVar>(this, "AugLagCoef")),
      m_solverType(Member<KivKinSPSheetSolverType>(this, "SolverType")),
      m_p(Member<KivMatrix>(this, "P", InitDemand::Denied)),
      m_surfacePick(KivPick<KivMechObject>::Create(this)) {
    // Starting values of the optional members. The two tolerances also feed the solver tolerance
    // worked out in CreateSolvers.
    m_thickness->Data()[0] = 0.0;
    m_stiffnessLong->Data()[0] = 1.0;
    m_stiffnessLat->Data()[0] = 1.0;
    m_conLinRefFrame->SetAllowedClasses({KivRefFrame::GetRuntimeClass()});
    m_conLinDirRefFrame->SetAllowedClasses({KivRefFrame::GetRuntimeClass()});
    m_initWrapPosVecArr->SetAllowedClasses(
        {KivObjectPtrNone::GetRuntimeClass(), KivFloat::GetRuntimeClass()});
    m_initWrapPosOnlyOnOff->SetOn(false);
    m_initWrapPosForEachStepOnOff->SetOn(false);
    m_relTol->Data()[0] = 1e-8;
    m_absTol->Data()[0] = 1e-6;
    m_contactActivationDist->Data()[0] = 0.0001;
    m_augLagCoef->Data()[0] = 1000.0;
    // The default solver type is set only if the global state exists and the member has an entry
    // to hold it; otherwise the member stays as created.
    if (KivEnumState* modes = GlobalState("SPSolverModes");
        modes != nullptr && m_solverType->Data().GetCount() > 0)
        m_solverType->Data()[0] = modes;

    // The node matrix: one row of nodes per cut across the sheet, one column per string.
    KivObjectPtrArray& frames = GetRefFramesMember();
    // The frames are obligatory here, since the row and column counts of this matrix decide the
    // size of nearly everything in ConfigureHook.
    frames.GetMemberSpec().SetInitDemand(InitDemand::Obligatory);
    ShapeRedeclaration::Apply(frames, KivValueShapes::Matrix);
    // EvaluateNDim reads the column count of the frame matrix, so the dimension has to depend on
    // that matrix.
    GetNDimMember().AddValueDependency(&frames);
    GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    GetExpectedMembers().Expect(KivSurface::GetRuntimeClass(), 0, 0, 0);
}

KivKinSPSheet::~KivKinSPSheet() = default;

// The sheet has one length value per string, so its dimension is the number of columns: a 3 by 4
// frame matrix gives 4. Data below rank 2 gives 0.
void KivKinSPSheet::EvaluateNDim() {
    const AData& frames = GetRefFramesMember().Data();
    GetNDimMember().Data()[0] = std::max(frames.GetRank() >= 2 ? frames.GetSize(1) : 0, 0);
}

// --- Set-up ---------------------------------------------------------------------------------------------

void KivKinSPSheet::ConfigureHook() {
    SetUpValues();
    m_velUpdatePending = true;
    m_solverWarningIssued = false;

    // Rows are cuts and columns are strings, and the segments lie between neighbouring cuts. With
    // 3 rows and 4 columns there are 12 nodes, 4 strings and 2 segments; a single row leaves 0
    // segments.
    const AData& frames = GetRefFramesMember().Data();
    m_nodeRowCount = frames.GetRank() >= 2 ? frames.GetSize(0) : 0;
    m_stringCount = frames.GetRank() >= 2 ? frames.GetSize(1) : 0;
    m_pointCount = m_nodeRowCount * m_stringCount;
    m_sheetSegmentCount = std::max(m_nodeRowCount - 1, 0);
    m_segmentCount = 0;
    ConfigureNodes();

    // The list is rebuilt on each configuration and keeps only picked objects that really are
    // surfaces. Surface() relies on this when it dereferences its cast without a test.
    m_surfaces.clear();
    for (int i = 0; i < m_surfacePick->GetSize(); ++i) {
        KivMechObject* object = m_surfacePick->GetAt(i);
        if (object != nullptr && KivSurface::DynamicCast(object) != nullptr)
            m_surfaces.push_back(object);
    }
    for (KivMechObject* surface : m_surfaces) {
        ConfigureDependency(*surface);
        // A surface may have no reference frame; only an existing one is registered with the
        // sheet.
        if (KivRefFrame* frame = surface->GetRefFrame())
            AddRefFrame(frame);
    }

    // These three steps need the counts above, and the surface switch also needs the finished
    // surface list. The mesh counts must come first of all, because the offsets and array sizes
    // below are summed from them.
    ConfigureMeshCounts();
    ConfigureSurfacesSwitch();
    ConfigureLinearConstraints();

    const auto segments = static_cast<std::size_t>(m_sheetSegmentCount);
    // Turns the mesh counts into running offsets. With 4 strings and mesh counts 5 and 2, the
    // segments hold 20 and 8 points, their offsets are 0 and 20, the sheet has 28 points in total,
    // and one string has 7 along its whole length.
    m_segPointCount.assign(segments, 0);
    m_meshOffset.assign(segments, 0);
    m_meshPointCount = 0;
    m_stringMeshCount = 0;
    for (std::size_t s = 0; s < segments; ++s) {
        m_segPointCount[s] = m_meshCount[s] * m_stringCount;
        m_meshOffset[s] = m_meshPointCount;
        m_meshPointCount += m_segPointCount[s];
        m_stringMeshCount += m_meshCount[s];
    }

    const auto points = static_cast<std::size_t>(m_meshPointCount);
    // A pair is one mesh point with one surface, so the pair arrays have room for every
    // combination: 28 points and 2 surfaces give 56 pairs. Positions and normals take three
    // numbers per entry, surface parameters four.
    const auto pairs = points * m_surfaces.size();
    for (std::vector<double>* v : {&m_meshPos, &m_meshVel, &m_meshPosPrev})
        v->assign(3 * points, 0.0);
    m_pairSurfParam.assign(4 * pairs, 0.0);
    m_pairActive.assign(pairs, 0);
    m_conSurfIndex.assign(pairs, 0);
    m_conMeshIndex.assign(pairs, 0);
    m_conNormal.assign(3 * pairs, 0.0);
    // A string with n wrapping points in a segment is cut into n + 1 elements, which adds one
    // element per segment and string. For 4 strings, 7 points along a string and 2 segments this
    // is 4 * (7 + 2) = 36.
    const auto elements = static_cast<std::size_t>(m_stringCount) *
                          static_cast<std::size_t>(m_stringMeshCount + m_sheetSegmentCount);
    for (std::vector<double>* v : {&m_subSegVec, &m_subSegVecVel})
        v->assign(3 * elements, 0.0);
    for (std::vector<double>* v : {&m_subSegLen, &m_subSegLenVel})
        v->assign(elements, 0.0);
    m_contactRows.assign(segments, 0);
    m_iterations.assign(segments, 0);

    // A wrong number of guide arrays only warns at this stage; InitWrapPositions treats the same
    // mismatch as fatal when it comes to use them.
    if (m_initWrapPosVecArr->IsDefinedInModel() &&
        m_initWrapPosVecArr->Data().GetCount() != m_sheetSegmentCount)
        ImportantWarning(
            m_initWrapPosVecArr,
            "One array of 3D vector is expected for each segment of the string in KivKinSPLine.");

    m_posSolver.clear();
    m_velSolver.clear();
    // P has one row per mesh point and three columns, in the same order as m_meshPos, so the
    // placement methods can copy element by element.
    m_p->Data().SetDimensions(std::vector<std::int32_t>{m_meshPointCount, 3});
    m_p->SetAssignmentState(1);
    m_p->AddDependency(&GetTimeMember());

    // The checks come before their users: BuildLongConstraintLists takes string numbers and column
    // counts unchecked, and CreateSolvers points straight into the stiffness ratio matrices.
    CheckDistanceConstraints();
    BuildLongConstraintLists();
    CheckStiffnessRatios();

    const KivEnumState* full = GlobalState("SPSolverFull");
    const KivEnumState* modes = GlobalState("SPSolverModes");
    // Mode 0 is the fallback when the solver type matches neither state. The comparison with
    // SPSolverFull comes last, so it would win if both states had the same value.
    m_solverMode = 0;
    if (modes != nullptr && m_solverType->GetValue() == modes->GetValue())
        m_solverMode = 3;
    if (full != nullptr && m_solverType->GetValue() == full->GetValue())
        m_solverMode = 0;

    // Each segment gets a flat table with its start nodes in the first half and its end nodes in
    // the second. With 4 strings, segment 1 and string 2 use node 6 as start and node 10 as end,
    // stored in slots 2 and 6.
    m_nodeFrames.assign(segments, std::vector<KivRefFrame*>(2 * static_cast<std::size_t>(m_stringCount)));
    m_nodeIndex.assign(segments, std::vector<int>(2 * static_cast<std::size_t>(m_stringCount), 0));
    for (int s = 0; s < m_sheetSegmentCount; ++s) {
        for (int j = 0; j < m_stringCount; ++j) {
            const int first = s * m_stringCount + j;
            const int second = first + m_stringCount;
            auto& frameRow = m_nodeFrames[static_cast<std::size_t>(s)];
            auto& indexRow = m_nodeIndex[static_cast<std::size_t>(s)];
            frameRow[static_cast<std::size_t>(j)] = m_nodes[static_cast<std::size_t>(first)];
            frameRow[static_cast<std::size_t>(m_stringCount + j)] = m_nodes[static_cast<std::size_t>(second)];
            indexRow[static_cast<std::size_t>(j)] = first;
            indexRow[static_cast<std::size_t>(m_stringCount + j)] = second;
        }
    }
    // Comes late because the solvers take the mesh counts, the surface count, the solver mode and
    // the checked stiffness ratios as input.
    CreateSolvers();
    BuildFrameMaps();
}

// Fetches entry i as a frame, makes the sheet depend on it and registers it. An index at or beyond
// count is handled like a None entry, so the member is not asked for an object it does not hold.
// The code relies on FatalObjectError not returning, since the frame is dereferenced right after
// the checks.
KivRefFrame* KivKinSPSheet::RequireFrame(KivObjectPtr& member, int i, int count) {
    KivObject* object = i < count ? member.GetObjectAt(i) : nullptr;
    if (IsNone(object))
        FatalObjectError(&member, "At least two KivRefFrame objects have to be defined");
    KivRefFrame* frame = AsRefFrame(object);
    if (frame == nullptr)
        FatalObjectError(&member, "Object has to be derived from KivRefFrame");
    ConfigureDependency(*frame);
    AddRefFrame(frame);
    return frame;
}

void KivKinSPSheet::ConfigureNodes() {
    KivObjectPtrArray& frames = GetRefFramesMember();
    const int count = frames.Data().GetCount();
    // Nodes are stored row by row, so the node of cut r and string j sits at r * m_stringCount +
    // j. ConfigureHook uses this when it looks up the start and end nodes of a segment.
    m_nodes.assign(static_cast<std::size_t>(m_pointCount), nullptr);
    m_points.clear();
    for (int i = 0; i < m_pointCount; ++i)
        m_nodes[static_cast<std::size_t>(i)] = RequireFrame(frames, i, count);
    m_points = m_nodes;
}

// Fills one mesh count per segment. A single entry applies to all segments and must be at least 1;
// a longer list must match the number of segments exactly. With 2 segments, {5} gives 5 and 5,
// while {5, 2} is taken as written.
void KivKinSPSheet::ConfigureMeshCounts() {
    static constexpr const char* kTooFew =
        "At least two points of contact in axial direction must specified to "
        "enable wrapping (i.e. MeshLong > 2)";
    const AIntData& mesh = m_meshLong->Data();
    const int n = Entries(*m_meshLong);
    m_meshCount.assign(static_cast<std::size_t>(m_sheetSegmentCount), 0);
    if (n < 2) {
        // The count is tested first, so an empty or undefined MeshLong is reported without reading
        // its first entry.
        if (n < 1 || mesh[0] < 1)
            FatalObjectError(m_meshLong, kTooFew);
        std::fill(m_meshCount.begin(), m_meshCount.end(), mesh[0]);
        return;
    }
    if (n != m_sheetSegmentCount)
        FatalObjectError(m_meshLong,
                         "Number of axial mesh sizes does not fit to the number of axial sheet parts.");
    for (int s = 0; s < n; ++s) {
        // Unlike the single value, an entry in a list may be 0. Such a segment gets no mesh
        // points, and CreateSolvers makes no solver for it.
        if (mesh[s] < 0)
            FatalObjectError(m_meshLong, kTooFew);
        m_meshCount[static_cast<std::size_t>(s)] = mesh[s];
    }
}

void KivKinSPSheet::ConfigureSurfacesSwitch() {
    const int surfaces = GetSurfaceCount();
    AIntData& data = m_surfacesSwitch->Data();
    if (m_surfacesSwitch->IsDefinedInModel()) {
        // Rows stand for surfaces and columns for strings, the layout that IsSurfaceOn indexes. A
        // single surface may be given as a plain vector, which counts as one row.
        if (Columns(*m_surfacesSwitch) != m_stringCount)
            FatalObjectError(m_surfacesSwitch,
                             "Number of columns in matrix SurfacesSwitch has to be equal to "
                             "number of strings in the sheet.");
        if (Rows(*m_surfacesSwitch) != surfaces)
            FatalObjectError(m_surfacesSwitch, "Number of rows in matrix SurfacesSwitch has to be equal to "
                                               "number of wrapping surfaces.");
    } else {
        // Without input, every surface acts on every string.
        data.SetDimensions(std::vector<std::int32_t>{surfaces, m_stringCount});
        for (int k = 0; k < data.GetCount(); ++k)
            data[k] = 1;
    }
    // Holds the switches as plain 0 or 1, so any nonzero input turns a surface on.
    m_surfaceOn.assign(static_cast<std::size_t>(surfaces * m_stringCount), 0);
    for (int k = 0; k < surfaces * m_stringCount; ++k)
        m_surfaceOn[static_cast<std::size_t>(k)] = data[k] != 0 ? 1 : 0;
}

// ConLinPointIndex decides whether there are linear constraints at all: without it the other three
// inputs are not looked at, and with it they all become necessary and must have one entry or row
// per constraint.
void KivKinSPSheet::ConfigureLinearConstraints() {
    m_linConCount = 0;
    m_linRefFrames.clear();
    m_linDirRefFrames.clear();
    if (!m_conLinPointIndex->IsDefinedInModel())
        return;
    m_linConCount = Entries(*m_conLinPointIndex);
    if (!m_conLinDir->IsDefinedInModel() || !m_conLinDirRefFrame->IsDefinedInModel() ||
        !m_conLinRefFrame->IsDefinedInModel())
        FatalObjectError(
            m_conLinDirRefFrame,
            "All arrays ConLinDir, ConLinPointIndex, ConLinDirRefFrame and ConLinRefFrame need to "
            "be initialized for the definition of linear constraints.");
    const int dirFrames = Entries(*m_conLinDirRefFrame);
    const int refFrames = Entries(*m_conLinRefFrame);
    if (dirFrames != m_linConCount)
        FatalObjectError(m_conLinDirRefFrame,
                         "Input in ConLinDirRefFrame needs to have the same length as ConLinPointIndex");
    if (refFrames != m_linConCount)
        FatalObjectError(m_conLinRefFrame,
                         "Input in ConLinRefFrame needs to have the same length as ConLinPointIndex");
    if (Rows(*m_conLinDir) != m_linConCount)
        FatalObjectError(m_conLinDir, "Input in ConLinDir needs to have the same length as ConLinPointIndex");
    // An empty constraint list has no rows whose length could be tested, so the column check is
    // skipped for it.
    if (m_linConCount > 0 && Columns(*m_conLinDir) != 3)
        FatalObjectError(m_conLinDir, "Input in ConLinDir should only contain vectors of length 3");
    // Both frame lists grow together, so position i in each belongs to constraint i. RequireFrame
    // also rejects None entries here.
    for (int i = 0; i < m_linConCount; ++i) {
        m_linRefFrames.push_back(RequireFrame(*m_conLinRefFrame, i, refFrames));
        m_linDirRefFrames.push_back(RequireFrame(*m_conLinDirRefFrame, i, dirFrames));
    }
}

// Compares the switch matrices with their index lists, checks the ranges of the indices, and then
// builds the point lists of the lateral constraints. A lateral constraint names one row of points
// across the strings; an axial one names a string, and its points are collected in
// BuildLongConstraintLists.
void KivKinSPSheet::CheckDistanceConstraints() {
    const AIntData& latIndex = m_conDistLatIndex->Data();
    const AIntData& latSwitch = m_conDistLatPointSwitch->Data();
    const AIntData& longIndex = m_conDistLongIndex->Data();
    const int latCount = Entries(*m_conDistLatIndex);
    const int longCount = Entries(*m_conDistLongIndex);
    const int longColumns = Columns(*m_conDistLongPointSwitch);
    // If neither the index list nor the switch matrix is given, both counts are 0 and the check
    // passes.
    if (Rows(*m_conDistLongPointSwitch) != longCount)
        FatalObjectError(this, "Arrays ConDistLongPointSwitch, ConDistLongIndex, ConDistLongValue and "
                               "ConstAxStiffFactor need to have the same number of entries.");
    // The columns of an axial switch run over the wrapping points of one string through all
    // segments, 7 for mesh counts 5 and 2. Zero columns mean that no switches were given.
    if (longColumns > 0 && longColumns != m_stringMeshCount)
        FatalObjectError(this,
                         "Rows in ConDistLongPointSwitch need to have the same length as the sum of all "
                         "wrapping points in axial direction.");
    if (Rows(*m_conDistLatPointSwitch) != latCount)
        FatalObjectError(this, "Arrays ConDistLatPointSwitch, ConDistLatIndex, ConDistLatValue and "
                               "ConstLatStiffFactor need to have the same number of entries.");
    if (Rows(*m_conDistLatPointSwitch) > 0 && Columns(*m_conDistLatPointSwitch) != m_stringCount)
        FatalObjectError(this,
                         "Rows in ConDistLatPointSwitch need to have the same length as lateral points in "
                         "the mesh defined in RefFrames.");

    // Positions outside the strings would address points outside the sheet.
    for (int i = 0; i < latCount; ++i)
        if (latIndex[i] < 0 || latIndex[i] >= m_stringMeshCount)
            FatalObjectError(m_conDistLatIndex, "Entry " + std::to_string(i) + " of ConDistLatIndex (" +
                                                    std::to_string(latIndex[i]) +
                                                    ") is outside the wrapping points of a string (0 to " +
                                                    std::to_string(m_stringMeshCount - 1) + ").");
    for (int i = 0; i < longCount; ++i)
        if (longIndex[i] < 0 || longIndex[i] >= m_stringCount)
            FatalObjectError(m_conDistLongIndex, "Entry " + std::to_string(i) + " of ConDistLongIndex (" +
                                                     std::to_string(longIndex[i]) +
                                                     ") is outside the strings of the sheet (0 to " +
                                                     std::to_string(m_stringCount - 1) + ").");

    const auto count = static_cast<std::size_t>(latCount);
    m_latConPoints.assign(count, {});
    // The -1 is only a starting value: the range check above ensures that the search below finds a
    // segment for each entry.
    m_latConSegment.assign(count, -1);
    const int columns = Columns(*m_conDistLatPointSwitch);
    for (std::size_t i = 0; i < count; ++i) {
        const int e = latIndex[static_cast<int>(i)];
        // Finds the segment by running totals of the mesh counts. For counts 5 and 2, row 5 fails
        // 5 < 5 in segment 0 and passes 5 < 7 in segment 1. Segments with count 0 leave the total
        // unchanged and are passed over.
        int end = 0;
        for (int s = 0; s < m_sheetSegmentCount; ++s) {
            end += m_meshCount[static_cast<std::size_t>(s)];
            if (e < end) {
                m_latConSegment[i] = s;
                break;
            }
        }
        // Only the value 1 selects a string. Because each row holds m_stringCount points in all
        // segments, e * m_stringCount is already the sheet-wide index of the row's first point:
        // row 5 with 4 strings starts at 20, the offset of segment 1.
        for (int j = 0; j < m_stringCount && j < columns; ++j)
            if (latSwitch[static_cast<int>(i) * columns + j] == 1)
                m_latConPoints[i].push_back(j + e * m_stringCount);
    }
}

// Collects the mesh points of each axial constraint along its string. The first segment with a
// selected point fixes the segment of the constraint; selected points in later segments are
// reported and dropped. A constraint without selected points keeps segment -1 and an empty list.
void KivKinSPSheet::BuildLongConstraintLists() {
    const AIntData& longIndex = m_conDistLongIndex->Data();
    const AIntData& longSwitch = m_conDistLongPointSwitch->Data();
    const auto count = static_cast<std::size_t>(Entries(*m_conDistLongIndex));
    m_longConPoints.assign(count, {});
    m_longConSegment.assign(count, -1);
    const int columns = Columns(*m_conDistLongPointSwitch);
    for (std::size_t i = 0; i < count; ++i) {
        const int c = longIndex[static_cast<int>(i)];
        int p = 0;
        for (int s = 0; s < m_sheetSegmentCount; ++s) {
            // p counts the points along the whole string while k starts again in each segment.
            // Both advance in the loop header, so the continue statements below cannot put them
            // out of step with the switch columns.
            for (int k = 0; k < m_meshCount[static_cast<std::size_t>(s)]; ++k, ++p) {
                if (p >= columns || longSwitch[static_cast<int>(i) * columns + p] != 1)
                    continue;
                if (m_longConSegment[i] < 0)
                    m_longConSegment[i] = s;
                if (s != m_longConSegment[i]) {
                    // Such a point lies outside the segment's problem: it stays out of the
                    // constraint.
                    ImportantWarning(this,
                                     "Axial constraints between different sheet segments are not allowed.");
                    continue;
                }
                // Converts to the sheet-wide index. In segment 1 with offset 20 and 4 strings,
                // point k = 1 on string 2 is 20 + 4 + 2 = 26.
                m_longConPoints[i].push_back(m_meshOffset[static_cast<std::size_t>(s)] + k * m_stringCount +
                                             c);
            }
        }
    }
}

// CreateSolvers cuts both matrices into blocks by row counts alone, so their sizes must fit
// exactly. With 4 strings, mesh counts 5 and 2 and 2 segments, the lateral matrix is 7 by 3 and
// the axial one 9 by 4. Ratios that the model leaves out are not checked.
void KivKinSPSheet::CheckStiffnessRatios() {
    if (m_stiffnessRatiosLat->IsDefinedInModel()) {
        if (Rows(*m_stiffnessRatiosLat) != m_stringMeshCount)
            FatalObjectError(this,
                             "Number of lines in StiffnessRatiosLat has to fit the number of axial wrapping "
                             "points in KivKinSPSheet.");
        if (Columns(*m_stiffnessRatiosLat) + 1 != m_stringCount)
            FatalObjectError(this,
                             "Number of colums in StiffnessRatiosLat has to fit the number of elements in "
                             "lateral direction (i.e. one less than number of ref nodes in lateral "
                             "direction) in KivKinSPSheet.");
    }
    if (m_stiffnessRatiosLong->IsDefinedInModel()) {
        if (Rows(*m_stiffnessRatiosLong) != m_stringMeshCount + m_sheetSegmentCount)
            FatalObjectError(this,
                             "Number of rows in StiffnessRatiosLong has to fit the number of elements in "
                             "axial direction (i.e. number of wrapping points + number of sheet "
                             "segments) in KivKinSPSheet.");
        if (Columns(*m_stiffnessRatiosLong) != m_stringCount)
            FatalObjectError(this,
                             "Number of colums in StiffnessRatiosLong has to fit the number of ref nodes in "
                             "lateral direction in KivKinSPSheet.");
    }
}

// Builds the solvers segment by segment and hands each one its own block of the stiffness ratios.
// Slots of segments without wrapping points stay empty, so code that uses the solvers has to
// expect a null entry.
void KivKinSPSheet::CreateSolvers() {
    const auto segments = static_cast<std::size_t>(m_sheetSegmentCount);
    m_posSolver.resize(segments);
    m_velSolver.resize(segments);
    // A tolerance of 0 or below (no iteration can meet it) would stop the solvers at once; they
    // keep their default then.
    const double smallest = std::min(m_absTol->Data()[0], m_relTol->Data()[0]);
    const double tolerance = smallest > 0.0 ? smallest / 100.0 : 1e-10;
    const bool longRatios = m_stiffnessRatiosLong->IsDefinedInModel();
    const bool latRatios = m_stiffnessRatiosLat->IsDefinedInModel();
    int longRow = 0;
    int latRow = 0;
    for (std::size_t s = 0; s < segments; ++s) {
        const int a = m_meshCount[s];
        // The ratio matrices are stored by rows, so a block starts at its first row times the row
        // length. For mesh counts 5 and 2 with 4 strings, segment 1 starts at axial element 6 * 4
        // = 24 and lateral element 5 * 3 = 15. A null block stands for ratios not given.
        const double* longBlock =
            longRatios ? &m_stiffnessRatiosLong->Data()[longRow * m_stringCount] : nullptr;
        const double* latBlock = latRatios && m_stringCount > 1
                                     ? &m_stiffnessRatiosLat->Data()[latRow * (m_stringCount - 1)]
                                     : nullptr;
        // The rows advance before the skip below, because a segment without wrapping points still
        // owns one axial row. Moving this after the continue would shift the blocks of all later
        // segments.
        longRow += a + 1;
        latRow += a;
        // A segment without wrapping points has nothing to solve: its strings stay straight.
        if (a <= 0 || m_stringCount <= 0)
            continue;
        // An error raised while the solver is built is turned into a fatal error on the sheet, so
        // the message names the model object.
        try {
            m_posSolver[s] = std::make_unique<RUzod::SPSheetPos>(
                static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(m_stringCount),
                m_stiffnessLong->Data()[0], m_stiffnessLat->Data()[0], m_surfaces.size(), m_solverMode,
                longBlock, latBlock);
        } catch (const t_ErrVal& error) {
            FatalObjectError(this, error.what());
        }
        m_posSolver[s]->tolerance = tolerance;
        // The velocity solver receives a raw pointer to the position solver of the same segment,
        // which therefore has to be built first.
        m_velSolver[s] = std::make_unique<RUzod::SPSheetVel>(m_posSolver[s].get(), m_augLagCoef->Data()[0]);
        m_velSolver[s]->tolerance = tolerance;
    }
}

// --- Stamps and placement ----------------------------------------------------------------------------

void KivKinSPSheet::ClearUpdateStamps() {
    KivKinPLine::ClearUpdateStamps();
    m_checkNodes = true;
}

void KivKinSPSheet::ResetForPosVar() {
    // While the flag is down, a call of InitWrapPositions or ClearApproxPos returns before it
    // places points. The reset thus ends with the straight placement and ignores guide points;
    // afterwards the flag is raised for later calls.
    m_initWrapAllowed = false;
    KivKinPLine::ResetForPosVar();
    PlaceMeshStraight();
    m_initWrapAllowed = true;
}

void KivKinSPSheet::ClearApproxPos() {
    InitWrapPositions();
}

void KivKinSPSheet::InitWrapPositions() {
    // In any state other than 1 nothing is touched, since the arrays written below get their sizes
    // in ConfigureHook.
    if (GetConfigurationState() != 1)
        return;
    // The call names the base class on purpose: this class's own ClearApproxPos leads back here
    // and would recurse without end.
    KivKinPLine::ClearApproxPos();
    if (!m_initWrapAllowed)
        return;
    // The lengths are summed up over the segments below, so they have to start from zero on each
    // call.
    std::fill(m_posValues, m_posValues + m_stringCount, 0.0);
    const bool given = m_initWrapPosVecArr->IsDefinedInModel();
    if (given) {
        if (m_initWrapPosVecArr->Data().GetCount() != m_sheetSegmentCount)
            FatalObjectError(m_initWrapPosVecArr,
                             "Input in 'InitWrapPosVecArr' has to be as many objects as sheet segments.");
        // All guide arrays are checked before the first point is placed. A None entry is allowed
        // and means that its segment has no guides; an object of another class is reported and
        // then treated the same way.
        for (int s = 0; s < m_sheetSegmentCount; ++s) {
            const KivObject* object = m_initWrapPosVecArr->GetObjectAt(s);
            if (IsNone(object))
                continue;
            if (!object->IsDerivedFrom(KivFloat::GetRuntimeClass())) {
                KivErrorInObject_IncompleteCodedError(
                    m_initWrapPosVecArr, "Input in 'InitWrapPosVecArr' have to be matrices", AUsrIO::Error)
                    .Report(__FILE__, __LINE__);
                continue;
            }
            const AFloatData& points = static_cast<const KivFloat*>(object)->Data();
            // A guide array has the shape rows by strings by 3, so it may have any number of rows
            // but needs one point per string in each.
            if (points.GetRank() != 3)
                FatalObjectError(m_initWrapPosVecArr, "Input in 'InitWrapPosVecArr' have to be matrices");
            if (points.GetSize(1) != m_stringCount)
                FatalObjectError(
                    m_initWrapPosVecArr,
                    "Input matrices need to have as many 3-D points in a row as reference nodes in "
                    "lateral direction (i.e. number of points in a line of RefFrames).");
            if (points.GetSize(2) != 3)
                FatalObjectError(m_initWrapPosVecArr,
                                 "Input only matrices of 3-D vectors or None in 'InitWrapPosVecArr'");
        }
    }
    for (int s = 0; s < m_sheetSegmentCount; ++s) {
        const KivObject* object = given ? m_initWrapPosVecArr->GetObjectAt(s) : nullptr;
        const AFloatData* guides = nullptr;
        // IsNone also covers the null pointer used when no guides are given, so the class is asked
        // only of a real object.
        if (!IsNone(object) && object->IsDerivedFrom(KivFloat::GetRuntimeClass()))
            guides = &static_cast<const KivFloat*>(object)->Data();
        const int g = guides != nullptr ? guides->GetSize(0) : 0;
        const auto& frames = m_nodeFrames[static_cast<std::size_t>(s)];
        for (int j = 0; j < m_stringCount; ++j) {
            KivRefFrame* start = frames[static_cast<std::size_t>(j)];
            KivRefFrame* end = frames[static_cast<std::size_t>(m_stringCount + j)];
            // The positions are read just below, so both frames have to be brought up to date
            // first.
            RefreshIfStale(*start, 0);
            RefreshIfStale(*end, 0);
            // String j begins j points into its segment, and its next point follows m_stringCount
            // points later. The guide array is interleaved in the same way, which is why it is
            // entered at 3 * j and the string count is passed on as the spacing.
            const int first = m_meshOffset[static_cast<std::size_t>(s)] + j;
            double length = 0.0;
            ResamplePolyline(start->GetPosition(), end->GetPosition(), g,
                             g > 0 ? &guides->ElementVector()[static_cast<std::size_t>(3 * j)] : nullptr,
                             m_meshCount[static_cast<std::size_t>(s)],
                             &m_meshPos[3 * static_cast<std::size_t>(first)], length, m_stringCount);
            // Each segment adds its polyline length, so a string's value ends as the sum over all
            // segments.
            m_posValues[j] += length;
        }
    }
    // P is the model's view of the mesh and has to be refreshed whenever m_meshPos is rewritten,
    // because GetNodePos reads from P.
    AFloatData& p = m_p->Data();
    for (int k = 0; k < 3 * m_meshPointCount; ++k)
        p[k] = m_meshPos[static_cast<std::size_t>(k)];
    // The points have just been placed rather than solved, so velocities from an earlier state no
    // longer belong to them.
    std::fill(m_meshVel.begin(), m_meshVel.end(), 0.0);
}

// Spreads the points of each segment evenly on the straight line between its start and end nodes
// and sums the distances into the string lengths. It uses neither surfaces nor guide points.
void KivKinSPSheet::PlaceMeshStraight() {
    if (GetConfigurationState() != 1)
        return;
    std::fill(m_posValues, m_posValues + m_stringCount, 0.0);
    AFloatData& p = m_p->Data();
    for (int s = 0; s < m_sheetSegmentCount; ++s) {
        const int n = m_meshCount[static_cast<std::size_t>(s)];
        const auto& frames = m_nodeFrames[static_cast<std::size_t>(s)];
        for (int j = 0; j < m_stringCount; ++j) {
            KivRefFrame* startFrame = frames[static_cast<std::size_t>(j)];
            KivRefFrame* endFrame = frames[static_cast<std::size_t>(m_stringCount + j)];
            RefreshIfStale(*startFrame, 0);
            RefreshIfStale(*endFrame, 0);
            if (n < 1)
                continue;
            const double* a = startFrame->GetPosition();
            const double* b = endFrame->GetPosition();
            const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            m_posValues[j] += std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int k = 0; k < n; ++k) {
                const int u = m_meshOffset[static_cast<std::size_t>(s)] + k * m_stringCount + j;
                // The fraction starts at 0 and stays below 1: for n = 4 it takes 0, 0.25, 0.5 and
                // 0.75. The first point therefore lies on the start node, and no point lies on the
                // end node.
                const double f = static_cast<double>(k) / n;
                for (int c = 0; c < 3; ++c) {
                    m_meshPos[static_cast<std::size_t>(3 * u + c)] = a[c] + f * d[c];
                    p[3 * u + c] = m_meshPos[static_cast<std::size_t>(3 * u + c)];
                    if (k > 0)
                        m_meshVel[static_cast<std::size_t>(3 * u + c)] = 0.0;
                }
            }
        }
    }
}

// --- Read access ---------------------------------------------------------------------------------------

KivRefFrame* KivKinSPSheet::GetStringStartFrame(int k) const {
    // k numbers the string pieces segment by segment. With 4 strings, k = 6 is string 2 of segment
    // 1. Numbers outside the sheet give null, and the test for zero strings also protects the
    // division.
    if (m_stringCount <= 0 || k < 0 || k >= m_sheetSegmentCount * m_stringCount)
        return nullptr;
    return m_nodeFrames[static_cast<std::size_t>(k / m_stringCount)]
                       [static_cast<std::size_t>(k % m_stringCount)];
}

KivRefFrame* KivKinSPSheet::GetStringEndFrame(int k) const {
    if (m_stringCount <= 0 || k < 0 || k >= m_sheetSegmentCount * m_stringCount)
        return nullptr;
    // The end nodes fill the second half of the table, so with 4 strings piece 6 reads slot 4 + 2
    // = 6 of segment 1.
    return m_nodeFrames[static_cast<std::size_t>(k / m_stringCount)]
                       [static_cast<std::size_t>(m_stringCount + k % m_stringCount)];
}

const double* KivKinSPSheet::GetNodePos(int s, int a) const {
    // a counts the points within segment s, across the strings first. With offset 20, point 5 of
    // segment 1 is row 25 of P and starts at element 75. The pointer leads into P itself, so it
    // shows later placements and must not be kept across a new configuration, which resizes P.
    if (s < 0 || s >= m_sheetSegmentCount || a < 0 || a >= m_segPointCount[static_cast<std::size_t>(s)])
        return nullptr;
    return &m_p->Data()[3 * (m_meshOffset[static_cast<std::size_t>(s)] + a)];
}

int KivKinSPSheet::GetNodeCount(int s) const {
    // The result -1 marks a segment number outside the sheet, while 0 is a valid answer for a
    // segment without wrapping points.
    if (s < 0 || s >= m_sheetSegmentCount)
        return -1;
    return m_segPointCount[static_cast<std::size_t>(s)];
}

bool KivKinSPSheet::IsSurfaceOn(int l, int string) const {
    // Neither index is checked here; the caller has to keep l below the surface count and string
    // below the string count.
    return m_surfaceOn[static_cast<std::size_t>(l * m_stringCount + string)] != 0;
}

KivSurface& KivKinSPSheet::Surface(int l) const {
    // The cast is dereferenced without a test because ConfigureHook stores only objects that
    // passed the same cast. The index itself must be in range.
    return *KivSurface::DynamicCast(m_surfaces[static_cast<std::size_t>(l)]);
}
