#include "Kivlang/KivFolder.h"

#include "Kivlang/ADataLock.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/HiddenProperty.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderMakingBatch.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivMemberFetch.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivReferenceNode.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/MatchNamePattern.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/ParserMessages.h"
#include "Kivlang/PlainValueClasses.h"
#include "Kivlang/PutOffQuietClasses.h"
#include "core/ARecentTable.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Folders with fewer members look names up by scanning, comparing lengths first; the index costs
// about 60 bytes a member, more than the few dozen members of an object of a model are worth.
constexpr std::size_t kNameIndexThreshold = 64;

// The folders that made members they had put off.
std::atomic<std::uint64_t> gPutOffMemberBuilds{0};
// Whether folders built now may put off their members.
std::atomic<bool> gPuttingOffAllowed{true};

// The making of members put off, where no other thread reads the tree or no engine holds a data
// lock, runs under this lock.
std::recursive_mutex& MakingMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
// How many makings the calling thread is inside (a making makes the members of new members).
thread_local int tMakingDepth = 0;
// How many KivFolder::MakeOnlyWhenFree guards the calling thread is inside, and the makings it
// refused in them since it started.
thread_local int tOnlyWhenFree = 0;
thread_local std::uint64_t tRefusedMakings = 0;
// The copies of member lists that the calling thread's MakeOnlyWhenFree guards keep, by folder,
// until the outermost of them ends.
thread_local std::unordered_map<const KivFolder*, KivMemberList> tMemberCopies;

// The making batches open on the calling thread (KivFolderMakingBatch), and the makings' lock
// that the first making in them took, kept until the outermost ends: the model's data lock, or
// MakingMutex.
struct BatchHold {
    int open = 0;
    bool holds = false;
    ADataLock* dataLock = nullptr;
    bool mutex = false;
};
thread_local BatchHold tBatch;

// The room of the member list of the next folder the calling thread constructs (see
// KivFolder::NewObject).
thread_local std::uint32_t tRoomOfNextFolder = 0;

// The classes declared with KivFolder::DeclareClassBuiltPutOff.
std::mutex& DeclaredMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<const KivRuntimeClass*>& DeclaredClasses() {
    static std::vector<const KivRuntimeClass*> classes;
    return classes;
}

// The folders whose members some thread is making now, each once for every making under way. The
// members a making adds are new and reached only through the folder it makes, so a thread that
// reads any other folder need not wait for it.
std::mutex& BeingMadeMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<const KivFolder*>& FoldersBeingMade() {
    static std::vector<const KivFolder*> folders;
    return folders;
}
void NoteBeingMade(const KivFolder* folder) {
    const std::lock_guard lock(BeingMadeMutex());
    FoldersBeingMade().push_back(folder);
}
void NoteMade(const KivFolder* folder) {
    const std::lock_guard lock(BeingMadeMutex());
    std::vector<const KivFolder*>& folders = FoldersBeingMade();
    folders.erase(std::find(folders.begin(), folders.end(), folder));
}
// The caller holds BeingMadeMutex.
bool IsBeingMadeLocked(const KivFolder* folder) {
    const std::vector<const KivFolder*>& folders = FoldersBeingMade();
    return std::find(folders.begin(), folders.end(), folder) != folders.end();
}
bool IsBeingMade(const KivFolder* folder) {
    const std::lock_guard lock(BeingMadeMutex());
    return IsBeingMadeLocked(folder);
}

// The model's data lock when other threads read the tree that `folder` belongs to, else null.
// A folder outside a model's main folder (the global root's) counts as part of the application's
// model.
ADataLock* DataLockOfTree(const KivFolder& folder) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr)
        return nullptr;
    const KivObject* top = &folder;
    while (top->GetOwner() != nullptr)
        top = top->GetOwner();
    const auto* main = dynamic_cast<const KivMainFolder*>(top);
    if (main == nullptr) {
        KivlangApp* app = KivlangApp::GetApp();
        main = app != nullptr ? &app->GetMainFolder() : nullptr;
    }
    return main != nullptr && main->IsTreeReadByOtherThreads() ? &engine->GetDataLock() : nullptr;
}

} // namespace

// Held while the calling thread makes members put off. Where other threads read the tree it is
// the model's data lock: the worker holds it whenever it runs model work and lets go of it only
// while it waits (for more work, or for the user interface in a notification), so a making on
// another thread never meets the worker inside its work, and the worker's own makings need no
// more than the level they hold. A thread that holds the level already takes nothing. Elsewhere
// it is one lock of the process. A making inside another on the same thread takes nothing more.
// Within a KivFolder::MakeOnlyWhenFree guard a lock that is not free at once is not waited for:
// the making is refused and nothing is made (Refused).
class KivFolderMakingLock {
public:
    explicit KivFolderMakingLock(const KivFolder& folder) : m_folder(&folder) {
        if (tMakingDepth > 0) {
            ++tMakingDepth;
            NoteBeingMade(m_folder);
            return;
        }
        if (ADataLock* dataLock = DataLockOfTree(folder)) {
            if (dataLock->LevelsOfCaller() == 0) {
                // Free at once while the worker waits, the usual case of a user interface that
                // reads the tree.
                if (!dataLock->try_lock()) {
                    if (tOnlyWhenFree > 0) {
                        Refuse();
                        return;
                    }
                    dataLock->lock();
                }
                m_dataLock = dataLock;
            }
        } else {
            if (!MakingMutex().try_lock()) {
                if (tOnlyWhenFree > 0) {
                    Refuse();
                    return;
                }
                MakingMutex().lock();
            }
            m_mutex = true;
        }
        ++tMakingDepth;
        NoteBeingMade(m_folder);
        KivFolder::CountThreadMaking(+1);
        if (tBatch.open > 0) {
            // The batch keeps the lock, at a level of its own, until it ends.
            tBatch.holds = true;
            tBatch.dataLock = std::exchange(m_dataLock, nullptr);
            tBatch.mutex = std::exchange(m_mutex, false);
            ++tMakingDepth;
        }
    }
    ~KivFolderMakingLock() {
        if (m_refused)
            return;
        NoteMade(m_folder);
        if (--tMakingDepth > 0)
            return;
        KivFolder::CountThreadMaking(-1);
        if (m_mutex)
            MakingMutex().unlock();
        if (m_dataLock != nullptr)
            m_dataLock->unlock();
    }
    KivFolderMakingLock(const KivFolderMakingLock&) = delete;
    KivFolderMakingLock& operator=(const KivFolderMakingLock&) = delete;

    // Lets go of the lock that the thread's batch kept (see KivFolderMakingBatch).
    static void ReleaseBatchHold() {
        const BatchHold hold = std::exchange(tBatch, BatchHold{});
        --tMakingDepth;
        KivFolder::CountThreadMaking(-1);
        if (hold.mutex)
            MakingMutex().unlock();
        if (hold.dataLock != nullptr)
            hold.dataLock->unlock();
    }

    // Whether the making may go on: false when it was refused (see above).
    bool Holds() const { return !m_refused; }

private:
    void Refuse() {
        m_refused = true;
        ++tRefusedMakings;
    }

    const KivFolder* m_folder;
    ADataLock* m_dataLock = nullptr;
    bool m_mutex = false;
    bool m_refused = false;
};

KivFolderMakingBatch::KivFolderMakingBatch() {
    // A batch within a making, or one whose lock might be refused, changes nothing.
    if ((tMakingDepth > 0 && !tBatch.holds) || tOnlyWhenFree > 0)
        return;
    m_open = true;
    ++tBatch.open;
    AExpressionHandler::BeginAdoptionBatch();
}

KivFolderMakingBatch::~KivFolderMakingBatch() {
    if (!m_open)
        return;
    // The handlers take the members in while the lock is held.
    struct Release {
        ~Release() {
            if (--tBatch.open == 0 && tBatch.holds)
                KivFolderMakingLock::ReleaseBatchHold();
        }
    } release;
    AExpressionHandler::EndAdoptionBatch();
}

KivFolder::MakeOnlyWhenFree::MakeOnlyWhenFree() : m_refusedBefore(tRefusedMakings) {
    ++tOnlyWhenFree;
}

KivFolder::MakeOnlyWhenFree::~MakeOnlyWhenFree() {
    if (--tOnlyWhenFree == 0)
        tMemberCopies.clear();
}

bool KivFolder::MakeOnlyWhenFree::Refused() const {
    return tRefusedMakings != m_refusedBefore;
}

std::uint64_t KivFolder::MakeOnlyWhenFree::RefusedOnThread() {
    return tRefusedMakings;
}

KivFolder::MadeMembersReading::MadeMembersReading(const KivFolder& inTree) {
    ADataLock* dataLock = DataLockOfTree(inTree);
    if (dataLock == nullptr || dataLock->LevelsOfCaller() > 0)
        return;
    m_holds = dataLock->try_lock();
    if (m_holds)
        m_taken = dataLock;
}

KivFolder::MadeMembersReading::~MadeMembersReading() {
    if (m_taken != nullptr)
        m_taken->unlock();
}

namespace {

// The first segment of a name that begins with the model root: "Main" followed by `end`
// characters, for example "." or the end of the text.
bool StartsWithMain(std::string_view name, std::string_view ends) {
    if (name.substr(0, 4) != "Main")
        return false;
    return name.size() == 4 || ends.find(name[4]) != std::string_view::npos;
}

// Set while the passes of a moment go with its resets (PassAndResetForMoment): a folder's pass
// then does only its own part, and its reset gives each member the pass right before the reset,
// so that one walk over the tree does both. Per thread, as a load may run beside other work.
thread_local bool tPassesGoWithResets = false;

// The object a lookup continues in: a linked reference's target, else the object itself.
KivObject* ThroughReference(KivObject* object) {
    if (object->IsReferenceFlagSet() && object->GetLinkedTarget() != nullptr)
        return object->GetLinkedTarget();
    return object;
}

// The capacity a member list of `capacity` entries grows to when it is full: one entry, two and
// four, then two entries more up to sixteen, then a quarter more, so that the list's block fills a
// size class of the heap (those step by 16 bytes up to 128, and by a quarter of the power of two
// below them above it). An object of a model has a few dozen members at most, of which a list
// that doubles leaves up to half its block unused; a folder of many members still grows
// geometrically.
std::size_t GrownMemberCapacity(std::size_t capacity) {
    if (capacity < 4)
        return capacity == 0 ? 1 : 2 * capacity;
    if (capacity < 16)
        return capacity + 2;
    std::size_t power = 16;
    while (2 * power <= capacity)
        power *= 2;
    return capacity + power / 4;
}

// Runs `operation` on `root` and on every folder below it made so far (references not entered),
// a folder before its members, in member order.
template <typename Operation> void ForEachFolderMadeBelow(KivFolder& root, Operation operation) {
    operation(root);
    const KivMemberList& members = root.GetMembersMade();
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i]->IsFolder() && !members[i]->IsReferenceFlagSet())
            ForEachFolderMadeBelow(*static_cast<KivFolder*>(members[i]), operation);
}

} // namespace

KivFolder::KivFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivRealObject(owner, name, std::move(spec)) {
    SetFolderFlag();
    if (const std::uint32_t room = std::exchange(tRoomOfNextFolder, 0); room != 0)
        m_members.reserve(room);
}

void KivFolder::SetRoomOfNextFolder(std::uint32_t room) {
    tRoomOfNextFolder = room;
}

AExpectedMembers& KivFolder::GetExpectedMembers() {
    if (!m_expectedMembers)
        m_expectedMembers = std::make_unique<AExpectedMembers>(this);
    return *m_expectedMembers;
}

const AExpectedMembers& KivFolder::GetExpectedMembers() const {
    if (m_expectedMembers)
        return *m_expectedMembers;
    // Kept to the end of the process, past the folders that static destructors free.
    static const AExpectedMembers* const none = new AExpectedMembers(nullptr);
    return *none;
}

KivFolder::~KivFolder() {
    if (m_membersPutOff || m_membersInPlacePutOff != 0)
        AExpressionHandler::ForgetPassedBy(this);
    // Nothing put off is made while the folder goes.
    m_membersPutOff = false;
    m_membersInPlacePutOff = 0;
    // The handler and the pickers go before the members they refer to.
    m_rareFolder.reset();
    m_nameIndexValid = false;
    // A member leaves this list in its own destructor. The list is turned round so that the first
    // member, deleted first, leaves from the end of the vector.
    m_tearingDown = true;
    std::reverse(m_members.begin(), m_members.end());
    while (!m_members.empty())
        delete m_members.back();
}

// --- The member list -----------------------------------------------------------------------

std::atomic<int> KivFolder::s_threadsMaking{0};

void KivFolder::CountThreadMaking(int change) {
    s_threadsMaking.fetch_add(change, std::memory_order_acq_rel);
}

void KivFolder::WaitWhileMadeElsewhere() const {
    // The thread's own making reads the folders it makes as they are.
    if (tMakingDepth > 0)
        return;
    ADataLock* dataLock = DataLockOfTree(*this);
    // A thread that holds the data lock meets no making elsewhere: another thread makes only under
    // it, and lets go of it only while it waits.
    if (dataLock != nullptr && dataLock->LevelsOfCaller() > 0)
        return;
    // The making is over when no thread makes this folder, or when its lock is free (the maker let
    // go of it to wait, for this thread perhaps). Waiting on the lock itself could wait for a
    // worker's whole run after its making.
    for (;;) {
        if (s_threadsMaking.load(std::memory_order_acquire) == 0 || !IsBeingMade(this))
            return;
        if (dataLock != nullptr ? dataLock->try_lock() : MakingMutex().try_lock()) {
            if (dataLock != nullptr)
                dataLock->unlock();
            else
                MakingMutex().unlock();
            return;
        }
        std::this_thread::yield();
    }
}

// A making refused (see KivFolder::MakeOnlyWhenFree) leaves the members as they are, and the
// reader lists the copy of them that its guard keeps.
const KivMemberList& KivFolder::MakePutOffMembersLocked() {
    const KivFolderMakingLock lock(*this);
    if (!lock.Holds())
        return MembersCopiedWhileNotMade();
    BuildPutOffMembers();
    return m_members;
}

const KivMemberList& KivFolder::MembersMadeWhilePutOff() const {
    // Inside a making the thread holds the lock of the makings, and reads the folders as they are
    // (see WaitWhileMadeElsewhere); outside one it holds it only as the data lock.
    if (tMakingDepth > 0)
        return m_members;
    if (tOnlyWhenFree > 0) {
        const ADataLock* dataLock = DataLockOfTree(*this);
        if (dataLock == nullptr || dataLock->LevelsOfCaller() == 0)
            return MembersCopiedWhileNotMade();
    }
    WaitForMakingElsewhere();
    return m_members;
}

const KivMemberList& KivFolder::MembersCopiedWhileNotMade() const {
    if (const auto found = tMemberCopies.find(this); found != tMemberCopies.end())
        return found->second;
    // A making notes the folder before it changes the list and lets go of the note once it is
    // done, both under BeingMadeMutex: a copy taken under it while the folder is not noted is the
    // list before or after a making. A maker that let go of its lock to wait (for this thread
    // perhaps) changes nothing until it has it again, so the copy is taken under the lock then.
    ADataLock* dataLock = DataLockOfTree(*this);
    for (;;) {
        {
            const std::lock_guard lock(BeingMadeMutex());
            if (!IsBeingMadeLocked(this))
                return tMemberCopies.try_emplace(this, m_members).first->second;
        }
        if (dataLock != nullptr ? dataLock->try_lock() : MakingMutex().try_lock()) {
            KivMemberList copy = m_members;
            if (dataLock != nullptr)
                dataLock->unlock();
            else
                MakingMutex().unlock();
            return tMemberCopies.try_emplace(this, std::move(copy)).first->second;
        }
        std::this_thread::yield();
    }
}

void KivFolder::MakeClassMembersPutOffLocked() {
    const KivFolderMakingLock lock(*this);
    if (!lock.Holds())
        WaitWhileMadeElsewhere();
    else if (m_membersPutOff)
        BuildClassMembersPutOff();
}

void KivFolder::MakeMemberInPlaceLocked(unsigned slot) {
    const KivFolderMakingLock lock(*this);
    if (!lock.Holds())
        WaitWhileMadeElsewhere();
    else if (slot < kSlotsInPlace && (m_membersInPlacePutOff & (1u << slot)) != 0)
        BuildMemberPutOffInPlace(slot);
}

void KivFolder::MakeMemberNamedLocked(std::string_view name) {
    // Only the name of a member waiting in its place makes anything; any other name is looked up
    // among the members as they are, once no other thread makes them.
    if (!NamesMemberWaitingInPlace(name)) {
        WaitForMakingElsewhere();
        return;
    }
    const KivFolderMakingLock lock(*this);
    if (!lock.Holds())
        WaitWhileMadeElsewhere();
    else
        BuildMemberNamed(name);
}

void KivFolder::DeclareClassBuiltPutOff(const KivRuntimeClass* runtimeClass) {
    const std::lock_guard lock(DeclaredMutex());
    std::vector<const KivRuntimeClass*>& classes = DeclaredClasses();
    if (runtimeClass != nullptr && std::find(classes.begin(), classes.end(), runtimeClass) == classes.end())
        classes.push_back(runtimeClass);
}

std::vector<const KivRuntimeClass*> KivFolder::ClassesBuiltPutOff() {
    std::vector<const KivRuntimeClass*> declared;
    {
        const std::lock_guard lock(DeclaredMutex());
        declared = DeclaredClasses();
    }
    std::vector<const KivRuntimeClass*> classes;
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const ALibraryRegistry::ClassSet* set :
         {&registry.GetCreatableClasses(), &registry.GetAbstractClasses(), &registry.GetHiddenClasses()})
        for (const KivRuntimeClass* runtimeClass : *set)
            if (std::any_of(declared.begin(), declared.end(), [runtimeClass](const KivRuntimeClass* base) {
                    return runtimeClass->IsDerivedFrom(base);
                }))
                classes.push_back(runtimeClass);
    // A declared class that the registry does not list still stands for itself.
    for (const KivRuntimeClass* base : declared)
        if (std::find(classes.begin(), classes.end(), base) == classes.end())
            classes.push_back(base);
    return classes;
}

std::uint64_t KivFolder::GetPutOffMemberBuilds() {
    return gPutOffMemberBuilds.load(std::memory_order_relaxed);
}

void KivFolder::SetPuttingOffAllowed(bool allowed) {
    gPuttingOffAllowed.store(allowed, std::memory_order_relaxed);
}

bool KivFolder::IsPuttingOffAllowed() {
    return gPuttingOffAllowed.load(std::memory_order_relaxed);
}

bool KivFolder::PutOffMembers() {
    m_membersPutOff = IsPuttingOffAllowed();
    return m_membersPutOff;
}

void MakeMembersPutOffBelow(KivFolder* root) {
    if (root == nullptr)
        return;
    // An explicit stack: deep model trees do not grow the call stack. Listing a folder's members
    // makes them.
    std::vector<KivFolder*> stack{root};
    while (!stack.empty()) {
        KivFolder* folder = stack.back();
        stack.pop_back();
        for (KivObject* member : folder->GetMembers())
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<KivFolder*>(member));
    }
}

bool KivFolder::PutOffMemberInPlace(unsigned slot) {
    if (slot >= kSlotsInPlace || !IsPuttingOffAllowed())
        return false;
    m_membersInPlacePutOff = static_cast<std::uint8_t>(m_membersInPlacePutOff | (1u << slot));
    return true;
}

std::size_t KivFolder::GetPlaceOfNextMember() const {
    return m_members.size() +
           static_cast<std::size_t>(std::popcount(static_cast<std::uint8_t>(m_membersInPlacePutOff)));
}

void KivFolder::BuildPutOffMembers() {
    // The members put off in place, each in turn: the first slot waiting, until none waits.
    while (m_membersInPlacePutOff != 0)
        BuildMemberPutOffInPlace(
            static_cast<unsigned>(std::countr_zero(static_cast<std::uint8_t>(m_membersInPlacePutOff))));
    if (m_membersPutOff)
        BuildClassMembersPutOff();
}

bool KivFolder::NamesMemberWaitingInPlace(std::string_view name) const {
    // A slot's name is fixed by the class; a slot whose making another thread starts meanwhile is
    // waited for by the caller as that making is.
    for (unsigned waiting = m_membersInPlacePutOff.Acquire(); waiting != 0; waiting &= waiting - 1u)
        if (name == GetNameOfMemberPutOffInPlace(static_cast<unsigned>(std::countr_zero(waiting))))
            return true;
    return false;
}

void KivFolder::BuildMemberNamed(std::string_view name) {
    for (unsigned slot = 0; slot < kSlotsInPlace; ++slot)
        if (HasMemberPutOffInPlace(slot) && name == GetNameOfMemberPutOffInPlace(slot)) {
            BuildMemberPutOffInPlace(slot);
            return;
        }
}

void KivFolder::BuildClassMembersPutOff() {
    m_membersPutOff = false;
    const std::uint8_t passes = m_passesWhilePutOff;
    const std::uint16_t moments = m_momentsWhilePutOff;
    if (m_membersInPlacePutOff == 0) {
        m_passesWhilePutOff = 0;
        m_momentsWhilePutOff = 0;
    }
    gPutOffMemberBuilds.fetch_add(1, std::memory_order_relaxed);
    const std::size_t first = m_members.size();
    MakeMembersPutOff();
    const KivMemberList made(m_members.begin() + static_cast<std::ptrdiff_t>(first), m_members.end());
    CatchUpMadeMembers(made, passes, moments);
}

void KivFolder::BuildMemberPutOffInPlace(unsigned slot) {
    const auto bit = static_cast<std::uint8_t>(1u << slot);
    m_membersInPlacePutOff = static_cast<std::uint8_t>(m_membersInPlacePutOff & ~bit);
    const std::uint8_t passes = m_passesWhilePutOff;
    const std::uint16_t moments = m_momentsWhilePutOff;
    if (!m_membersPutOff && m_membersInPlacePutOff == 0) {
        m_passesWhilePutOff = 0;
        m_momentsWhilePutOff = 0;
    }
    gPutOffMemberBuilds.fetch_add(1, std::memory_order_relaxed);
    const std::size_t first = m_members.size();
    // The place the class kept counts the members put off in place before this one: those that
    // still wait are not in the list.
    const std::size_t waitingBefore =
        static_cast<std::size_t>(std::popcount(static_cast<unsigned>(m_membersInPlacePutOff & (bit - 1u))));
    const std::size_t kept = MakeMemberPutOffInPlace(slot);
    const std::size_t place = std::min(kept >= waitingBefore ? kept - waitingBefore : 0, first);
    if (m_members.size() == first)
        return;
    const KivMemberList made(m_members.begin() + static_cast<std::ptrdiff_t>(first), m_members.end());
    if (place < first) {
        // The member takes the place it was put off at: the members after it move behind it.
        CountReorder();
        std::rotate(m_members.begin() + static_cast<std::ptrdiff_t>(place),
                    m_members.begin() + static_cast<std::ptrdiff_t>(first), m_members.end());
        m_nameIndexValid = false;
    }
    CatchUpMadeMembers(made, passes, moments);
}

void KivFolder::CatchUpMadeMembers(const KivMemberList& made, std::uint8_t passes, std::uint16_t moments) {
    // A configuration folder among the new members is configured as its owner was: at the place of
    // the configuration in the load, after the constants and before the configured moments.
    const KivConfigFolder* configOwner = KivConfigFolder::DynamicCast(this);
    bool configureDue = configOwner != nullptr && configOwner->GetConfigurationState() == 1;
    const auto configure = [&made, &configureDue] {
        if (!configureDue)
            return;
        configureDue = false;
        for (KivObject* member : made) {
            if (KivConfigFolder* folder = KivConfigFolder::DynamicCast(member))
                folder->Configure();
            // A folder with no member made yet (a drawing that puts its members off) holds none.
            if (member->IsKindOfFolder() && !member->IsReferenceFlagSet() &&
                !static_cast<KivFolder*>(member)->GetMembersMade().empty())
                for (KivConfigFolder* folder : CollectConfigFolders(member))
                    folder->Configure();
        }
    };
    // Inside a making every folder's members made are its member list as it stands (the thread
    // holds the makings' lock, see WaitWhileMadeElsewhere): the walks below read it at once.
    // A member folder none of whose members is made yet (a drawing that puts its members off):
    // the walks over the values below it meet nothing but the folder.
    const auto holdsNothingMade = [](const KivObject* member) {
        return member->IsFolder() && static_cast<const KivFolder*>(member)->m_members.empty();
    };
    // `operation` on `folder`, then on every folder made below it, as ForEachFolderMadeBelow: a
    // folder that holds nothing made, as most members made late do, costs the call alone.
    const auto forFolderAndBelow = [](KivFolder& folder, auto operation) {
        operation(folder);
        const KivMemberList& below = folder.m_members;
        for (std::size_t i = 0; i < below.size(); ++i)
            if (below[i]->IsFolder() && !below[i]->IsReferenceFlagSet())
                ForEachFolderMadeBelow(*static_cast<KivFolder*>(below[i]), operation);
    };
    // The new members go through the passes that went by the folder, in the order of a load.
    // Their values have no expressions, so each settles on its own; a member folder notes the
    // passes in turn when it put off its own members.
    for (KivObject* member : made) {
        if (passes & kDependenciesCollected)
            member->CollectDependencies();
        if (passes & kCircularityChecked)
            member->CheckCircularDependency();
        if (passes & kInitDemandChecked)
            member->CheckInitDemand();
        if (passes & kMomentsDecided)
            member->UpdateValidEvaluationMoment();
    }
    // The new members (of the first 64) that are folders of a class quiet while its members are
    // put off (PutOffQuietClasses.h).
    std::uint64_t quietClasses = 0;
    for (std::size_t i = 0; i < made.size() && i < 64; ++i)
        if (made[i]->IsFolder() && IsClassQuietWhilePutOff(typeid(*made[i])))
            quietClasses |= std::uint64_t{1} << i;
    // The moments evaluated, in order: the values reach them, the member updates follow.
    for (int m = 0; m < static_cast<int>(EvalMoment::NotDefined); ++m) {
        if (!(moments & (1u << m)))
            continue;
        const auto moment = static_cast<EvalMoment>(m);
        if (configureDue && moment > EvalMoment::Const)
            configure();
        for (std::size_t i = 0; i < made.size(); ++i) {
            KivObject* member = made[i];
            auto* folder = member->IsFolder() ? static_cast<KivFolder*>(member) : nullptr;
            // A folder of a quiet class that puts its members off and has none made: its class's
            // passes are those of KivFolder on a folder without members, and nothing below it
            // takes one. The reset and the moment hook do nothing; the member updates note the
            // moment for the members put off and check the member expectations at ConfigVar (see
            // EvaluateMembersAtMoment).
            if (folder != nullptr && i < 64 && (quietClasses >> i & 1u) != 0 && folder->m_membersPutOff &&
                folder->m_members.empty()) {
                if (moment >= EvalMoment::SysConst)
                    folder->m_momentsWhilePutOff |= static_cast<std::uint16_t>(1u << m);
                if (moment == EvalMoment::ConfigVar && folder->m_expectedMembers)
                    folder->m_expectedMembers->Validate();
                continue;
            }
            // The own passes of every folder of the new subtree, each once, not a configuration
            // folder's ordered ones over the model (which have run for the moment already).
            if (folder != nullptr) {
                folder->ResetForMoment(moment);
                forFolderAndBelow(*folder, [moment](KivFolder& below) { below.MomentHook(moment); });
            }
            if (member->IsValue()) {
                // Most values are only looked at: evaluated at an earlier moment or due later.
                auto* value = static_cast<KivValue*>(member);
                if (!IsPassedOverOnceAt(*value, moment))
                    EvaluateValueAtMoment(*value, moment, true);
            } else if (!holdsNothingMade(member))
                EvaluateTreeAtMoment(member, moment, true);
            if (folder != nullptr)
                forFolderAndBelow(*folder,
                                  [moment](KivFolder& below) { below.EvaluateMembersAtMoment(moment); });
            else if (member->IsValue() && member->GetMemberSpec().GetEvalMoment() == moment)
                member->Update();
        }
    }
    configure();
    for (KivObject* member : made) {
        if (passes & kPostProcessed) {
            if (!holdsNothingMade(member))
                KivFloat::ClassifyDesignUseBelow(member);
            member->DoLoadPostProcess();
        }
        if (passes & kAdaptorsDue)
            member->CreatePluginAdaptors();
    }
    // Then the passes of the handlers that went by the folder since the load.
    // A folder that still puts off members keeps the notes for them.
    AExpressionHandler::CatchUpPassedBy(this, made, m_membersPutOff || m_membersInPlacePutOff != 0);
}

void KivFolder::CountChange() {
    m_memberListsValid = false;
    m_updateMomentsStamp = 0;
    MemberListChanged();
    CountTreeShapeChange();
    if (++m_memberListVersion != 0)
        return;
    m_reorderVersion = 0; // every picker scans now, at version 0
    if (m_rareFolder)
        for (const std::unique_ptr<KivMemberPicker>& picker : m_rareFolder->pickers)
            picker->Rescan();
}

bool KivFolder::IsSubfolder(const KivObject& member) {
    return member.IsFolder() && member.IsKindOfFolder();
}

namespace {

// Classes the libraries declared, noted at start-up under the lock and read by the loads and
// makings that follow, on any thread, without it: a class is written before the count that shows
// it, and a class noted before stays noted once.
class DeclaredClassList {
public:
    void Add(const std::type_info& type, const char* what) {
        const std::lock_guard<std::mutex> guard(m_lock);
        const std::size_t count = m_count.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i)
            if (*m_types[i].load(std::memory_order_relaxed) == type)
                return;
        if (count == m_types.size())
            throw std::length_error(std::string("KivFolder: too many ") + what + " classes declared");
        m_types[count].store(&type, std::memory_order_relaxed);
        m_count.store(count + 1, std::memory_order_release);
    }
    bool Contains(const std::type_info& type) const {
        const std::size_t count = m_count.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i)
            if (*m_types[i].load(std::memory_order_relaxed) == type)
                return true;
        return false;
    }

private:
    std::mutex m_lock;
    std::array<std::atomic<const std::type_info*>, 64> m_types{};
    std::atomic<std::size_t> m_count{0};
};

// The plain value classes (PlainValueClasses.h).
DeclaredClassList& DeclaredPlainClasses() {
    static DeclaredClassList declared;
    return declared;
}

// The classes quiet while their members are put off (PutOffQuietClasses.h).
DeclaredClassList& DeclaredQuietClasses() {
    static DeclaredClassList declared;
    return declared;
}

} // namespace

void AddPlainValueClass(const std::type_info& type) {
    DeclaredPlainClasses().Add(type, "plain value");
}

bool IsDeclaredPlainValueClass(const std::type_info& type) {
    return DeclaredPlainClasses().Contains(type);
}

void AddClassQuietWhilePutOff(const std::type_info& type) {
    DeclaredQuietClasses().Add(type, "quiet");
}

bool IsClassQuietWhilePutOff(const std::type_info& type) {
    return DeclaredQuietClasses().Contains(type);
}

bool KivFolder::TakesMomentPasses(const KivObject& member) {
    // The classes of most of a model's values: their moment passes are the object's, which do
    // nothing, and their moment reset is the value's. Only these very classes count, not the
    // classes derived from them, and beside them the classes the libraries declared plain.
    static const std::type_info* const plain[] = {
        &typeid(KivFloat),     &typeid(KivVar),       &typeid(KivFloatVar),     &typeid(KivVec3),
        &typeid(KivMat33),     &typeid(KivVector),    &typeid(KivIntVar),       &typeid(KivIntArray),
        &typeid(KivSwitchVar), &typeid(KivStringVar), &typeid(KivObjectPtrVar), &typeid(KivObjectPtrArray)};
    // A reference's pass and reset are the object's, which do nothing; a class derived from it
    // may have its own.
    static_assert(std::is_same_v<decltype(&KivRefObject::ResetForMoment), void (KivObject::*)(EvalMoment)> &&
                      std::is_same_v<decltype(&KivRefObject::PassForMoment), void (KivObject::*)(EvalMoment)>,
                  "a reference takes no moment passes of its own");
    if (!member.IsValue())
        return !member.IsReferenceFlagSet() || typeid(member) != typeid(KivRefObject);
    const std::type_info& type = typeid(member);
    // Comparing type descriptors compares their names; the answer for a descriptor is kept in a
    // small table by its address (descriptors outlive the model), as a model has few value classes.
    struct Verdict {
        const std::type_info* type = nullptr;
        bool takes = false;
    };
    thread_local ARecentTable<Verdict, 64> verdicts;
    return verdicts
        .Find(
            AHashAddress(&type), [&type](const Verdict& verdict) { return verdict.type == &type; },
            [&type] {
                return Verdict{&type, std::none_of(std::begin(plain), std::end(plain),
                                                   [&type](const std::type_info* p) { return *p == type; }) &&
                                          !IsDeclaredPlainValueClass(type)};
            })
        .takes;
}

namespace {

// Empties `list` and gives it room for exactly `size` entries (none when `size` is 0).
void MakeExactRoom(std::vector<std::uint32_t>& list, std::size_t size) {
    list.clear();
    if (list.capacity() != size) {
        std::vector<std::uint32_t>().swap(list);
        list.reserve(size);
    }
}

} // namespace

void KivFolder::BuildMemberLists() {
    // Each member's answers are noted first, so that both lists take their exact sizes at once
    // instead of growing entry by entry and shrinking after.
    constexpr std::uint8_t kSubfolder = 1;
    constexpr std::uint8_t kPassTaker = 2;
    constexpr std::size_t kNotedOnStack = 256;
    const std::size_t count = m_members.size();
    std::uint8_t notedOnStack[kNotedOnStack];
    std::vector<std::uint8_t> notedOnHeap(count > kNotedOnStack ? count : 0);
    std::uint8_t* const noted = count > kNotedOnStack ? notedOnHeap.data() : notedOnStack;
    std::size_t subfolders = 0;
    std::size_t passTakers = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const KivObject& member = *m_members[i];
        std::uint8_t answers = 0;
        if (IsSubfolder(member)) {
            answers |= kSubfolder;
            ++subfolders;
        }
        if (TakesMomentPasses(member)) {
            answers |= kPassTaker;
            ++passTakers;
        }
        noted[i] = answers;
    }
    MakeExactRoom(m_subfolders, subfolders);
    MakeExactRoom(m_passTakers, passTakers);
    for (std::size_t i = 0; i < count; ++i) {
        if ((noted[i] & kSubfolder) != 0)
            m_subfolders.push_back(static_cast<std::uint32_t>(i));
        if ((noted[i] & kPassTaker) != 0)
            m_passTakers.push_back(static_cast<std::uint32_t>(i));
    }
    m_memberListsValid = true;
}

std::uint16_t KivFolder::UpdateMoments() {
    const std::uint32_t stamp = MemberSpec::GetMomentChangeStamp();
    if (m_updateMomentsStamp != 0 && m_updateMomentsStamp == stamp)
        return m_updateMoments;
    std::uint16_t moments = 0;
    for (const KivObject* member : m_members) {
        if (!member->IsValue())
            continue;
        const int moment = static_cast<int>(member->GetMemberSpec().GetEvalMoment());
        if (moment >= 0 && moment < 16)
            moments |= static_cast<std::uint16_t>(1u << moment);
    }
    m_updateMoments = moments;
    m_updateMomentsStamp = stamp;
    return moments;
}

const std::vector<std::uint32_t>& KivFolder::Subfolders() {
    if (!m_memberListsValid)
        BuildMemberLists();
    return m_subfolders;
}

const std::vector<std::uint32_t>& KivFolder::PassTakers() {
    if (!m_memberListsValid)
        BuildMemberLists();
    return m_passTakers;
}

void KivFolder::CountReorder() {
    CountChange();
    m_reorderVersion = m_memberListVersion;
}

KivObject*& KivFolder::GetMemberAt(std::size_t index) {
    MakeMembers();
    CountReorder();
    m_nameIndexValid = false; // the entry may be replaced through the reference
    return m_members.at(index);
}

void KivFolder::AppendMember(KivObject* member) {
    // What is appended comes after the members put off; a member put off in place keeps its place.
    if (m_membersPutOff)
        MakeClassMembersPutOffLocked();
    CountChange();
    if (m_members.size() == m_members.capacity())
        m_members.reserve(GrownMemberCapacity(m_members.capacity()));
    m_members.push_back(member);
    if (m_nameIndexValid)
        m_rareFolder->nameIndex->try_emplace(member->GetName().GetView(), m_members.size() - 1);
}

void KivFolder::RemoveMember(KivObject* member) {
    if (m_tearingDown) {
        // The list stands turned round: the first entry of the member in member order is its last.
        const auto found = std::find(m_members.rbegin(), m_members.rend(), member);
        if (found != m_members.rend()) {
            CountReorder();
            m_members.erase(std::next(found).base());
            m_nameIndexValid = false;
        }
        return;
    }
    MakeMembers();
    // A member is listed once: the last one leaves without a search (a list emptied from its
    // end costs linear time).
    if (!m_members.empty() && m_members.back() == member) {
        CountReorder();
        m_members.pop_back();
        m_nameIndexValid = false;
        return;
    }
    const auto found = std::find(m_members.begin(), m_members.end(), member);
    if (found == m_members.end())
        return;
    CountReorder();
    m_members.erase(found);
    m_nameIndexValid = false;
}

void KivFolder::ClearMembers() {
    // Members put off are never made now.
    m_membersPutOff = false;
    m_membersInPlacePutOff = 0;
    CountReorder();
    m_members.clear();
    m_nameIndexValid = false;
}

void KivFolder::AddPicker(KivMemberPicker* picker) {
    RareFolder().pickers.emplace_back(picker);
}

KivFolder::RareFolderParts& KivFolder::RareFolder() const {
    if (!m_rareFolder)
        m_rareFolder = std::make_unique<RareFolderParts>();
    return *m_rareFolder;
}

void KivFolder::SetSceneComposite(ZEP::ZEPObject* sceneObject) {
    if (sceneObject != nullptr || m_rareFolder)
        RareFolder().sceneComposite = sceneObject;
}

KivFolder* KivFolder::DynamicCast(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    static const KivRuntimeClass* const folderClass = KivFolder::GetRuntimeClass();
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(folderClass))
        return nullptr;
    return static_cast<KivFolder*>(object);
}

bool KivFolder::IsAncestorOf(const KivObject* ancestor, const KivObject* object) {
    if (ancestor == nullptr)
        return true;
    for (const KivObject* owner = object != nullptr ? object->GetOwner() : nullptr; owner != nullptr;
         owner = owner->GetOwner()) {
        if (owner == ancestor)
            return true;
    }
    return false;
}

// --- Lookups -----------------------------------------------------------------------------

void KivFolder::BuildNameIndex() const {
    auto& index = RareFolder().nameIndex;
    if (!index)
        index = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
    index->clear();
    index->reserve(m_members.size());
    for (std::size_t i = 0; i < m_members.size(); ++i)
        index->try_emplace(m_members[i]->GetName().GetView(), i);
    m_nameIndexValid = true;
}

bool KivFolder::PrepareLookup(std::string_view name) const {
    // A member put off in place is made when its name is looked up, not for other names.
    MakeMemberNamed(name);
    if (m_membersPutOff)
        MakeMembers();
    if (m_members.size() < kNameIndexThreshold)
        return false;
    if (!m_nameIndexValid)
        BuildNameIndex();
    return true;
}

std::int32_t KivFolder::FindInNameIndex(std::string_view name) const {
    const auto& index = *m_rareFolder->nameIndex;
    const auto found = index.find(name);
    return found == index.end() ? -1 : boost::numeric_cast<std::int32_t>(found->second);
}

std::int32_t KivFolder::FindMemberExact(std::string_view name) const {
    if (PrepareLookup(name))
        return FindInNameIndex(name);
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const ACollectedStr& memberName = m_members[i]->GetName();
        if (memberName.GetLength() == name.size() && memberName.GetView() == name)
            return boost::numeric_cast<std::int32_t>(i);
    }
    return -1;
}

KivObject* KivFolder::FindMemberPath(std::string_view path) {
    KivFolder* folder = this;
    for (std::size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.')) {
        const std::int32_t index = folder->FindMemberExact(path.substr(0, dot));
        if (index < 0)
            return nullptr;
        KivObject* next = ThroughReference(folder->m_members[static_cast<std::size_t>(index)]);
        if (!next->IsKindOfFolder())
            return nullptr;
        folder = static_cast<KivFolder*>(next);
        path.remove_prefix(dot + 1);
    }
    const std::int32_t index = folder->FindMemberExact(path);
    return index < 0 ? nullptr : folder->m_members[static_cast<std::size_t>(index)];
}

KivObject* KivFolder::FindMember(std::string_view name) {
    if (!name.empty() && name.front() == '.') {
        KivFolder* owner = GetOwner();
        return owner != nullptr ? owner->FindMember(name.substr(1)) : nullptr;
    }
    if (StartsWithMain(name, ".") && name.size() > 4) {
        KivFolder* root = KivTreeRoots::GetModelRoot();
        return root != nullptr ? root->FindMember(name.substr(5)) : nullptr;
    }
    if (StartsWithMain(name, " "))
        return KivTreeRoots::GetModelRoot();
    return FindMemberPath(name);
}

KivObject* KivFolder::FindAlongPath(KivNameSegments path,
                                    KivObject* (KivObject::*continueIn)(KivNameSegments)) {
    if (path.empty())
        return nullptr;
    const std::int32_t index = FindMemberExact(path.front());
    if (index < 0)
        return nullptr;
    KivObject* member = m_members[static_cast<std::size_t>(index)];
    return path.size() == 1 ? member : (member->*continueIn)(path.subspan(1));
}

KivObject* KivFolder::FindMemberAlongNames(KivNameSegments path) {
    return FindAlongPath(path, &KivObject::FindMemberAlongNames);
}

KivObject* KivFolder::FindMemberAlongTexts(KivNameSegments path) {
    return FindAlongPath(path, &KivObject::FindMemberAlongTexts);
}

KivObject* KivFolder::FindMemberByName(const ACollectedStr& name) {
    // Equal texts are one pooled name, so the first member with the text is the one: the members
    // of a folder without a name index are told by their names' numbers.
    const std::string_view text = name.GetView();
    if (PrepareLookup(text)) {
        const std::int32_t index = FindInNameIndex(text);
        return index < 0 ? nullptr : m_members[static_cast<std::size_t>(index)];
    }
    const std::uint32_t number = name.GetNumber();
    for (KivObject* member : m_members)
        if (member->GetNameNumber() == number)
            return member;
    return nullptr;
}

KivObject* KivFolder::FindMemberByNameText(const ACollectedStr& name) {
    MakeMembers();
    for (KivObject* member : m_members) {
        if (member->GetName() == name)
            return member;
        if (KivObject* below = member->FindMemberByNameText(name))
            return below;
    }
    return nullptr;
}

std::int32_t KivFolder::FindMemberIndex(std::string_view name) const {
    if (name.find('.') != std::string_view::npos)
        return -1;
    return FindMemberExact(name);
}

void KivFolder::CollectMembers(std::vector<KivObject*>& collected, std::string_view pattern) {
    if (StartsWithMain(pattern, ".")) {
        KivFolder* root = KivTreeRoots::GetModelRoot();
        if (root == nullptr)
            return;
        if (pattern.size() == 4)
            collected.push_back(root);
        else
            root->CollectMembers(collected, pattern.substr(5));
        return;
    }
    CollectMatching(collected, pattern);
}

void KivFolder::CollectMatching(std::vector<KivObject*>& collected, std::string_view pattern) {
    MakeMembers();
    const std::size_t dot = pattern.find('.');
    if (dot == std::string_view::npos) {
        for (KivObject* member : m_members) {
            if (MatchNamePattern(member->GetName().GetView(), pattern))
                collected.push_back(member);
        }
        return;
    }
    std::vector<KivObject*> firstLevel;
    CollectMatching(firstLevel, pattern.substr(0, dot));
    for (KivObject* object : firstLevel) {
        KivObject* next = ThroughReference(object);
        if (next->IsKindOfFolder())
            static_cast<KivFolder*>(next)->CollectMatching(collected, pattern.substr(dot + 1));
    }
}

void KivFolder::CollectMembersToDepth(std::vector<KivObject*>& collected, std::string_view pattern,
                                      int depthLimit, int depth) {
    CollectMembers(collected, pattern);
    if (depthLimit != -1 && depth >= depthLimit)
        return;
    MakeMembers();
    for (KivObject* member : m_members) {
        if (member->IsKindOfFolder())
            static_cast<KivFolder*>(member)->CollectMembersToDepth(collected, pattern, depthLimit, depth + 1);
    }
}

// --- Settings over the subtree -----------------------------------------------------------

void KivFolder::SetMembersInitDemand(InitDemand demand) {
    MakeMembers();
    ForEachMember([demand](KivObject& member) {
        member.GetMemberSpec().SetInitDemand(demand);
        if (member.IsFolder())
            static_cast<KivFolder&>(member).SetMembersInitDemand(demand);
    });
}

void KivFolder::DeprecateRecursive(const std::string& note) {
    GetMemberSpec().SetAccess(AccessLevel::Deprecated, note);
    MakeMembers();
    ForEachMember([&note](KivObject& member) {
        if (member.IsFolder())
            static_cast<KivFolder&>(member).DeprecateRecursive(note);
        else
            member.GetMemberSpec().SetAccess(AccessLevel::Deprecated, note);
    });
}

void KivFolder::ReevaluateValues() {
    std::unique_ptr<AExpressionHandler>& handler = RareFolder().reevaluation;
    if (!handler)
        handler = std::make_unique<AExpressionHandler>(EvalMoment::DesignVar, EvalMoment::RuntimeVar, this);
    if (!m_reevaluationBound) {
        handler->Collect();
        m_reevaluationBound = true;
    }
    handler->Evaluate();
}

void KivFolder::ResetReevaluation() {
    m_reevaluationBound = false;
    if (m_rareFolder && m_rareFolder->reevaluation)
        m_rareFolder->reevaluation->Clear();
}

void KivFolder::ClearHandlerClaims() {
    m_claimedBy = nullptr;
    ForEachMember([](KivObject& member) {
        if (member.IsFolder())
            static_cast<KivFolder&>(member).ClearHandlerClaims();
    });
}

// --- Operations of every object ----------------------------------------------------------

std::optional<bool> KivFolder::QueryHiddenProperty() const {
    if (!m_hasHiddenSwitch)
        return false;
    return HiddenProperty::DecisionOf(*this);
}

bool KivFolder::IsHidden() const {
    if (const std::optional<bool> decided = QueryHiddenProperty())
        return *decided;
    return std::none_of(m_members.begin(), m_members.end(),
                        [](const KivObject* member) { return member->GetDeclaringScope() != nullptr; });
}

void KivFolder::RegisterMembersInScope() {
    ANameScopeRecord* record = GetDeclarationScope();
    if (record == nullptr)
        return;
    // The model text names the folder: its members are there for its body to name. A member put
    // off in place is made when the body names it.
    if (m_membersPutOff)
        MakeClassMembersPutOffLocked();
    for (unsigned slot = 0; slot < kSlotsInPlace; ++slot)
        if (HasMemberPutOffInPlace(slot) &&
            record->FindChild(ACollectedStr::Collect(GetNameOfMemberPutOffInPlace(slot))))
            MakeMemberInPlaceLocked(slot);
    // The members the class made take the records of the scopes that name them; then the
    // declarations of the folder's body are constructed.
    const KivMemberList members = m_members;
    for (KivObject* member : members)
        record->BindMemberByName(member);
    record->ConstructChildren();
}

void KivFolder::ResetUpdateState() {
    // The dependencies are looked up again at the next check of the initialisation demands.
    m_passesWhilePutOff &= static_cast<std::uint8_t>(~kInitDemandChecked);
    ForEachMember([](KivObject& member) { member.ResetUpdateState(); });
}

void KivFolder::CheckInitDemand() {
    NotePass(kInitDemandChecked);
    FetchMembersAhead(m_members);
    ForEachMember([](KivObject& member) { member.CheckInitDemand(); });
}

void KivFolder::UpdateValidEvaluationMoment() {
    NotePass(kMomentsDecided);
    FetchMembersAhead(m_members);
    ForEachMember([](KivObject& member) { member.UpdateValidEvaluationMoment(); });
}

void KivFolder::CollectDependencies() {
    NotePass(kDependenciesCollected);
    FetchMembersAhead(m_members);
    ForEachMember([](KivObject& member) { member.CollectDependencies(); });
}

void KivFolder::CheckCircularDependency() {
    NotePass(kCircularityChecked);
    FetchMembersAhead(m_members);
    ForEachMember([](KivObject& member) { member.CheckCircularDependency(); });
}

void KivFolder::CheckCircularChain(KivDependencyChain* chain, bool countVisit, bool pass) {
    ForEachMember([&](KivObject& member) { member.CheckCircularChain(chain, countVisit, pass); });
}

void KivFolder::DoLoadPostProcess() {
    NotePass(kPostProcessed);
    // The tree is built: the member list takes its exact size.
    m_members.shrink_to_fit();
    Update();
    FetchMembersAhead(m_members);
    ForEachMember([](KivObject& member) { member.DoLoadPostProcess(); });
}

void KivFolder::Update() {
    KivRealObject::Update();
    if (m_expectedMembers)
        m_expectedMembers->Validate();
}

void KivFolder::PassForMoment(EvalMoment moment) {
    // Joined with the resets, the members take their passes in the reset's walk.
    if (tPassesGoWithResets)
        return;
    FetchListedMembersAhead(m_members, PassTakers());
    ForEachPassTaker([moment](KivObject& member) { member.PassForMoment(moment); });
}

void KivFolder::ResetForMoment(EvalMoment moment) {
    // A folder without members (a drawing that puts its members off) has nothing to reset.
    if (m_members.empty())
        return;
    // A plain value's reset ends an evaluation that a raised message left unfinished: while no
    // value is being evaluated, it does nothing.
    if (KivValue::IsAnyValueEvaluating()) {
        FetchMembersAhead(m_members);
        if (tPassesGoWithResets)
            ForEachMember([moment](KivObject& member) {
                if (TakesMomentPasses(member))
                    member.PassForMoment(moment);
                member.ResetForMoment(moment);
            });
        else
            ForEachMember([moment](KivObject& member) { member.ResetForMoment(moment); });
        return;
    }
    FetchListedMembersAhead(m_members, PassTakers());
    if (tPassesGoWithResets)
        ForEachPassTaker([moment](KivObject& member) {
            member.PassForMoment(moment);
            member.ResetForMoment(moment);
        });
    else
        ForEachPassTaker([moment](KivObject& member) { member.ResetForMoment(moment); });
}

void PassAndResetForMoment(KivFolder& root, EvalMoment moment) {
    struct Joined {
        Joined() { tPassesGoWithResets = true; }
        ~Joined() { tPassesGoWithResets = false; }
    } joined;
    root.PassForMoment(moment);
    root.KivFolder::ResetForMoment(moment);
}

void KivFolder::PrepareOutputs() {
    ForEachMember([](KivObject& member) { member.PrepareOutputs(); });
}

void KivFolder::DoLoad_LinkIds(int flag) {
    // A folder that the model gives a value expression ("F = a + b;") has its expression linked
    // and is reported (a fatal error).
    if (const ANameScopeRecord* record = GetDeclarationScope()) {
        if (AExpression3Gen* expression = record->GetInitialiser()) {
            expression->Link(flag != 0);
            AError_ExpressionAssignmentIsNotExpected(expression->GetToken()).Report(__FILE__, __LINE__);
        }
    }
    FetchMembersAhead(m_members);
    ForEachMember([flag](KivObject& member) { member.DoLoad_LinkIds(flag); });
}

KivReferenceNode* KivFolder::BuildReferenceGraph() {
    if (m_referenceNode)
        return m_referenceNode.get();
    m_referenceNode = std::make_unique<KivReferenceNode>();
    m_referenceNode->object = this;
    // Stored before the members build theirs: a reference inside this folder to this folder
    // finds the node and copies the children built so far.
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        if (KivReferenceNode* child = m_members[i]->BuildReferenceGraph())
            m_referenceNode->children.push_back(child);
    }
    return m_referenceNode.get();
}

void KivFolder::FreeReferenceNode() {
    m_referenceNode.reset();
}

void KivFolder::CheckReferenceChain(const KivReferenceChain* chain) {
    ForEachMember([chain](KivObject& member) { member.CheckReferenceChain(chain); });
}

// --- Operations of folders -----------------------------------------------------------------

void KivFolder::RunMomentHooks(EvalMoment moment) {
    MomentHook(moment);
    FetchListedMembersAhead(m_members, Subfolders());
    ForEachSubfolder([moment](KivFolder& member) { member.RunMomentHooks(moment); });
}

void KivFolder::RunReevaluationHooks(EvalMoment moment) {
    ReevaluationHook(moment);
    ForEachSubfolder([moment](KivFolder& member) { member.RunReevaluationHooks(moment); });
}

void KivFolder::RunMemberUpdates(EvalMoment moment) {
    EvaluateMembersAtMoment(moment);
    ForEachSubfolder([moment](KivFolder& member) { member.RunMemberUpdates(moment); });
}

std::uint32_t KivFolder::EvaluateMembersAtMoment(EvalMoment moment) {
    // The member updates of a moment follow the evaluation of its values.
    if ((m_membersPutOff || m_membersInPlacePutOff != 0) && moment >= EvalMoment::SysConst &&
        moment < EvalMoment::NotDefined)
        m_momentsWhilePutOff |= static_cast<std::uint16_t>(1u << static_cast<int>(moment));
    // Most folders update members at few of the moments: the others pass without a look at them.
    // A folder without members (a drawing that puts its members off) updates none.
    const int bit = static_cast<int>(moment);
    if (!m_members.empty() && (bit < 0 || bit >= 16 || (UpdateMoments() & (1u << bit)) != 0)) {
        FetchMembersAhead(m_members);
        ForEachMember([moment](KivObject& member) {
            if (member.IsValue() && member.GetMemberSpec().GetEvalMoment() == moment)
                member.Update();
        });
    }
    if (moment != EvalMoment::ConfigVar)
        return 0;
    const auto unmet = static_cast<std::uint32_t>(m_expectedMembers ? m_expectedMembers->Validate() : 0);
    return (unmet & ~0xFFu) | 1u;
}
