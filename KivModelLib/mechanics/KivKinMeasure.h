#pragma once
// Kinematic measures: what constraints, drivers, joints, forces, muscles and the solvers see of
// a model's motion. A measure is a vector of nDim numbers computed from the state of reference
// frames, with its velocity and acceleration and the Jacobians of its velocity with respect to
// the motion of every frame and every segment it depends on.
//
//   KivKinMeasureBase   the frame and segment bookkeeping, the component table by which a
//                       measure gathers components of other measures (KinMeasureArr,
//                       KinMeasureIndexArr), the Jacobian tables and the forced updates
//   KivKinMeasure       adds the outputs Pos, Vel and Acc; base of every measure a model uses
//   KivKinMeasureReal   a measure computed directly from frames: it keeps approximate positions
//                       (for angles with several branches) and obtains its frame Jacobians by
//                       probing its own velocity with unit frame velocities
//
// Jacobian rows hold 6 numbers. For a frame: the derivatives of a component's velocity with
// respect to the frame's rDot (0 to 2) and omega (3 to 5), both in global axes. For a segment:
// with respect to its rDot in global axes (0 to 2) and its angular velocity in its own axes
// (3 to 5), the segment's velocity coordinates.
//
// A measure's configuration runs SetUpValues, adds the frames it reads (AddRefFrame,
// AddRefFramesOf) and ends with BuildFrameMaps; after it the frame list, the segments and the
// Jacobian sizes are fixed until the next load.
//
// Forced computations and probing switch the process-wide propagation off and write frame
// velocities temporarily: worker thread only, one pass at a time.

#include "KivModelLib/mechanics/KivMechObject.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <emmintrin.h>

class AKivUpdateEngine;
template <typename T> class AFlatPointerSet;
class KivDrawKinMeasure;
class KivFloat;
class KivIntArray;
class KivIntVar;
class KivKinMeasure;
class KivKinMeasureBase;
class KivObjectPtrArray;
class KivSeg;
class KivVector;

// The latest position state (gMechPositionState) in which any measure stamped its Jacobians or
// segment blocks; the measures' Jacobian functions write it. The states only grow, so no stamp
// stands for the current state unless this does. Seen only inside the program (hidden), so that
// a measure's position update reads it straight.
extern std::uint64_t gLatestJacobianStamp __attribute__((visibility("hidden")));

// How a measure's velocity responds to one frame's linear and angular velocity; forces turn
// these records into point forces. The receiver owns a record.
class AForceAtPointMeasure {
public:
    AForceAtPointMeasure(int nDim, KivKinMeasureBase* measure, KivObject* body, KivRefFrame* frame);
    virtual ~AForceAtPointMeasure() = default;

    int nDim;
    // nDim·3 numbers each, entry [k·3 + j]: the response of component k's velocity to a unit
    // velocity of the frame along (linear) or about (angular) global axis j.
    std::vector<double> linear;
    std::vector<double> angular;
    // The frame's position when the record was made (zero without a frame).
    double framePos[3] = {0.0, 0.0, 0.0};
    KivObject* owner;
    KivObject* body;
    KivRefFrame* frame;
};

using AForceAtPointList = std::vector<std::unique_ptr<AForceAtPointMeasure>>;

// Room that a study lends to the segment passes of its measures (KivKinJacobianArena): each
// measure's table of segments and frames followed by its segment blocks, measure after measure in
// the order the study's passes visit them, so that a pass over a large model streams through one
// block of memory instead of visiting a few heap blocks per measure. The study and every measure
// placed in it hold it: the bytes stay valid while either views them. A measure leaves its entry
// (null) when it is configured again, moved into other room or destroyed.
struct KivKinSegmentPassRoom {
    std::unique_ptr<std::byte[]> bytes;
    std::byte* start = nullptr; // the first byte on a cache line's boundary
    std::size_t size = 0;
    std::vector<KivKinMeasureBase*> measures;
};

class KivKinMeasureBase : public KivMechObject {
    KIV_RUNTIME_CLASS(KivKinMeasureBase)
    KivKinMeasureBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinMeasureBase() override;

    static KivKinMeasureBase* DynamicCast(KivObject* object);

    // --- Read-out protocol ----------------------------------------------------------------------

    // The number of components (the value of nDim).
    int GetDim() const;
    // The number of components as the last configuration fixed it (the value arrays and the
    // Jacobians are sized to it); before the first configuration the value of nDim. The routines
    // run at every step read it instead of looking the value up.
    int GetConfiguredDim() const { return m_dimConfigured ? m_configuredDim : GetDim(); }
    // Whether a configuration has fixed the dimension (GetConfiguredDim then changes only with
    // the next configuration of the measure).
    bool IsDimConfigured() const { return m_dimConfigured; }
    // Whether the last configuration found nDim a constant, so that the configured dimension is
    // the value of nDim at every later moment.
    bool IsDimConstant() const { return m_dimConfigured && m_dimConstant; }
    // The values as they are (no class computes them otherwise): a study that gathers the values
    // of many measures calls them without the class table.
    virtual void GetPos(double* out) const final;
    virtual void GetVel(double* out) const final;
    virtual void GetAcc(double* out) const final;
    const double* GetPosValues() const { return m_posValues; }
    const double* GetVelValues() const { return m_velValues; }
    const double* GetAccValues() const { return m_accValues; }
    // Where the pointers to the values and the configured dimension lie (one cache line): a walk
    // over many measures asks for it a few places early. An address only; nothing is read.
    const void* GetValuesLine() const { return &m_posValues; }
    // The frames the measure depends on, each once, in the order they were added.
    const std::vector<KivRefFrame*>& GetDepRefFrames() const { return m_depRefFrames; }
    int GetDepRefFrameIndex(const KivRefFrame* frame) const;
    const std::vector<KivSeg*>& GetSegments() const { return m_segments; }
    // The frame Jacobians: frames × nDim × 6 numbers, frame-major, after ComputeJacobians.
    const double* GetJacobians() const;
    // Copies the block of `segment` (nDim rows of 6) into dest[k·stride + c]. A segment the
    // measure does not depend on has no block: refused with a fatal error.
    virtual void GetSegmentJacobian(const KivSeg* segment, double* dest, int stride) const;
    virtual void PrepareSegmentJacobian(const KivSeg*, double*, int) {}
    // The block of the i-th of GetSegments(), after ComputeSegmentJacobians: the rows that
    // GetNonZeroSegmentRows(i) names, in its order, 6 numbers each (every row, nDim of them, for a
    // measure whose rows can all be other than zero; the rows left out are zero at every state).
    // For callers that resolved the segment's place at configuration. A measure that mirrors
    // another's blocks (MirrorJacobiansOf) reads them where that measure keeps them, while that
    // measure's layout is the one it mirrored.
    const double* GetSegmentJacobianBlock(std::size_t i) const {
        if (m_segmentBlocksHolder != nullptr && m_segmentBlocksHolder->m_layoutSerial == m_mirrorLayout)
            return m_segmentBlocksHolder->GetSegmentJacobianBlock(i);
        return SegmentJacobianStorage() + SegmentBlockOffset(i);
    }
    // The number of rows the i-th block holds (GetNonZeroSegmentRows(i).size()).
    std::size_t GetSegmentBlockRowCount(std::size_t i) const;
    // A count that changes whenever GetSegmentJacobianBlock may answer another place for some
    // block of some measure: a configuration, blocks made, moved into or out of lent room or freed,
    // and a measure starting or ending to read another's blocks. A caller that keeps the places it
    // was given (an assembly over many measures) may use them while the count stays.
    static std::uint64_t GetSegmentBlockPlacesCount() { return s_segmentBlockPlaces; }

    // --- Rows that are zero at every state ------------------------------------------------------
    // A measure that gathers its rows from measures which read only some of its frames (a driver
    // over many joints, each row reading the frames of its own joint) holds Jacobian rows that are
    // zero at every state. Its configuration notes the others, and a step computes, copies and
    // reads those alone, so that a step costs what the rows read rather than rows times frames.
    //
    // Whether row `row` of the Jacobian of frame `frame` (of GetDepRefFrames()) can hold a number
    // other than zero at any state; true for every row of a measure that cannot tell.
    bool CanFrameRowBeNonZero(std::size_t frame, int row) const;
    // Whether some row of the frame Jacobians is zero at every state (as CanFrameRowBeNonZero).
    bool HasRowsZeroAtEveryState() const { return m_sparseRows; }
    // Whether, of such a measure, each frame on a segment has one row that can be other than zero
    // and no two of a segment's frames share a row (the segment pass then writes one row per frame).
    bool HasOneRowPerSegmentFrame() const { return m_sparseRows && m_sparse->entriesOneRowOnce; }
    // The places (frame · nDim + row) of the rows that can be other than zero, ascending, of a
    // measure with rows zero at every state; empty for the others.
    const std::vector<std::uint32_t>& GetNonZeroRowPlaces() const;
    // The rows of the i-th segment block (GetSegmentJacobianBlock) that can hold a number other
    // than zero at any state, ascending: those of its frames, and those the block holds.
    std::vector<int> GetNonZeroSegmentRows(std::size_t i) const;
    // The places in the frame list of the frames on the i-th of GetSegments(), in the list's order.
    std::vector<std::size_t> GetFramesOnSegment(std::size_t i) const;

    // --- Room for the segment pass --------------------------------------------------------------
    // What ComputeSegmentJacobians reads and writes of the measure's own: per frame on a segment,
    // the segment, the frame and their places, then the segment blocks; before them, for a measure
    // that gathers its rows, the table of where they are gathered from, which the refresh of its
    // Jacobians reads just before the pass (so that the two share lines). A study may lend it room
    // (KivKinJacobianArena); the measure keeps the meaning, the room the bytes.
    //
    // The bytes of the pass as the last configuration sized them (a multiple of 8).
    std::size_t GetSegmentPassBytes() const;
    // Moves the pass into `room` from `at` on (GetSegmentPassBytes() bytes inside room.bytes), as
    // entry `slot` of room.measures, with the numbers the blocks hold; leaves any room it was in.
    void PlaceSegmentPass(const std::shared_ptr<KivKinSegmentPassRoom>& room, std::size_t slot,
                          std::byte* at);
    // Moves the pass back into storage of the measure's own, numbers kept, and leaves the room.
    void LeaveSegmentPassRoom();
    // Whether the pass lives in lent room.
    bool IsSegmentPassPlaced() const { return m_passRoom != nullptr; }
    // Whether a refresh that computes both the Jacobians and the segment blocks copies the gathered
    // rows in the segment pass itself (each row read once): a measure that copies every row by the
    // table, one per component and frame, with each frame on a segment of its own, or one with rows
    // zero at every state.
    bool DoesSegmentPassCopyRows() const { return m_passCopiesRows; }
    // Where a refresh of the Jacobians reads the gathering table (the entries of
    // m_componentJacobianRows in their order): in the lent room while the pass lives there and the
    // measure copies its gathered rows by the table, else the table itself.
    const double* const* GetGatheredRowTable() const { return m_gatheredRowTable; }
    // The numbers of segment blocks the measure keeps in storage of its own: 0 while none were
    // made since its configuration, and while they lie in lent room.
    std::size_t GetOwnSegmentBlockNumbers() const { return m_segmentJacobians.size(); }

    // --- Computations for studies and solvers ---------------------------------------------------

    // One measure recomputed with its dependencies taken as current.
    virtual void ComputePos();
    virtual void ComputeVel();
    virtual void ComputeAcc();
    // Only KivKinMeasureReal computes the Jacobians otherwise than this class (RefreshJacobians
    // counts on it).
    virtual void ComputeJacobians();
    // Final: every measure turns its frame Jacobians into segment blocks alike, and a refresh calls
    // this one without the class table, whose line a pass over a large model would fetch for that
    // call alone.
    virtual void ComputeSegmentJacobians() final;
    // ComputeJacobians (ComputeSegmentJacobians), unless the Jacobians (the segment blocks) were
    // computed in the current position state and reuse is on (gMechJacobianReuse): the Jacobians
    // of a measure depend on the positions alone, so a study's reaction solve and outputs take
    // those its kinematic analysis computed. The update engines run these.
    void RefreshJacobians();
    void RefreshSegmentJacobians();
    // Makes the segment blocks as the last configuration sized them (nothing when they lie in
    // room a study lent), so that the refreshes of a study's steps find them made: for the
    // measures whose blocks a study computes. The others (a joint's measures, which a constraint
    // gathers from) hold none unless asked.
    void MakeSegmentBlocks() const { SegmentJacobianStorage(); }
    // Whether the Jacobians (the segment blocks) stand for the current position state. A measure
    // whose Jacobians member shows its mirror's storage (MirrorJacobiansOf) holds the mirror's
    // very numbers: its Jacobians stand whenever the mirror's do, without a refresh of its own.
    bool AreJacobiansCurrent() const { return m_jacobianState == gMechPositionState || ShowsCurrentMirror(); }
    // The stamp that tells, while the Jacobians member keeps its storage, whether the Jacobians
    // stand (equals gMechPositionState; AreJacobiansCurrent may find them standing otherwise):
    // the mirror's for a measure whose member shows its mirror's storage, else the measure's own.
    const std::uint64_t* GetJacobianStandingStamp() const {
        return ShowsMirror() ? &m_jacobianMirror->m_jacobianState : &m_jacobianState;
    }
    // How often RefreshJacobians computed the Jacobians (or took them from the mirror; a measure that
    // shows its mirror's storage counts that once it is refreshed, not while it only reads as current).
    std::uint64_t GetJacobianComputationCount() const { return m_jacobianCount; }
    bool AreSegmentJacobiansCurrent() const {
        return m_segmentJacobianState == gMechPositionState && m_segmentJacobianSource == m_jacobianCount;
    }
    // Makes the measure take its Jacobians as copies of `source`'s, and read its segment blocks
    // where `source` keeps them, whenever reuse is on and those stand for the current positions
    // (a reaction from its constraint): the two gather the same rows of the same measures over
    // the same frames and segments, so the source holds the very numbers the measure's own
    // computation gives, read from one place instead of from every gathered measure. Where no
    // gathering table points into the measure's storage (and neither measure views a third),
    // its Jacobians member shows the source's storage instead, so that nothing is copied. False,
    // and no source kept, when the two differ in any of that (or `source` is null); a
    // configuration of either ends the mirroring (the member then holds the numbers it showed in
    // storage of its own), and a computation of the measure's own blocks ends the reading of the
    // source's.
    bool MirrorJacobiansOf(KivKinMeasureBase* source);
    const KivKinMeasureBase* GetJacobianMirror() const { return m_jacobianMirror; }
    // Appends the records of the frames on `body` (the caller owns them).
    virtual void CollectForceAtPointEntries(AForceAtPointList& out, KivObject* body);
    // Enters the measure into `engine` with `operation`, after the measures it gathers from;
    // each measure once until the study clears the mark. The state registered with it is the
    // Jacobians' stamp (AreJacobiansCurrent compares it with gMechPositionState); with
    // `byShownMirror`, for a measure whose Jacobians member shows its mirror's storage, the
    // mirror's stamp instead, so that an engine that skips current states passes the measure by
    // while the numbers it shows stand (valid while GetMeasureMirrorVersion stays).
    void RegisterInUpdateEngine(AKivUpdateEngine& engine, void (KivKinMeasureBase::*operation)(),
                                bool byShownMirror = false);
    // Enters RefreshSegmentJacobians into `engine` (once, as any pair), with the lines of the
    // blocks' stamps and places asked for ahead: a study's constraints, forces and reactions.
    void RegisterSegmentRefreshInUpdateEngine(AKivUpdateEngine& engine);
    // Enters the measure into `engine` as RegisterInUpdateEngine does with RefreshJacobians (the
    // measures it gathers from first), and its segment refresh with it: the measure's own pair runs
    // RefreshJacobiansAndSegmentJacobians, the two refreshes in one call. The blocks are made ready
    // (MakeSegmentBlocks). A measure entered already (one that another entered before gathers from)
    // has its segment refresh entered after it as RegisterSegmentRefreshInUpdateEngine enters it.
    // The order of the refreshes a run makes is that of entering the two apart.
    void RegisterWithSegmentRefreshInUpdateEngine(AKivUpdateEngine& engine);
    // RefreshJacobians, then RefreshSegmentJacobians.
    void RefreshJacobiansAndSegmentJacobians();
    // Adds to `gathered` the measures this one gathers from, at any depth: those that
    // RegisterInUpdateEngine enters before it. A study enters a measure that another of the same
    // engine gathers from with its two refreshes apart, as that measure's Jacobian refresh is
    // entered (and run) with the gathering measure's.
    void CollectGatheredMeasures(AFlatPointerSet<KivKinMeasureBase>& gathered) const;
    void ClearEngineScheduled() { m_engineScheduled = false; }

    // The line that the measure's own computation of its Jacobians reads first outside the measure
    // (a frame's state), which an engine asks for ahead; null when there is none to name. Asked once
    // the measure is configured; a line gone stale costs only the wasted request.
    virtual const void* GetJacobianHint() const { return nullptr; }
    // The computation of the Jacobians of a measure that does not gather them, as its class makes
    // it, called with the measure: a refresh calls it without the class table, whose line a pass
    // over a large model would fetch for that call alone. Null (here): the refresh calls
    // ComputeJacobians. Asked by the configuration of the frame maps.
    using OwnJacobianComputation = void (*)(KivKinMeasureBase&);
    virtual OwnJacobianComputation GetOwnJacobianComputation() const { return nullptr; }

    virtual int GetSubMeasureCount() { return 0; }
    virtual KivKinMeasure* GetSubMeasure(int) { return nullptr; }

    // Whether the measure's velocity may differ from zero while every frame it reads is at rest:
    // whether it moves with time other than through its frames' motion (a drive of time, the
    // model's own expressions). A question about what the measure is, asked once it is configured.
    // True here, for a measure that cannot tell; a measure computed from its frames' positions
    // alone answers false, an organiser as its sub-measures do.
    virtual bool DependsExplicitlyOnTime() { return true; }

    // --- Drawing --------------------------------------------------------------------------------

    // The scene object of one of the measure's drawings (ZEPDrawKinMeasure.h), chosen by the kind
    // of measure; the measures of later rooms (driver markers) make their own. The caller links it.
    virtual ZEP::ZEPCompositeObject* CreateDrawingSceneObject(ZEP::ZEPContainer* container,
                                                              ZEP::ZEPCompositeObject* parent,
                                                              KivDrawKinMeasure* drawing, bool part);
    virtual bool CapabilityQuery1() { return true; }
    virtual bool CapabilityQuery2() { return true; }
    // Element i of KinMeasureArr when it is a KivKinMeasure, else null.
    KivKinMeasure* GetKinMeasure(int i) const;

    // --- Component table and frames for subclasses ----------------------------------------------

    void AddRefFrame(KivRefFrame* frame);
    // Adds the one or two frames of RefFrames, as configuration dependencies and to the frame
    // list, into `listed` in their order, and answers their count. Another count stops the load
    // with `countMessage`, an element that is not a frame with its own message.
    int AddListedFramePair(KivRefFrame* (&listed)[2], const char* countMessage);
    // The frame of RefFrames that the value of a Ref member selects among the first `count`:
    // truncated toward zero, 0 or 1; null, the global frame, for anything else.
    KivRefFrame* RefSelectedFrame(double ref, int count) const;
    void AddRefFramesOf(const KivKinMeasureBase& measure);
    void UseRefFrames(KivValue* source);
    void SetRefFrameCount(int n);
    void SetRefFrame(KivRefFrame* frame, int i);
    void UseKinMeasureArr(KivValue* source);
    void SetKinMeasureCount(int n);
    void SetKinMeasure(KivKinMeasureBase* measure, int componentIndex, int i);

    KivObjectPtrArray& GetRefFramesMember() const { return *m_refFrames; }
    KivObjectPtrArray& GetSurfacesMember() const { return *m_surfaces; }
    // Whether an owner supplies "Surfaces" (TakeFramesAndSurfacesIntoPath).
    bool AreSurfacesDriven() const { return m_surfacesDriven; }
    KivObjectPtrArray& GetKinMeasureArrMember() const { return *m_kinMeasureArr; }
    KivIntArray& GetKinMeasureIndexArrMember() const { return *m_kinMeasureIndexArr; }
    KivIntVar& GetNDimMember() const { return *m_nDim; }
    KivFloat& GetJacobiansMember() const { return *m_jacobians; }

    // --- Evaluation callbacks and hooks ---------------------------------------------------------

    virtual void CollectRefFrames();
    virtual void EvaluateKinMeasureArr() {}
    virtual void EvaluateNDim();
    // "Segments:" and "Reference Frames:" with one line per segment and frame the measure depends
    // on (a tab and the complete name), each list followed by an empty line, then the
    // configuration dependencies.
    void WriteSystemDescription(std::ostream& out) const override;
    // Lists the elements of RefFrames, Surfaces and KinMeasureArr among the referenced objects.
    void CountUpdate() override;
    // Marks the dependency refresh of a kind as under way around the base update. The call of an
    // ordered pass, which has refreshed the dependencies already and leaves the update only its stamp,
    // is taken inline, in the updates of the measures that call these first.
    void UpdatePos() override {
        // What the measure computed from its positions before stands no more. Only a stamp of the
        // current state can stand, so the stamps (on a line of their own, which the update does not
        // read otherwise) are cleared only when some measure stamped in this state: older stamps
        // never equal a state to come.
        if (gLatestJacobianStamp == gMechPositionState)
            m_jacobianState = m_segmentJacobianState = 0;
        // An ordered pass has refreshed the dependencies already: nothing would run inside the mark,
        // and the pass slot, which the mark would read the object for, is left to the pass.
        if (IsReplayedUpdate(0))
            KivMechObject::UpdatePos();
        else
            UpdatePosMarked();
    }
    void UpdateVel() override {
        if (IsReplayedUpdate(1))
            KivMechObject::UpdateVel();
        else
            UpdateVelMarked();
    }
    void UpdateAcc() override {
        if (IsReplayedUpdate(2))
            KivMechObject::UpdateAcc();
        else
            UpdateAccMarked();
    }
    // Whether the measure is refreshing its dependencies of the kind (0 pos, 1 vel, 2 acc).
    bool IsRefreshingDependencies(int kind) const {
        return (RefreshingBits() & (1u << kind)) != 0 || IsUpdatingDependencies(kind);
    }

protected:
    // The base configuration: frame list emptied, work arrays sized to nDim, then the
    // mechanical object's configuration.
    void ConfigureHook() override;
    // Gather targets cleared, then the base configuration.
    virtual void SetUpValues();
    // The segment and frame maps, the Jacobian sizes and the gathering tables.
    virtual void BuildFrameMaps();

    // The frame copies of `CollectRefFrames`: kind 1 or 3 frames, 2 or 3 surfaces, 4 the
    // surfaces' frames.
    std::map<KivKinMeasureBase*, int>& FrameCopyTargets();
    // Makes `path`, a measure member of this object, take its reference frames from this
    // object's "RefFrames" (a frame listed twice is the path's twice) instead of from its own
    // members, whose initialisation the model may then not touch.
    void TakeFramesIntoPath(KivKinMeasureBase& path);
    // Makes `path` take its reference frames as above and its surfaces from this object's
    // "Surfaces" (a surface listed twice is the path's once); the model may still set the
    // path's other members.
    void TakeFramesAndSurfacesIntoPath(KivKinMeasureBase& path);
    bool IsKinMeasureArrDriven() const { return m_kinMeasureArrDriven; }
    // The member folder "RefFrameOutput": "RefFrameArr", "Jacobians" and what a subclass adds.
    KivFolder& GetRefFrameOutputFolder() const { return *m_refFrameOutput; }
    std::uint64_t GetComponentCount() const { return m_nComponents; }
    // GetConfiguredDim, read where a Jacobian refresh and a segment pass find it with their own
    // numbers instead of on the values' line: for the computations a study's engines run.
    int GetJacobianDim() const { return m_jacobianDim != kDimNotNoted ? m_jacobianDim : GetConfiguredDim(); }
    // The number of frames the Jacobians are sized to (GetDepRefFrames() once the configuration
    // has built its frame maps), read with the refresh's own numbers.
    std::size_t GetJacobianFrameCount() const {
        return static_cast<std::size_t>(std::max(m_nDepRefFrames, 0));
    }

    // --- Value storage and gathering (set by subclasses) -----------------------------------------
    // On one cache line with the configured dimension, which every read-out of the values needs.
    alignas(64) double* m_posValues = nullptr;
    double* m_velValues = nullptr;
    double* m_accValues = nullptr;
    double* m_posTarget = nullptr;
    double* m_velTarget = nullptr;
    double* m_accTarget = nullptr;

private:
    // Notes nDim's value as the configured dimension, and whether nDim is a constant.
    void NoteConfiguredDim();
    // The updates outside an ordered pass's call: the base update under the measure's mark of the
    // kind.
    void UpdatePosMarked();
    void UpdateVelMarked();
    void UpdateAccMarked();

    int m_configuredDim = 0;
    bool m_dimConfigured = false;
    bool m_dimConstant = false;
    // Whether an owner drives RefFrames, Surfaces and KinMeasureArr (UseRefFrames,
    // TakeFramesAndSurfacesIntoPath, UseKinMeasureArr), in the room left on the values' line.
    bool m_refFramesDriven = false;
    bool m_surfacesDriven = false;
    bool m_kinMeasureArrDriven = false;

protected:
    // Switches of a subclass's own that its updates read with the values, kept in the room left on
    // the values' line so that reading them costs no line of their own (see KivKinEq).
    std::uint8_t m_valueLineSwitches = 0;

    // Told when the configuration empties the component tables (false) and when the frame maps
    // have filled them (true); an organiser keeps its copies of the tables (KivKinMeasureOrg) in
    // step. Nothing here.
    virtual void ComponentTablesChanged(bool /*filled*/) {}
    // Told when the configuration has noted the configured dimension, after the value storage
    // was laid out (m_posValues and the others): the two stay until the next configuration.
    // Nothing here.
    virtual void ValuesLaidOut() {}

private:
    // --- What every Jacobian refresh reads and writes -------------------------------------------
    // On three cache lines of their own, in the order a study's passes meet them, so that a pass
    // over the Jacobians of a large model meets each measure's state, configuration and buffers
    // with a few adjacent memory accesses instead of one per member spread over the object. The
    // first line holds all that a refresh without reuse reads and writes (the state and count it
    // sets, the mirror it asks for, the storage, the sizes and the dimension, the slot of the
    // class's own computation and the gathered rows it copies), the second what the mirrored copies
    // add, the third all that a refresh of the segment blocks reads and writes besides the first
    // (their stamps, where they are and are read from).
    //
    // The position state the Jacobians were last computed in (0: never), the measure whose
    // numbers this one copies (MirrorJacobiansOf), and a count of the Jacobians' computations by
    // RefreshJacobians (not next to the state: the refresh stores the two apart, as two plain
    // stores rather than one packed in a vector register).
    alignas(64) std::uint64_t m_jacobianState = 0;
    KivKinMeasureBase* m_jacobianMirror = nullptr;
    std::uint64_t m_jacobianCount = 0;
    // The storage of the Jacobians member as sized by the last configuration.
    double* m_jacobianData = nullptr;

public:
    double* m_jacobianTarget = nullptr;

private:
    // What the configuration derived (the component count, frames and dimension).
    std::uint32_t m_nComponents = 0;
    int m_nDepRefFrames = 0;
    // GetConfiguredDim as the last configuration noted it (kDimNotNoted before the first), which
    // the refresh of a measure's own Jacobians and the segment pass read (GetJacobianDim).
    static constexpr std::int32_t kDimNotNoted = INT32_MIN;
    std::int32_t m_jacobianDim = kDimNotNoted;
    // Whether the measure's class computes its Jacobians as this class does (it does not derive
    // from KivKinMeasureReal, the one class that computes them otherwise): a refresh then calls
    // that computation straight, without the class table, which a pass over a large model would
    // fetch for this call alone. Set by the configuration; false before it.
    bool m_gathersJacobians = false;
    // Whether some rows are zero at every state (see CanFrameRowBeNonZero): every gathering copy and
    // segment pass asks it first, so it lies on this line, in the room the flags above leave.
    bool m_sparseRows = false;
    // Whether every entry of m_componentJacobianRows names a row (no frame a gathered measure does
    // not read): the copy then asks no entry whether it does. Set with the table.
    bool m_everyRowGathered = false;
    // Where GetOwnJacobianComputation, as the last configuration of the frame maps found it, lies in
    // s_ownJacobianComputations (0: none, or a measure that gathers its Jacobians), which a refresh
    // of the measure's own Jacobians reads with the dimension.
    std::uint8_t m_ownJacobianSlot = 0;
    // Where the copy reads the gathering table (GetGatheredRowTable): the entries of
    // m_componentJacobianRows, or their copy in the room a study lent the segment pass.
    const double* const* m_gatheredRowTable = nullptr;

public:
    // Per frame of the frame list, per component: the gathered measure's Jacobian row or null,
    // frame after frame in one table (entry frame · components + component); empty for a measure
    // with rows zero at every state, which keeps the rows it gathers alone.
    std::vector<const double*> m_componentJacobianRows;

private:
    // Whether the measure is entered in the engine being set up (RegisterInUpdateEngine).
    bool m_engineScheduled = false;
    // The classes' own computations of the Jacobians (GetOwnJacobianComputation) that some
    // configuration found, each once from slot 1 on: a model's measures are of a few classes, and
    // one that finds the table full has its refreshes call ComputeJacobians.
    static constexpr std::size_t kOwnJacobianSlots = 16;
    static inline OwnJacobianComputation s_ownJacobianComputations[kOwnJacobianSlots] = {};
    // The slot of `computation` in the table, entered when new; 0 for none, or when the table is full.
    static std::uint8_t OwnJacobianSlot(OwnJacobianComputation computation);
    // The mirror's layout serial when it was checked, and of the last copy of its Jacobians: this
    // measure's computation count it gave and the source's count it copied.
    std::uint64_t m_mirrorLayout = 0;
    std::uint64_t m_mirroredCount = 0;
    std::uint64_t m_mirroredSource = 0;
    // A serial of the last configuration of the frame maps and gathering tables, unique among
    // the measures' configurations.
    std::uint64_t m_layoutSerial = 0;

    // The segment pass's table: per frame on a segment, segments in their order, each segment's
    // frames in the frame list's order: all that ComputeSegmentJacobians reads of the measure's
    // segments and frames, in one block.
    struct SegmentFrame {
        const KivSeg* segment;
        const KivRefFrame* frame;
        std::uint32_t block;      // the segment's place among m_segments
        std::uint32_t frameIndex; // the frame's place in the frame list
    };
    // The position state the segment blocks were last computed in (0: never) and the Jacobians'
    // computation count they were computed from.
    alignas(64) std::uint64_t m_segmentJacobianState = 0;
    std::uint64_t m_segmentJacobianSource = 0;
    // The measure whose segment blocks stand for this one's (the mirror's, once the last refresh
    // took them); null while the measure reads its own.
    const KivKinMeasureBase* m_segmentBlocksHolder = nullptr;
    // The numbers of a whole segment block (nDim rows of 6 as the last configuration sized them);
    // a measure with rows zero at every state keeps only the rows that can be other than zero.
    std::uint32_t m_segmentBlockSize = 0;
    // Whether the segment pass can copy the gathered rows as it reads them: a measure that copies all
    // its rows by the table, one per component and frame, every frame on a segment of its own (so
    // that the pass meets each row once and each block has one entry), or one with rows zero at every
    // state (whose pass meets each of the others once at most; it copies those of frames on no
    // segment apart). A refresh that computes both then copies each row where the pass reads it
    // (ComputeJacobiansInSegmentPass). Set with the gathering table.
    bool m_passCopiesRows = false;
    // The table and the blocks in the room a study lent (null: the members below hold them), on
    // the line of the blocks' stamps, holder and size and of the table's bounds.
    const SegmentFrame* m_lentPass = nullptr;
    double* m_lentBlocks = nullptr;
    std::vector<SegmentFrame> m_segmentPass;
    // The segment blocks one after the other (SegmentBlockOffset), so that the assemblies read
    // them from one buffer. Made, all zeros, when first needed after a
    // configuration (SegmentJacobianStorage): a model that runs no study holds none.
    mutable std::vector<double> m_segmentJacobians;
    // The measure's entry in the lent room.
    std::size_t m_passSlot = 0;
    // The room a study lent the segment pass (see PlaceSegmentPass), which no pass reads.
    std::shared_ptr<KivKinSegmentPassRoom> m_passRoom;
    // The rows that can be other than zero, of a measure whose other rows are zero at every state
    // (m_sparseRows; see CanFrameRowBeNonZero), as the configuration found them: their places in
    // the frame Jacobians (frame · nDim + row), ascending; per entry of the segment pass the runs
    // of its frame's rows, and per segment the runs of the rows its block holds.
    // A run of a segment pass's entry also names where its first row lies in the segment's block
    // (which keeps the rows that can be other than zero alone, ascending).
    struct RowRun {
        std::uint32_t first;
        std::uint32_t count;
        std::uint32_t place = 0;
    };
    struct SparseRows {
        std::vector<std::uint32_t> nonZeroRows;
        // Where each of those rows is gathered from (the gathering table of such a measure, which
        // m_componentJacobianRows is of the others).
        std::vector<const double*> nonZeroRowSources;
        std::vector<std::uint32_t> passRunStarts;
        std::vector<RowRun> passRuns;
        // Per run of the segment pass, the place of its first row among nonZeroRows (the rows of a
        // run follow one another there), and the places of the rows no run holds (those of frames on
        // no segment).
        std::vector<std::uint32_t> passRunRows;
        std::vector<std::uint32_t> rowsOffPass;
        std::vector<std::uint32_t> blockRunStarts;
        std::vector<RowRun> blockRuns;
        // Per segment, the place of its block's first row among the rows all blocks keep (one
        // entry more: the rows kept).
        std::vector<std::uint32_t> keptBlockStarts;
        // Per segment, whether its entries' runs write each row of its block once (no row gathers the
        // terms of two of its frames): the pass then writes the block without clearing it first.
        std::vector<std::uint8_t> blockRowsOnce;
        // Whether each entry of the pass has one run of one row and each block is written once (a
        // driver over many joints, each of whose frames reads one joint's row): the pass then takes
        // entry e's run as passRuns[e] without looping over runs and rows.
        bool entriesOneRowOnce = false;
        // Of such a measure, per entry of the pass in its order, all that the pass reads of the entry,
        // its run and its block in one record (two to a line), instead of on the lines of five tables:
        // the segment and the frame, where the row is gathered from, the row's place in the Jacobians'
        // storage (frame · nDim + row) and its place among the rows the blocks keep.
        struct alignas(32) OneRowEntry {
            const KivSeg* segment;
            const KivRefFrame* frame;
            const double* source;
            std::uint32_t row;
            std::uint32_t blockRow;
        };
        static_assert(sizeof(OneRowEntry) == 32, "two records of the pass to a cache line");
        std::vector<OneRowEntry> oneRowEntries;
        // The same rows by row: per row (from rowFrameStarts[row], one entry more) the frames whose
        // row can be other than zero, ascending; a measure gathering from this one reads those alone.
        std::vector<std::uint32_t> rowFrameStarts;
        std::vector<std::uint32_t> rowFrames;
    };
    // Few measures have rows zero at every state (a driver over many joints): their tables stand
    // apart, made by the configuration that finds such rows, so that the many measures without
    // them carry one pointer. Set whenever m_sparseRows is (which lies on the refresh's first line).
    std::unique_ptr<SparseRows> m_sparse;
    std::vector<KivSeg*> m_segments;
    std::vector<KivRefFrame*> m_depRefFrames;

public:
    std::vector<const double*> m_componentPos;
    std::vector<double*> m_componentVel;
    std::vector<const double*> m_componentAcc;
    // The work arrays of the probing (its base and probed velocities), of the force records (the
    // base velocity) and of the chain rule (its zero-input response; nDim numbers each, as
    // configured; and its saved component velocities, one per component).
    enum class Work { ProbeBase, Probed, ForceBase, ChainBase, ChainSaved };
    double* WorkArray(Work which);

    // The frame Jacobians' storage (GetJacobians), found once per configuration: the routines
    // run at every evaluation write and read it without looking the member's data up.
    double* JacobianData() { return m_jacobianData != nullptr ? m_jacobianData : LookUpJacobianData(); }

private:
    double* LookUpJacobianData();
    // Where the i-th segment block starts in the blocks' storage.
    std::size_t SegmentBlockOffset(std::size_t i) const {
        return m_sparseRows ? 6 * std::size_t{m_sparse->keptBlockStarts[i]} : i * m_segmentBlockSize;
    }
    // The numbers of all segment blocks.
    std::size_t SegmentBlocksSize() const {
        return m_sparseRows ? 6 * std::size_t{m_sparse->keptBlockStarts.back()}
                            : m_segments.size() * m_segmentBlockSize;
    }
    // The segment blocks as the last configuration sized them, made on the first call after it.
    double* SegmentJacobianStorage() const {
        if (m_lentBlocks != nullptr)
            return m_lentBlocks;
        const std::size_t size = SegmentBlocksSize();
        if (m_segmentJacobians.size() != size) {
            m_segmentJacobians.assign(size, 0.0);
            NoteSegmentBlocksMoved();
        }
        return m_segmentJacobians.data();
    }
    // Tells the callers that keep block places (GetSegmentBlockPlacesCount) to look them up again.
    static void NoteSegmentBlocksMoved() { ++s_segmentBlockPlaces; }
    static inline std::uint64_t s_segmentBlockPlaces = 1;
    // Whether the Jacobians member shows the storage of the mirror (MirrorJacobiansOf: the two
    // point at the same numbers) and the mirror's Jacobians stand for the current positions: the
    // numbers the measure holds are then those a refresh would leave, as it copies nothing.
    bool ShowsCurrentMirror() const {
        const KivKinMeasureBase* mirror = m_jacobianMirror;
        return mirror != nullptr && m_jacobianData != nullptr && mirror->m_jacobianData == m_jacobianData &&
               mirror->m_jacobianState == gMechPositionState;
    }
    bool ShowsMirror() const {
        return m_jacobianMirror != nullptr && m_jacobianData != nullptr &&
               m_jacobianMirror->m_jacobianData == m_jacobianData;
    }
    // Ends the showing of another measure's storage, if the Jacobians member shows it: the member
    // holds the numbers it showed in storage of its own.
    void EndJacobianView();
    // Whether this measure's Jacobians and segment blocks are, at every state, those `other`
    // computes (MirrorJacobiansOf).
    bool GathersAsOf(const KivKinMeasureBase& other) const;
    // Leaves the lent room without keeping the numbers (a configuration makes the blocks anew).
    void DropSegmentPassRoom();
    // The bytes of the gathering table that the segment pass's room holds besides the pass: that
    // of a measure that copies its gathered rows by the table (none for one with rows zero at
    // every state, which keeps its own).
    std::size_t GatheredRowsPassBytes() const {
        return m_gathersJacobians && !m_sparseRows ? m_componentJacobianRows.size() * sizeof(const double*)
                                                   : 0;
    }
    // The line a refresh of the Jacobians reads first outside the measure's own lines, which an
    // engine asks for ahead: the table of gathered rows, or the class's hint (GetJacobianHint).
    const void* JacobianRefreshHint() const;
    // Notes the segment pass's runs of the rows that can be other than zero, once the configuration
    // has found those (m_sparse); ForgetNonZeroRows forgets them and the gathering tables.
    void NoteNonZeroRows();
    void ForgetNonZeroRows();
    // Sizes the Jacobians member to frames × nDim × 6 zeros; `fewRowsWritten` for a measure whose
    // rows zero at every state are never written.
    void SizeJacobians(bool fewRowsWritten);
    // The segment blocks from the rows that can be other than zero alone.
    void ComputeSparseSegmentJacobians(const double* jacobians, double* blocks);
    // The same, for a measure whose pass copies its rows (m_passCopiesRows): each row read where it
    // is gathered from, copied into `jacobians` and turned into its segment's forces.
    void ComputeSparseJacobiansInSegmentPass(double* jacobians, double* blocks);
    // ComputeJacobians and then ComputeSegmentJacobians, the same numbers, for a measure whose pass
    // copies its rows (m_passCopiesRows) into its Jacobians' storage (its target): each gathered row
    // is read once, copied and turned into its segment's forces.
    void ComputeJacobiansInSegmentPass();
    // Its rows' pass for a measure of one component, entries [entry, end): the same numbers, in
    // a pass of its own (never inline) whose entries each hold one row.
    [[gnu::noinline]] static void CopyOneRowInSegmentPass(const SegmentFrame* entry, const SegmentFrame* end,
                                                          const double* const* table, double* jacobians,
                                                          double* blocks);
    // ComputeJacobians of a measure whose Jacobian target is not its Jacobians' storage: the chain
    // rule through the velocity routine. Apart (never inline), so that the copies of the gathered
    // rows, which nearly every refresh makes, take none of its set-up.
    [[gnu::noinline]] void ComputeJacobiansByChainRule();
    // The copy of the mirror's Jacobians (the reading of its segment blocks), when they stand for
    // the current positions; false when the measure must compute its own.
    bool CopyMirroredJacobians();
    bool ReadMirroredSegmentJacobians();
    // RefreshJacobians and RefreshSegmentJacobians, inline where they are called (in this class's
    // source alone): the engines' pair of the two refreshes takes them with no call.
    inline void RefreshJacobiansInPlace();
    inline void RefreshSegmentJacobiansInPlace();

    // --- What the measure is (members) ----------------------------------------------------------
    KivObjectPtrArray* m_refFrames;
    KivObjectPtrArray* m_surfaces;
    KivObjectPtrArray* m_kinMeasureArr;
    KivIntArray* m_kinMeasureIndexArr;
    KivIntVar* m_nDim;
    KivFolder* m_refFrameOutput;
    KivObjectPtrArray* m_refFrameArr;
    KivFloat* m_jacobians;

    // --- Tables few measures need -----------------------------------------------------------------
    // The frame copies of CollectRefFrames, and the address tables of frame and segment lists
    // too long to search: made when first needed, so that the many measures without them carry
    // one pointer.
    struct Tables;
    std::unique_ptr<Tables> m_tables;
    Tables& GetTables();

    // --- Work arrays ----------------------------------------------------------------------------
    // Those of WorkArray one after the other, made, all zeros, when first needed after a
    // configuration: a model that runs no study holds none.
    std::vector<double> m_work;
};

class KivKinMeasure : public KivKinMeasureBase {
    KIV_RUNTIME_CLASS(KivKinMeasure)
    KivKinMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    static KivKinMeasure* DynamicCast(KivObject* object);

    KivVector& GetPosMember() const { return *m_pos; }
    KivVector& GetVelMember() const { return *m_vel; }
    KivVector& GetAccMember() const { return *m_acc; }
    // The slot of viewKinMeasure put off in place; classes derived from the measure put off their
    // members in the slots after it.
    static constexpr unsigned kViewKinMeasureSlot = 0;
    // The measure's drawing, made now when it was put off.
    KivDrawKinMeasure& GetViewKinMeasure() const {
        MakeMemberInPlace(kViewKinMeasureSlot);
        return *m_viewKinMeasure;
    }

    // Adds viewKinMeasure.
    void AddDrawObjects(KivDrawObjectSet& drawObjects) override;
    // Makes viewKinMeasure Denied (an owner that sets the measure itself), now or when it is made.
    void DenyViewKinMeasure();

    // Increments UpdOutput, then keeps the current position as approximate position.
    void CountOutputUpdate() override;
    // True: the approximate positions are kept by the real measures alone (which answer false).
    bool OutputUpdateOnlyCounts() const override { return true; }
    // Clears the stamps and the approximate positions.
    void ClearUpdateStamps() override;
    virtual void StoreApproxPos() {}
    virtual void ClearApproxPos() {}
    virtual void SetApproxPos(double, int) {}

protected:
    // Configures the frames among the members first, sizes Pos, Vel and Acc to nDim, then the
    // base set-up.
    void SetUpValues() override;
    // Where the configuration keeps the elements of Pos when they fit in the measure's own room.
    const double* GetPosRoom() const { return m_valueRoom; }
    // The same room, for the updates of a derived class that write the values there (those whose
    // configuration found Pos, Vel and Acc in it).
    double* GetValueRoom() { return m_valueRoom; }
    // The distance in numbers from `from` to `to` into `out`, when both are set, the distance is a
    // whole number of numbers and a place of one byte holds it; false otherwise.
    static bool NumberDistance(const double* to, const double* from, std::int8_t& out) {
        constexpr auto kSize = static_cast<std::intptr_t>(sizeof(double));
        const auto bytes = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(to) -
                                                      reinterpret_cast<std::uintptr_t>(from));
        if (to == nullptr || from == nullptr || bytes % kSize != 0 || bytes / kSize < INT8_MIN ||
            bytes / kSize > INT8_MAX)
            return false;
        out = static_cast<std::int8_t>(bytes / kSize);
        return true;
    }
    // The numbers of the measure's own room after Pos, Vel and Acc, while the configuration keeps
    // those there: a derived class may keep a few values of its own in them, on the lines of the
    // measure's values; `count` tells how many (0, and null answered, when Pos, Vel and Acc are
    // not in the room). Values kept there must leave it (be emptied) before the measure is
    // configured again, which may lay Pos, Vel and Acc out anew.
    double* GetValueRoomRest(std::size_t& count);
    // Whether `elements` lie in the measure's own room.
    bool LiesInValueRoom(const double* elements) const {
        return elements != nullptr && elements >= m_valueRoom && elements < m_valueRoom + kValueRoomSize;
    }

    // A console load never draws: the drawing "viewKinMeasure" is made when first needed, in its
    // place among the members (see KivFolder::PutOffMemberInPlace), with what the measure's
    // configuration decided for it meanwhile (slot kViewKinMeasureSlot).
    std::size_t MakeMemberPutOffInPlace(unsigned slot) override;
    std::string_view GetNameOfMemberPutOffInPlace(unsigned slot) const override;

private:
    // The drawing made now, or put off in its place (null then); in the constructor.
    KivDrawKinMeasure* MakeOrPutOffView();
    // The drawing as the constructor makes it, shown when the configuration showed it.
    KivDrawKinMeasure* MakeView();

    KivVector* m_pos;
    KivVector* m_vel;
    KivVector* m_acc;
    // For a drawing put off (declared before it, being set while it is): its place among the
    // members and among the configuration folders, and whether the configuration showed it (the
    // default visibility of measures).
    std::uint32_t m_viewRegistryPlace = UINT32_MAX;
    std::uint16_t m_viewPlace = 0;
    bool m_viewShownWhenMade = false;
    bool m_viewDeniedWhenMade = false;
    KivDrawKinMeasure* m_viewKinMeasure;
    // The elements of Pos, Vel and Acc of a measure of at most kValueRoomSize / 3 components, which
    // the configuration moves here one after another (in that order): a step's passes meet a
    // measure's values in its own object instead of in a heap block per value, and a row of
    // outputs reads them on as few lines as they fill (one for a measure of one component).
    static constexpr std::size_t kValueRoomSize = 16;
    alignas(64) double m_valueRoom[kValueRoomSize] = {};
};

class KivKinMeasureReal : public KivKinMeasure {
    KIV_RUNTIME_CLASS(KivKinMeasureReal)
    using KivKinMeasure::KivKinMeasure;

    // Always through the update routine of the measure, propagation off.
    void ComputePos() override;
    void ComputeVel() override;
    void ComputeAcc() override;
    // The Jacobians from the measure's own derivatives (ComputeVelocityJacobians), after the
    // velocity is brought to the frames' current velocities where those derivatives need it
    // (JacobiansNeedVelocity), or by probing. Final: a refresh may call the class's own
    // computation (GetOwnJacobianComputation) in its place.
    void ComputeJacobians() final;
    // The Jacobians by unit changes of each frame's rDot and omega through the velocity routine,
    // whatever the measure: what ComputeVelocityJacobians must agree with.
    void ComputeProbedJacobians();
    // Writes the frame Jacobians (GetJacobians' layout) of the velocity last updated from the
    // measure's own derivatives and answers true, or answers false to have them probed; none here.
    virtual bool ComputeVelocityJacobians(double* jacobians);
    // Whether ComputeVelocityJacobians reads what the velocity update computes (true here); a
    // measure whose derivatives depend on the positions alone skips that update, which every
    // Newton iteration of a study would otherwise run on every measure.
    virtual bool JacobiansNeedVelocity() const { return true; }
    void CollectForceAtPointEntries(AForceAtPointList& out, KivObject* body) override;
    // Keeps the current position as the approximate positions; nothing for a measure that keeps
    // none. Final and inline, so that a walk over many measures calls it without the class table.
    void StoreApproxPos() final {
        // GetPos, of the numbers the measure keeps. Most measures keep the position in their own
        // room: while the configuration found it there, the count on this line tells how many to
        // copy from it, without the pointer to the values being read (one to three numbers, each
        // moved on its own: no library copy).
        if (const unsigned copies = m_approxRoomCopies; copies != 0) {
            const double* room = GetPosRoom();
            m_approxPos[0] = room[0];
            if (copies > 1)
                m_approxPos[1] = room[1];
            if (copies > 2)
                m_approxPos[2] = room[2];
            return;
        }
        if (m_approxCount == 0)
            return;
        // Elsewhere: the room's line is asked for before the pointer to the values is read, so that
        // the two loads overlap for a measure that keeps it there.
        __builtin_prefetch(GetPosRoom());
        const double* pos = GetPosValues();
        if (pos == nullptr)
            return;
        const int count = std::min(GetConfiguredDim(), static_cast<int>(m_approxCount));
        for (int i = 0; i < count; ++i)
            m_approxPos[i] = pos[i];
    }
    // Whether StoreApproxPos may store anything: from its first configuration on, a measure keeps
    // approximate positions or not as its type is, so a configured measure that keeps none never
    // will (one not configured yet may). A walk that stores them leaves the first out.
    bool MayKeepApproxPos() const { return m_approxCount != 0 || GetConfigurationState() != 1; }
    // Where StoreApproxPos reads first (and writes): an address only, nothing is read.
    const void* GetApproxPosLine() const { return m_approxPos; }
    // Where StoreApproxPos reads the position of a measure that keeps it in its own room (most):
    // an address only, nothing is read.
    const void* GetApproxSourceLine() const { return GetPosRoom(); }
    // False: the output update keeps the approximate positions, the next step's first guess.
    bool OutputUpdateOnlyCounts() const override { return false; }
    void ClearApproxPos() override;
    void SetApproxPos(double value, int index) override;
    // A copy of the approximate positions; empty for measures without them.
    std::vector<double> GetApproxPos() const;

protected:
    // ComputeJacobians with JacobiansNeedVelocity's answer `needsVelocity` and the class's
    // ComputeVelocityJacobians as `velocityJacobians` (bool(double* jacobians)): for a class's own
    // computation (GetOwnJacobianComputation), which names its functions without the class table.
    template <class VelocityJacobians>
    void ComputeJacobiansWith(bool needsVelocity, VelocityJacobians velocityJacobians) {
        const KivMechForcedUpdate forced;
        if (!needsVelocity && velocityJacobians(JacobianData()))
            return;
        UpdateVel();
        if (!velocityJacobians(JacobianData()))
            ProbeJacobians();
    }
    // The most approximate positions a measure keeps.
    static constexpr int kApproxDim = 3;
    // Makes the approximate positions (n numbers, at most kApproxDim, zero) when the measure keeps
    // none yet.
    void AllocateApproxPos(int n);
    // The approximate positions (the first m_approxCount numbers; none when 0), in the measure's own
    // object on a cache line of their own: each output update stores the position here, and the
    // position updates of the next steps read it, so that neither visits a heap block per measure.
    alignas(64) double m_approxPos[kApproxDim] = {};
    // Their count, and with it, in the same byte, the numbers StoreApproxPos copies from the
    // measure's own room: min(GetConfiguredDim(), m_approxCount) while the position lies in the
    // room at its start (GetPosRoom), 0 otherwise. Set whenever the configuration lays the values
    // out (ValuesLaidOut) and when the approximate positions are made (NoteApproxRoomCopies), so
    // that StoreApproxPos finds on this line alone where to read and how much.
    std::uint8_t m_approxCount : 2 = 0;
    std::uint8_t m_approxRoomCopies : 2 = 0;
    static_assert(kApproxDim < 4, "the counts fit two bits each");

    void ValuesLaidOut() override { NoteApproxRoomCopies(); }
    void NoteApproxRoomCopies();

private:
    // Probes the frame Jacobians at the velocity just updated (propagation off).
    void ProbeJacobians();
};

// The frame when the object's class derives from KivRefFrame, else null.
KivRefFrame* AsRefFrame(KivObject* object);

// Moves the angle x by whole turns to within π of y (ties keep x). Inline: the angles' position
// updates take it at every step.
inline void UnwrapAngle(double& x, double y) {
    constexpr double kTurn = 6.283185307179586;
    while (std::fabs(x - y) > std::fabs(x - y + kTurn))
        x += kTurn;
    while (std::fabs(x - y) > std::fabs(x - y - kTurn))
        x -= kTurn;
}

// Replaces every component that is not a finite number by 0. Answers whether one was.
bool ReplaceNonFiniteSlow(double* values, int n);
// The same, where every rate of a step passes: x · 0.0 is a zero for a finite x and a NaN for an
// infinity or a NaN, and a sum of zeros is a zero, so that the sums of the products, two lanes at
// a time, tell whether any component needs the walk that replaces (the values are only read).
// Three components (most measures' rates) take one pair and one lane.
inline bool ReplaceNonFinite(double* values, int n) {
    const __m128d zero = _mm_setzero_pd();
    __m128d probe = zero;
    int i = 0;
    if (n == 3) {
        probe = _mm_mul_pd(_mm_loadu_pd(values), zero);
        i = 2;
    } else {
        for (; i + 2 <= n; i += 2)
            probe = _mm_add_pd(probe, _mm_mul_pd(_mm_loadu_pd(values + i), zero));
    }
    if (i < n)
        probe = _mm_add_sd(probe, _mm_mul_sd(_mm_load_sd(values + i), zero));
    if (_mm_movemask_pd(_mm_cmpunord_pd(probe, probe)) == 0) [[likely]]
        return false;
    return ReplaceNonFiniteSlow(values, n);
}
