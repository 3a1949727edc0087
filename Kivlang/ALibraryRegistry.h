#pragma once
// ALibraryRegistry: the libraries of the running program and the language's class vocabulary.
// Once, at start-up, it asks every library (in the order they were added) for its classes and
// message classes and files the class descriptors by kind:
//   - the creatable classes: the names a model may declare objects of;
//   - the abstract classes: further names a model may type references by;
//   - the hidden classes: classes that only Kivano itself creates.
// Each set is ordered by class name, byte for byte (upper-case names before lower-case ones). A
// class that no library lists, or an unlisted one, is in no set: it is found by type only.
//
// Filling happens once, on the start-up thread, before any thread of Kivano's own exists;
// afterwards the sets are only read, from any thread.

#include "core/ALibraryInit.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

class KivRuntimeClass;

class ALibraryRegistry {
public:
    // Orders descriptors by class name and finds them by a name text.
    struct ByClassName {
        using is_transparent = void;
        bool operator()(const KivRuntimeClass* a, const KivRuntimeClass* b) const;
        bool operator()(const KivRuntimeClass* a, std::string_view b) const;
        bool operator()(std::string_view a, const KivRuntimeClass* b) const;
    };
    using ClassSet = std::set<const KivRuntimeClass*, ByClassName>;

    // The process-wide registry, built on first use; start-up fills it and shut-down empties it.
    static ALibraryRegistry& Instance();

    ALibraryRegistry();
    ALibraryRegistry(const ALibraryRegistry&) = delete;
    ALibraryRegistry& operator=(const ALibraryRegistry&) = delete;
    ~ALibraryRegistry();

    // Appends a library; the registry owns it from now on.
    void AddLibrary(std::unique_ptr<ALibraryInit> library);
    const std::vector<std::unique_ptr<ALibraryInit>>& GetLibraries() const { return m_libraries; }

    // The registration pass: for each library in order, asks for its classes and its message
    // classes and files each listed descriptor in the set of its kind; then collects the message
    // types from every library's getters, in order. A class whose name its set already holds is
    // not filed again: "Warning : Class : <name> : already registered. Second attempt to register
    // ignored.\n" goes to "SYSTEM" at WARNING. A listed class of the unlisted kind is filed
    // nowhere and reported at ERROR. Runs once; later calls change nothing.
    void RegisterAllLibraries();
    bool IsRegistered() const { return m_registered; }
    // Counts the fillings and emptyings of the sets: an answer of a Find that was kept holds as
    // long as the count stays the same.
    std::uint64_t GetFillCount() const { return m_fillCount; }

    // The sum of every library's answer to RunSelfTest: the number of libraries that ran the
    // named test.
    int RunSelfTest(std::string_view testName, int& runCount, int& errorCount);

    // The descriptor of the class named exactly `name` in one set, or null.
    const KivRuntimeClass* FindCreatable(std::string_view name) const;
    const KivRuntimeClass* FindAbstract(std::string_view name) const;
    const KivRuntimeClass* FindHidden(std::string_view name) const;
    // A class a model may name: the creatable set first, then the abstract set; null otherwise.
    const KivRuntimeClass* FindDeclarable(std::string_view name) const;

    const ClassSet& GetCreatableClasses() const { return m_creatable; }
    const ClassSet& GetAbstractClasses() const { return m_abstract; }
    const ClassSet& GetHiddenClasses() const { return m_hidden; }
    const std::vector<MessageType*>& GetMessageTypes() const { return m_messageTypes; }

    // Shut-down: destroys the libraries, newest first, and empties the sets and message types, so
    // that a later start-up can fill the registry again.
    void Clear();

private:
    std::vector<std::unique_ptr<ALibraryInit>> m_libraries;
    ClassSet m_creatable;
    ClassSet m_abstract;
    ClassSet m_hidden;
    // The filed descriptors by name, one entry per name and set: the model's class names are
    // looked up at every declaration and every name the parser meets, which the ordered sets
    // answer only after a dozen name comparisons.
    struct NamedClasses {
        const KivRuntimeClass* creatable = nullptr;
        const KivRuntimeClass* abstract = nullptr;
        const KivRuntimeClass* hidden = nullptr;
    };
    std::unordered_map<std::string_view, NamedClasses> m_byName;
    std::vector<MessageType*> m_messageTypes;
    bool m_registered = false;
    std::uint64_t m_fillCount = 0;
};
