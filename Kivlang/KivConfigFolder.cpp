#include "Kivlang/KivConfigFolder.h"

#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivClassTests.h"
#include "Kivlang/KivConfigRegistry.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AFlatPointerSet.h"
#include "core/ATex.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

namespace {

// A counter member: a scalar integer 0 that a model cannot assign, evaluated at `moment`.
KivIntVar* MakeCounter(KivConfigFolder* folder, const ACollectedStr& name, EvalMoment moment,
                       void (KivConfigFolder::*count)()) {
    KivIntVar* counter =
        CreateMember<KivIntVar>(folder, name, InitDemand::Denied, moment, AccessLevel::System);
    counter->SetEvaluationFunction(folder, count);
    return counter;
}

void AddOne(KivIntVar& counter) {
    ++counter.Data()[0];
}

// The walks of ConfigureModel over the model's member folders in turn, each as CollectConfigFolders
// walks, sharing what they met. Everything an earlier walk met, it met with all it reaches, and
// every configuration folder among it was configured after that walk: while the shape of the trees
// stands, a later walk that meets it again finds nothing there to configure, and passes it by.
// What a walk finds beyond keeps the order CollectConfigFolders gives it.
class ConfigFolderWalk {
public:
    // Appends to `found` the configuration folders below `root` that CollectConfigFolders finds and
    // no earlier walk met, in its order.
    void CollectNew(KivObject& root, std::vector<KivConfigFolder*>& found) {
        if (m_shapeStamp != KivObjectGeneral::GetTreeShapeStamp())
            m_met = AFlatPointerSet<KivObject>();
        if (m_met.Insert(&root)) {
            PushMembers(static_cast<const KivFolder&>(root));
            Walk(found);
        }
        m_shapeStamp = KivObjectGeneral::GetTreeShapeStamp();
    }

private:
    void PushMembers(const KivFolder& folder) {
        const KivMemberList& members = folder.GetMembersMade();
        m_stack.insert(m_stack.end(), members.rbegin(), members.rend());
    }

    void Walk(std::vector<KivConfigFolder*>& found) {
        static const KivRuntimeClass* const configClass = KivConfigFolder::GetRuntimeClass();
        while (!m_stack.empty()) {
            KivObject* current = m_stack.back();
            m_stack.pop_back();
            if (current->IsReferenceFlagSet())
                current = current->GetLinkedTarget();
            if (current == nullptr)
                continue;
            bool folder = false;
            bool wanted = false;
            if (const KivRuntimeClass* stamped = current->GetStampedRuntimeClass()) {
                const std::uint32_t bits = m_tests.Of(stamped);
                folder = (bits & 1u) != 0;
                wanted = (bits & 2u) != 0;
            } else {
                folder = current->IsKindOfFolder();
                wanted = current->IsDerivedFrom(configClass);
            }
            if (!folder && !wanted)
                continue;
            if (!m_met.Insert(current))
                continue;
            if (wanted)
                found.push_back(static_cast<KivConfigFolder*>(current));
            if (folder)
                PushMembers(static_cast<const KivFolder&>(*current));
        }
    }

    KivClassTests m_tests{KivFolder::GetRuntimeClass(), KivConfigFolder::GetRuntimeClass()};
    AFlatPointerSet<KivObject> m_met;
    std::uint64_t m_shapeStamp = 0;
    std::vector<KivObject*> m_stack;
};

constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);
// The place kept in the registry that the next folder this thread builds takes.
thread_local std::size_t tPlaceForNext = kNoPlace;

} // namespace

KivConfigFolder::KivConfigFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)) {
    MakeCounters();
    Register();
}

KivConfigFolder::KivConfigFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, CountersPutOff)
    : KivFolder(owner, name, std::move(spec)) {
    // The class puts its members off itself, later in its construction; here the counters only
    // follow what it will decide.
    if (!IsPuttingOffAllowed())
        MakeCounters();
    Register();
}

void KivConfigFolder::MakeCounters() {
    m_configCounter =
        MakeCounter(this, CollectedName<"UpdConfig">(), EvalMoment::Const, &KivConfigFolder::CountUpdate);
    m_designCounter = MakeCounter(this, CollectedName<"UpdDesign">(), EvalMoment::DesignVar,
                                  &KivConfigFolder::CountDesignUpdate);
    m_outputCounter = MakeCounter(this, CollectedName<"UpdOutput">(), EvalMoment::OutputVar,
                                  &KivConfigFolder::CountOutputUpdate);
}

void KivConfigFolder::MakeCountersPutOff() {
    if (m_configCounter == nullptr)
        MakeCounters();
}

void KivConfigFolder::Register() {
    KivConfigRegistry* registry = KivConfigRegistry::Current();
    if (registry == nullptr)
        return;
    const std::size_t place = tPlaceForNext;
    tPlaceForNext = kNoPlace;
    if (place < registry->folders.size() && registry->folders[place] == nullptr && registry->reserved > 0) {
        registry->folders[place] = this;
        m_registryPosition = place;
        --registry->reserved;
        registry->reorderDue = !registry->ordered.empty();
        // The configuration folders built with it take the places kept after it, as long as
        // they last (the caller ends the taking when its object is built).
        tPlaceForNext = place + 1;
        return;
    }
    if (registry->folders.empty())
        registry->ordered.clear();
    registry->folders.push_back(this);
    m_registryPosition = registry->folders.size() - 1;
}

KivConfigFolder::~KivConfigFolder() {
    KivConfigRegistry* registry = KivConfigRegistry::Current();
    if (registry == nullptr || m_registryPosition >= registry->folders.size())
        return;
    // A registry refilled after a close may hold another folder at this position.
    if (registry->folders[m_registryPosition] == this)
        registry->folders[m_registryPosition] = nullptr;
}

KivConfigFolder* KivConfigFolder::DynamicCast(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    static const KivRuntimeClass* const configClass = KivConfigFolder::GetRuntimeClass();
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(configClass))
        return nullptr;
    return static_cast<KivConfigFolder*>(object);
}

void KivConfigFolder::CountUpdate() {
    AddOne(*m_configCounter);
}

void KivConfigFolder::CountDesignUpdate() {
    AddOne(*m_designCounter);
}

void KivConfigFolder::CountOutputUpdate() {
    // A step that counts this folder from its plan names the counter already.
    const AExpressionHandler::OutputCountInStep& inStep = AExpressionHandler::tOutputCountInStep;
    AddOne(inStep.folder == this ? *inStep.counter : *m_outputCounter);
}

// --- Configuration -------------------------------------------------------------------------------

void KivConfigFolder::Configure() {
    if (m_configurationState == 1)
        return;
    if (m_configurationState == -1) {
        KivErrorInObject_IncompleteCodedError(this, "Circular dependency in configuration.",
                                              AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
        return;
    }
    ValidateOwner();
    GetExpectedMembers().Validate();
    m_configurationState = -1;
    try {
        ConfigureHook();
    } catch (...) {
        // The load ends here; a folder whose set-up failed is not left "being configured".
        m_configurationState = 0;
        throw;
    }
    m_configurationState = 1;
    Update();
}

void KivConfigFolder::ConfigureDependency(KivConfigFolder& dependency) {
    dependency.Configure();
    m_dependencies.push_back(&dependency);
}

void KivConfigFolder::DependencyList::push_back(KivConfigFolder* folder) {
    if (m_size == m_capacity) {
        const std::uint32_t capacity = 2 * m_capacity;
        auto* grown = new KivConfigFolder*[capacity];
        std::copy(begin(), end(), grown);
        if (OnHeap())
            delete[] m_heap;
        m_heap = grown;
        m_capacity = capacity;
    }
    (OnHeap() ? m_heap : m_inPlace)[m_size++] = folder;
}

void KivConfigFolder::ConfigureModel(KivFolder& modelRoot) {
    const std::size_t count = modelRoot.GetMemberCount();
    for (std::size_t i = 0; i < count; ++i) {
        if (KivConfigFolder* folder = DynamicCast(modelRoot.GetMember(i)))
            folder->Configure();
    }
    ConfigFolderWalk walk;
    std::vector<KivConfigFolder*> found;
    for (std::size_t i = 0; i < count; ++i) {
        KivObject* member = modelRoot.GetMember(i);
        if (!member->IsKindOfFolder())
            continue;
        found.clear();
        walk.CollectNew(*member, found);
        for (KivConfigFolder* folder : found)
            folder->Configure();
    }
}

std::vector<KivConfigFolder*> CollectConfigFolders(KivObject* object) {
    std::vector<KivConfigFolder*> found;
    for (KivObject* current : CollectObjectsOfClass(object, KivConfigFolder::GetRuntimeClass()))
        found.push_back(static_cast<KivConfigFolder*>(current));
    return found;
}

// --- Dependency order ----------------------------------------------------------------------------

std::size_t KivConfigRegistry::ReservePlace() {
    KivConfigRegistry* registry = Current();
    if (registry == nullptr)
        return kNoPlace;
    if (registry->folders.empty())
        registry->ordered.clear();
    registry->folders.push_back(nullptr);
    ++registry->reserved;
    return registry->folders.size() - 1;
}

void KivConfigRegistry::TakePlaceNext(std::size_t place) {
    tPlaceForNext = place;
}

void KivConfigFolder::SetupDependencyArray() {
    KivConfigRegistry* registry = KivConfigRegistry::Current();
    if (registry == nullptr ||
        (!registry->reorderDue && registry->ordered.size() + registry->reserved == registry->folders.size()))
        return;
    registry->reorderDue = false;
    for (KivConfigFolder* folder : registry->folders) {
        if (folder != nullptr)
            folder->m_orderingMark = nullptr;
    }
    registry->ordered.clear();
    // Both lists take their exact size: a load orders its folders once they are all built, and
    // the growth of a long list by doubling would leave up to half of each unused.
    registry->folders.shrink_to_fit();
    registry->ordered.reserve(registry->folders.size());
    for (KivConfigFolder* folder : registry->folders) {
        if (folder != nullptr)
            folder->PlaceInto(registry->ordered);
    }
}

void KivConfigFolder::PlaceInto(std::vector<KivConfigFolder*>& list) {
    if (m_orderingMark == &list)
        return;
    // Configuration refuses circles, so the dependencies lead to no folder that is being placed.
    const std::size_t count = m_dependencies.size();
    for (std::size_t i = 0; i < count; ++i)
        m_dependencies[i]->PlaceInto(list);
    list.push_back(this);
    m_orderingMark = &list;
}

void KivConfigFolder::ClearRegistry() {
    KivConfigRegistry* registry = KivConfigRegistry::Current();
    if (registry == nullptr)
        return;
    for (KivConfigFolder* folder : registry->folders) {
        if (folder != nullptr)
            folder->m_orderingMark = nullptr;
    }
    registry->folders.clear();
    registry->ordered.clear();
    registry->reserved = 0;
    registry->reorderDue = false;
}

// --- Description ---------------------------------------------------------------------------------

void KivConfigFolder::WriteConfigurationDependencies(std::ostream& out, int mode) const {
    if (m_dependencies.empty())
        return;
    out << "Configuration dependencies:";
    ATex::TagLineBreak().Write(out, mode, ATex::NormalView);
    for (const KivConfigFolder* dependency : m_dependencies) {
        ATex::TagIndent().Write(out, mode, ATex::NormalView);
        if (ATex::IsHtmlMode(mode))
            ATex::WriteHtmlEscaped(out, dependency->GetName().GetView());
        else if (mode == ATex::Markup)
            ATex::WriteMarkupText(out, dependency->GetName().GetView());
        else
            out << dependency->GetName().GetView();
        ATex::TagLineBreak().Write(out, mode, ATex::NormalView);
    }
    ATex::TagLineBreak().Write(out, mode, ATex::NormalView);
}

void KivConfigFolder::WriteSystemDescription(std::ostream& out) const {
    WriteConfigurationDependencies(out, ATex::Plain);
}

// --- Ordered per-moment passes -------------------------------------------------------------------

void KivConfigFolder::PassForMoment(EvalMoment moment) {
    if (KivConfigRegistry* registry = KivConfigRegistry::Current())
        registry->passRun.fill(false);
    KivFolder::PassForMoment(moment);
}

void KivConfigFolder::RunMomentHooks(EvalMoment moment) {
    RunOrderedPass(Pass::MomentHooks, moment);
}

void KivConfigFolder::RunReevaluationHooks(EvalMoment moment) {
    RunOrderedPass(Pass::ReevaluationHooks, moment);
}

void KivConfigFolder::RunMemberUpdates(EvalMoment moment) {
    RunOrderedPass(Pass::MemberUpdates, moment);
}

void KivConfigFolder::RunOwnOperation(Pass pass, EvalMoment moment) {
    switch (pass) {
    case Pass::MomentHooks:
        MomentHook(moment);
        break;
    case Pass::ReevaluationHooks:
        ReevaluationHook(moment);
        break;
    case Pass::MemberUpdates:
        EvaluateMembersAtMoment(moment);
        break;
    }
}

void KivConfigFolder::RunOrderedPass(Pass pass, EvalMoment moment) {
    KivConfigRegistry* registry = KivConfigRegistry::Current();
    bool* passRun = registry != nullptr ? &registry->passRun[static_cast<std::size_t>(pass)] : nullptr;
    if (passRun != nullptr && *passRun)
        return;
    const bool ordered = passRun != nullptr && moment >= EvalMoment::ConfigVar;
    // A folder made after the ordering in a place kept for it joins the order first.
    if (ordered && registry->reorderDue)
        SetupDependencyArray();
    if (ordered) {
        // The folders of the list lie far apart in memory: each is asked for a few entries before
        // its turn, so that the loads overlap.
        constexpr std::size_t kAhead = 4;
        const std::size_t count = registry->ordered.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kAhead < count)
                __builtin_prefetch(registry->ordered[i + kAhead]);
            if (KivConfigFolder* folder = registry->ordered[i])
                folder->RunOwnOperation(pass, moment);
        }
        *passRun = true;
    }
    // A folder of the ordered list had its operation above and does not run it a second time.
    if (!ordered || m_orderingMark != &registry->ordered)
        RunOwnOperation(pass, moment);
    ForEachSubfolder([pass, moment](KivFolder& folder) {
        switch (pass) {
        case Pass::MomentHooks:
            folder.RunMomentHooks(moment);
            break;
        case Pass::ReevaluationHooks:
            folder.RunReevaluationHooks(moment);
            break;
        case Pass::MemberUpdates:
            folder.RunMemberUpdates(moment);
            break;
        }
    });
}
