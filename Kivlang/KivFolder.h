#pragma once
// KivFolder: the container object of a Kivano model. Every folder a model declares, and every
// class whose objects have members (segments, joints, studies, functions, the model root
// "Main"), is a KivFolder or derives from it. A folder owns its members in the order they were
// built, answers the name and path lookups of the language, and forwards the passes of a model
// load to its members.

#include "Kivlang/AExpectedMembers.h"
#include "Kivlang/KivRealObject.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class AClassOperations;
class ADataLock;
class AExpressionHandler;
class KivFloat;
class KivFolderMakingLock;
class KivMemberRange;
namespace ZEP {
class ZEPCompositeObject;
class ZEPContainer;
class ZEPObject;
} // namespace ZEP

// A cached, typed view of one folder's members (see KivPick.h). The folder owns the pickers
// registered with it. When its member-list version wraps around it tells each of them that its
// view is out of date whatever version it saw; the picker rescans at its next read, when the
// change that wrapped the version has been made.
class KivMemberPicker {
public:
    virtual ~KivMemberPicker() = default;
    virtual void Rescan() = 0;
};

// One entry of a folder's documentation lists: the text of a documentation link or comment, and
// the complete name of the folder whose KivDoc member gives it.
struct KivDocumentationEntry {
    std::string text;
    std::string folderName;
    bool operator==(const KivDocumentationEntry&) const = default;
};

// The members of a folder in member order. A plain vector of pointers: most folders hold a few
// members, and a deque would take a block of 512 bytes for each of them. It compares equal to a
// deque of the same pointers, as the member list was one.
class KivMemberList : public std::vector<KivObject*> {
public:
    using std::vector<KivObject*>::vector;
    friend bool operator==(const KivMemberList& members, const std::deque<KivObject*>& other) {
        return std::equal(members.begin(), members.end(), other.begin(), other.end());
    }
};

class KivFolder : public KivRealObject {
    KIV_RUNTIME_CLASS(KivFolder)

    KivFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // Deletes the pickers, then the members, first to last.
    ~KivFolder() override;

    // --- The member list ---------------------------------------------------------------------

    // These make the members a folder put off making first (see MakeMembers).
    std::size_t GetMemberCount() const { return MembersMadeNow().size(); }
    bool IsEmpty() const { return MembersMadeNow().empty(); }
    // Member `index` for reading; std::out_of_range outside the list.
    KivObject* GetMember(std::size_t index) const { return MembersMadeNow().at(index); }
    // Makes an object of the class T for a factory: new T(args...). The member list of a folder of
    // T takes room at once for as many members as the last object of T made in its constructors,
    // as the constructors of a class make the same members object after object; only the room
    // of the list differs from growing it member by member.
    template <typename T, typename... Args> static T* NewObject(Args&&... args);
    // Takes room in the member list for `count` members at once, for a folder whose members are
    // added after it is made; a list with room for as many keeps its room.
    void ReserveMembers(std::size_t count) { m_members.reserve(count); }
    const KivMemberList& GetMembers() const { return MembersMadeNow(); }

    // --- Members made when first needed --------------------------------------------------------

    // A folder of settings that models seldom look at (a drawing, its text font) may put off
    // making its class's members until something needs them: a listing of its members, a lookup
    // of one by name or path, the model text naming the folder, a writer of the folder. Until
    // then it has only the members its base classes made; the passes of a model load go by it,
    // and noting which ones did,
    // it gives its members, when they are made, the state those passes would have left them in.
    // Only members without an expression are put off this way, and a folder of the class
    // must not read them in its own passes while they are put off (they hold the class's
    // defaults then, and nothing named them).
    //
    // Any thread that reads the tree may be the first to need them. The making runs under one
    // lock (the model's data lock where other threads read the tree, see
    // KivMainFolder::SetTreeReadByOtherThreads), and a thread that reads a folder while another
    // thread makes its members waits until that making is over: every reader sees a folder's
    // members either as they were before the making or once all of them are made and caught up.
    bool HasMembersPutOff() const {
        WaitForMakingElsewhere();
        return m_membersPutOff.Acquire();
    }
    // Makes the members now when they were put off; nothing otherwise.
    void MakeMembers() const {
        if (m_membersPutOff.Acquire() || m_membersInPlacePutOff.Acquire() != 0)
            const_cast<KivFolder*>(this)->MakePutOffMembersLocked();
        else
            WaitForMakingElsewhere();
    }
    // The number of slots of members put off in place (see PutOffMemberInPlace).
    static constexpr unsigned kSlotsInPlace = 8;
    // Makes the members that the class put off (see PutOffMembers) when they were, not those put
    // off in place: what the class's own accessors of its members need.
    void MakeMembersPutOffByClass() const {
        if (m_membersPutOff.Acquire())
            const_cast<KivFolder*>(this)->MakeClassMembersPutOffLocked();
        else
            WaitForMakingElsewhere();
    }
    // Whether a member of the class waits in its place to be made (see PutOffMemberInPlace), any
    // or the one of `slot`.
    bool HasMemberPutOffInPlace() const {
        WaitForMakingElsewhere();
        return m_membersInPlacePutOff.Acquire() != 0;
    }
    bool HasMemberPutOffInPlace(unsigned slot) const {
        WaitForMakingElsewhere();
        return slot < kSlotsInPlace && (m_membersInPlacePutOff.Acquire() & (1u << slot)) != 0;
    }
    // Makes the member of `slot` now when it waits in its place, and no other; nothing otherwise.
    void MakeMemberInPlace(unsigned slot) const {
        if (HasMemberPutOffInPlace(slot))
            const_cast<KivFolder*>(this)->MakeMemberInPlaceLocked(slot);
    }
    // The members made so far, putting nothing off: what the walks over a model's tree see.
    // Within a MakeOnlyWhenFree guard, on a thread that does not hold the lock of the makings, the
    // list of a folder that still puts members off is a copy taken while no making of it was under
    // way (see MakeOnlyWhenFree): a making that another thread starts meanwhile leaves it whole.
    const KivMemberList& GetMembersMade() const {
        if (m_membersPutOff.Acquire() || m_membersInPlacePutOff.Acquire() != 0)
            return MembersMadeWhilePutOff();
        WaitForMakingElsewhere();
        return m_members;
    }
    // The number of folders that have made members they had put off, since the program started.
    static std::uint64_t GetPutOffMemberBuilds();
    // For its lifetime, a making of members put off that the calling thread needs runs only when
    // its lock is free at once: where another thread holds it (the worker at its work on the
    // model, which holds the model's data lock for as long as that work lasts) the members stay
    // put off, and a listing of them shows those made so far. What reads the tree so, where it
    // must not wait (the user interface while the worker runs, a thread that holds the scene's
    // lock), asks Refused afterwards and comes back once the worker has let go. Guards nest.
    // A listing of a folder whose making was left undone, and within the guard every listing of
    // the members made so far of a folder that still puts members off while the lock is not the
    // thread's, reads a copy of its member list taken while no thread was making its members: the
    // list as it was before a making or once that making was over, never one half made. The copy
    // is taken once per folder and kept until the outermost guard ends.
    class MakeOnlyWhenFree {
    public:
        MakeOnlyWhenFree();
        ~MakeOnlyWhenFree();
        MakeOnlyWhenFree(const MakeOnlyWhenFree&) = delete;
        MakeOnlyWhenFree& operator=(const MakeOnlyWhenFree&) = delete;
        // Whether a making was left undone within the guard's lifetime so far.
        bool Refused() const;
        // The makings the calling thread left undone so since it started.
        static std::uint64_t RefusedOnThread();

    private:
        std::uint64_t m_refusedBefore;
    };
    // Held while the calling thread reads the members made so far (GetMembersMade) of folders
    // that put members off, without making them: where other threads read the tree it takes the
    // model's data lock when that is free at once, so that no making changes the lists meanwhile.
    // Holds tells whether the reading may go on so: always where no other thread reads the tree,
    // or when the calling thread holds the lock already. Where it may not (the worker is at its
    // work), the reader lists the members as GetMembers does.
    class MadeMembersReading {
    public:
        explicit MadeMembersReading(const KivFolder& inTree);
        ~MadeMembersReading();
        MadeMembersReading(const MadeMembersReading&) = delete;
        MadeMembersReading& operator=(const MadeMembersReading&) = delete;
        bool Holds() const { return m_holds; }

    private:
        ADataLock* m_taken = nullptr;
        bool m_holds = true;
    };
    // The classes of what a making of members put off builds: every object that such a making
    // builds, at any depth, is a value or of a class declared here or derived from one. The
    // libraries whose classes put members off declare them when Kivano starts; declaring a class
    // again changes nothing. A walk that looks through the tree for objects of some classes, none
    // of them among these, need not make what the folders put off (ClassesBuiltPutOff).
    static void DeclareClassBuiltPutOff(const KivRuntimeClass* runtimeClass);
    // The registered language classes (ALibraryRegistry) that are declared or derive from one
    // declared: every class that an object built by a making of members put off may have, values
    // aside.
    static std::vector<const KivRuntimeClass*> ClassesBuiltPutOff();
    // Whether folders built from now on may put off making their members (true at first); false
    // builds every member at once, as a model whose folders never put off anything.
    static void SetPuttingOffAllowed(bool allowed);
    static bool IsPuttingOffAllowed();
    // The direct members of one language class T, in member order, of any object (an object
    // that is no folder has none); defined in KivFolderFilter.h. FilterMembers tests each member
    // itself when the iteration reaches it, so a reference never passes; GetMembersOfClass and
    // CountMembersOfClass look through linked references.
    template <typename T> static KivMemberRange FilterMembers(const KivObject* object);
    template <typename T> static std::vector<T*> GetMembersOfClass(const KivObject* object);
    template <typename T> static std::size_t CountMembersOfClass(const KivObject* object);
    // Member entry `index` for writing; counts a change first. std::out_of_range outside the list.
    KivObject*& GetMemberAt(std::size_t index);
    // Appends an object that is being built with this folder as owner, and counts a change. It
    // must not call the new member's virtual operations: the member is not built yet.
    virtual void AppendMember(KivObject* member);
    // Takes the object out of the member list, keeping the order of the others; nothing when it
    // is not a member. The object is not deleted.
    void RemoveMember(KivObject* member);
    // Empties the member list without deleting the members.
    void ClearMembers();

    // Incremented by every change of the member list; pickers compare it with the version they
    // scanned. When it wraps around to 0 every picker is told to rescan.
    std::uint32_t GetMemberListVersion() const { return m_memberListVersion; }
    // The member-list version right after the last change that was not an append (a removal, a
    // clearing, a writable access to a member position, a restored version); 0 when there was
    // none since the version last wrapped. A picker that scanned at a version at or after it has
    // seen every member that is not at the end of the list.
    std::uint32_t GetReorderVersion() const { return m_reorderVersion; }
    // Registers a picker of this folder's members; the folder owns it from now on.
    void AddPicker(KivMemberPicker* picker);

    // Made empty on the first request: most folders expect nothing. The const form answers an
    // empty list for a folder that has none.
    AExpectedMembers& GetExpectedMembers();
    const AExpectedMembers& GetExpectedMembers() const;

    // The object as a folder when its class is KivFolder or derives from it, else null.
    static KivFolder* DynamicCast(KivObject* object);
    // True when `ancestor` owns `object`, or owns its owner, and so on; also true for no ancestor.
    static bool IsAncestorOf(const KivObject* ancestor, const KivObject* object);

    // --- Lookups -----------------------------------------------------------------------------

    // The index of the first member named exactly `name` (bytes and length), or -1.
    std::int32_t FindMemberExact(std::string_view name) const;
    // A dotted path below this folder ("Model.Seg1.r"); linked references on the way continue
    // in their targets. No wildcards; null for every miss.
    KivObject* FindMemberPath(std::string_view path);
    // Appends the members whose names match `pattern` ("Seg?", "*.Pos"), in member order. A
    // dotted pattern continues in each matching folder, and in the target of each matching
    // linked reference.
    void CollectMatching(std::vector<KivObject*>& collected, std::string_view pattern);
    // Forgets the lookup index of member names; a member that is renamed calls it.
    void ForgetNameIndex() { m_nameIndexValid = false; }

    // --- Settings over the subtree -----------------------------------------------------------

    // Sets the initialisation demand of every object below the folder (not of the folder).
    void SetMembersInitDemand(InitDemand demand);
    // Marks the folder and every object below it Deprecated with `note`.
    void DeprecateRecursive(const std::string& note);

    // --- Expression handler ----------------------------------------------------------------------

    // Evaluates again the values of the subtree that are computed after the model's configuration
    // (DesignVar to RuntimeVar), so that values depending on changed ones follow them. The first
    // call collects those values into the folder's own expression handler; later calls reuse the
    // collection until ResetReevaluation.
    void ReevaluateValues();
    // Forgets the collection: the next ReevaluateValues collects the subtree again.
    void ResetReevaluation();
    // Whether the folder's handler holds a collection.
    bool IsReevaluationBound() const { return m_reevaluationBound; }
    // The handler that collected the folder last (the folder's claim); null when unclaimed.
    AExpressionHandler* GetClaimingHandler() const { return m_claimedBy; }
    void SetClaimingHandler(AExpressionHandler* handler) { m_claimedBy = handler; }
    // Clears the claim of the folder and of every folder below it.
    void ClearHandlerClaims();

    // --- Reference graph -----------------------------------------------------------------------

    KivReferenceNode* GetReferenceNode() const { return m_referenceNode.get(); }

    // --- Operations of every object ------------------------------------------------------------

    // The hidden property when the model decided it; otherwise hidden unless a member was
    // declared in the model text.
    bool IsHidden() const override;
    // The decision of the folder's "Hidden" switch when it has one (HiddenProperty); otherwise
    // decided: not hidden.
    std::optional<bool> QueryHiddenProperty() const override;
    // Marks the folder as one whose "Hidden" switch member decides its hidden property.
    void MarkHiddenSwitch() { m_hasHiddenSwitch = true; }
    void RegisterMembersInScope() override;
    // Leading dots climb to owners; "Main." starts at the model root from any folder and "Main"
    // alone answers the model root; anything else is a dotted path below this folder.
    KivObject* FindMember(std::string_view name) override;
    KivObject* FindMemberAlongNames(KivNameSegments path) override;
    KivObject* FindMemberByName(const ACollectedStr& name) override;
    // The first object of a depth-first search of the whole subtree with that name; references
    // are not followed.
    KivObject* FindMemberByNameText(const ACollectedStr& name) override;
    KivObject* FindMemberAlongTexts(KivNameSegments path) override;

    void ResetUpdateState() override;
    void CheckInitDemand() override;
    void UpdateValidEvaluationMoment() override;
    void CollectDependencies() override;
    void CheckCircularDependency() override;
    void CheckCircularChain(KivDependencyChain* chain, bool countVisit, bool pass) override;
    // The folder's own update, then every member's post-processing.
    void DoLoadPostProcess() override;
    // The object's update (owner check), then the member expectations of the folder.
    void Update() override;
    void PassForMoment(EvalMoment moment) override;
    void ResetForMoment(EvalMoment moment) override;
    void PrepareOutputs() override;
    void DoLoad_LinkIds(int flag) override;
    // Builds the folder's node once: its children are the nodes of its members, in order.
    KivReferenceNode* BuildReferenceGraph() override;
    void FreeReferenceNode() override;
    void CheckReferenceChain(const KivReferenceChain* chain) override;

    // --- Model text and class operations --------------------------------------------------------

    // The folder body between braces (see WriteBody), closed.
    void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const override;
    // The folder body at indentation `level`: "{...}" when folders are not expanded and the level
    // is not 0; otherwise a line break, "{", the members that the options keep (sorted by name
    // when asked), placeholder lines for the expected members when asked, and with `close` the
    // closing "}". The caller writes what follows.
    void WriteBody(std::ostream& out, int level, const ModelTextOptions& options, bool close) const;
    // The members sorted by name, bytes compared as unsigned values; members of equal names keep
    // their member order.
    void SortedMembers(std::vector<KivObject*>& sorted) const;
    // The dump of the folder and its subtree: the folder, then every member's own dump. After
    // every `limit` objects (limit above 0) an interactive user is asked whether to show more,
    // cancel or show all; a cancel writes "Dump classoperation canceled" and answers -1.
    int WriteModelTextCounted(std::ostream& out, int& limit, int& counter,
                              const ModelTextOptions& options) const override;
    // The folder's element with the elements of its members nested inside; the caller closes it.
    void WriteXmlDumpOpen(std::ostream& out, int level, int flag) const override;
    // The object's part of the class reference, then the folder's expected members (class,
    // counts, search levels, documentation) and an entry for every member below the folder,
    // depth first, named by its dotted path from the folder ("F", then "F.V").
    void WriteClassReference(std::ostream& out) override;
    // The object's adaptor of the folder kind, when it has none. Then every member's adaptors.
    void CreatePluginAdaptors() override;
    std::unique_ptr<IIKivObject> MakePluginAdaptorOfKind() override;
    // The object's operations with the folder's "Dump" in place of the object's and "Save Values"
    // added: "Object Description", "Dump", "Dump All", "Save Values".
    AClassOperations* GetClassOperations() override;
    // "Dump": the folder and its subtree into the log, one record per object, asking after every
    // 300 objects (or the number given as argument 0).
    void DumpOperation(const ACollectedStr& name, const IADataList* arguments, void* context);
    // "Save Values": the values below the folder that were set into a modified-values file, named
    // by argument 0 or asked from the user.
    void SaveValuesOperation(const ACollectedStr& name, const IADataList* arguments, void* context);

    // --- Operations of folders -----------------------------------------------------------------

    // The folder's moment hook, then the hooks of every member folder.
    virtual void RunMomentHooks(EvalMoment moment);
    virtual void RunReevaluationHooks(EvalMoment moment);
    // The folder's member updates for the moment, then those of every member folder.
    virtual void RunMemberUpdates(EvalMoment moment);
    // Class hooks per moment; nothing in a plain folder.
    virtual bool MomentHook(EvalMoment moment) { return false; }
    virtual bool ReevaluationHook(EvalMoment moment) { return false; }
    // Updates every value member whose evaluation moment is `moment`, in member order. At
    // ConfigVar it then checks the folder's member expectations (an unmet one is a fatal error)
    // and answers the check's answer with its lowest byte set to 1; at other moments the
    // answer's lowest byte is 0.
    virtual std::uint32_t EvaluateMembersAtMoment(EvalMoment moment);
    // True when `value`, a member of the folder, is the value whose history the folder hands back
    // to the model (an output function's "Val"): the design studies must record it, so a model
    // load marks it design-related. No member of a plain folder is.
    virtual bool IsDesignatedOutputValue(const KivFloat& value) const { return false; }

    // --- Reports and documentation ---------------------------------------------------------------

    // Reports, as important warnings, every direct member that is Deprecated and defined in the
    // model, and every direct reference member whose target is Deprecated (defined or not).
    virtual void ReportDeprecatedMembers();
    // ReportDeprecatedMembers on the folder and on every folder below it.
    void ReportDeprecatedRecursive();
    // The documentation of the folder's KivDoc members, in member order, followed by that of its
    // owners up to the root; built on the first request and kept until ResetDocumentation.
    const std::vector<KivDocumentationEntry>& GetDocumentationLinks();
    const std::vector<KivDocumentationEntry>& GetDocumentationComments();
    bool HasDocumentationLinks() { return !GetDocumentationLinks().empty(); }
    // Builds both lists anew.
    void BuildDocumentationLists();
    // Forgets the lists of the folder and of every folder below it; the next request builds them.
    void ResetDocumentation();

    // --- The 3-D scene ---------------------------------------------------------------------------

    // The number of drawn objects of the subtree: the sum over the member folders. A folder that
    // draws nothing itself adds nothing of its own; drawable classes add one for themselves.
    virtual int CountSceneObjects() const;
    // Whether the subtree draws anything (CountSceneObjects() > 0), answered at the first drawn
    // object found: the scene build asks it of every folder it passes. A class that counts
    // itself in CountSceneObjects answers here alike.
    virtual bool DrawsAnything() const;
    // Placement of the folder's node in the 3-D scene.
    virtual std::array<double, 3> GetScenePosition() const { return {0.0, 0.0, 0.0}; }
    virtual std::array<double, 4> GetSceneOrientation() const { return {1.0, 0.0, 0.0, 0.0}; }
    virtual double GetSceneScalar() const { return 1.0; }
    // Whether the folder's scene object is a part of its owner's (false for every folder).
    virtual bool GetSceneFlag() const { return false; }
    // The scene object that the folder built (null before; the scene layer's ZEP::BuildScene
    // stores it).
    virtual ZEP::ZEPObject* GetSceneComposite() const {
        return m_rareFolder ? m_rareFolder->sceneComposite : nullptr;
    }
    virtual void SetSceneComposite(ZEP::ZEPObject* sceneObject);
    // Builds the folder's own scene object under `parent` and answers it, for the classes that
    // draw (the drawings build theirs with their primitives). Null, as here, asks the scene
    // layer for a plain composite linked to the folder (ZEP::BuildScene).
    virtual ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                                bool part) {
        return nullptr;
    }

    // FindMemberExact for a plain name; -1 for a dotted one, which names no single member.
    virtual std::int32_t FindMemberIndex(std::string_view name) const;
    virtual std::int32_t FindMemberIndexOf(const ACollectedStr& name) const {
        return FindMemberIndex(name.GetView());
    }
    // CollectMatching, except that a pattern beginning with the segment "Main" is taken from the
    // model root.
    virtual void CollectMembers(std::vector<KivObject*>& collected, std::string_view pattern);
    // CollectMembers here, then in every member folder down to `depthLimit` levels below the
    // folder where the walk started (-1: no limit); `depth` is this folder's level.
    virtual void CollectMembersToDepth(std::vector<KivObject*>& collected, std::string_view pattern,
                                       int depthLimit, int depth);

protected:
    // Sets the member-list version without counting a change, for a class that restores a
    // version it saved; the pickers rescan when the next change wraps it to 0.
    void SetMemberListVersion(std::uint32_t version) {
        m_memberListVersion = version;
        m_reorderVersion = version;
        m_memberListsValid = false;
        m_updateMomentsStamp = 0;
        MemberListChanged();
    }
    // Puts off making the members: a class that does so calls it in its constructor instead of
    // making them, and makes them in MakeMembersPutOff.
    // Nothing is put off while that is not allowed (SetPuttingOffAllowed); answers
    // whether the members were put off.
    bool PutOffMembers();
    // Makes the members that the class put off, in the order its constructor would have.
    virtual void MakeMembersPutOff() {}
    // Puts off making one member of the class that models seldom name and a load does not need
    // (a constraint's reaction, a default drawing), keeping its place: the class calls it in its
    // constructor where it would make the member. Until the member is made, a listing of the
    // members, a lookup of its name, the model text naming it or a writer of the folder makes it;
    // the folder's other members and lookups of other names leave it be. The passes of the model
    // load and of the expression handlers that go by the folder are noted, and the member, when
    // made, goes through them (a configuration folder is configured when its owner is). Nothing is
    // put off while that is not allowed (SetPuttingOffAllowed); answers whether it
    // was. A folder puts off up to kSlotsInPlace members so, each in a slot that its class
    // numbers: the slots of a class follow those of its base classes, in the order the
    // constructors put the members off.
    bool PutOffMemberInPlace(unsigned slot);
    // The place among the members of the member that the class builds next, once every member
    // put off in place before it is made: what the class keeps for a member it puts off now.
    std::size_t GetPlaceOfNextMember() const;
    // Makes the member of `slot` put off in place (it is appended as every member is) and answers
    // its place as GetPlaceOfNextMember answered when it was put off: the folder moves it there.
    virtual std::size_t MakeMemberPutOffInPlace(unsigned slot) { return 0; }
    // The name of the member of `slot` put off in place.
    virtual std::string_view GetNameOfMemberPutOffInPlace(unsigned slot) const { return {}; }
    // The member field of a class that may put its members off, made first when they were.
    template <typename T> T* Made(T* const& member) const {
        MakeMembersPutOffByClass();
        return member;
    }
    // Runs whenever the member list changes or its version is set: a class that keeps what it
    // derived from its members drops it here, instead of comparing versions at every use. Runs
    // while the folder is built too, where only the classes built so far take part.
    virtual void MemberListChanged() {}
    // Runs `operation` on each member that IsKindOfFolder, first to last, as a loop over every
    // member by index that passes the others over would: a member added or removed by an
    // operation is met (or missed) as that loop meets it. The passes over the model at every
    // evaluation moment use it, so that they touch the folders of the tree and not its values.
    template <typename Operation> void ForEachSubfolder(Operation operation) {
        ForEachListedMember(
            &KivFolder::Subfolders, [](const KivObject& member) { return IsSubfolder(member); },
            [&operation](KivObject& member) { operation(static_cast<KivFolder&>(member)); });
    }

private:
    // The placeholder lines of the expected members of a class template.
    void WriteMemberTemplates(std::ostream& out, int level) const;
    void CountChange();
    // Counts a change that does more than append.
    void CountReorder();
    void BuildNameIndex() const;
    // The put-off state of a folder: written by the thread that makes the members, under the
    // making's lock, and read by any thread (see MakeMembers). Within the folder's own code, a
    // plain value.
    template <typename T> class PutOffState {
    public:
        PutOffState() = default;
        PutOffState(const PutOffState&) = delete;
        PutOffState& operator=(const PutOffState&) = delete;
        operator T() const { return m_value.load(std::memory_order_relaxed); }
        PutOffState& operator=(T value) {
            m_value.store(value, std::memory_order_release);
            return *this;
        }
        T Acquire() const { return m_value.load(std::memory_order_acquire); }

    private:
        std::atomic<T> m_value{};
    };
    // The number of threads that are making members put off at this moment; the making's lock
    // counts them.
    static std::atomic<int> s_threadsMaking;
    static void CountThreadMaking(int change);
    friend class KivFolderMakingLock;
    // Returns at once unless another thread is making the folder's members; then waits until it
    // is done (or has let go of the making's lock while it waits for this thread).
    void WaitForMakingElsewhere() const {
        if (s_threadsMaking.load(std::memory_order_acquire) != 0)
            WaitWhileMadeElsewhere();
    }
    void WaitWhileMadeElsewhere() const;
    // The member list once the members put off are made (see MakeMembers); within a
    // MakeOnlyWhenFree guard whose making was left undone, the copy described there.
    const KivMemberList& MembersMadeNow() const {
        if (m_membersPutOff.Acquire() || m_membersInPlacePutOff.Acquire() != 0)
            return const_cast<KivFolder*>(this)->MakePutOffMembersLocked();
        WaitForMakingElsewhere();
        return m_members;
    }
    // GetMembersMade of a folder that still puts members off.
    const KivMemberList& MembersMadeWhilePutOff() const;
    // The copy of the member list that a MakeOnlyWhenFree guard keeps for the folder (see there).
    const KivMemberList& MembersCopiedWhileNotMade() const;
    // These take the making's lock, then make what is still put off; the first answers the member
    // list (see MembersMadeNow).
    const KivMemberList& MakePutOffMembersLocked();
    void MakeClassMembersPutOffLocked();
    void MakeMemberInPlaceLocked(unsigned slot);
    void MakeMemberNamedLocked(std::string_view name);
    // Makes every member put off (both kinds) and brings them to the state of the passes the
    // folder noted.
    void BuildPutOffMembers();
    // Makes the members the class put off (MakeMembersPutOff) and catches them up.
    void BuildClassMembersPutOff();
    // Makes the member of `slot` put off in place, moves it there and brings it to the state of
    // the passes.
    void BuildMemberPutOffInPlace(unsigned slot);
    // Brings members made later to the state of the passes noted and of the handlers' passes.
    void CatchUpMadeMembers(const KivMemberList& made, std::uint8_t passes, std::uint16_t moments);
    // Makes the member put off in place that `name` names.
    void MakeMemberNamed(std::string_view name) const {
        if (m_membersInPlacePutOff.Acquire() != 0)
            const_cast<KivFolder*>(this)->MakeMemberNamedLocked(name);
        else
            WaitForMakingElsewhere();
    }
    void BuildMemberNamed(std::string_view name);
    // The room that the member list of the next folder this thread constructs takes at once; 0
    // for none (see NewObject).
    static void SetRoomOfNextFolder(std::uint32_t room);
    // Makes what a lookup of `name` makes: the member put off in place of that name, the members
    // put off by the class. True when the name index answers the lookup (see FindInNameIndex).
    bool PrepareLookup(std::string_view name) const;
    // The index of the first member named `name` in the name index, or -1.
    std::int32_t FindInNameIndex(std::string_view name) const;
    // Whether `name` is the name of a member put off in place that still waits.
    bool NamesMemberWaitingInPlace(std::string_view name) const;
    // The passes of a model load that a folder with members put off notes.
    enum PassWhilePutOff : std::uint8_t {
        kDependenciesCollected = 1,
        kCircularityChecked = 2,
        kInitDemandChecked = 4,
        kMomentsDecided = 8,
        kPostProcessed = 16,
        kAdaptorsDue = 32,
    };
    // Notes a pass of the model load while the members are put off.
    void NotePass(std::uint8_t pass) {
        if (m_membersPutOff || m_membersInPlacePutOff != 0)
            m_passesWhilePutOff |= pass;
    }
    // The member named by the first segment, or what it answers for the rest of the path.
    KivObject* FindAlongPath(KivNameSegments path, KivObject* (KivObject::*continueIn)(KivNameSegments));
    // Runs the operation on every member; a member may be appended while it runs.
    template <typename Operation> void ForEachMember(Operation operation) {
        for (std::size_t i = 0; i < m_members.size(); ++i)
            operation(*m_members[i]);
    }

    // The members that take part in the passes of every moment, by position, built when a pass
    // first asks and built again after the members change: the folders (IsKindOfFolder), and the
    // members that take the moment resets and passes, which are all but the values of the plain
    // value classes (whose passes do nothing and whose reset only ends an evaluation; see
    // PlainValueClasses.h) and the linked references of the plain reference class (whose passes
    // and reset do nothing).
    static bool IsSubfolder(const KivObject& member);
    static bool TakesMomentPasses(const KivObject& member);
    // A handler's step resets the values of the plain value classes without asking them.
    friend class AExpressionHandler;
    const std::vector<std::uint32_t>& Subfolders();
    const std::vector<std::uint32_t>& PassTakers();
    void BuildMemberLists();
    // The moments at which EvaluateMembersAtMoment updates a member (bit 1 << moment): those of
    // the value members' specs, looked at again after the members or any spec's moment changed.
    std::uint16_t UpdateMoments();
    // Runs `operation` on the members of a list, first to last, as a loop over every member by
    // index that passes over those that fail `test` would.
    template <typename Test, typename Operation>
    void ForEachListedMember(const std::vector<std::uint32_t>& (KivFolder::*list)(), Test test,
                             Operation operation) {
        const std::uint32_t version = m_memberListVersion;
        const std::vector<std::uint32_t>& listed = (this->*list)();
        for (std::size_t e = 0; e < listed.size(); ++e) {
            const std::size_t index = listed[e];
            operation(*m_members[index]);
            if (m_memberListVersion != version || !m_memberListsValid) {
                // The members changed: the loop goes on over the members as they are now.
                for (std::size_t i = index + 1; i < m_members.size(); ++i)
                    if (test(*m_members[i]))
                        operation(*m_members[i]);
                return;
            }
        }
    }
    // Runs `operation` on each member that takes the moment resets and passes.
    template <typename Operation> void ForEachPassTaker(Operation operation) {
        ForEachListedMember(&KivFolder::PassTakers, TakesMomentPasses, operation);
    }

    KivMemberList m_members;
    std::vector<std::uint32_t> m_subfolders;
    std::vector<std::uint32_t> m_passTakers;
    bool m_memberListsValid = false;
    // Set while the destructor deletes the members, from a list turned round.
    bool m_tearingDown = false;
    // Members put off, the passes of the load that went by them (bits, see KivFolder.cpp) and the
    // moments whose member updates went by them (bit 1 << moment).
    PutOffState<bool> m_membersPutOff;
    std::uint8_t m_passesWhilePutOff = 0;
    std::uint16_t m_momentsWhilePutOff = 0;
    // Set for a folder with a "Hidden" switch member (MarkHiddenSwitch).
    bool m_hasHiddenSwitch = false;
    bool m_reevaluationBound = false;
    // Whether the name index of a wide folder stands for its members (see below).
    mutable bool m_nameIndexValid = false;
    // The slots whose members wait in their places (bit 1 << slot; PutOffMemberInPlace).
    PutOffState<std::uint8_t> m_membersInPlacePutOff;
    // The moments at which a value member is updated (bit 1 << moment), found at the moment-change
    // stamp m_updateMomentsStamp (0: not found since the members last changed).
    std::uint16_t m_updateMoments = 0;
    std::uint32_t m_memberListVersion = 0;
    std::uint32_t m_reorderVersion = 0;
    std::uint32_t m_updateMomentsStamp = 0;
    std::unique_ptr<AExpectedMembers> m_expectedMembers;
    std::unique_ptr<KivReferenceNode> m_referenceNode;
    AExpressionHandler* m_claimedBy = nullptr;
    // The documentation lists, made on the first request.
    struct DocumentationLists {
        std::vector<KivDocumentationEntry> links;
        std::vector<KivDocumentationEntry> comments;
    };
    // What few folders have, behind one pointer made when the first of them is: member pickers,
    // the scene object of a folder in a model view, the handler of ReevaluateValues, the
    // documentation lists, and the name index of a wide folder. Wide folders look names up
    // through an index of the first member of each name, built on first use and kept up to date
    // by appends; other changes drop it.
    struct RareFolderParts {
        std::vector<std::unique_ptr<KivMemberPicker>> pickers;
        ZEP::ZEPObject* sceneComposite = nullptr;
        std::unique_ptr<AExpressionHandler> reevaluation;
        std::unique_ptr<DocumentationLists> documentation;
        std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> nameIndex;
    };
    RareFolderParts& RareFolder() const;
    mutable std::unique_ptr<RareFolderParts> m_rareFolder;
};

// Makes every member put off in the subtree of `root` (references not followed), members made
// this way included; a null root makes nothing.
void MakeMembersPutOffBelow(KivFolder* root);

template <typename T, typename... Args> T* KivFolder::NewObject(Args&&... args) {
    if constexpr (std::is_base_of_v<KivFolder, T>) {
        static std::atomic<std::uint32_t> room{0};
        SetRoomOfNextFolder(room.load(std::memory_order_relaxed));
        struct Reset {
            ~Reset() { SetRoomOfNextFolder(0); }
        } reset;
        T* object = new T(std::forward<Args>(args)...);
        const std::size_t made = static_cast<const KivFolder*>(object)->m_members.size();
        room.store(made <= UINT32_MAX ? static_cast<std::uint32_t>(made) : 0, std::memory_order_relaxed);
        return object;
    } else {
        return new T(std::forward<Args>(args)...);
    }
}
