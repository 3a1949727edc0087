#pragma once
// KivMechObject: the base of every mechanical object of a model: reference frames and nodes,
// segments, kinematic measures, constraints, drivers and joints, forces and muscles, surfaces
// and material models. It brings the object's position, velocity, acceleration and force state
// up to date when a study advances, through the update protocol:
//
//   ++gMechUpdateStamp;                        // a new pass
//   for (KivMechObject* o : objects) o->UpdatePos();
//
// Each update first refreshes the object's mechanical members (its dependencies: members
// whose class is KivMechObject or derived, references standing for their targets) whose stamp
// of that kind differs from gMechUpdateStamp, depth first, and then records the current stamp;
// an override computes the object's own state before or after calling the base, as its class
// says. Within one pass a dependency shared by several objects is refreshed once. With
// gMechUpdatePropagation off (a forced update of one object) nothing is refreshed and no stamp
// changes. A dependency that leads back to an object whose update of the same kind is under
// way is a circular reference: the pass ends with the "Circular reference" message.
//
// The update stamp and the propagation switch are process-wide and belong to the worker
// thread; one pass runs at a time. These counts and switches are seen only inside the program
// (hidden), so that the updates read them straight, without an address looked up first.
//
// KivConstitutiveModel: the base of material models (muscle, ligament and metabolic models).

#include "KivModelLib/mechanics/MechStudyGravity.h"
#include "KivStd/scene/Kiv3DObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <vector>

class KivMechObject;
class KivRefFrame;
class KivRuntimeClass;
class KivVar;
template <typename T> class KivPick_PickPolicy;
template <typename T, typename Policy> class KivPick;

// The stamp of the current update pass; 0 after a study's stamp reset.
extern std::int32_t gMechUpdateStamp __attribute__((visibility("hidden")));
// Whether updates refresh dependencies and record stamps; off only during a forced update.
extern bool gMechUpdatePropagation __attribute__((visibility("hidden")));
// Whether the per-moment hooks run right after a pass of a study's step (its position, velocity,
// acceleration and force values): a hook then leaves alone an object that the pass has already
// brought up to date. Off elsewhere (a model load, "Update Values"), where every hook updates
// its object.
extern bool gMechHooksFollowPass __attribute__((visibility("hidden")));
// While a study brings its forces to a step, the passes that placed the model's positions and its
// velocities; 0 otherwise. An object refreshed in such a pass or a later one is current in that
// kind: the step has not moved since, so it is not computed again.
extern std::int32_t gMechPosPlacedStamp __attribute__((visibility("hidden")));
extern std::int32_t gMechVelPlacedStamp __attribute__((visibility("hidden")));
// The position state of the model's frames: a count that moves on whenever a frame's position may
// change (a node's position update, a segment's coordinates set, a fixed frame placed, an
// object's stamps cleared). What a measure computed from its frames' positions (its Jacobians)
// stands for the state it was computed in, until the measure's own position update.
extern std::uint64_t gMechPositionState __attribute__((visibility("hidden")));
// Whether what was computed in the current position state is taken as it is instead of being
// computed again; on only while a study solves its reactions and evaluates its outputs after
// its kinematic analysis (KivMechJacobianReuse), off everywhere else.
extern bool gMechJacobianReuse __attribute__((visibility("hidden")));
// A count that moves on whenever some mechanical object's dependencies may have changed (its member
// list changed, or it was configured): an update order recorded before stands no more.
extern std::uint64_t gMechDependencyVersion __attribute__((visibility("hidden")));
// While an ordered pass (KivMechUpdateOrder) is calling an object after it has refreshed the
// object's dependencies of a kind itself: the object's address plus the kind (an object's address
// is a multiple of eight), which names both at once without the object being read; 0 otherwise.
// The object's update then only records its stamp of that kind (KivMechObject::IsReplayedUpdate),
// which lies at gMechReplayStamp in its pass slot. The worker thread's, as the update stamp is;
// seen only inside the program (hidden), so that every update reads them without an indirection.
extern std::uintptr_t gMechReplayCall __attribute__((visibility("hidden")));
extern std::int32_t* gMechReplayStamp __attribute__((visibility("hidden")));
// While an ordered pass calls an object: the entry of its record being called, as the entry's
// address plus the kind (an entry's address is a multiple of eight). The object whose dependency
// refresh the pass stands for (the entry's parent, none for a root) counts as refreshing its
// dependencies of the kind (KivMechObject::IsUpdatingDependencies, and the checks for a circular
// reference) as if its mark were set, without the pass reading or writing its marks, or even
// knowing it: only a question after the marks looks the parent up. Any value between two calls
// of a pass stands for nothing; 0 outside ordered passes.
extern std::uintptr_t gMechReplayEntry __attribute__((visibility("hidden")));
// A count that moves on whenever update stamps are set back: some object's stamps cleared
// (ClearUpdateStamps), or the update stamp itself reset (a study's stamp reset). While it stands
// and the update stamp has not moved, every stamp that holds the current pass still holds it.
extern std::uint64_t gMechStampResets __attribute__((visibility("hidden")));

// When an object computes its own state of a kind relative to the refresh of its dependencies, as
// its update function does it; an ordered pass (KivMechUpdateOrder) calls the object at that point.
enum class KivMechUpdateTiming : std::uint8_t {
    // The update refreshes the dependencies first (the base update) and then computes.
    AfterDependencies,
    // The update computes first and then refreshes the dependencies (a node, which its members read).
    BeforeDependencies,
    // Anything else: the ordered pass updates the object as the recursive pass does, dependencies and all.
    Recursive,
};

// The kinds (bit 1 << kind) whose update `Class` leaves as the base one: the update refreshes the
// dependencies and records the stamp, nothing else. Found from the class's declarations, so that
// an override of an update (in the class or a base between) takes its kind out.
template <typename Class> constexpr unsigned KivMechBaseUpdateKinds() {
    using Base = void (KivMechObject::*)();
    return (std::is_same_v<decltype(&Class::UpdatePos), Base> ? 1u : 0u) |
           (std::is_same_v<decltype(&Class::UpdateVel), Base> ? 2u : 0u) |
           (std::is_same_v<decltype(&Class::UpdateAcc), Base> ? 4u : 0u) |
           (std::is_same_v<decltype(&Class::UpdateForce), Base> ? 8u : 0u);
}

// A plain function that runs one kind of update of an object, as the object's virtual update of that
// kind does (see KivMechObject::GetUpdateFunction).
using KivMechUpdateFunction = void (*)(KivMechObject&);

// In the declaration of a mechanical class: the object's stamp-only kinds (GetStampOnlyKinds) are
// those whose update the class leaves as the base one, and its update functions (GetUpdateFunction)
// call the class's own updates, for an object of that very class; an object of a derived class that
// does not say so again has neither.
#define KIV_MECH_STAMP_ONLY_KINDS(Class)                                                                     \
    unsigned GetStampOnlyKinds() const override {                                                            \
        return typeid(*this) == typeid(Class) ? KivMechBaseUpdateKinds<Class>() : 0u;                        \
    }                                                                                                        \
    KivMechUpdateFunction GetUpdateFunction(int kind) const override {                                       \
        if (typeid(*this) != typeid(Class))                                                                  \
            return nullptr;                                                                                  \
        switch (kind) {                                                                                      \
        case 0:                                                                                              \
            return [](KivMechObject& object) { static_cast<Class&>(object).Class::UpdatePos(); };            \
        case 1:                                                                                              \
            return [](KivMechObject& object) { static_cast<Class&>(object).Class::UpdateVel(); };            \
        case 2:                                                                                              \
            return [](KivMechObject& object) { static_cast<Class&>(object).Class::UpdateAcc(); };            \
        case 3:                                                                                              \
            return [](KivMechObject& object) { static_cast<Class&>(object).Class::UpdateForce(); };          \
        default:                                                                                             \
            return nullptr;                                                                                  \
        }                                                                                                    \
    }

// In the declaration of a mechanical class whose moment hook is KivMechObject's (the class and its
// bases between do not override it): an object of that very class says so (HasBaseMomentHook); an
// object of a derived class that does not say so again does not.
#define KIV_MECH_BASE_MOMENT_HOOK(Class)                                                                     \
    bool HasBaseMomentHook() const override {                                                                \
        return typeid(*this) == typeid(Class) &&                                                             \
               std::is_same_v<decltype(&Class::MomentHook), bool (KivMechObject::*)(EvalMoment)>;            \
    }

// Switches gMechJacobianReuse on (or off) for its lifetime and puts the previous setting back.
class KivMechJacobianReuse {
public:
    explicit KivMechJacobianReuse(bool on = true) : m_saved(gMechJacobianReuse) { gMechJacobianReuse = on; }
    ~KivMechJacobianReuse() { gMechJacobianReuse = m_saved; }
    KivMechJacobianReuse(const KivMechJacobianReuse&) = delete;
    KivMechJacobianReuse& operator=(const KivMechJacobianReuse&) = delete;

private:
    bool m_saved;
};

// Switches propagation off for its lifetime and puts the previous setting back.
class KivMechForcedUpdate {
public:
    KivMechForcedUpdate() : m_saved(gMechUpdatePropagation) { gMechUpdatePropagation = false; }
    ~KivMechForcedUpdate() { gMechUpdatePropagation = m_saved; }
    KivMechForcedUpdate(const KivMechForcedUpdate&) = delete;
    KivMechForcedUpdate& operator=(const KivMechForcedUpdate&) = delete;

private:
    bool m_saved;
};

// Switches gMechHooksFollowPass on for its lifetime and puts the previous setting back.
class KivMechHooksFollowPass {
public:
    KivMechHooksFollowPass() : m_saved(gMechHooksFollowPass) { gMechHooksFollowPass = true; }
    ~KivMechHooksFollowPass() { gMechHooksFollowPass = m_saved; }
    KivMechHooksFollowPass(const KivMechHooksFollowPass&) = delete;
    KivMechHooksFollowPass& operator=(const KivMechHooksFollowPass&) = delete;

private:
    bool m_saved;
};

// Sets the placing passes for its lifetime and puts the previous ones back.
class KivMechPlacedScope {
public:
    KivMechPlacedScope(std::int32_t pos, std::int32_t vel)
        : m_savedPos(gMechPosPlacedStamp), m_savedVel(gMechVelPlacedStamp) {
        gMechPosPlacedStamp = pos;
        gMechVelPlacedStamp = vel;
    }
    ~KivMechPlacedScope() {
        gMechPosPlacedStamp = m_savedPos;
        gMechVelPlacedStamp = m_savedVel;
    }
    KivMechPlacedScope(const KivMechPlacedScope&) = delete;
    KivMechPlacedScope& operator=(const KivMechPlacedScope&) = delete;

private:
    std::int32_t m_savedPos;
    std::int32_t m_savedVel;
};

class KivMechObject : public Kiv3DObject {
    KIV_RUNTIME_CLASS(KivMechObject)
    KivMechObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechObject() override;

    // The object as a mechanical object when its class is KivMechObject or derives from it.
    static KivMechObject* DynamicCast(KivObject* object);

    // --- The update protocol -----------------------------------------------------------------------

    // Refresh the dependencies whose stamp of the kind is not current, then record the stamp. Inline,
    // so that a derived update calling them takes an ordered pass's call (which only records the
    // stamp) without a call of its own.
    virtual void UpdatePos() {
        if (!TakeReplayedUpdate(Pos))
            UpdateDependencies(Pos);
    }
    virtual void UpdateVel() {
        if (!TakeReplayedUpdate(Vel))
            UpdateDependencies(Vel);
    }
    virtual void UpdateAcc() {
        if (!TakeReplayedUpdate(Acc))
            UpdateDependencies(Acc);
    }
    virtual void UpdateForce() {
        if (!TakeReplayedUpdate(Force))
            UpdateDependencies(Force);
    }
    // The force update of an object whose force update is the base one (the force's bit among its
    // GetStampOnlyKinds) when it has nothing to refresh: every dependency current for the forces,
    // no ordered pass recording or calling it. Records the stamp, as UpdateForce then does, and
    // answers true; answers false, with nothing done, in every other case.
    bool StampForceOfCurrentDependencies();
    // The force stage of a study over `count` objects (its reactions), one after the other: each
    // object's position and velocity brought up to date where propagation is on and they are not
    // current, then, where stampOnly[k] is set, StampForceOfCurrentDependencies, and the force
    // update unless that took the stamp. What the checks read that is the same for every object
    // (the update stamp, the placing passes, propagation, an ordered pass's recording or call) is
    // read once, and again after each update called: the objects that only take their stamp (a
    // step's reactions) are stamped in one loop, without a call each. Where stampOnly[k] is 2 and
    // gMechDependencyVersion is `noDependencies`, the object had no dependencies when that version
    // was current (GetDependencies empty), which no member list has changed since: its dependencies
    // are not looked at.
    template <typename Object>
    static void UpdateForcesInTurn(Object* const* objects, const char* stampOnly, std::size_t count,
                                   std::uint64_t noDependencies = 0) {
        UpdateForcesInTurn(objects, nullptr, stampOnly, count, noDependencies);
    }
    // Where an object's pass stamps lie: its slot, which stays where it is for the object's life.
    class PassSlotPlace {
    public:
        PassSlotPlace() = default;

    private:
        friend class KivMechObject;
        explicit PassSlotPlace(void* slot) : m_slot(slot) {}
        void* m_slot = nullptr;
    };
    PassSlotPlace GetPassSlotPlace() const;
    // As above, with places[k] the place of objects[k] (GetPassSlotPlace), or null: the objects that
    // only take their stamp are then stamped without reading the objects themselves.
    template <typename Object>
    static void UpdateForcesInTurn(Object* const* objects, const PassSlotPlace* places, const char* stampOnly,
                                   std::size_t count, std::uint64_t noDependencies);
    // Sets the four stamps to 0.
    virtual void ClearUpdateStamps();
    // Run when the model is evaluated from PosVar on: ClearUpdateStamps here.
    virtual void ResetForPosVar();
    // The study's time step: stores t into the object-time member "t".
    virtual void SetTime(double t);
    // Whether SetTime only stores t into "t", as this one does, so that a study may store it there
    // itself without calling the object (AMechTimeBlock). A class that overrides SetTime answers
    // false.
    virtual bool SetTimeOnlyStores() const { return true; }

    std::int32_t GetPosStamp() const { return m_slot->Stamp(Pos); }
    std::int32_t GetVelStamp() const { return m_slot->Stamp(Vel); }
    std::int32_t GetAccStamp() const { return m_slot->Stamp(Acc); }
    std::int32_t GetForceStamp() const { return m_slot->Stamp(Force); }
    // Whether the object's state of the kind (0 position, 1 velocity, 2 acceleration, 3 force) is
    // current: refreshed in this pass, or since the pass that placed the model (see
    // gMechPosPlacedStamp).
    bool IsCurrent(int kind) const {
        return IsSlotCurrent(*m_slot, kind < Pos ? Pos : kind > Force ? Force : kind);
    }

    // How the object's update of the kind orders its own computation and its dependencies' refresh;
    // Recursive here, so that a class says so only when it holds for its update functions.
    virtual KivMechUpdateTiming GetUpdateTiming(int kind) const;
    // Whether the object is refreshing its dependencies of the kind in the current pass (or an
    // ordered pass stands for its refresh while it updates one of them).
    // The kinds (bit 1 << kind) whose update only refreshes the dependencies and records the stamp,
    // as the base update does: an ordered pass records the stamp of such an object itself, without
    // calling it. None here; a class says so with KIV_MECH_STAMP_ONLY_KINDS.
    virtual unsigned GetStampOnlyKinds() const { return 0; }
    // A function that runs the object's update of the kind (0 position, 1 velocity, 2 acceleration,
    // 3 force) exactly as the virtual update does, without the object's class table: an ordered pass
    // over a large model calls it instead, so that an object whose update reads only its state need
    // not have the line of its class table fetched. None (null) here: the virtual update is called. A
    // class says so with KIV_MECH_STAMP_ONLY_KINDS.
    virtual KivMechUpdateFunction GetUpdateFunction(int) const { return nullptr; }
    // Where the object keeps what its update of the kind reads first past the object's first line
    // (null: nothing worth naming): an ordered pass over a large model asks for that line and the
    // next a few entries ahead, as it asks for the object's pass slot. A hint only; it changes no
    // result.
    virtual const void* GetUpdateHint(int) const { return nullptr; }
    bool IsUpdatingDependencies(int kind) const { return IsSlotUpdating(*m_slot, kind); }

    // Makes the mechanical members that the object put off in place (a constraint's reaction),
    // which a study collects; not its drawings. Nothing here.
    virtual void MakeMechanicalMembersPutOff() {}
    // The mechanical members (references followed), brought up to date with the member list.
    int GetDependencyCount();
    KivMechObject* GetDependency(int index);
    // The same members as one list, resolved again only when the member list has changed since
    // it was last resolved (as the member picker follows it); the update passes walk it.
    const std::vector<KivMechObject*>& GetDependencies() {
        if (!m_dependencyListValid)
            ResolveDependencies();
        return m_dependencyList;
    }

    // PosVar runs UpdatePos, VelVar UpdateVel, AccVar UpdateAcc, ForceVar UpdateForce, each
    // answering true; every other moment answers false and does nothing. Following a study's pass
    // (gMechHooksFollowPass), an object whose stamp of the kind is already current is left as the
    // pass made it, so that each object is refreshed once per pass and only the objects the pass
    // did not reach (a joint's coordinates, a measure that nothing else uses) are computed.
    bool MomentHook(EvalMoment moment) override;
    // Whether the object's moment hook is the one above, so that its hook at the moment of a kind
    // does nothing while the hooks follow a pass and the object's stamp of that kind is the
    // current pass's. False here; a class says so with KIV_MECH_BASE_MOMENT_HOOK.
    virtual bool HasBaseMomentHook() const { return false; }
    // At PosVar ResetForPosVar, then the members' resets; other moments the members' only.
    void ResetForMoment(EvalMoment moment) override;

    // --- Frame and energy queries ------------------------------------------------------------------

    // The frame the object moves with; none here, the frame itself for frames.
    virtual KivRefFrame* GetRefFrame() { return nullptr; }
    const double* GetPosition() const override;
    const double* GetAxes() const override;
    const double* GetEulerParameters() const override;
    virtual double GetEkin() const { return 0.0; }
    virtual double GetEpot() const { return 0.0; }
    virtual double GetPmech() const { return 0.0; }

    // --- Bookkeeping of studies and drawings -------------------------------------------------------

    KivVar& GetTimeMember() const { return *m_t; }
    // The mechanical objects outside the object's members that it uses (a node's parent frame,
    // a measure's frames); refilled each time the configuration is counted.
    const std::vector<KivMechObject*>& GetReferencedObjects() const { return m_referencedObjects; }
    // The study that last collected the object; only the study's collection uses it.
    KivObject* GetCollectingStudy() const { return m_collectingStudy; }
    // The study's gravity source (see GravityOf) is found once here, not at every step.
    void SetCollectingStudy(KivObject* study);
    // The collecting study as a gravity source; null when it is none.
    const GravitySource* GetGravitySource() const { return m_gravitySource; }
    // The members whose class derives from one of the component classes, rebuilt by ConfigureHook.
    // The set is made on the first request (most objects are never asked) and then kept, refilled
    // by each configuration.
    const std::unordered_set<KivObject*>& GetComponentObjects() const;
    // The component objects, for the object layers.
    const std::unordered_set<KivObject*>* GetObjectSet() const override { return &GetComponentObjects(); }

    // Empties the referenced objects, then counts as every configuration folder does.
    void CountUpdate() override;
    // Rebuilds the component objects.
    void ConfigureHook() override;

protected:
    // The dependency list is resolved again when next asked for.
    void MemberListChanged() override;
    std::vector<KivMechObject*>& ReferencedObjects() { return m_referencedObjects; }
    // Classes whose member instances count as components of the object.
    std::vector<const KivRuntimeClass*>& ComponentClasses() { return m_componentClasses; }
    // Marks a kinematic measure sets (bit 1 << kind) while its update refreshes the dependencies of
    // the kind, kept with the stamps: every update reads and writes both.
    std::uint8_t& RefreshingBits() { return m_slot->Refreshing(); }
    std::uint8_t RefreshingBits() const { return m_slot->Refreshing(); }
    // Whether an ordered pass of the kind is calling the object, having refreshed its dependencies
    // already: its update then only records the stamp, so that nothing can ask after a mark the
    // update would set around that refresh.
    bool IsReplayedUpdate(int kind) const { return gMechReplayCall == ReplayCallOf(kind); }
    // What gMechReplayCall holds while an ordered pass is calling the object's update of the kind.
    std::uintptr_t ReplayCallOf(int kind) const {
        return reinterpret_cast<std::uintptr_t>(this) + static_cast<std::uintptr_t>(kind);
    }

private:
    friend class KivMechUpdateOrder;
    enum Kind { Pos = 0, Vel = 1, Acc = 2, Force = 3 };
    // The members of the component classes, in member order, into m_components.
    void CollectComponents();
    void UpdateDependencies(Kind kind);
    // The update of the kind that an ordered pass is calling, whose dependencies the pass has
    // refreshed, records its stamp alone: true then. Apart from the refresh of the dependencies,
    // so that most updates of a step's pass (which are such calls) take none of the refresh's frame.
    // (The object itself is not read: its pass slot's line is left to the pass.)
    bool TakeReplayedUpdate(Kind kind) {
        if (gMechReplayCall != ReplayCallOf(kind) || !gMechUpdatePropagation)
            return false;
        gMechReplayCall = 0;
        *gMechReplayStamp = gMechUpdateStamp;
        return true;
    }
    // Calls the object's update of the kind.
    static void CallUpdate(KivMechObject& object, int kind);
    // IsCurrent for a stamp that is not the current pass's (inline: a study's force pass asks it of
    // every reaction, whose stamps the placed model's passes left).
    static bool IsCurrentSincePlaced(int kind, std::int32_t stamp) {
        // A stamp above the current one is left from before a stamp reset.
        const std::int32_t placed = kind == Pos ? gMechPosPlacedStamp : kind == Vel ? gMechVelPlacedStamp : 0;
        return placed > 0 && placed <= stamp && stamp <= gMechUpdateStamp;
    }
    // Fills the dependency list from the member list (see GetDependencies).
    void ResolveDependencies();
    // Whether an ordered pass is being recorded.
    static bool IsOrderRecording();

    // --- Where the current pass stands -----------------------------------------------------------------
    // What an ordered pass reads and writes of every object it calls: its stamps and marks. The
    // slots of all mechanical objects lie side by side in tables of their own, in the order the
    // objects were made (PassSlotTable in the source), not inside the objects; a table holds its
    // slots' stamps of each kind in a row of their own and their marks in a last row, so that a
    // pass of one kind over a large model reads four bytes of each object's slot, sixteen slots to
    // a cache line (a record keeps each entry's slot), instead of one line of each object, and an
    // object's update that the pass has prepared writes its stamp without reading the object. Each
    // object holds its slot from its construction to its destruction; the slot never moves.
    // A slot is the object's cell in the first row of its table (its position stamp); its cells of
    // the other rows lie a row, kRowCells cells, apart each.
    struct PassSlot {
        static constexpr std::ptrdiff_t kRowCells = 4096;
        // The rows of a table: a stamp of each kind, then the marks.
        static constexpr std::ptrdiff_t kRows = 5;
        // The pass stamp of the kind (a Kind).
        std::int32_t& Stamp(int kind) { return this[kind * kRowCells].cell; }
        std::int32_t Stamp(int kind) const { return this[kind * kRowCells].cell; }
        // The kinds whose update is under way (bit per kind): meeting one again is a circle.
        std::uint8_t& Updating() { return Marks()[0]; }
        std::uint8_t Updating() const { return Marks()[0]; }
        // A kinematic measure's own marks of the kinds whose dependencies its update is refreshing
        // (bit per kind; see RefreshingBits).
        std::uint8_t& Refreshing() { return Marks()[1]; }
        std::uint8_t Refreshing() const { return Marks()[1]; }
        // Sets the stamps and marks to 0.
        void Clear() {
            for (std::ptrdiff_t row = 0; row < kRows; ++row)
                this[row * kRowCells].cell = 0;
        }
        // The slot's cell of the row (the first row's is the position stamp; the marks' holds the
        // updating and refreshing bits in its first two bytes).
        std::int32_t cell;

    private:
        std::uint8_t* Marks() { return reinterpret_cast<std::uint8_t*>(&this[4 * kRowCells].cell); }
        const std::uint8_t* Marks() const {
            return reinterpret_cast<const std::uint8_t*>(&this[4 * kRowCells].cell);
        }
    };
    static_assert(sizeof(PassSlot) == 4, "sixteen slots of a row to a cache line");
    // Whether the slot's object is refreshing its dependencies of the kind: its mark, or an ordered
    // pass calling one of those dependencies on its behalf (IsReplayParent).
    static bool IsSlotUpdating(const PassSlot& slot, int kind) {
        return (slot.Updating() & (1u << kind)) != 0 || (gMechReplayEntry != 0 && IsReplayParent(slot, kind));
    }
    // Whether an ordered pass is calling an object of the kind inside the refresh of the slot's object
    // (gMechReplayEntry).
    static bool IsReplayParent(const PassSlot& slot, int kind);
    // IsCurrent of the slot's stamp of the kind.
    static bool IsSlotCurrent(const PassSlot& slot, int kind) {
        const std::int32_t stamp = slot.Stamp(kind);
        return stamp == gMechUpdateStamp || IsCurrentSincePlaced(kind, stamp);
    }
    class PassSlotTable;
    // Gives a slot back to its table.
    struct PassSlotReturn {
        void operator()(PassSlot* slot) const;
    };
    const std::unique_ptr<PassSlot, PassSlotReturn> m_slot;
    // The mechanical members, references standing for their targets (see GetDependencies), and
    // whether the list stands for the member list as it is (see MemberListChanged).
    std::vector<KivMechObject*> m_dependencyList;
    bool m_dependencyListValid = false;
    // Set by a configuration that left members put off in place (default drawings, which are
    // components): the first request of the set makes them and collects the components again.
    // (Kept in the room beside the flag above, so that the object ends on a cache line's boundary
    // and a derived class's first line is wholly its own: a frame's state pointers fill one.)
    mutable bool m_componentsMissPutOff = false;

    // --- What the object is (built once) -------------------------------------------------------------
    KivObject* m_collectingStudy = nullptr;
    const GravitySource* m_gravitySource = nullptr;
    std::vector<KivMechObject*> m_referencedObjects;
    KivVar* m_t;
    std::vector<const KivRuntimeClass*> m_componentClasses;
    // The component objects in member order, and their set once asked for (GetComponentObjects).
    std::vector<KivObject*> m_components;
    mutable std::unique_ptr<std::unordered_set<KivObject*>> m_componentSet;
};

// One kind of pass of a study over its root objects (frames, segments, constraints), run as a flat
// loop. The first pass runs recursively (each root's update refreshes its stale dependencies depth
// first) and records the order in which it computed the objects; the next passes call the objects in
// that order, each without walking its dependency list. The record is dropped when the model's
// dependencies may have changed (gMechDependencyVersion) and by Drop; a pass with propagation off
// or while the model stays placed (gMechPosPlacedStamp) runs recursively and records nothing. The
// results are those of the recursive pass: each object computes at the same point of the pass.
class KivMechUpdateOrder {
public:
    // Runs a pass of the kind (0 position, 1 velocity, 2 acceleration, 3 force): replays the record,
    // or calls forEachRoot(visit), where visit(KivMechObject&) updates one root as the recursive pass
    // does, recording the order when it may.
    template <typename ForEachRoot> void Run(int kind, ForEachRoot&& forEachRoot);
    void Drop();
    // Whether the next pass of the kind replays a record.
    bool IsRecorded(int kind) const;
    // The objects the record calls, in order (for the tests).
    std::vector<const KivMechObject*> GetRecordedObjects() const;
    // Whether the two records hold one copy of the objects they call, their slots and parents
    // (for the tests).
    bool SharesCallsWith(const KivMechUpdateOrder& other) const {
        return m_calls != nullptr && m_calls == other.m_calls;
    }
    // Whether every object of the record holds the current pass in its stamp of the kind: the
    // record's last pass went through to its end (replayed, or recorded) at the current update
    // stamp, and no stamp was set back since (gMechStampResets). The objects' hooks at the moment
    // of the kind then have nothing to do while they follow the pass.
    bool HoldsCurrentPass(int kind) const;
    // Which recording the record is (a count over all orders, never 0 once recorded).
    std::uint64_t GetRecording() const { return m_recording; }
    // Whether the next passes of `first` and `second` replay records of the same objects in the
    // same order (from the same parents), each of its own kind.
    static bool CanReplayTogether(KivMechUpdateOrder& first, KivMechUpdateOrder& second);
    // Runs the passes of `first` and `second` as one, when they can (CanReplayTogether): each object is
    // updated for the first kind (at pass stamp firstStamp) and right after for the second (secondStamp)
    // while its data is at hand; the results are those of the two passes one after the other, as an
    // update reads only what the objects before it computed. gMechUpdateStamp is then firstStamp, or
    // secondStamp when an update throws. Answers false, with nothing done, when they cannot.
    static bool ReplayTogether(KivMechUpdateOrder& first, std::int32_t firstStamp, KivMechUpdateOrder& second,
                               std::int32_t secondStamp);

private:
    friend class KivMechObject;
    // What an entry is (bits of its flags).
    enum EntryFlag : std::uint8_t {
        // Called as the recursive pass calls it (dependencies and all).
        kRecursive = 1,
        // Called by the pass itself, current or not.
        kRoot = 2,
        // The update only records the stamp once the dependencies are refreshed (GetStampOnlyKinds):
        // the pass records it.
        kStampOnly = 4,
    };
    // The parent of an entry whose parent's entry follows its dependencies' (while recording).
    static constexpr std::int32_t kPendingParent = -2;
    bool CanReplay(int kind) const;
    void Replay();
    // The replay of a record whose every entry only records its stamp (m_stampsOnly): what each
    // entry's replay leaves, the current pass in each object's stamp of the kind, without the calls
    // (through m_stampRuns).
    void StampEntries();
    // Fills m_stampRuns from the record's slots.
    void MakeStampRuns();
    struct Call;
    // Replays one entry of a pass of the kind: the call's object with its slot, the update called
    // through `function` (any entry but one that only stamps has one).
    static void ReplayEntry(const Call& call, std::uint8_t flags, KivMechUpdateFunction function, int kind);
    // Asks for the two lines at `ahead` bytes from the object (KindCall) ahead of its call.
    static void PrefetchAhead(const KivMechObject* object, std::int32_t ahead);
    // Whether the two records call the same objects in the same order, from the same parents.
    bool SameObjects(const KivMechUpdateOrder& other);
    bool BeginRecording(int kind);
    void EndRecording(bool completed);
    // Notes that a pass of the record went through to its end at `stamp` (HoldsCurrentPass).
    void NotePassThrough(std::int32_t stamp);
    // Updates `object` during a recording, and records it.
    void Visit(KivMechObject& object, bool root);
    // Moves the recorded calls to m_calls, or shares those of the last record when they are the same.
    void KeepCalls();
    // Appends an entry whose parent is the entry m_parentIndex; answers its index.
    std::int32_t Record(KivMechObject& object, std::uint8_t flags);
    // Empties the record.
    void ClearEntries();

    // The record, entry after entry in the order the pass calls them, in arrays a pass reads from
    // front to back: the objects, what each entry is (EntryFlag bits), the object's update function
    // of the record's kind (GetUpdateFunction; for an entry called as the recursive pass calls it, and
    // an object without one, a call through the class table; null for one the pass only stamps), and
    // the entry of the object whose dependency refresh called it (-1 for a root); and each object's
    // pass slot, which the pass reads and writes without reading the object.
    // The objects, their slots and their parents' entries lie in m_calls once recorded: the records
    // of a study's kinds whose passes call the same objects from the same parents share one copy
    // of them (a long chain's four records would hold four). What a pass reads of them lies entry
    // by entry in one array, filled once the record is kept: the object and its slot, four entries
    // to a cache line, so that a pass follows one array where it would follow two. The parents are
    // read only by a question after the marks during a call (gMechReplayEntry).
    struct Call {
        KivMechObject* object;
        KivMechObject::PassSlot* slot;
    };
    static_assert(alignof(Call) >= 4, "a kind added to an entry's address names no other entry");
    struct Calls {
        std::vector<KivMechObject*> objects;
        std::vector<KivMechObject::PassSlot*> passSlots;
        std::vector<std::int32_t> parents;
        std::vector<Call> calls;
    };
    std::shared_ptr<const Calls> m_calls;
    // The calls of the record being replayed, whose entries gMechReplayEntry names; left as they are
    // after the pass.
    static const Calls* s_replayedCalls;
    // The calls of the last record that ended with calls of its own, for the next record to share
    // when it calls the same (a study records its kinds one after the other).
    static std::weak_ptr<const Calls>& LastCalls();
    // Per entry, what the record's kind makes of it, in eight bytes, so that a pass over a long chain
    // reads few lines of its record beside the shared calls: the line the pass asks for ahead (with
    // the next), as its distance in bytes from the object (GetUpdateHint; the object's first line,
    // which holds its class table's address, for an entry called through that table without a hint;
    // and the entry's stamp of the kind for one with nothing to ask for); the update function, by its
    // place in m_functions; and what the entry is (EntryFlag bits).
    struct KindCall {
        std::int32_t ahead;
        std::uint8_t function;
        std::uint8_t flags;
    };
    static_assert(sizeof(KindCall) == 8, "eight entries of a kind to a cache line");
    std::vector<KindCall> m_kindCalls;
    // The entries of the record and of a record replayed together with it after it (ReplayTogether),
    // the two kinds' functions and flags side by side beside the first's line asked for ahead (the
    // second's, where it asks for another, marked in its flags and read from its record), made when
    // the two are first replayed together after either was recorded: a pass of the two reads 32
    // bytes of record per entry instead of 40.
    struct PairCall {
        std::int32_t ahead;
        std::uint8_t firstFunction;
        std::uint8_t firstFlags;
        std::uint8_t secondFunction;
        std::uint8_t secondFlags;
    };
    static_assert(sizeof(PairCall) == 8, "eight entries of a pair to a cache line");
    std::vector<PairCall> m_pairCalls;
    const KivMechUpdateOrder* m_pairedWith = nullptr;
    std::uint64_t m_pairedRecording = 0;
    std::uint64_t m_pairedOtherRecording = 0;
    // Fills m_pairCalls for the record and `second`, which call the same objects (SameObjects).
    void PairWith(const KivMechUpdateOrder& second);
    // The distinct update functions the entries name, first null (an entry only stamped), then the
    // calls through the class table and the recursive call of the kind; at most 256. An object whose
    // own function finds no room is called through the class table, which runs the same update.
    std::vector<KivMechUpdateFunction> m_functions;
    // The place of `function` in m_functions, added when not there yet; the call through the class
    // table's when there is no room for it.
    std::uint8_t FunctionPlace(KivMechUpdateFunction function);
    std::uint64_t m_version = 0;
    // Which recording the entries are (a count over all orders), so that a comparison of two
    // records (SameObjects) is made once per pair of recordings.
    std::uint64_t m_recording = 0;
    std::uint64_t m_comparedRecording = 0;
    std::uint64_t m_comparedOtherRecording = 0;
    const KivMechUpdateOrder* m_comparedOther = nullptr;
    bool m_comparedSame = false;
    int m_kind = -1;
    bool m_valid = false;
    // Whether every entry of the record only records its stamp (kStampOnly): a force pass over
    // frames, segments and constraints that compute nothing for the forces.
    bool m_stampsOnly = false;
    // The slots of such a record, in runs of neighbouring slots (a run's slots lie one after the
    // other in their table) in the order of their addresses, made once it is recorded: the pass
    // writes the same stamp into every one, which leaves the same in any order, so that it writes
    // each row of stamps front to back and reads none of the record's entries.
    struct StampRun {
        KivMechObject::PassSlot* first;
        std::size_t count;
    };
    std::vector<StampRun> m_stampRuns;
    // The last pass that went through the whole record: whether there is one since the record
    // was made and the last pass began, its update stamp and gMechStampResets at its end.
    bool m_passThrough = false;
    std::int32_t m_passStamp = 0;
    std::uint64_t m_passResets = 0;
    // --- While recording ---
    // Inside an update the record does not follow (a recursive entry's, or one that an object's own
    // computation called): nothing is recorded.
    int m_suspended = 0;
    // The object whose update the recording has just called: its dependency refresh is recorded;
    // and its entry (kPendingParent while its entry follows the refresh).
    KivMechObject* m_expected = nullptr;
    std::int32_t m_expectedIndex = -1;
    // The entry of the object whose dependency refresh is being recorded (-1: none, the pass's
    // own roots; kPendingParent: one to be appended after the refresh).
    std::int32_t m_parentIndex = -1;
    // The entries whose parent is pending, innermost refresh last.
    std::vector<std::int32_t> m_pendingParents;
    // The objects, slots and parents' entries recorded so far, for m_calls at the recording's end.
    Calls m_recorded;
};

template <typename ForEachRoot> void KivMechUpdateOrder::Run(int kind, ForEachRoot&& forEachRoot) {
    m_passThrough = false;
    if (CanReplay(kind)) {
        if (m_stampsOnly)
            StampEntries();
        else
            Replay();
        NotePassThrough(gMechUpdateStamp);
        return;
    }
    if (!BeginRecording(kind)) {
        forEachRoot([kind](KivMechObject& root) { KivMechObject::CallUpdate(root, kind); });
        return;
    }
    try {
        forEachRoot([this](KivMechObject& root) { Visit(root, true); });
    } catch (...) {
        EndRecording(false);
        throw;
    }
    EndRecording(true);
    if (m_valid)
        NotePassThrough(gMechUpdateStamp);
}

inline KivMechObject::PassSlotPlace KivMechObject::GetPassSlotPlace() const {
    return PassSlotPlace(m_slot.get());
}

template <typename Object>
void KivMechObject::UpdateForcesInTurn(Object* const* objects, const PassSlotPlace* places,
                                       const char* stampOnly, std::size_t count,
                                       std::uint64_t noDependencies) {
    std::size_t k = 0;
    while (k < count) {
        // What the checks read of the pass, unchanged until an update is called (the general case
        // below). With propagation off, or while an ordered pass records or calls an object, every
        // object takes the general case.
        if (gMechUpdatePropagation && gMechReplayCall == 0 && gMechReplayEntry == 0 && !IsOrderRecording()) {
            const std::int32_t stamp = gMechUpdateStamp;
            // IsCurrent of a position or velocity stamp: the stamp itself, or one from the placing
            // pass on (IsCurrentSincePlaced), as the range [from, stamp] of stamps.
            const auto from = [stamp](std::int32_t placed) {
                return placed > 0 && placed <= stamp ? placed : stamp;
            };
            const std::int32_t posFrom = from(gMechPosPlacedStamp);
            const std::int32_t velFrom = from(gMechVelPlacedStamp);
            // The mark that tells an object without dependencies, where it holds: 2, else none.
            const char withoutDependencies = noDependencies == gMechDependencyVersion ? 2 : 0;
            // The objects whose checks call nothing and that only take their force stamp.
            for (; k < count; ++k) {
                // (The object itself is read only where its dependencies are looked at.)
                PassSlot& slot =
                    places != nullptr ? *static_cast<PassSlot*>(places[k].m_slot) : *objects[k]->m_slot;
                const std::int32_t pos = slot.Stamp(Pos);
                const std::int32_t vel = slot.Stamp(Vel);
                if (pos < posFrom || pos > stamp || vel < velFrom || vel > stamp || stampOnly[k] == 0 ||
                    (slot.Updating() & (1u << Force)) != 0)
                    break;
                if (stampOnly[k] == withoutDependencies) {
                    slot.Stamp(Force) = stamp;
                    continue;
                }
                bool dependenciesCurrent = true;
                for (const KivMechObject* dependency : objects[k]->GetDependencies())
                    if (dependency->m_slot->Stamp(Force) != stamp) {
                        dependenciesCurrent = false;
                        break;
                    }
                if (!dependenciesCurrent)
                    break;
                slot.Stamp(Force) = stamp;
            }
            if (k == count)
                return;
        }
        // The object that may call an update, as the general updates take it.
        Object& object = *objects[k];
        if (gMechUpdatePropagation && !object.IsCurrent(0))
            object.UpdatePos();
        if (gMechUpdatePropagation && !object.IsCurrent(1))
            object.UpdateVel();
        if (stampOnly[k] == 0 || !object.StampForceOfCurrentDependencies())
            object.UpdateForce();
        ++k;
    }
}

// Brings `object` up to date for the current pass when propagation is on and its state of the
// kind (0 position, 1 velocity, 2 acceleration) is not current: for objects a computation reads
// that need not be its members (a measure's frames supplied by its owner, a surface's frame).
void RefreshIfStale(KivMechObject& object, int kind);

// The base of the muscle, ligament and metabolic models. A model computes constants of its own
// from its members when its design values are evaluated; when the members change later (a design
// study's next point, a calibration), RefreshDesignConstants computes them again.
class KivConstitutiveModel : public KivMechObject {
    KIV_RUNTIME_CLASS(KivConstitutiveModel)
public:
    using KivMechObject::KivMechObject;

    // Computes the model's constants again from its current members.
    void RefreshDesignConstants();
    // A design-value pass keeps the model among its hook folders (nothing to do before the
    // values), and after the pass the constants follow the values.
    bool MomentHook(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;
};
