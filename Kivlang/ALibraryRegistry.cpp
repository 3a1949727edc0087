/*
 * Keeps the program's libraries and files the class descriptors they list, so that a class can be
 * found by name and kind. Libraries are added first; RegisterAllLibraries then takes them in order
 * and puts each descriptor it files both in the ordered set of its kind and in the name map that
 * the Find methods read. A library added after that pass is never filed, since Clear, which allows
 * another pass, drops the libraries as well.
 */
#include "Kivlang/ALibraryRegistry.h"

#include "Kivlang/KivRuntimeClass.h"
#include "core/Format.h"
#include "core/LogSystem.h"

bool ALibraryRegistry::ByClassName::operator()(const KivRuntimeClass* a, const KivRuntimeClass* b) const {
    return a->GetClassName() < b->GetClassName();
}

// The two mixed overloads let a set be searched with plain text; all three must agree on the
// order, or lookups would miss.
bool ALibraryRegistry::ByClassName::operator()(const KivRuntimeClass* a, std::string_view b) const {
    return std::string_view(a->GetClassName()) < b;
}

bool ALibraryRegistry::ByClassName::operator()(std::string_view a, const KivRuntimeClass* b) const {
    return a < std::string_view(b->GetClassName());
}

ALibraryRegistry& ALibraryRegistry::Instance() {
    static ALibraryRegistry registry;
    return registry;
}

ALibraryRegistry::ALibraryRegistry() = default;

ALibraryRegistry::~ALibraryRegistry() {
    Clear();
}

void ALibraryRegistry::AddLibrary(std::unique_ptr<ALibraryInit> library) {
    if (library)
        m_libraries.push_back(std::move(library));
}

void ALibraryRegistry::RegisterAllLibraries() {
    if (m_registered)
        return;
    // Set before the libraries are called, so that a nested call from one of them returns at once
    // instead of starting a second pass.
    m_registered = true;
    ++m_fillCount;
    for (const auto& library : m_libraries) {
        library->RegisterClasses();
        library->RegisterMessages();
        for (const KivRuntimeClass* descriptor : library->GetClasses()) {
            ClassSet* set = nullptr;
            // The pointer to member picks the field of the name entry that goes with the set, so
            // the filing below is written once.
            const KivRuntimeClass* NamedClasses::*slot = nullptr;
            switch (descriptor->GetKind()) {
            case KivClassKind::Creatable:
                set = &m_creatable;
                slot = &NamedClasses::creatable;
                break;
            case KivClassKind::Abstract:
                set = &m_abstract;
                slot = &NamedClasses::abstract;
                break;
            case KivClassKind::Hidden:
                set = &m_hidden;
                slot = &NamedClasses::hidden;
                break;
            case KivClassKind::Unlisted:
                break;
            }
            if (set == nullptr) {
                LogSystem::Instance().Log(
                    "SYSTEM",
                    "Class " + descriptor->GetClassName() +
                        " is listed by a library although it belongs to no class list.\n",
                    LogError);
                continue;
            }
            // A name is filed once per kind: one listed as creatable and as abstract gets a single
            // map entry with two fields filled. The key only views the descriptor's name, so that
            // text must outlive the entry.
            if (set->insert(descriptor).second)
                m_byName[descriptor->GetClassName()].*slot = descriptor;
            else
                LogSystem::Instance().Log(
                    "SYSTEM",
                    StringPrintf(
                        "Warning : Class : %s : already registered. Second attempt to register ignored.\n",
                        descriptor->GetClassName().c_str()),
                    LogWarning);
        }
    }
    for (const auto& library : m_libraries) {
        for (MessageTypeGetter getter : library->GetMessageTypeGetters())
            m_messageTypes.push_back(getter());
    }
    // Filled: an answer kept while the classes were being listed is not good for the full lists.
    ++m_fillCount;
}

int ALibraryRegistry::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    int total = 0;
    for (const auto& library : m_libraries)
        total += library->RunSelfTest(testName, runCount, errorCount);
    return total;
}

const KivRuntimeClass* ALibraryRegistry::FindCreatable(std::string_view name) const {
    const auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : found->second.creatable;
}

const KivRuntimeClass* ALibraryRegistry::FindAbstract(std::string_view name) const {
    const auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : found->second.abstract;
}

const KivRuntimeClass* ALibraryRegistry::FindHidden(std::string_view name) const {
    const auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : found->second.hidden;
}

const KivRuntimeClass* ALibraryRegistry::FindDeclarable(std::string_view name) const {
    const auto found = m_byName.find(name);
    if (found == m_byName.end())
        return nullptr;
    // A name filed only as hidden has an entry too, but both fields read here are null, and so is
    // the answer.
    return found->second.creatable != nullptr ? found->second.creatable : found->second.abstract;
}

void ALibraryRegistry::Clear() {
    m_messageTypes.clear();
    m_creatable.clear();
    m_abstract.clear();
    m_hidden.clear();
    m_byName.clear();
    ++m_fillCount;
    // Popped one by one because clearing the vector would not promise newest first. The sets are
    // empty by now, so they hold no descriptor while the libraries are destroyed.
    while (!m_libraries.empty())
        m_libraries.pop_back();
    m_registered = false;
}
