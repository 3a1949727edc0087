#include "KivModelLib/mechanics/KivMechObject.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/ParserMessages.h"

#include <algorithm>
#include <emmintrin.h>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

std::int32_t gMechUpdateStamp = 0;
bool gMechUpdatePropagation = true;
bool gMechHooksFollowPass = false;
std::int32_t gMechPosPlacedStamp = 0;
std::int32_t gMechVelPlacedStamp = 0;
std::uint64_t gMechPositionState = 1;
bool gMechJacobianReuse = false;
std::uint64_t gMechDependencyVersion = 1;
std::uint64_t gMechStampResets = 0;
std::uintptr_t gMechReplayCall = 0;
std::int32_t* gMechReplayStamp = nullptr;
std::uintptr_t gMechReplayEntry = 0;
static_assert(alignof(KivMechObject) >= 4, "a kind added to an object's address names no other object");

namespace {

// The ordered pass being recorded, if any.
KivMechUpdateOrder* gRecordingOrder = nullptr;
// Whether an ordered pass is being replayed.
bool gReplayingOrder = false;
// The recordings of ordered passes made so far (see KivMechUpdateOrder::SameObjects).
std::uint64_t gRecordings = 0;
// Counts a nesting level for its lifetime.
class NestingLevel {
public:
    explicit NestingLevel(int& level) : m_level(level) { ++m_level; }
    ~NestingLevel() { --m_level; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    int& m_level;
};

// Sets a pointer for its lifetime and puts the previous value back.
template <typename T> class Substitute {
public:
    Substitute(T& place, T value) : m_place(place), m_saved(place) { m_place = value; }
    ~Substitute() { m_place = m_saved; }
    Substitute(const Substitute&) = delete;
    Substitute& operator=(const Substitute&) = delete;

private:
    T& m_place;
    T m_saved;
};

// Marks one kind of update of an object as under way for its lifetime, also when the update
// ends by an exception.
class UpdatingMark {
public:
    UpdatingMark(std::uint8_t& flags, unsigned bit) : m_flags(flags), m_bit(static_cast<std::uint8_t>(bit)) {
        m_flags |= m_bit;
    }
    ~UpdatingMark() { m_flags &= static_cast<std::uint8_t>(~m_bit); }
    UpdatingMark(const UpdatingMark&) = delete;
    UpdatingMark& operator=(const UpdatingMark&) = delete;

private:
    std::uint8_t& m_flags;
    std::uint8_t m_bit;
};

// An ordered pass being replayed (gReplayingOrder) for its lifetime; at its end, also by an
// exception, the last call of the pass is named no more (gMechReplayCall, gMechReplayEntry, which
// each call leaves as it set them until the next).
class ReplayingPass {
public:
    ReplayingPass() : m_saved(gReplayingOrder) { gReplayingOrder = true; }
    ~ReplayingPass() {
        gReplayingOrder = m_saved;
        gMechReplayCall = 0;
        gMechReplayEntry = 0;
    }
    ReplayingPass(const ReplayingPass&) = delete;
    ReplayingPass& operator=(const ReplayingPass&) = delete;

private:
    bool m_saved;
};

// A flag of the second kind's entry of two records replayed together besides its EntryFlag bits: the
// line it asks for ahead is not the first kind's.
constexpr std::uint8_t kSecondAhead = 8;

// Calls the object's update of the kind, as KivMechObject::CallUpdate does, inlined into the passes'
// loops, where the kind is a constant: one virtual call per object, without a call to choose it.
[[gnu::always_inline]] inline void CallUpdateOfKind(KivMechObject& object, int kind) {
    switch (kind) {
    case 0:
        object.UpdatePos();
        break;
    case 1:
        object.UpdateVel();
        break;
    case 2:
        object.UpdateAcc();
        break;
    default:
        object.UpdateForce();
        break;
    }
}

// The update functions an ordered pass calls an entry through when the object's class gives none: its
// update through the class table; and for an entry called as the recursive pass calls it, the same
// once the pass's naming of the object is taken back, so that the update refreshes its dependencies
// itself. Every entry the pass calls then has a function.
template <int kind> void CallThroughTable(KivMechObject& object) {
    CallUpdateOfKind(object, kind);
}
template <int kind> void CallRecursively(KivMechObject& object) {
    gMechReplayCall = 0;
    CallUpdateOfKind(object, kind);
}
constexpr KivMechUpdateFunction kThroughTableCalls[4] = {&CallThroughTable<0>, &CallThroughTable<1>,
                                                         &CallThroughTable<2>, &CallThroughTable<3>};
constexpr KivMechUpdateFunction kRecursiveCalls[4] = {&CallRecursively<0>, &CallRecursively<1>,
                                                      &CallRecursively<2>, &CallRecursively<3>};

// Fills `set` anew with the components: a fresh table of two buckets, grown by the components
// it gets (a drawing or two for most objects), as a hash table's first insertion alone would
// make thirteen.
void FillComponentSet(std::unordered_set<KivObject*>& set, const std::vector<KivObject*>& components) {
    std::unordered_set<KivObject*>().swap(set);
    set.rehash(1);
    for (KivObject* component : components)
        set.insert(component);
}

} // namespace

// The pass slots of the mechanical objects (KivMechObject::PassSlot): tables of slots that never
// move, handed out in turn from where the last one was taken, so that objects made one after the
// other (a model's load) hold neighbouring slots, and a slot given back is taken again when the
// turn comes round to it. A table holds kRowCells slots in kRows rows (see PassSlot). Objects are
// made and destroyed on any thread, so the tables are shared under a lock; the slots themselves
// belong to their objects.
class KivMechObject::PassSlotTable {
public:
    static PassSlotTable& Get() {
        // Made on first use and never destroyed: an object destroyed at the process's end still
        // gives its slot back.
        static PassSlotTable* const table = new PassSlotTable;
        return *table;
    }

    PassSlot* Take() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (4 * m_taken >= 3 * m_used.size()) {
            // Three slots of four are held: a new table, whose first slot is the next in turn, so
            // that the search for a free slot stays short.
            m_next = m_used.size();
            m_tables.push_back(std::make_unique<PassSlot[]>(kTableSlots * PassSlot::kRows));
            m_used.resize(m_used.size() + kTableSlots, false);
        }
        while (m_used[m_next])
            m_next = m_next + 1 < m_used.size() ? m_next + 1 : 0;
        const std::size_t index = m_next;
        m_used[index] = true;
        ++m_taken;
        m_next = index + 1 < m_used.size() ? index + 1 : 0;
        PassSlot* slot = &m_tables[index / kTableSlots][index % kTableSlots];
        slot->Clear();
        return slot;
    }

    void Give(PassSlot* slot) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (std::size_t t = 0; t < m_tables.size(); ++t) {
            PassSlot* const first = m_tables[t].get();
            if (slot >= first && slot < first + kTableSlots) {
                m_used[t * kTableSlots + static_cast<std::size_t>(slot - first)] = false;
                --m_taken;
                return;
            }
        }
    }

private:
    static constexpr std::size_t kTableSlots = static_cast<std::size_t>(PassSlot::kRowCells);
    std::mutex m_mutex;
    std::vector<std::unique_ptr<PassSlot[]>> m_tables;
    std::vector<bool> m_used;
    std::size_t m_taken = 0;
    std::size_t m_next = 0;
};

KivMechObject::KivMechObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : Kiv3DObject(owner, name, std::move(spec)), m_slot(PassSlotTable::Get().Take()),
      m_t(CreateMember<KivVar>(this, CollectedName<"t">(), InitDemand::Denied, EvalMoment::TimeVar)) {
    GetOutputCounter().AddValueDependency(m_t);
}

KivMechObject::~KivMechObject() = default;

void KivMechObject::SetCollectingStudy(KivObject* study) {
    m_collectingStudy = study;
    // A study collects every mechanical object of its model in turn: the gravity source is the
    // same cast of the same object, found once for the study's class and address, not searched
    // for at each object.
    struct LastCast {
        const KivObject* study = nullptr;
        const std::type_info* type = nullptr;
        const GravitySource* source = nullptr;
    };
    thread_local LastCast last;
    if (study == nullptr) {
        m_gravitySource = nullptr;
        return;
    }
    const std::type_info& type = typeid(*study);
    if (study != last.study || &type != last.type)
        last = LastCast{study, &type, dynamic_cast<const GravitySource*>(study)};
    m_gravitySource = last.source;
}

void KivMechObject::PassSlotReturn::operator()(PassSlot* slot) const {
    PassSlotTable::Get().Give(slot);
}

KivMechObject* KivMechObject::DynamicCast(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(KivMechObject::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivMechObject*>(object);
}

// --- The update protocol ---------------------------------------------------------------------------

int KivMechObject::GetDependencyCount() {
    // A study that collects the dependencies takes a member put off in place (a reaction) too.
    MakeMechanicalMembersPutOff();
    return static_cast<int>(GetDependencies().size());
}

KivMechObject* KivMechObject::GetDependency(int index) {
    MakeMechanicalMembersPutOff();
    const std::vector<KivMechObject*>& dependencies = GetDependencies();
    if (index < 0 || static_cast<std::size_t>(index) >= dependencies.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return dependencies[static_cast<std::size_t>(index)];
}

void KivMechObject::ResolveDependencies() {
    // The mechanical members in member order, each reference standing for the object it is linked
    // to (one not linked yet stands for nothing), an object as often as the members reach it. The
    // list is counted first, so that it takes exactly its size.
    const KivRuntimeClass* mechanical = KivMechObject::GetRuntimeClass();
    // A value (most members) is neither a reference nor a mechanical object.
    const auto dependencyOf = [mechanical](KivObject* member) -> KivMechObject* {
        if (member->IsValue())
            return nullptr;
        KivObject* object = member->IsReference() ? member->GetLinkedTarget() : member;
        if (object == nullptr)
            return nullptr;
        const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
        return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(mechanical)
                   ? static_cast<KivMechObject*>(object)
                   : nullptr;
    };
    // The members made: the update passes leave a member put off in place (a reaction that
    // nothing asked for) out until it is made, which changes the member list.
    const KivMemberList& members = HasMembersPutOff() ? GetMembers() : GetMembersMade();
    std::size_t count = 0;
    for (KivObject* member : members)
        count += dependencyOf(member) != nullptr ? 1 : 0;
    std::vector<KivMechObject*>& dependencies = m_dependencyList;
    dependencies.clear();
    dependencies.reserve(count);
    for (KivObject* member : members)
        if (KivMechObject* dependency = dependencyOf(member))
            dependencies.push_back(dependency);
    m_dependencyListValid = true;
}

void KivMechObject::MemberListChanged() {
    m_dependencyListValid = false;
    ++gMechDependencyVersion;
    Kiv3DObject::MemberListChanged();
}

void KivMechObject::CallUpdate(KivMechObject& object, int kind) {
    switch (kind) {
    case Pos:
        object.UpdatePos();
        break;
    case Vel:
        object.UpdateVel();
        break;
    case Acc:
        object.UpdateAcc();
        break;
    default:
        object.UpdateForce();
        break;
    }
}

KivMechUpdateTiming KivMechObject::GetUpdateTiming(int) const {
    return KivMechUpdateTiming::Recursive;
}

void KivMechObject::UpdateDependencies(Kind kind) {
    // (The call of an ordered pass, TakeReplayedUpdate, is taken before.)
    if (!gMechUpdatePropagation)
        return;
    const unsigned bit = 1u << kind;
    PassSlot& slot = *m_slot;
    if (IsSlotUpdating(slot, kind))
        throw AError_CircularReference(GetDeclarationToken());
    const UpdatingMark mark(slot.Updating(), bit);
    KivMechUpdateOrder* recording = gRecordingOrder;
    // A recording follows the refresh of the object it has just called; a refresh that an
    // object's own computation starts is part of that computation and is not recorded.
    const bool recorded = recording != nullptr && recording->m_expected == this &&
                          recording->m_kind == kind && recording->m_suspended == 0;
    std::int32_t ownEntry = -1;
    if (recorded) {
        recording->m_expected = nullptr;
        ownEntry = recording->m_expectedIndex;
    }
    std::int32_t unusedParent = -1;
    int unusedLevel = 0;
    const Substitute<std::int32_t> parent(recorded ? recording->m_parentIndex : unusedParent, ownEntry);
    const NestingLevel suspended(recording != nullptr && !recorded ? recording->m_suspended : unusedLevel);
    // The count is taken once; should an update change the member list, each entry is read from
    // the list as it then stands, as the picker answered.
    const std::size_t n = GetDependencies().size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<KivMechObject*>& dependencies = GetDependencies();
        if (i >= dependencies.size())
            throw std::out_of_range("invalid vector<T> subscript");
        KivMechObject* dependency = dependencies[i];
        if (dependency->IsCurrent(kind))
            continue;
        if (IsSlotUpdating(*dependency->m_slot, kind))
            throw AError_CircularReference(dependency->GetDeclarationToken());
        if (recorded)
            recording->Visit(*dependency, false);
        else
            CallUpdate(*dependency, kind);
    }
    slot.Stamp(kind) = gMechUpdateStamp;
}

bool KivMechObject::StampForceOfCurrentDependencies() {
    // What UpdateDependencies(Force) does when its loop refreshes nothing; any other case is left
    // to it, which throws or refreshes as it does.
    if (!gMechUpdatePropagation || gRecordingOrder != nullptr ||
        gMechReplayCall - ReplayCallOf(Pos) <= static_cast<std::uintptr_t>(Force))
        return false;
    PassSlot& slot = *m_slot;
    if (IsSlotUpdating(slot, Force))
        return false;
    for (const KivMechObject* dependency : GetDependencies())
        if (!dependency->IsCurrent(Force))
            return false;
    slot.Stamp(Force) = gMechUpdateStamp;
    return true;
}

bool KivMechObject::IsOrderRecording() {
    return gRecordingOrder != nullptr;
}

void KivMechObject::ClearUpdateStamps() {
    ++gMechPositionState;
    ++gMechStampResets;
    m_slot->Stamp(Pos) = m_slot->Stamp(Vel) = m_slot->Stamp(Acc) = m_slot->Stamp(Force) = 0;
}

void KivMechObject::ResetForPosVar() {
    ClearUpdateStamps();
}

void KivMechObject::SetTime(double t) {
    m_t->Data()[0] = t;
}

bool KivMechObject::MomentHook(EvalMoment moment) {
    // After a pass a current stamp means the pass has computed the object already.
    const auto stale = [](std::int32_t stamp) { return !gMechHooksFollowPass || stamp != gMechUpdateStamp; };
    switch (moment) {
    case EvalMoment::PosVar:
        if (stale(m_slot->Stamp(Pos)))
            UpdatePos();
        return true;
    case EvalMoment::VelVar:
        if (stale(m_slot->Stamp(Vel)))
            UpdateVel();
        return true;
    case EvalMoment::AccVar:
        if (stale(m_slot->Stamp(Acc)))
            UpdateAcc();
        return true;
    case EvalMoment::ForceVar:
        if (stale(m_slot->Stamp(Force)))
            UpdateForce();
        return true;
    default:
        return false;
    }
}

void KivMechObject::ResetForMoment(EvalMoment moment) {
    if (moment == EvalMoment::PosVar)
        ResetForPosVar();
    Kiv3DObject::ResetForMoment(moment);
}

// --- Frame queries ---------------------------------------------------------------------------------

const double* KivMechObject::GetPosition() const {
    const KivRefFrame* frame = const_cast<KivMechObject*>(this)->GetRefFrame();
    return frame != nullptr && frame != static_cast<const KivMechObject*>(this) ? frame->GetPosition()
                                                                                : nullptr;
}

const double* KivMechObject::GetAxes() const {
    const KivRefFrame* frame = const_cast<KivMechObject*>(this)->GetRefFrame();
    return frame != nullptr && frame != static_cast<const KivMechObject*>(this) ? frame->GetAxes() : nullptr;
}

const double* KivMechObject::GetEulerParameters() const {
    const KivRefFrame* frame = const_cast<KivMechObject*>(this)->GetRefFrame();
    return frame != nullptr && frame != static_cast<const KivMechObject*>(this) ? frame->GetEulerParameters()
                                                                                : nullptr;
}

// --- Configuration ---------------------------------------------------------------------------------

void KivMechObject::CountUpdate() {
    m_referencedObjects.clear();
    Kiv3DObject::CountUpdate();
}

void KivMechObject::ConfigureHook() {
    ++gMechDependencyVersion;
    CollectComponents();
    m_componentsMissPutOff = HasMemberPutOffInPlace();
    // A set handed out before stays where it is, with the new components.
    if (m_componentSet)
        FillComponentSet(*m_componentSet, m_components);
}

void KivMechObject::CollectComponents() {
    m_components.clear();
    // The components are drawings among the members made; those put off in place are added when
    // the set is first asked for. A value (most members) is of no component class: those are
    // classes of folders.
    for (KivObject* member : HasMembersPutOff() ? GetMembers() : GetMembersMade()) {
        if (member->IsValue())
            continue;
        const KivRuntimeClass* runtimeClass = member->GetDynamicRuntimeClass();
        if (runtimeClass == nullptr)
            continue;
        for (const KivRuntimeClass* component : m_componentClasses) {
            if (runtimeClass->IsDerivedFrom(component)) {
                m_components.push_back(member);
                break;
            }
        }
    }
}

const std::unordered_set<KivObject*>& KivMechObject::GetComponentObjects() const {
    if (m_componentsMissPutOff) {
        m_componentsMissPutOff = false;
        MakeMembers();
        const_cast<KivMechObject*>(this)->CollectComponents();
        if (m_componentSet)
            FillComponentSet(*m_componentSet, m_components);
    }
    if (!m_componentSet) {
        m_componentSet = std::make_unique<std::unordered_set<KivObject*>>();
        FillComponentSet(*m_componentSet, m_components);
    }
    return *m_componentSet;
}

// --- Ordered passes --------------------------------------------------------------------------------

void KivMechUpdateOrder::Drop() {
    m_valid = false;
    m_passThrough = false;
    m_kind = -1;
    ClearEntries();
}

void KivMechUpdateOrder::ClearEntries() {
    m_calls.reset();
    m_recorded.objects.clear();
    m_recorded.passSlots.clear();
    m_recorded.parents.clear();
    m_recorded.calls.clear();
    m_kindCalls.clear();
    m_functions.clear();
    m_pairCalls.clear();
    m_pairedWith = nullptr;
    m_pendingParents.clear();
    m_stampsOnly = false;
    m_stampRuns.clear();
}

bool KivMechUpdateOrder::IsRecorded(int kind) const {
    return m_valid && m_kind == kind && m_version == gMechDependencyVersion;
}

bool KivMechUpdateOrder::HoldsCurrentPass(int kind) const {
    // A replay or a completed recording calls every object of the record (or finds it current)
    // and each update records the pass in the object's stamp of the kind; only a clear writes
    // another value there afterwards, or an update in a pass of another stamp (which moves the
    // update stamp on, or back only with a stamp reset).
    return m_passThrough && IsRecorded(kind) && m_passStamp == gMechUpdateStamp &&
           m_passResets == gMechStampResets;
}

void KivMechUpdateOrder::NotePassThrough(std::int32_t stamp) {
    m_passThrough = true;
    m_passStamp = stamp;
    m_passResets = gMechStampResets;
}

std::vector<const KivMechObject*> KivMechUpdateOrder::GetRecordedObjects() const {
    if (!m_calls)
        return {};
    return {m_calls->objects.begin(), m_calls->objects.end()};
}

bool KivMechUpdateOrder::CanReplay(int kind) const {
    return IsRecorded(kind) && gMechUpdatePropagation && gMechPosPlacedStamp == 0 &&
           gMechVelPlacedStamp == 0 && gRecordingOrder == nullptr && !gReplayingOrder;
}

// Inlined into the passes' loops, as it was written there: a call per object costs a pass over a long
// chain more than the update of many an object.
[[gnu::always_inline]] inline void KivMechUpdateOrder::ReplayEntry(const Call& call, std::uint8_t flags,
                                                                   KivMechUpdateFunction function, int kind) {
    KivMechObject::PassSlot& slot = *call.slot;
    if ((flags & kStampOnly) != 0) {
        // What the update would do once the replay has refreshed its dependencies. (An object found
        // current holds that stamp already: it is written again, not tested first.)
        slot.Stamp(kind) = gMechUpdateStamp;
        return;
    }
    // Current means refreshed in this pass: a replay runs only while the model is not kept placed
    // (CanReplay), where no earlier pass counts (IsCurrentSincePlaced).
    if ((flags & kRoot) == 0 && slot.Stamp(kind) == gMechUpdateStamp)
        return;
    // The object's update runs as inside its parent's refresh, which a measure following its
    // owner asks after (IsRefreshingDependencies): the entry is named for the call, and the parent
    // through it, its marks neither read nor written. What the call names stays until the next call
    // or the pass's end (ReplayingPass).
    gMechReplayEntry = reinterpret_cast<std::uintptr_t>(&call) + static_cast<std::uintptr_t>(kind);
    gMechReplayCall = call.object->ReplayCallOf(kind);
    gMechReplayStamp = &slot.Stamp(kind);
    function(*call.object);
}

const KivMechUpdateOrder::Calls* KivMechUpdateOrder::s_replayedCalls = nullptr;

bool KivMechObject::IsReplayParent(const PassSlot& slot, int kind) {
    const std::uintptr_t named = gMechReplayEntry;
    if (named == 0 || (named & 3u) != static_cast<std::uintptr_t>(kind))
        return false;
    // The entry lies in the calls of the record being replayed, whose parents' entries the record keeps.
    const KivMechUpdateOrder::Calls& calls = *KivMechUpdateOrder::s_replayedCalls;
    const auto* call = reinterpret_cast<const KivMechUpdateOrder::Call*>(named - (named & 3u));
    const std::int32_t parent = calls.parents[static_cast<std::size_t>(call - calls.calls.data())];
    return parent >= 0 && calls.passSlots[static_cast<std::size_t>(parent)] == &slot;
}

[[gnu::always_inline]] inline void KivMechUpdateOrder::PrefetchAhead(const KivMechObject* object,
                                                                     std::int32_t ahead) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(object) + static_cast<std::uintptr_t>(ahead);
    __builtin_prefetch(reinterpret_cast<const void*>(at));
    __builtin_prefetch(reinterpret_cast<const void*>(at + 64));
}

void KivMechUpdateOrder::Replay() {
    const ReplayingPass replaying;
    s_replayedCalls = m_calls.get();
    // The objects of a large model lie far apart in memory: the pass asks early for the lines of
    // an entry a few on (its pass slot, and the lines its KindCall names), so that the waits for
    // them overlap with the updates before it.
    constexpr std::size_t kAhead = 4;
    const std::size_t count = m_calls->calls.size();
    // The entries with one a few on to ask for, then the last few.
    const std::size_t asking = count > kAhead ? count - kAhead : 0;
    const Call* const calls = m_calls->calls.data();
    const KindCall* const kindCalls = m_kindCalls.data();
    const KivMechUpdateFunction* const functions = m_functions.data();
    // One loop per kind, the kind a constant in it.
    const auto pass = [&](auto kindConstant) {
        constexpr int kind = decltype(kindConstant)::value;
        const auto entry = [&](std::size_t i) __attribute__((always_inline)) {
            const KindCall& kindCall = kindCalls[i];
            ReplayEntry(calls[i], kindCall.flags, functions[kindCall.function], kind);
        };
        std::size_t i = 0;
        for (; i < asking; ++i) {
            const Call& ahead = calls[i + kAhead];
            __builtin_prefetch(&ahead.slot->Stamp(kind));
            PrefetchAhead(ahead.object, kindCalls[i + kAhead].ahead);
            entry(i);
        }
        for (; i < count; ++i)
            entry(i);
    };
    switch (m_kind) {
    case 0:
        pass(std::integral_constant<int, 0>{});
        break;
    case 1:
        pass(std::integral_constant<int, 1>{});
        break;
    case 2:
        pass(std::integral_constant<int, 2>{});
        break;
    default:
        pass(std::integral_constant<int, 3>{});
        break;
    }
}

void KivMechUpdateOrder::StampEntries() {
    // Each entry's replay (ReplayEntry) stamps it, or finds it stamped already.
    const std::int32_t stamp = gMechUpdateStamp;
    const int kind = m_kind;
    const __m128i four = _mm_set1_epi32(stamp);
    for (const StampRun& run : m_stampRuns) {
        KivMechObject::PassSlot* slot = run.first;
        KivMechObject::PassSlot* const end = slot + run.count;
        // The stamps of neighbouring slots lie side by side in their row: eight at a time.
        for (; end - slot >= 8; slot += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&slot[0].Stamp(kind)), four);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&slot[4].Stamp(kind)), four);
        }
        for (; slot != end; ++slot)
            slot->Stamp(kind) = stamp;
    }
}

void KivMechUpdateOrder::MakeStampRuns() {
    std::vector<KivMechObject::PassSlot*> slots = m_calls->passSlots;
    std::sort(slots.begin(), slots.end(), std::less<>());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    m_stampRuns.clear();
    for (KivMechObject::PassSlot* slot : slots) {
        // (A table's slots are the cells of its first row: the cell after that row's last is no slot,
        // and a run never leaves its table.)
        if (!m_stampRuns.empty() && m_stampRuns.back().first + m_stampRuns.back().count == slot)
            ++m_stampRuns.back().count;
        else
            m_stampRuns.push_back(StampRun{slot, 1});
    }
    m_stampRuns.shrink_to_fit();
}

bool KivMechUpdateOrder::SameObjects(const KivMechUpdateOrder& other) {
    if (m_comparedOther == &other && m_comparedRecording == m_recording &&
        m_comparedOtherRecording == other.m_recording)
        return m_comparedSame;
    bool same = m_calls == other.m_calls ||
                (m_calls->objects == other.m_calls->objects && m_calls->parents == other.m_calls->parents);
    for (std::size_t i = 0; same && i < m_kindCalls.size(); ++i)
        same = (m_kindCalls[i].flags & kRoot) == (other.m_kindCalls[i].flags & kRoot);
    m_comparedOther = &other;
    m_comparedRecording = m_recording;
    m_comparedOtherRecording = other.m_recording;
    m_comparedSame = same;
    return same;
}

bool KivMechUpdateOrder::CanReplayTogether(KivMechUpdateOrder& first, KivMechUpdateOrder& second) {
    return &first != &second && first.m_kind != second.m_kind && first.CanReplay(first.m_kind) &&
           second.CanReplay(second.m_kind) && first.SameObjects(second);
}

bool KivMechUpdateOrder::ReplayTogether(KivMechUpdateOrder& first, std::int32_t firstStamp,
                                        KivMechUpdateOrder& second, std::int32_t secondStamp) {
    if (!CanReplayTogether(first, second))
        return false;
    first.m_passThrough = second.m_passThrough = false;
    const ReplayingPass replaying;
    constexpr std::size_t kAhead = 4;
    // The two records hold the same objects from the same parents: the first's are read.
    s_replayedCalls = first.m_calls.get();
    const std::size_t count = first.m_calls->calls.size();
    const std::size_t asking = count > kAhead ? count - kAhead : 0;
    if (first.m_pairedWith != &second || first.m_pairedRecording != first.m_recording ||
        first.m_pairedOtherRecording != second.m_recording)
        first.PairWith(second);
    const Call* const calls = first.m_calls->calls.data();
    const PairCall* const pairs = first.m_pairCalls.data();
    const KindCall* const secondCalls = second.m_kindCalls.data();
    const KivMechUpdateFunction* const firstFunctions = first.m_functions.data();
    const KivMechUpdateFunction* const secondFunctions = second.m_functions.data();
    // The kinds as constants (the velocities and the accelerations that follow them, as a step
    // runs them) or as they come.
    const auto passes = [&](auto firstKind, auto secondKind) {
        // (Inlined in both loops, as the entry of Replay is.)
        const auto entry = [&](std::size_t i) __attribute__((always_inline)) {
            const Call& call = calls[i];
            const PairCall& pair = pairs[i];
            gMechUpdateStamp = firstStamp;
            ReplayEntry(call, pair.firstFlags, firstFunctions[pair.firstFunction], firstKind);
            gMechUpdateStamp = secondStamp;
            ReplayEntry(call, pair.secondFlags, secondFunctions[pair.secondFunction], secondKind);
        };
        std::size_t i = 0;
        for (; i < asking; ++i) {
            const Call& ahead = calls[i + kAhead];
            const PairCall& next = pairs[i + kAhead];
            __builtin_prefetch(&ahead.slot->Stamp(firstKind));
            PrefetchAhead(ahead.object, next.ahead);
            if ((next.secondFlags & kSecondAhead) != 0)
                PrefetchAhead(ahead.object, secondCalls[i + kAhead].ahead);
            entry(i);
        }
        for (; i < count; ++i)
            entry(i);
    };
    try {
        if (first.m_kind == 1 && second.m_kind == 2)
            passes(std::integral_constant<int, 1>{}, std::integral_constant<int, 2>{});
        else
            passes(first.m_kind, second.m_kind);
    } catch (...) {
        // As after the second of two passes that broke off: what it stamped stands for that pass.
        gMechUpdateStamp = secondStamp;
        throw;
    }
    first.NotePassThrough(firstStamp);
    second.NotePassThrough(secondStamp);
    gMechUpdateStamp = firstStamp;
    return true;
}

void KivMechUpdateOrder::PairWith(const KivMechUpdateOrder& second) {
    m_pairCalls.clear();
    m_pairCalls.reserve(m_kindCalls.size());
    for (std::size_t i = 0; i < m_kindCalls.size(); ++i) {
        const KindCall& own = m_kindCalls[i];
        const KindCall& other = second.m_kindCalls[i];
        const auto otherFlags =
            static_cast<std::uint8_t>(other.flags | (other.ahead != own.ahead ? kSecondAhead : 0));
        m_pairCalls.push_back(PairCall{own.ahead, own.function, own.flags, other.function, otherFlags});
    }
    m_pairedWith = &second;
    m_pairedRecording = m_recording;
    m_pairedOtherRecording = second.m_recording;
}

bool KivMechUpdateOrder::BeginRecording(int kind) {
    if (!gMechUpdatePropagation || gMechPosPlacedStamp != 0 || gMechVelPlacedStamp != 0 ||
        gRecordingOrder != nullptr || gReplayingOrder)
        return false;
    ClearEntries();
    m_valid = false;
    m_kind = kind;
    m_version = gMechDependencyVersion;
    m_suspended = 0;
    m_expected = nullptr;
    m_expectedIndex = m_parentIndex = -1;
    gRecordingOrder = this;
    return true;
}

void KivMechUpdateOrder::EndRecording(bool completed) {
    gRecordingOrder = nullptr;
    m_expected = nullptr;
    m_expectedIndex = m_parentIndex = -1;
    m_suspended = 0;
    // A dependency that changed during the pass leaves the record unsure, and so does a parent
    // whose entry never came.
    m_valid = completed && m_version == gMechDependencyVersion && m_pendingParents.empty();
    if (!m_valid)
        ClearEntries();
    m_recording = ++gRecordings;
    m_kindCalls.shrink_to_fit();
    m_functions.shrink_to_fit();
    std::vector<std::int32_t>().swap(m_pendingParents);
    if (m_valid)
        KeepCalls();
    else
        m_recorded = Calls();
    m_stampsOnly = m_valid && std::all_of(m_kindCalls.begin(), m_kindCalls.end(),
                                          [](KindCall call) { return (call.flags & kStampOnly) != 0; });
    if (m_stampsOnly)
        MakeStampRuns();
}

std::weak_ptr<const KivMechUpdateOrder::Calls>& KivMechUpdateOrder::LastCalls() {
    static std::weak_ptr<const Calls> last;
    return last;
}

void KivMechUpdateOrder::KeepCalls() {
    const std::shared_ptr<const Calls> last = LastCalls().lock();
    if (last && last->objects == m_recorded.objects && last->passSlots == m_recorded.passSlots &&
        last->parents == m_recorded.parents) {
        m_calls = last;
        m_recorded = Calls();
        return;
    }
    m_recorded.objects.shrink_to_fit();
    m_recorded.passSlots.shrink_to_fit();
    m_recorded.parents.shrink_to_fit();
    m_recorded.calls.reserve(m_recorded.objects.size());
    for (std::size_t i = 0; i < m_recorded.objects.size(); ++i)
        m_recorded.calls.push_back(Call{m_recorded.objects[i], m_recorded.passSlots[i]});
    m_calls = std::make_shared<const Calls>(std::move(m_recorded));
    m_recorded = Calls();
    LastCalls() = m_calls;
}

std::uint8_t KivMechUpdateOrder::FunctionPlace(KivMechUpdateFunction function) {
    for (std::size_t k = 0; k < m_functions.size(); ++k)
        if (m_functions[k] == function)
            return static_cast<std::uint8_t>(k);
    if (m_functions.size() > UINT8_MAX)
        return 1;
    m_functions.push_back(function);
    return static_cast<std::uint8_t>(m_functions.size() - 1);
}

std::int32_t KivMechUpdateOrder::Record(KivMechObject& object, std::uint8_t flags) {
    const auto index = static_cast<std::int32_t>(m_recorded.objects.size());
    // An entry only stamped is called through no function; one called as the recursive pass calls it,
    // or whose class gives no function, through the class table.
    const bool called = (flags & kStampOnly) == 0;
    const KivMechUpdateFunction own =
        called && (flags & kRecursive) == 0 ? object.GetUpdateFunction(m_kind) : nullptr;
    const bool throughTable = called && own == nullptr;
    // (Any kind past the acceleration's is the forces', as CallUpdate takes it.)
    const int table = m_kind < 3 ? m_kind : 3;
    const KivMechUpdateFunction function = !throughTable               ? own
                                           : (flags & kRecursive) != 0 ? kRecursiveCalls[table]
                                                                       : kThroughTableCalls[table];
    if (m_functions.empty())
        m_functions = {nullptr, kThroughTableCalls[table], kRecursiveCalls[table]};
    const std::uint8_t place = FunctionPlace(function);
    // (An own function without room in m_functions is called through the class table.)
    const bool calledThroughTable = throughTable || m_functions[place] != function;
    // What the pass asks for ahead: the hint, else the class table's line for a call through it, else
    // the pass slot (asked for already); as a distance from the object, the object's first line when
    // the distance is too far for the record.
    const void* const hint = called ? object.GetUpdateHint(m_kind) : nullptr;
    const void* const wanted = hint != nullptr      ? hint
                               : calledThroughTable ? static_cast<const void*>(&object)
                                                    : static_cast<const void*>(&object.m_slot->Stamp(table));
    const auto distance = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(wanted) -
                                                     reinterpret_cast<std::uintptr_t>(&object));
    const std::int32_t ahead =
        distance >= INT32_MIN && distance <= INT32_MAX ? static_cast<std::int32_t>(distance) : 0;
    m_recorded.objects.push_back(&object);
    m_recorded.passSlots.push_back(object.m_slot.get());
    m_kindCalls.push_back(KindCall{ahead, place, flags});
    m_recorded.parents.push_back(m_parentIndex);
    if (m_parentIndex == kPendingParent)
        m_pendingParents.push_back(index);
    return index;
}

void KivMechUpdateOrder::Visit(KivMechObject& object, bool root) {
    if (m_suspended > 0) {
        KivMechObject::CallUpdate(object, m_kind);
        return;
    }
    const KivMechUpdateTiming timing = object.GetUpdateTiming(m_kind);
    const std::uint8_t rootFlag = root ? kRoot : 0;
    if (timing == KivMechUpdateTiming::Recursive) {
        Record(object, kRecursive | rootFlag);
        const NestingLevel suspended(m_suspended);
        KivMechObject::CallUpdate(object, m_kind);
        return;
    }
    const std::uint8_t flags =
        rootFlag | ((object.GetStampOnlyKinds() & (1u << m_kind)) != 0 ? kStampOnly : 0);
    // The object's dependencies are recorded with its entry as their parent: one made now, or one
    // to follow them.
    const bool before = timing == KivMechUpdateTiming::BeforeDependencies;
    m_expectedIndex = before ? Record(object, flags) : kPendingParent;
    const std::size_t pendingMark = m_pendingParents.size();
    m_expected = &object;
    KivMechObject::CallUpdate(object, m_kind);
    m_expected = nullptr;
    m_expectedIndex = -1;
    if (before)
        return;
    // The dependencies recorded since wait for this entry, the next one.
    const auto own = static_cast<std::int32_t>(m_recorded.objects.size());
    for (std::size_t k = pendingMark; k < m_pendingParents.size(); ++k)
        m_recorded.parents[static_cast<std::size_t>(m_pendingParents[k])] = own;
    m_pendingParents.resize(pendingMark);
    Record(object, flags);
}

void RefreshIfStale(KivMechObject& object, int kind) {
    if (!gMechUpdatePropagation)
        return;
    switch (kind) {
    case 0:
        if (!object.IsCurrent(0))
            object.UpdatePos();
        break;
    case 1:
        if (!object.IsCurrent(1))
            object.UpdateVel();
        break;
    default:
        if (!object.IsCurrent(2))
            object.UpdateAcc();
        break;
    }
}

// --- KivConstitutiveModel --------------------------------------------------------------------------

void KivConstitutiveModel::RefreshDesignConstants() {
    EvaluateMembersAtMoment(EvalMoment::DesignVar);
}

bool KivConstitutiveModel::MomentHook(EvalMoment moment) {
    return KivMechObject::MomentHook(moment) || moment == EvalMoment::DesignVar;
}

bool KivConstitutiveModel::ReevaluationHook(EvalMoment moment) {
    const bool answer = KivMechObject::ReevaluationHook(moment);
    if (moment != EvalMoment::DesignVar)
        return answer;
    RefreshDesignConstants();
    return true;
}
