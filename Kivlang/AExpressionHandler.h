#pragma once
// AExpressionHandler: re-evaluates the values of one folder tree for one range of evaluation
// moments. The model load evaluates most values once; the values of the later moments (design
// variables, time, positions, outputs, run-time values, ...) are evaluated again at every step
// of a study or analysis. A handler collects once the values whose declared moment lies in its
// range (after the start moment, up to and including the target moment), and every Evaluate
// re-computes them in collection order, each after the values of the handler that it depends on
// (directly or through other values), with the folders' moment hooks around them. That order is
// worked out once after a collection, so that a step does not search the dependencies again. A
// value that only follows values of the handler (no expression or function of its own: an
// object's output value that its update counter computes) is evaluated at the first Evaluate
// after a collection and keeps that mark: evaluating it again would compute nothing.
//
//   AExpressionHandler time(EvalMoment::TimeVar, study);          // TimeVar only
//   AExpressionHandler output(EvalMoment::OutputVar, study, &time); // PosVar to OutputVar
//   time.Clear(); time.Collect();   // when the owner is prepared
//   time.Evaluate();                // at every step
//
// Handlers run on the worker thread with the model's data lock held.

#include "Kivlang/MemberSpec.h"
#include "core/AFlatPointerSet.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

class KivConfigFolder;
class KivFolder;
class KivIntVar;
class KivObject;
class KivValue;

class AExpressionHandler {
public:
    // A handler over `folder` for the moments after the previous handler's target moment (the
    // target moment alone without a previous handler) up to `target`.
    AExpressionHandler(EvalMoment target, KivFolder* folder, const AExpressionHandler* previous = nullptr);
    // A handler over `folder` for the moments `first` to `target`.
    AExpressionHandler(EvalMoment first, EvalMoment target, KivFolder* folder);
    virtual ~AExpressionHandler();
    AExpressionHandler(const AExpressionHandler&) = delete;
    AExpressionHandler& operator=(const AExpressionHandler&) = delete;

    EvalMoment GetTargetMoment() const { return m_target; }
    EvalMoment GetStartMoment() const { return m_start; }
    KivFolder* GetFolder() const { return m_folder; }

    // Empties every list.
    void Clear();
    // Collects the values of the folder's tree in the range: each member folder (and the target
    // of each linked reference to a folder) once, members in order. Every folder it enters is
    // claimed by the handler (KivFolder::GetClaimingHandler). A folder whose members are put off
    // (KivFolder::HasMembersPutOff) is passed by as it stands; the handler notes that it went by.
    void Collect();
    // Collects also the values of `folder`'s tree, a folder outside the handler's folder whose
    // values its owner reads, in the same way; folders collected already are not collected again.
    void CollectAlso(KivFolder* folder);
    // Collect for each of `handlers`, handlers of one folder, in one walk of its tree: each handler
    // ends with the lists, claims and notes that its own Collect would give it, the handlers taken
    // in the order given.
    static void CollectTogether(std::initializer_list<AExpressionHandler*> handlers);
    static void CollectTogether(const std::vector<AExpressionHandler*>& handlers);
    // One pass: forgets that the values were evaluated, then for every moment of the range runs
    // the before-values hooks of the folders that gave values, evaluates every value with
    // something to compute for the target moment, and runs the after-values hooks. A failing
    // value logs an error in the expression at its defining token and raises its message on;
    // the values after it are not evaluated. With `passMarkedHooks`, the before-values hooks at
    // the target moment of the folders that MarkPassableHooks marked are left out while it answers
    // yes (it is asked before that walk and after every hook the walk calls): the pass neither
    // calls them nor reads those folders; the caller vouches that they would do nothing then.
    void Evaluate(const std::function<bool()>& passMarkedHooks = {});
    // Marks the hook folders for which `passable` answers yes, and unmarks the others: the folders
    // whose before-values hook at the target moment the caller knows to do nothing whenever it
    // passes them by (see Evaluate). `version` names what the caller read the marks from (not 0).
    void MarkPassableHooks(std::uint64_t version, const std::function<bool(KivFolder&)>& passable);
    // The version of the marks; 0 when none were made since the hook list last grew or was
    // emptied (the folders it took in since are not marked).
    std::uint64_t GetPassableVersion() const { return m_passableVersion; }
    // The hook folders marked passable, in collection order.
    std::vector<KivFolder*> GetPassableHookFolders() const;
    // Which values a step needs for their own sake (an output records them, or their evaluation
    // does more than compute them); the steps after the first evaluation of a collection then
    // evaluate only those and the values of the handler they depend on, directly or through other
    // values. Without one (the default) every value is evaluated at every step.
    void SetStepRoots(std::function<bool(const KivValue*)> isRoot);
    // The values a step evaluates, in evaluation order, after the first Evaluate of a collection.
    // A value without an expression, over dependencies that are values whose classes evaluate as
    // every value does, is evaluated by KivValue::EvaluateStepShortcut when it can (the same
    // outcome as Evaluate, without its walk over the dependencies).
    const std::vector<KivValue*>& GetStepValues() const { return m_stepOrder; }
    // Whether the next Evaluate is a step that evaluates no value, only the folders' hooks: the
    // handler went through a pass since its collection (and since any handler broke off a pass),
    // and its step values are none.
    bool NextPassRunsHooksOnly() const;
    // Whether step value i may take that shortcut.
    bool IsStepShortcut(std::size_t i) const { return i < m_stepPlan.size() && m_stepPlan[i].shortcut; }

    // Values with an expression, an evaluation function or a computed source, computed at
    // ConfigVar or later (re-evaluated by Evaluate), in collection order. The handler takes the
    // other values in its range too (their folders' hooks run), but keeps no list of them: those
    // of the same kind computed before ConfigVar are not evaluated again, and those with nothing
    // to compute have nothing to evaluate.
    const std::vector<KivValue*>& GetValuesToEvaluate() const { return m_values; }
    // The folders whose hooks run, in collection order.
    std::vector<KivFolder*> GetHookFolders() const;

    // Brings the values that `folder` made after handlers passed it by with its members put off
    // (`made`: the members it made, and the members of those that are folders) to what the
    // passes that went through since would have left in them had they been made with the folder:
    // each value with something to compute in a handler's range is evaluated once more for every
    // such pass that would have evaluated it (every pass after a collection, the later steps too
    // unless the handler's step roots leave it out). Then forgets the folder's notes, unless
    // `keepNotes`: the folder still puts off other members, which the same notes catch up later.
    static void CatchUpPassedBy(KivFolder* folder, const std::vector<KivObject*>& made,
                                bool keepNotes = false);
    // Forgets what the handlers noted of a folder going away with its members put off.
    static void ForgetPassedBy(const KivFolder* folder);
    // Between these (they nest), on the calling thread, CatchUpPassedBy catches the values up at
    // once but leaves the handlers' taking in of the members made to the end of the outermost,
    // where each handler takes in every folder's members in the order of the makings, so that
    // its lists, notes and step plan end as they would have one making at a time, while the
    // fixed costs of a taking in are paid once. A handler used on the thread meanwhile (collected,
    // cleared, evaluated, its hooks or marks asked for) and the members made of a folder that a
    // waiting taking in enters take in what waits first. The caller holds the makings' lock until
    // the end (KivFolderMakingBatch), so that no other thread meets a handler before that.
    static void BeginAdoptionBatch();
    static void EndAdoptionBatch();

    // While a step counts a configuration folder's output update from its plan, the folder and
    // its output counter (the step value it evaluates): the count adds one to that counter without
    // reading the folder's own pointer to it, a line of the folder that the step would read for
    // nothing else. Null folder otherwise.
    struct OutputCountInStep {
        const KivConfigFolder* folder;
        KivIntVar* counter;
    };
    static inline thread_local OutputCountInStep tOutputCountInStep{nullptr, nullptr};

private:
    // A folder that gave values, with whether its before-values and its after-values hook ever
    // answered yes. A folder whose before-values hook stays silent leaves the handler (neither hook
    // is asked again); one whose after-values hook alone stays silent keeps its before-values hook,
    // which is what brings an object to the moment before its values are read. 16 bytes: a large
    // model's handlers hold one for each of its objects.
    struct HookFolder {
        KivFolder* folder;
        bool beforeAnswered = false;
        bool afterAnswered = false;
        bool dropped = false;
        bool afterDropped = false;
        // The caller vouched that the before-values hook does nothing at the target moment
        // (MarkPassableHooks).
        bool passable = false;
    };

    // What a step needs of one step value, side by side with the others, so that a step reads of
    // each value only its evaluation marks (and those of its dependency): its owner, its
    // evaluation function as one word, its dependencies (the one of a value of one dependency, the
    // list of a value of more), whether it may take the shortcut and whether it was set. Holds
    // while no value was set or reset and no value's expression, function or dependencies changed
    // (KivValue's stamps).
    struct StepEntry {
        KivValue* value;
        KivFolder* owner = nullptr;
        std::uintptr_t function = 0;
        union {
            // The one dependency of a value of one dependency (null for none or when it is no value).
            KivValue* dependency = nullptr;
            // The dependencies of a value of two or more, in the value's list (which stays where it
            // is while the plan holds: a dependency added changes the definition stamp).
            KivObject* const* dependencies;
        };
        // The number of dependencies; the list itself is read only for two or more.
        std::uint32_t dependencyCount = 0;
        // The flags share the word after the count, so that an entry takes 40 bytes.
        // For a function that is a count of a configuration folder shared by the values computed
        // alike (every update counter's), which count (a FolderCount): the step calls it on the
        // owner itself, without the call through the shared block. kNoFolderCount for every other
        // function.
        std::uint8_t folderCount : 2 = 0;
        // The value is its owner's output counter and the function its output update.
        bool outputCounter : 1 = false;
        bool shortcut : 1 = false;
        bool wasSet : 1 = false;
        // The value's class resets for a moment as KivValue does (KivFolder::TakesMomentPasses).
        bool plainReset : 1 = false;
        // A shortcut value that was not set, whose dependencies are all values and whose moment
        // has come by the target moment: while the plan's stamps hold, a step asks of it only
        // its evaluation marks and its dependencies' (none of these facts changes without the
        // stamps: a computed moment, once known, only ever moves earlier).
        bool ready : 1 = false;
        // An output counter whose function is its owner's output update as a plain function
        // (KivConfigFolder::GetOutputUpdateFunction), which the step calls without the owner's class.
        bool directOutputUpdate : 1 = false;
        // The one dependency is a value that no handler's step resets (not KivValue's
        // m_resetBySteps when the plan was made): while the handler's standing stamp holds
        // (StandingStampForPass), it is evaluated and not under way, and a step does not read
        // its marks.
        bool dependencyStands : 1 = false;
    };

    // The counts of a configuration folder that a step calls on the owner (StepEntry::folderCount).
    enum FolderCount : std::uint8_t {
        kNoFolderCount = 0,
        kCountUpdate = 1,
        kCountDesignUpdate = 2,
        kCountOutputUpdate = 3,
    };

    // For each moment a value may declare, the bits of the handlers of a walk together (at most 64)
    // whose range holds it: what TakeValueTogether asks of every value, found once per walk.
    struct RangeBits {
        RangeBits() = default;
        explicit RangeBits(std::span<AExpressionHandler* const> handlers);
        std::uint64_t Of(EvalMoment declared) const {
            const auto m = static_cast<std::size_t>(static_cast<std::int32_t>(declared) -
                                                    static_cast<std::int32_t>(EvalMoment::NotDefinedDemand));
            return m < ofMoment.size() ? ofMoment[m] : OfAnyMoment(declared);
        }
        std::uint64_t OfAnyMoment(EvalMoment declared) const;

        std::span<AExpressionHandler* const> handlers;
        // From EvalMoment::NotDefinedDemand on.
        std::array<std::uint64_t, 16> ofMoment{};
    };

    // The handlers of a run of makings in a batch's taking in that take the members in together
    // (see AdoptMadeMembersTogether); defined beside it.
    struct AdoptionRun;

    void CollectFolder(KivFolder* folder);
    // CollectFolder after entering the folder, up to its members: claims it and notes it if it is
    // passed by; true when its members are to be collected.
    bool NoteEntered(KivFolder* folder);
    // CollectFolder for the handlers of `walk` whose bits are set in `active`, in one walk (the
    // handlers' orders are marked not built before it).
    static void CollectFolderTogether(const RangeBits& walk, std::uint64_t active, KivFolder* folder);
    // NoteEntered for each handler of `walk` whose bit is set in `active`, in order, but for the
    // handlers' orders: the bits of those whose NoteEntered answers yes.
    static std::uint64_t NoteEnteredInWalk(const RangeBits& walk, std::uint64_t active, KivFolder* folder);
    // The members of `folder` for the handlers of `walk` whose bits are set in `entering`, which
    // entered it: each handler takes its values, the member folders are walked on (by
    // CollectFolderTogether, or by AdoptFolderTogether within the taking in of `run`), and a
    // handler that took a value keeps the folder's hooks.
    static void CollectMembersTogether(const RangeBits& walk, std::uint64_t entering, KivFolder* folder,
                                       const AdoptionRun* run);
    // TakeValue for each handler of `walk` whose bit is set in `entering`: the bits of those that
    // took it.
    static std::uint64_t TakeValueTogether(const RangeBits& walk, std::uint64_t entering, KivValue* value);
    // The end of TakeValueTogether for the handlers whose bits are set in `taking`, which took the
    // value: each lists it when it has something to compute from ConfigVar on.
    static void ListTakenValue(const RangeBits& walk, std::uint64_t taking, KivValue* value);
    // CollectFolder within the taking in of `run`, for its handlers whose bits are set in `active`
    // (see AdoptMadeMembersTogether); `made` when the folder is one of the members made that the
    // taking in enters (a batch's madeFolders).
    static void AdoptFolderTogether(const AdoptionRun& run, std::uint64_t active, KivFolder* folder,
                                    bool made);
    // NoteEntered for each handler of `run` whose bit is set in `entering`, in order, but for the
    // handlers' orders, which their taking in marks: the bits of those whose NoteEntered answers
    // yes.
    static std::uint64_t NoteEnteredTogether(const AdoptionRun& run, std::uint64_t entering,
                                             KivFolder* folder);
    // CollectMember for a value: true when the handler took it.
    bool TakeValue(KivValue* value);
    // Notes that the collection enters `folder`; false when it entered it before (since the last
    // Collect). `made`: the folder is one of the members made that a batch's taking in enters.
    bool EnterFolder(const KivFolder* folder, bool made = false);
    // Moves the folders entered lately into the sorted list of visited folders: always with
    // `always`, else only when they are many against the list (so that many small collections
    // after a large one sort little). `sorted`, when given, holds the folders entered, sorted.
    void KeepEnteredFolders(bool always, std::span<const KivFolder* const> sorted = {});
    // Forgets every folder entered, releasing the memory.
    void ForgetVisitedFolders();
    // The step plan of m_stepOrder, from the values as they stand.
    void BuildStepPlan();
    // A step's evaluation of entry i by its shortcut (KivValue::EvaluateStepShortcut from the
    // plan); false, with nothing done, where the value needs its Evaluate.
    // `note` is the calling thread's tOutputCountInStep.
    bool EvaluateByPlan(const StepEntry& entry, EvalMoment moment, bool setMarksHold,
                        OutputCountInStep& note);
    // Runs the function of a plan entry for EvaluateByPlan and marks its value evaluated, an output
    // counter's count with `note` (the calling thread's tOutputCountInStep) naming it.
    static void RunPlanFunction(const StepEntry& entry, OutputCountInStep& note);
    // Whether no value was set, reset or defined anew since the plan was made (KivValue's stamps).
    bool PlanHolds() const;
    // Whether the dependencies of a plan entry that are values are all evaluated and none under way.
    static bool DependenciesReady(const StepEntry& entry);
    // For a pass that starts: the stamp at which the last NoteStandingDependencies found the
    // standing dependencies ready, which holds while KivValue::GetMarkResetStamp stays it; none
    // (kNoStanding) within another pass on the thread or while a value is counted under way.
    std::uint64_t StandingStampForPass() const;
    // After a pass that went through: the entries whose standing dependency is evaluated and not
    // under way keep their flag, the others lose it, and the standing stamp becomes the mark
    // reset stamp. Nothing while another pass is under way on the thread or a value is counted
    // under way.
    void NoteStandingDependencies();
    // Evaluate once the order and the plan are settled; `first` when the pass evaluates every value.
    void RunPass(bool first, const std::function<bool()>& passMarkedHooks);
    // A step's walk over the values of `order` (the step values) for the target moment; `note` is
    // the calling thread's tOutputCountInStep, which the caller finds (found within the walk, it
    // is looked up anew at every output counter's count, with the registers saved around it).
    void EvaluateStepValues(const std::vector<KivValue*>& order, OutputCountInStep& note);
    // Evaluates the value for the target moment; a failing value logs an error in the expression
    // at its defining token and raises its message on.
    void EvaluateValue(KivValue& value) const;
    // The values and member folders of a folder the collection enters; answers whether it took a
    // value.
    bool CollectMembers(KivFolder* folder);
    // CollectMembers for one member; true when it took a value.
    bool CollectMember(KivObject* member);
    // Takes in `made`, the members a folder that the collection passed by made since, as Collect
    // would have, behind the values collected and evaluated before. Within an adoption batch's
    // taking in, the entered folders are kept and the step plan built once at its end.
    void AdoptMadeMembers(KivFolder* folder, std::span<KivObject* const> made);
    // AdoptMadeMembers for each of `handlers` (each once, at most 64) and each making in turn of
    // the waiting takings in `first` to `end` of the thread's batch, which list these handlers, in
    // one walk: each ends as after its own, the handlers taken in the order given.
    static void AdoptMadeMembersTogether(std::span<AExpressionHandler* const> handlers, std::size_t first,
                                         std::size_t end);
    // The end of AdoptMadeMembers, once the members are walked: `tookValue` when a value of the
    // members themselves was taken, `first` the size of the values' list and `built` whether the
    // order was built before the walk.
    void EndAdoption(KivFolder* folder, bool tookValue, std::size_t first, bool built);
    // Takes in what the adoption batches of the thread hold back (see BeginAdoptionBatch).
    static void AdoptWaitingMembers();
    // Whether `folder` is one of the members a waiting taking in enters, or lies below one.
    static bool IsBelowWaitingAdoption(const KivFolder* folder);
    // The values to evaluate in collection order, each moved behind the values of the handler it
    // depends on (depth first, the order in which KivValue::Evaluate would reach them).
    void BuildEvaluationOrder();
    // Runs the before-values (or after-values) hook of every hook folder for the moment, but for
    // the marked folders' while `passMarked` answers yes (see Evaluate); a folder whose hook has not
    // answered yes by the target moment leaves that hook's list for good.
    void RunHooks(EvalMoment moment, bool before, const std::function<bool()>& passMarked);
    // Runs one folder's before-values (or after-values) hook and counts its answer (see RunHooks).
    void RunHook(HookFolder& entry, EvalMoment moment, bool before);
    // Lists the places of the folders that are not marked passable (m_unmarkedHooks).
    void IndexUnmarkedHooks();
    // The hook list took in a folder: its marks no longer cover every folder.
    void AddHookFolder(KivFolder* folder);
    // Turns the notes of the folders the current collection passed by into counts of their own.
    void EndPassedBy();
    // Adds the folder to the folders the collection passed by.
    void NotePassedBy(const KivFolder* folder) {
        if (m_passedBy == nullptr || m_passedBy.use_count() > 1)
            OwnPassedBy();
        m_passedBy->push_back(folder);
    }
    // Gives the handler a list of the folders passed by of its own: empty, or a copy of the one it
    // shares.
    void OwnPassedBy();
    // Gives back the room the collected lists grew by beyond their sizes.
    void FitCollectedLists();

    KivFolder* m_folder;
    EvalMoment m_target;
    EvalMoment m_start;
    std::vector<KivValue*> m_values;
    std::vector<HookFolder> m_hookFolders;
    // Set when a folder left the hook list during a pass; the pass's end then takes it out.
    bool m_droppedHooks = false;
    // At least the number of hook folders whose after-values hook is still asked (neither it nor the
    // before-values hook dropped): counted by every after-values walk, raised by every folder that
    // joins; 0 lets the after-values walks pass the list by.
    std::size_t m_liveAfterHooks = 0;
    // The version of the marks of passable hooks (MarkPassableHooks); 0 for none. With marks, the
    // places in m_hookFolders of the folders that are not marked, in order: a walk that passes the
    // marked folders by reads only these entries.
    std::uint64_t m_passableVersion = 0;
    std::vector<std::uint32_t> m_unmarkedHooks;
    // m_values in evaluation order, and the same without the values that only follow values of
    // the handler; built at the first Evaluate after a collection, which evaluates all of them
    // (and every pass that evaluates them all makes the first afresh and lets it go at its end).
    std::vector<KivValue*> m_order;
    std::vector<KivValue*> m_stepOrder;
    // For each value of m_stepOrder, what the step needs of it.
    std::vector<StepEntry> m_stepPlan;
    // KivValue's set and definition stamps when the plan was built.
    std::uint64_t m_planSetStamp = 0;
    std::uint64_t m_planDefinitionStamp = 0;
    // Whether some value of the plan resets in a way of its own.
    bool m_planOtherResets = false;
    // Whether some entry of the plan has a standing dependency, and the mark reset stamp when
    // NoteStandingDependencies last looked at them (kNoStanding before it did since the plan was
    // made).
    static constexpr std::uint64_t kNoStanding = ~std::uint64_t{0};
    bool m_planStanding = false;
    std::uint64_t m_standingStamp = kNoStanding;
    bool m_orderBuilt = false;
    // Shared with the notes of folders passed by, which outlive a collection.
    std::shared_ptr<const std::function<bool(const KivValue*)>> m_stepRoot;
    // The passes that went through over the handler's life: those that evaluated every value and
    // the later steps; and the folders with members put off that the collection passed by.
    std::uint64_t m_fullPasses = 0;
    std::uint64_t m_stepPasses = 0;
    // The handlers collected together share one list of the folders passed by; a handler that
    // passes by more makes a list of its own (NotePassedBy). Null for none.
    std::shared_ptr<std::vector<const KivFolder*>> m_passedBy;
    // The count of broken passes (of any handler) when this handler's last pass began.
    std::uint64_t m_brokenPassesSeen = 0;
    // The folders the last Collect, the CollectAlso after it and the members adopted since
    // entered: in m_visited sorted by address (8 bytes a folder, what a large model's handlers
    // keep for as long as they live; the handlers collected together share one list, and a
    // handler that enters more makes a list of its own), and in m_entered those entered since it
    // was last sorted. Null for none.
    std::shared_ptr<const std::vector<const KivFolder*>> m_visited;
    AFlatPointerSet<KivFolder> m_entered;
    // Within an adoption batch's taking in: the handler took in members, and its step plan is due
    // at the end.
    bool m_adoptingInBatch = false;
    bool m_planDueInBatch = false;
    // Within it, whether a member that a waiting taking in enters is among the visited folders (a
    // folder gone whose place a new one took): without one, those members are looked for in
    // m_entered alone.
    bool m_visitedHoldsWaitingMade = true;
    // Within it, the handler that enters the folders and notes those passed by for this one (this
    // one itself, or null, when it does so for itself; see AdoptWaitingMembers), the place of the
    // handler among those that take members in, and what it answered when it last entered a folder.
    AExpressionHandler* m_batchLead = nullptr;
    std::uint32_t m_batchIndex = 0;
    bool m_enteredInBatch = false;
    // Within it, for a handler that leads, how many of the members made it entered.
    std::size_t m_madeEnteredInBatch = 0;
    bool LeadsInBatch() const { return m_batchLead == nullptr || m_batchLead == this; }
};
