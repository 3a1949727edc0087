#include "KivStd/scene/KivObjectLayer.h"

#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/values/CollectMembersOfClass.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

KivObjectPtr* PointerArray(KivFolder* owner, const char* name, InitDemand demand) {
    return CreateMember<KivObjectPtrArray>(owner, name, demand, EvalMoment::Const);
}

// The object itself, or the target its references lead to.
KivObject* Followed(KivObject* object) {
    for (int hops = 0; object != nullptr && object->IsReference() && hops < 64; ++hops)
        object = object->GetReferenceTarget();
    return object;
}

// Marks a layer as computing its set while it lives.
class ComputingMark {
public:
    explicit ComputingMark(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ComputingMark() { m_flag = false; }
    ComputingMark(const ComputingMark&) = delete;
    ComputingMark& operator=(const ComputingMark&) = delete;

private:
    bool& m_flag;
};

} // namespace

// --- KivObjectLayer ------------------------------------------------------------------------------

KivObjectLayer::KivObjectLayer(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)),
      m_objects(PointerArray(this, "Objects", InitDemand::Obligatory)),
      m_layers(PointerArray(this, "Layers", InitDemand::Optional)),
      m_excludeLayers(PointerArray(this, "ExcludeLayers", InitDemand::Optional)),
      m_standardViewDefinitions(PointerArray(this, "StandardViewDefinitions", InitDemand::Optional)) {
    m_layers->AllowClass(KivObjectLayer::GetRuntimeClass());
    m_excludeLayers->AllowClass(KivObjectLayer::GetRuntimeClass());
    m_standardViewDefinitions->AllowClass(KivStandardModelViewDefinitionGlobals::GetRuntimeClass());
}

const KivObjectLayer::ObjectSet& KivObjectLayer::GetObjectSet() {
    UpdateObjectSet();
    return m_objectSet;
}

namespace {

KivObjectLayer::ListedMembersMaker gListedMembersMaker = nullptr;

} // namespace

void KivObjectLayer::SetListedMembersMaker(ListedMembersMaker maker) {
    gListedMembersMaker = maker;
}

const KivObjectLayer::ObjectSet* KivObjectLayer::ObjectSetOf(KivObject* object) {
    if (auto* layer = KivObjectLayer::DynamicCast(object))
        return &layer->GetObjectSet();
    // Most objects of a layer say by their class that they are 3-D objects; the others are asked
    // as C++ objects.
    if (auto* drawn = Kiv3DObject::DynamicCast(object))
        return drawn->GetObjectSet();
    if (auto* drawn = dynamic_cast<Kiv3DObject*>(object))
        return drawn->GetObjectSet();
    return nullptr;
}

void KivObjectLayer::UpdateObjectSet() {
    if (m_computing)
        FatalObjectError(this,
                         "The layer " + GetCompleteName(this) +
                             " includes or excludes itself through its Objects, Layers or ExcludeLayers.");
    ComputingMark mark(m_computing);
    CollectObjectSet();
}

void KivObjectLayer::CollectObjectSet() {
    m_objectSet.clear();
    const auto insertAll = [this](const ObjectSet* set) {
        if (set != nullptr)
            m_objectSet.insert(set->begin(), set->end());
    };

    const int objectCount = m_objects->Data().GetCount();
    for (int i = 0; i < objectCount; ++i) {
        KivObject* object = Followed(m_objects->GetObjectAt(i));
        if (object == nullptr || object == this)
            continue;
        m_objectSet.insert(object);
        insertAll(ObjectSetOf(object));
    }

    bool namedLayers = false;
    const int layerCount = m_layers->Data().GetCount();
    for (int i = 0; i < layerCount; ++i)
        if (auto* layer = KivObjectLayer::DynamicCast(Followed(m_layers->GetObjectAt(i)))) {
            namedLayers = true;
            insertAll(&layer->GetObjectSet());
        }
    if (!namedLayers)
        for (KivObject* member : GetMembers())
            if (auto* layer = KivObjectLayer::DynamicCast(Followed(member)))
                insertAll(&layer->GetObjectSet());

    ObjectSet excluded;
    const int excludeCount = m_excludeLayers->Data().GetCount();
    for (int i = 0; i < excludeCount; ++i)
        if (auto* layer = KivObjectLayer::DynamicCast(Followed(m_excludeLayers->GetObjectAt(i)))) {
            const ObjectSet& set = layer->GetObjectSet();
            excluded.insert(set.begin(), set.end());
        }
    for (KivObject* object : excluded)
        m_objectSet.erase(object);
}

std::uint32_t KivObjectLayer::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivSystemFolder::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::Const)
        UpdateObjectSet();
    return answer;
}

std::vector<KivObject*> SortedByName(const KivObjectLayer::ObjectSet& objects) {
    std::vector<std::pair<std::string, KivObject*>> named;
    named.reserve(objects.size());
    for (KivObject* object : objects)
        named.emplace_back(KivObject::GetCompleteName(object), object);
    std::sort(named.begin(), named.end());
    std::vector<KivObject*> sorted;
    sorted.reserve(named.size());
    for (const auto& entry : named)
        sorted.push_back(entry.second);
    return sorted;
}

void AddLayersToStandardViews(const KivFolder& main) {
    std::vector<KivObjectLayer*> layers;
    CollectMembersOfClass(main, layers);
    for (KivObjectLayer* layer : layers) {
        const KivObjectPtr& views = layer->GetStandardViewDefinitions();
        const int count = views.Data().GetCount();
        for (int i = 0; i < count; ++i)
            if (auto* view =
                    KivStandardModelViewDefinitionGlobals::DynamicCast(Followed(views.GetObjectAt(i))))
                view->AddDrawGroup(layer);
    }
}

void ForgetModelObjectsOfStandardViews(const KivFolder& global) {
    std::vector<KivObjectLayerGlobals*> layers;
    CollectMembersOfClass(global, layers);
    for (KivObjectLayerGlobals* layer : layers)
        layer->GetObjects().Data().SetVectorSize(0);
    std::vector<KivStandardModelViewDefinitionGlobals*> views;
    CollectMembersOfClass(global, views);
    for (KivStandardModelViewDefinitionGlobals* view : views)
        view->ClearDrawGroups();
}

// --- KivObjectLayerGlobals -------------------------------------------------------------------------

namespace {

struct LayerClasses {
    std::vector<const char*> include;
    std::vector<const char*> exclude;
};

// The classes that each kind of standard layer lists, and those it leaves out.
LayerClasses ClassesOfKind(int kind) {
    switch (kind) {
    case 0:
        return {{"KivMuscle"}, {"KivGeneralMuscle"}};
    case 3:
        return {{"KivSeg"}, {}};
    case 5:
        return {{"KivJoint"}, {}};
    case 6:
        return {{"KivLigament"}, {}};
    case 8:
        return {{"KivForce"}, {}};
    case 9:
        return {{"KivReacForce"}, {}};
    case 11:
        return {{"KivAppliedForce"}, {"KivMuscle", "KivLigament"}};
    case 14:
        return {{"KivKinEqDriver"}, {}};
    default:
        return {};
    }
}

// The registered classes of the names, abstract ones first; unknown names are dropped.
std::vector<const KivRuntimeClass*> Resolve(const std::vector<const char*>& names) {
    std::vector<const KivRuntimeClass*> classes;
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const char* name : names) {
        const KivRuntimeClass* found = registry.FindAbstract(name);
        if (found == nullptr)
            found = registry.FindCreatable(name);
        if (found != nullptr)
            classes.push_back(found);
    }
    return classes;
}

bool DerivesFromAny(const KivRuntimeClass* objectClass, const std::vector<const KivRuntimeClass*>& classes) {
    for (const KivRuntimeClass* wanted : classes)
        if (objectClass->IsDerivedFrom(wanted))
            return true;
    return false;
}

// The classes that a layer of some kind lists: the union of every kind's classes.
std::vector<const KivRuntimeClass*> ClassesOfAnyKind() {
    std::vector<const char*> names;
    for (int kind = 0; kind <= 17; ++kind)
        for (const char* name : ClassesOfKind(kind).include)
            if (std::find(names.begin(), names.end(), std::string_view(name)) == names.end())
                names.push_back(name);
    return Resolve(names);
}

// The objects a layer of globals may take, in the order of the model tree: the root and, below
// every folder, its members that are no references with what is below them; each with its
// stamped class (null when it has none). Only the objects whose class derives from a class of some
// kind of layer are listed: any other no layer takes, and the values, most of a model's objects,
// are never among them. Each layer of globals asks for them at the Const moment: they are listed
// once for all the layers, while the shape of the tree stands, and let go at the next moment.
struct Collectable {
    KivObject* object;
    const KivRuntimeClass* stampedClass;
};

struct CollectableList {
    KivFolder* root = nullptr;
    std::uint64_t stamp = 0;
    bool listed = false;
    std::vector<Collectable> objects;
};

CollectableList& Collectables() {
    static CollectableList list;
    return list;
}

// Whether threads other than the loading one read the tree of `root`.
bool IsReadByOtherThreads(const KivFolder& root) {
    const KivObject* top = &root;
    while (top->GetOwner() != nullptr)
        top = top->GetOwner();
    const auto* main = dynamic_cast<const KivMainFolder*>(top);
    return main != nullptr && main->IsTreeReadByOtherThreads();
}

const std::vector<Collectable>& CollectableObjects(KivFolder& root) {
    CollectableList& list = Collectables();
    const std::uint64_t stamp = KivObjectGeneral::GetTreeShapeStamp();
    if (list.listed && list.root == &root && list.stamp == stamp)
        return list.objects;
    list.objects.clear();
    const std::vector<const KivRuntimeClass*> candidates = ClassesOfAnyKind();
    std::unordered_map<const KivRuntimeClass*, bool> judged;
    const bool makeListed = gListedMembersMaker != nullptr && IsReadByOtherThreads(root);
    std::vector<KivObject*> stack{&root};
    while (!stack.empty()) {
        KivObject* object = stack.back();
        stack.pop_back();
        const KivRuntimeClass* stampedClass = object->GetStampedRuntimeClass();
        const KivRuntimeClass* objectClass =
            stampedClass != nullptr ? stampedClass : object->GetDynamicRuntimeClass();
        if (objectClass != nullptr) {
            auto [entry, added] = judged.try_emplace(objectClass, false);
            if (added)
                entry->second = DerivesFromAny(objectClass, candidates);
            if (entry->second)
                list.objects.push_back({object, stampedClass});
        }
        if (!object->IsFolder())
            continue;
        // Where other threads read the tree (the desktop, whose views the layers drive) a member
        // put off in place that a layer may list (a constraint's reaction) is made here, so that
        // the layer lists it as a load that put nothing off would. The other members put off are
        // drawings and their settings (values and styles), which no layer takes.
        auto* folder = static_cast<KivFolder*>(object);
        if (makeListed && folder->HasMemberPutOffInPlace())
            gListedMembersMaker(*folder);
        const auto& members = folder->GetMembersMade();
        for (auto member = members.rbegin(); member != members.rend(); ++member)
            if (!(*member)->IsReferenceFlagSet())
                stack.push_back(*member);
    }
    list.root = &root;
    list.stamp = stamp;
    list.listed = true;
    return list.objects;
}

void ReleaseCollectables() {
    CollectableList& list = Collectables();
    list.root = nullptr;
    list.listed = false;
    std::vector<Collectable>().swap(list.objects);
}

// The objects of the tree whose class derives from one of `include` and from none of `exclude`,
// in the order of the tree. Each class is judged once.
void CollectTaken(KivFolder& root, const std::vector<const KivRuntimeClass*>& include,
                  const std::vector<const KivRuntimeClass*>& exclude, std::vector<KivObject*>& taken) {
    std::unordered_map<const KivRuntimeClass*, bool> judged;
    for (const Collectable& collectable : CollectableObjects(root)) {
        const KivRuntimeClass* objectClass = collectable.stampedClass != nullptr
                                                 ? collectable.stampedClass
                                                 : collectable.object->GetDynamicRuntimeClass();
        if (objectClass == nullptr)
            continue;
        auto [entry, added] = judged.try_emplace(objectClass, false);
        if (added)
            entry->second = DerivesFromAny(objectClass, include) && !DerivesFromAny(objectClass, exclude);
        if (entry->second)
            taken.push_back(collectable.object);
    }
}

} // namespace

KivObjectLayerGlobals::KivObjectLayerGlobals(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivObjectLayer(owner, name, std::move(spec)) {
    GetObjects().GetMemberSpec().SetInitDemand(InitDemand::Denied);
    GetStandardViewDefinitions().GetMemberSpec().SetInitDemand(InitDemand::Denied);
}

bool KivObjectLayerGlobals::MomentHook(EvalMoment moment) {
    if (moment != EvalMoment::Const) {
        ReleaseCollectables();
        return false;
    }
    const LayerClasses names = ClassesOfKind(m_kind);
    std::vector<KivObject*> taken;
    KivFolder* main = KivTreeRoots::GetModelRoot();
    if (!names.include.empty() && main != nullptr)
        CollectTaken(*main, Resolve(names.include), Resolve(names.exclude), taken);
    auto& objects = GetObjects().Data();
    objects.SetVectorSize(static_cast<int>(taken.size()));
    for (std::size_t i = 0; i < taken.size(); ++i)
        objects[static_cast<int>(i)] = TObjectPtrData{taken[i], nullptr};
    return true;
}

// --- KivComponentDefinition ------------------------------------------------------------------------

namespace {

KivString* Setting(KivFolder* owner, const char* name, const char* text) {
    auto* value = CreateMember<KivStringVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    value->SetStringAt(ACollectedStr::Collect(text), 0);
    return value;
}

} // namespace

KivComponentDefinition::KivComponentDefinition(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)), HiddenProperty(this),
      m_subGroupRegexSearch(Setting(this, "SubGroupRegexSearch", "(.*?)_*\\d+")),
      m_subGroupRegexReplace(Setting(this, "SubGroupRegexReplace", "$1")),
      m_isBranch(CreateMember<KivSwitchVar>(this, "IsBranch", InitDemand::Optional, EvalMoment::Const)),
      m_nameCast(Setting(this, "NameCast", "")) {
    m_isBranch->SetOn(true);
}
