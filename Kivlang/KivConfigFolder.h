#pragma once
// KivConfigFolder: the base of every model object that is set up once after the model's
// constants are known and before its variables are evaluated: segments, frames and nodes,
// kinematic measures, drivers and joints, forces, muscles, surfaces, drawings, cameras, charts,
// operations and studies.
//
// Three integer members count how often the folder's configuration ("UpdConfig", at Const), its
// design variables ("UpdDesign", at DesignVar) and its outputs ("UpdOutput", at OutputVar) were
// evaluated; the counting operations are also the hooks at which a subclass refreshes what it
// derives from them (an override that calls the base keeps the count running).
//
// A configuration folder is configured exactly once per model load, after the folders it
// depends on. A subclass does its set-up in ConfigureHook and, for each configuration folder it
// needs to be set up first, calls ConfigureDependency(folder), which configures that folder and
// records the dependency. A dependency circle is refused with the fatal error "Circular
// dependency in configuration.". The model root keeps every configuration folder of the model
// in a registry; SetupDependencyArray puts them in dependency order, and from ConfigVar on the
// per-moment passes of the model (moment hooks, re-evaluation hooks, member updates) run over
// all configuration folders in that order, each folder once per pass and moment.
//
// Load pipeline use:
//   KivConfigFolder::ConfigureModel(mainFolder);   // "Configuring model (1/3)"
//   KivConfigFolder::SetupDependencyArray();        // "Configuring model (2/3)"
//   ... evaluation of the moments ...               // "Configuring model (3/3)" and later
//   KivConfigFolder::ClearRegistry();               // when the model closes, before deletion

#include "Kivlang/KivFolder.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

class KivIntVar;
struct KivConfigRegistry;

class KivConfigFolder : public KivFolder {
    KIV_RUNTIME_CLASS(KivConfigFolder)

    // Builds the folder with its three counters at 0 and registers it in the registry of the
    // current model root.
    KivConfigFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // Leaves the registry (its entry becomes null).
    ~KivConfigFolder() override;

    // The object as a configuration folder when its class is KivConfigFolder or derives from
    // it, else null.
    static KivConfigFolder* DynamicCast(KivObject* object);

    // The counters "UpdConfig", "UpdDesign" and "UpdOutput". A subclass makes its members
    // dependencies of a counter (KivValue::AddValueDependency) so that the counting hook runs
    // after they are evaluated, and makes a derived member depend on a counter so that
    // evaluating it runs the hook first. A folder that put off its members makes them first.
    KivIntVar& GetConfigCounter() const {
        MakeMembersPutOffByClass();
        return *m_configCounter;
    }
    KivIntVar& GetDesignCounter() const {
        MakeMembersPutOffByClass();
        return *m_designCounter;
    }
    KivIntVar& GetOutputCounter() const {
        MakeMembersPutOffByClass();
        return *m_outputCounter;
    }

    // 0 not configured, -1 being configured, 1 configured.
    int GetConfigurationState() const { return m_configurationState; }
    // The folders this one depends on, in the order they were recorded (repeats kept).
    std::vector<KivConfigFolder*> GetConfigDependencies() const {
        return {m_dependencies.begin(), m_dependencies.end()};
    }

    // Configures the folder once: checks its owner and member rules, runs ConfigureHook and
    // then the folder's update. Returns at once when it is configured already; raises "Circular
    // dependency in configuration." when the folder is being configured further up the call
    // chain. A failed owner or member check leaves the folder unconfigured.
    void Configure();

    // Configures every configuration folder of the model: first the root's direct members that
    // are configuration folders, then, member folder by member folder, every configuration
    // folder below it (depth first in member order, through linked references, each once).
    static void ConfigureModel(KivFolder& modelRoot);
    // Puts the registered folders in dependency order, unless no folder was added since the
    // last ordering. Folders without a dependency between them keep their construction order.
    static void SetupDependencyArray();
    // Empties the registry and the ordered list; run when the model closes, before its objects
    // are deleted.
    static void ClearRegistry();

    // "Configuration dependencies:" and one indented line per dependency, in the text mode
    // (ATex::TextMode); nothing when the folder has no dependency. Drawings lead it with a note
    // when the user changed them in the model view.
    virtual void WriteConfigurationDependencies(std::ostream& out, int mode) const;

    // --- Operations of every object and folder -------------------------------------------------

    // Clears the pass flags of the model root, then forwards to the members.
    void PassForMoment(EvalMoment moment) override;
    bool HasSystemDescription() const override { return true; }
    void WriteSystemDescription(std::ostream& out) const override;
    // From ConfigVar on the first configuration folder a pass reaches runs the pass's hook on
    // every configuration folder in dependency order; the others skip the pass (see above).
    void RunMomentHooks(EvalMoment moment) override;
    void RunReevaluationHooks(EvalMoment moment) override;
    void RunMemberUpdates(EvalMoment moment) override;

    // --- Operations of configuration folders -----------------------------------------------------

    // Add one to "UpdConfig", "UpdDesign" or "UpdOutput"; run when that member is evaluated.
    virtual void CountUpdate();
    virtual void CountDesignUpdate();
    virtual void CountOutputUpdate();
    // Whether the folder's output update only counts, computing nothing that another value or
    // a study's sums read: a study's step then leaves its counter out unless a value it evaluates
    // reads it. False unless a class knows (a class that makes CountOutputUpdate do more answers
    // false again).
    virtual bool OutputUpdateOnlyCounts() const { return false; }
    // CountOutputUpdate of this folder as a plain function of the folder, for a caller that runs
    // it at every step without reading the folder's class: null unless the folder's own class
    // gives it (the class of the folder itself, not one derived from it, which may count
    // otherwise).
    using OutputUpdateFunction = void (*)(KivConfigFolder& folder);
    virtual OutputUpdateFunction GetOutputUpdateFunction() const { return nullptr; }
    // An operation that does nothing in every configuration folder class.
    virtual void ConfigNoOperation() {}
    // The folder's own set-up; nothing here.
    virtual void ConfigureHook() {}

protected:
    // A folder whose class may put off making its members (see KivFolder::HasMembersPutOff)
    // builds its base with this: the counters are put off with the members when the folder puts
    // them off, and MakeCountersPutOff makes them first among the members it makes later.
    struct CountersPutOff {};
    KivConfigFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, CountersPutOff);
    void MakeCountersPutOff();

    // Configures `dependency` and records it as a folder this one depends on. Call it from
    // ConfigureHook.
    void ConfigureDependency(KivConfigFolder& dependency);

private:
    // The ordered passes, numbered as the pass flags of KivConfigRegistry.
    enum class Pass { MomentHooks = 0, ReevaluationHooks = 1, MemberUpdates = 2 };

    // Runs one pass's operation on the folder itself.
    void RunOwnOperation(Pass pass, EvalMoment moment);
    void RunOrderedPass(Pass pass, EvalMoment moment);
    void PlaceInto(std::vector<KivConfigFolder*>& list);
    void MakeCounters();
    void Register();

    // The folders a folder depends on, in the order recorded. Most depend on one or two (a
    // drawing on its owner): those stay in place, without a heap block each; more go to the heap.
    // As large as a vector.
    class DependencyList {
    public:
        DependencyList() = default;
        DependencyList(const DependencyList&) = delete;
        DependencyList& operator=(const DependencyList&) = delete;
        ~DependencyList() {
            if (OnHeap())
                delete[] m_heap;
        }
        std::size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        KivConfigFolder* operator[](std::size_t index) const { return begin()[index]; }
        KivConfigFolder* const* begin() const { return OnHeap() ? m_heap : m_inPlace; }
        KivConfigFolder* const* end() const { return begin() + m_size; }
        void push_back(KivConfigFolder* folder);

    private:
        static constexpr std::uint32_t kInPlace = 2;
        bool OnHeap() const { return m_capacity > kInPlace; }
        std::uint32_t m_size = 0;
        std::uint32_t m_capacity = kInPlace;
        union {
            KivConfigFolder* m_inPlace[kInPlace] = {};
            KivConfigFolder** m_heap;
        };
    };

    KivIntVar* m_configCounter = nullptr;
    KivIntVar* m_designCounter = nullptr;
    KivIntVar* m_outputCounter = nullptr;
    int m_configurationState = 0;
    DependencyList m_dependencies;
    // The list this folder was last placed into by the ordering.
    const std::vector<KivConfigFolder*>* m_orderingMark = nullptr;
    std::size_t m_registryPosition = static_cast<std::size_t>(-1);
};

// Every configuration folder below `object`: its members depth first in member order, linked
// references followed to their targets, each object visited once and each folder entered once;
// `object` itself is not included.
std::vector<KivConfigFolder*> CollectConfigFolders(KivObject* object);
