#include "Kivlang/KivRuntimeClass.h"

#include "Kivlang/MemberDocTable.h"
#include "core/ACollectedStr.h"
#include "core/ARecentTable.h"
#include "core/LogSystem.h"
#include "core/TextEncoding.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace {

// One lock for everything the descriptors file: the type map and the member documentation.
// Recursive, because building a descriptor builds its parents from inside its own build.
std::recursive_mutex& RegistryMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The type map: the descriptor of every built class, by C++ type. Keyed by the type itself,
// so two classes can never share a key.
std::unordered_map<std::type_index, const KivRuntimeClass*>& RuntimeClassMap() {
    static std::unordered_map<std::type_index, const KivRuntimeClass*> map;
    return map;
}

// The filed member documentation: per descriptor, its entries by name (the first entry of a
// name counts). Entries point into the static tables; no text is copied.
using MemberDocSet = std::map<std::string_view, const MemberDocEntry*>;
std::unordered_map<const KivRuntimeClass*, MemberDocSet>& MemberDocumentationMap() {
    static std::unordered_map<const KivRuntimeClass*, MemberDocSet> map;
    return map;
}

// The class name as UTF-16; a byte sequence that is not UTF-8 is skipped.
std::u16string WideClassName(std::string_view name) {
    std::u16string wide = Utf8ToWide(name);
    std::erase(wide, u'\uFFFD');
    return wide;
}

} // namespace

const KivRuntimeClass* KivNoParentClass() {
    return nullptr;
}

const KivRuntimeClass* KivRuntimeClass::EnsureBuilt(std::type_index type, const KivClassInfo& info) {
    if (m_state.load(std::memory_order_acquire) == BuildState::Built)
        return this;
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    if (m_state.load(std::memory_order_relaxed) != BuildState::Unbuilt)
        return this; // built meanwhile, or being built by this very thread further up the stack
    m_state.store(BuildState::Building, std::memory_order_relaxed);
    try {
        Register(type, info);
    } catch (...) {
        Clear();
        m_state.store(BuildState::Unbuilt, std::memory_order_relaxed);
        throw;
    }
    m_state.store(BuildState::Built, std::memory_order_release);
    return this;
}

void KivRuntimeClass::Register(std::type_index type, const KivClassInfo& info) {
    m_className.assign(info.className);
    m_wideClassName = WideClassName(m_className);
    m_description.assign(info.description);
    m_excludeFromClassLists = info.excludeFromClassLists;
    m_kind = info.kind;
    m_updateHook = nullptr;
    m_data = nullptr;
    m_scriptFactory = info.scriptFactory;
    m_internalFactory = info.internalFactory;
    m_referenceFactory = info.referenceFactory;
    m_baseGetter = info.baseGetter ? info.baseGetter : &KivNoParentClass;
    m_membersDetailed = info.membersDetailed;
    m_declaredDetailed = info.declaredDetailed;
    m_depth = -1;
    m_ancestors.fill(nullptr);

    auto& typeMap = RuntimeClassMap();
    const auto [slot, inserted] = typeMap.emplace(type, this);
    if (!inserted && slot->second != this)
        throw std::logic_error("Class " + m_className + ": its C++ type is already registered for class " +
                               slot->second->GetClassName());
    try {
        BuildAncestorChain();
        RegisterMemberDocumentation(this,
                                    info.memberDocs ? *info.memberDocs : GetMemberDocTable(m_className));
    } catch (...) {
        typeMap.erase(type);
        MemberDocumentationMap().erase(this);
        throw;
    }
}

void KivRuntimeClass::BuildAncestorChain() {
    // Each base getter builds its class first when needed, so the parents are complete
    // before this class's table is filled. More than MaxAncestors levels means a class tree
    // deeper than the table can hold, or parents that form a cycle.
    int count = 0;
    for (const KivRuntimeClass* p = this; p != nullptr; p = p->GetBaseClass()) {
        if (++count > MaxAncestors)
            throw std::length_error("Class " + m_className + " lies more than " +
                                    std::to_string(MaxAncestors - 1) +
                                    " levels below the root class, or its parent classes form a cycle");
    }
    m_depth = count - 1;
    int level = m_depth;
    for (const KivRuntimeClass* p = this; p != nullptr; p = p->GetBaseClass())
        m_ancestors[static_cast<std::size_t>(level--)] = p;
}

void KivRuntimeClass::Clear() {
    m_className.clear();
    m_className.shrink_to_fit();
    m_wideClassName.clear();
    m_wideClassName.shrink_to_fit();
    m_description.clear();
    m_description.shrink_to_fit();
    m_depth = -1;
    m_ancestors.fill(nullptr);
}

const KivRuntimeClass* KivRuntimeClass::GetAncestor(int level) const {
    if (level < 0 || level >= MaxAncestors)
        return nullptr;
    return m_ancestors[static_cast<std::size_t>(level)];
}

// Kept out of IsDerivedFrom, which every class test of a walk over a tree makes once both
// descriptors are built: its loop would make each of those tests save and restore a register.
[[gnu::noinline]] bool KivRuntimeClass::IsAmongParents(const KivRuntimeClass* other) const {
    if (other == nullptr)
        return false;
    for (const KivRuntimeClass* p = this; p != nullptr; p = p->GetBaseClass()) {
        if (p == other)
            return true;
    }
    return false;
}

bool KivRuntimeClass::IsDerivedFromName(std::string_view name) const {
    if (m_depth >= 0) {
        for (int level = 0; level <= m_depth; ++level) {
            if (m_ancestors[static_cast<std::size_t>(level)]->m_className == name)
                return true;
        }
        return false;
    }
    for (const KivRuntimeClass* p = this; p != nullptr; p = p->GetBaseClass()) {
        if (p->m_className == name)
            return true;
    }
    return false;
}

bool KivRuntimeClass::IsDerivedFromName(const ACollectedStr& name) const {
    return IsDerivedFromName(name.GetView());
}

std::vector<const KivRuntimeClass*> KivRuntimeClass::GetAncestors() const {
    std::vector<const KivRuntimeClass*> ancestors;
    if (m_depth >= 0) {
        ancestors.assign(m_ancestors.begin(), m_ancestors.begin() + m_depth + 1);
        return ancestors;
    }
    for (const KivRuntimeClass* p = this; p != nullptr; p = p->GetBaseClass())
        ancestors.insert(ancestors.begin(), p);
    return ancestors;
}

KivObject* KivRuntimeClass::CreateObject(KivFolder* owner, const ACollectedStr& name,
                                         const MemberSpec& spec) const {
    return m_scriptFactory ? m_scriptFactory(owner, name, spec) : nullptr;
}

KivObject* KivRuntimeClass::CreateInstance(KivFolder* owner, const ACollectedStr& name,
                                           const MemberSpec& spec) const {
    if (m_scriptFactory)
        return m_scriptFactory(owner, name, spec);
    return m_internalFactory ? m_internalFactory(owner, name, spec) : nullptr;
}

KivRefObject* KivRuntimeClass::CreateReference(KivFolder* owner, const ACollectedStr& name,
                                               const MemberSpec& spec) const {
    return m_referenceFactory ? m_referenceFactory(owner, name, spec, this) : nullptr;
}

void KivRuntimeClass::RegisterMemberDocumentation(const KivRuntimeClass* descriptor,
                                                  const MemberDocTable& table) {
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    auto& map = MemberDocumentationMap();
    if (map.count(descriptor) != 0) {
        LogSystem::Instance().Log(
            "SYSTEM", "Member documentation already registerd for " + descriptor->GetClassName() + "\n",
            LogError);
        return;
    }
    MemberDocSet& set = map[descriptor];
    for (std::int32_t i = 0; i < table.count; ++i) {
        const MemberDocEntry& entry = table.entries[i];
        set.emplace(entry.GetName(), &entry);
    }
}

std::string_view KivRuntimeClass::FindMemberDocumentation(std::string_view name,
                                                          KivMemberDocKind kind) const {
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    const auto& map = MemberDocumentationMap();
    // From the class upwards: a class's own text for a name outranks an ancestor's.
    for (const KivRuntimeClass* p = this; p != nullptr; p = p->GetBaseClass()) {
        const auto set = map.find(p);
        if (set == map.end())
            continue;
        const auto entry = set->second.find(name);
        if (entry != set->second.end() && entry->second->kind == kind)
            return entry->second->GetText();
    }
    return {};
}

const KivRuntimeClass* KivRuntimeClass::FindByType(std::type_index type) {
    // Objects built in place (a model's main folder) ask for their types again and again. A
    // descriptor whose build is done stays filed until the process ends: each thread keeps the
    // ones it found last and answers them without the lock and the type map.
    struct Remembered {
        std::type_index type = typeid(void);
        const KivRuntimeClass* descriptor = nullptr;
    };
    thread_local ARecentTable<Remembered, 8> remembered;
    Remembered& slot = remembered.SlotOf(type.hash_code());
    if (slot.descriptor != nullptr && slot.type == type)
        return slot.descriptor;
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    const auto& map = RuntimeClassMap();
    const auto found = map.find(type);
    if (found == map.end())
        return nullptr;
    if (found->second->m_state.load(std::memory_order_acquire) == BuildState::Built)
        slot = Remembered{type, found->second};
    return found->second;
}

std::size_t KivRuntimeClass::GetRegisteredClassCount() {
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    return RuntimeClassMap().size();
}
