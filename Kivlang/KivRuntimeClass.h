#pragma once
// KivRuntimeClass: the run-time class descriptor of one Kivlang class (KivFolder, KivSeg, ...).
// A model names classes by these descriptors: the descriptor gives the class's name as models
// spell it, its kind (may a model declare objects of it, only references typed by it, or
// neither), the factories that create its objects and its place in the class tree. Every
// class test of the language ("is this object a KivFolder?") goes through a descriptor.
//
// How a Kivlang class gets its descriptor (for authors of KivObject subclasses):
//   1. Derive (directly or not) from KivObjectGeneral and put KIV_RUNTIME_CLASS(ClassName) first
//      in the class body. It declares, public:
//          static const KivRuntimeClass* GetRuntimeClass();   // the accessor
//          static KivObject* CreateObject(KivFolder* owner, const ACollectedStr& name,
//                                         const MemberSpec& spec);   // the factory
//      and leaves the access at public, so write your own access specifier after it.
//   2. Give the class the factory constructor ClassName(KivFolder* owner, const ACollectedStr&
//      name, MemberSpec spec) (a few classes take one further argument, named in the class
//      table). Do not define GetRuntimeClass or CreateObject yourself.
//   3. Fill the "header" cell of the class's row in Kivlang/data/classes.csv with the header that
//      declares the class (for example Kivlang/KivFolder.h): a one-line change. The class-table
//      generator (tools/gen_classes.py) then defines the accessor and the factory from the row
//      (name, registered parent, kind, description, flags) and lists the class in its library's
//      class list. A row whose header cell is empty is a class that is not implemented yet; the
//      registered parent of an implemented class must be implemented too. A library folder other
//      than Kivlang/ calls kiv_add_class_table(<folder>) in its CMakeLists.txt once.
//   The factory stamps each new object: new T(owner, name, spec), then
//   object->SetRuntimeClass(T::GetRuntimeClass()).
//
// KivRefObject provides the two reference factories that creatable and abstract classes use,
// both of type KivReferenceFactory and of the same effect:
//     static KivRefObject* CreateReferenceObject(KivFolder* owner, const ACollectedStr& name,
//                                                const MemberSpec& spec, const KivRuntimeClass* targetClass);
//     static KivRefObject* CreateReferenceObjectAlt(...same...);   // KivObject's
// Each makes new KivRefObject(owner, name, spec, targetClass) and stamps it with
// KivRefObject::GetRuntimeClass() (a reference's own class is KivRefObject; the target class is
// only what it must be bound to).
//
// Using descriptors:
//   KivFolder::GetRuntimeClass()                  the descriptor of a class (never null)
//   object->GetDynamicRuntimeClass()              the descriptor of an object's class
//   d->IsDerivedFrom(KivFolder::GetRuntimeClass()) the language's is-a test, one comparison
//   d->IsDerivedFromName("KivFolder")             the same by class name (case-sensitive)
//   d->CreateObject(owner, name, spec)            a new object for a model declaration, or
//                                                 null for classes a model may not declare
//   d->CreateInstance(owner, name, spec)          a new object made by the system's own code
//   d->CreateReference(owner, name, spec)         a new reference typed by the class
//
// Descriptors live in static storage from their first use until the process ends; pointers to
// them are stable identities (pointer equality is class equality). A descriptor is filled once,
// then read-only. Building takes a registry-wide lock, so first uses on several threads are
// safe; Kivano's start-up builds them all before it starts any thread of its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

class ACollectedStr;
class KivFolder;
class KivObject;
class KivRefObject;
class KivRuntimeClass;
class MemberSpec;
struct MemberDocTable;

// Kinds of a class. The numbers are those of Kivano's class table.
enum class KivClassKind : std::int32_t {
    Unlisted = -1, // in no class set: found only by type and as an ancestor
    Abstract = 0,  // a model may declare references typed by it, not objects
    Creatable = 1, // a model may declare objects and references of it
    Hidden = 2,    // only the system itself creates objects of it
};

// Kinds of member documentation; see KivRuntimeClass::FindMemberDocumentation.
enum class KivMemberDocKind : std::int32_t {
    Member = 0,              // a member of the class ("ForceScale", or a dotted path "Header.FramesNo")
    ExpectedMemberClass = 1, // a class whose objects the class expects among its members
    ClassOperation = 2,      // the title of a class operation ("Save design")
    EnumerationState = 3,    // an enumeration constant of the class ("CartesianChart2D")
};

// Creates one object of exactly the factory's class, owned by `owner` (the new object joins
// the owner's members when it is constructed), and stamps it with the class's descriptor.
// Never returns null; an exception from the constructor passes unchanged.
using KivObjectFactory = KivObject* (*)(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec);
// Creates a reference object that must later be bound to an object of `targetClass`.
using KivReferenceFactory = KivRefObject* (*)(KivFolder* owner, const ACollectedStr& name,
                                              const MemberSpec& spec, const KivRuntimeClass* targetClass);
// The accessor of a class's registered parent; the root class's returns null.
using KivRuntimeClassGetter = const KivRuntimeClass* (*)();

// The base getter of the root class: there is no parent.
const KivRuntimeClass* KivNoParentClass();

// Everything a descriptor is built from, one constant per class. The class-table generator
// writes these from Kivlang/data/classes.csv; tests may write their own.
struct KivClassInfo {
    std::string_view className;           // the class name as models spell it
    KivClassKind kind;                    // see KivClassKind
    KivObjectFactory scriptFactory;       // creatable classes: the class's CreateObject
    KivObjectFactory internalFactory;     // creatable, abstract and most hidden classes
    KivReferenceFactory referenceFactory; // creatable and abstract classes
    KivRuntimeClassGetter baseGetter;     // the registered parent's accessor; KivNoParentClass for the root
    std::string_view description;         // display title ("Applied Force"); usually empty
    bool excludeFromClassLists;           // kept out of the class browser's key-class lists
    bool membersDetailed;             // objects declared inside an object of the class get access Detailed
    bool declaredDetailed;            // declared objects of (and references to) the class get access Detailed
    const MemberDocTable* memberDocs; // the class's member documentation; null: looked up by class name
};

// A class's name and accessor, for lists of classes.
struct KivClassAccessor {
    std::string_view className;
    KivRuntimeClassGetter getter;
};

class KivRuntimeClass final {
public:
    // The deepest class tree a descriptor can hold: the root and 63 levels below it.
    static constexpr int MaxAncestors = 64;

    // An empty, not yet built descriptor: the static storage that an accessor fills.
    constexpr KivRuntimeClass() = default;
    KivRuntimeClass(const KivRuntimeClass&) = delete;
    KivRuntimeClass& operator=(const KivRuntimeClass&) = delete;
    ~KivRuntimeClass() = default;

    // Builds the descriptor on the first call and returns it; later calls return it at once.
    // Building files the descriptor in the type map under `type`, builds the parent's
    // descriptor first when it is not built yet, fills the ancestor table and files the
    // member documentation. A call made while this very descriptor is being built (from
    // inside its own build) returns it unfinished. When building throws, everything filed so
    // far is withdrawn and the next call builds anew. Throws std::logic_error when another
    // descriptor is already filed for `type`, and std::length_error when the class lies more
    // than 63 levels below the root (or its parents form a cycle).
    const KivRuntimeClass* EnsureBuilt(std::type_index type, const KivClassInfo& info);

    const std::string& GetClassName() const { return m_className; }
    const std::u16string& GetWideClassName() const { return m_wideClassName; }
    const std::string& GetDescription() const { return m_description; }
    bool IsExcludedFromClassLists() const { return m_excludeFromClassLists; }
    KivClassKind GetKind() const { return m_kind; }
    KivObjectFactory GetScriptFactory() const { return m_scriptFactory; }
    KivObjectFactory GetInternalFactory() const { return m_internalFactory; }
    KivReferenceFactory GetReferenceFactory() const { return m_referenceFactory; }
    KivRuntimeClassGetter GetBaseGetter() const { return m_baseGetter; }
    // The registered parent's descriptor; null for the root.
    const KivRuntimeClass* GetBaseClass() const { return m_baseGetter ? m_baseGetter() : nullptr; }
    bool HasMembersDetailed() const { return m_membersDetailed; }
    bool IsDeclaredDetailed() const { return m_declaredDetailed; }
    // Reserved; null in every class.
    const void* GetData() const { return m_data; }
    // Number of proper ancestors: 0 for the root; -1 while the descriptor is not built.
    int GetDepth() const { return m_depth; }
    // The ancestor at `level` (0 is the root, GetDepth() the class itself); null above the depth.
    const KivRuntimeClass* GetAncestor(int level) const;

    // True when this class is `other` or derives from it. One table comparison once both
    // descriptors are built. False for null.
    bool IsDerivedFrom(const KivRuntimeClass* other) const {
        if (other != nullptr && m_depth >= 0 && other->m_depth >= 0) [[likely]]
            return m_ancestors[static_cast<std::size_t>(other->m_depth)] == other;
        return IsAmongParents(other);
    }
    // True when this class or one of its ancestors is named exactly `name` (byte for byte).
    bool IsDerivedFromName(std::string_view name) const;
    bool IsDerivedFromName(const ACollectedStr& name) const;
    // The ancestors from the root down to this class itself (depth + 1 entries).
    std::vector<const KivRuntimeClass*> GetAncestors() const;

    // A new object for a declaration in model text, through the script factory; null when the
    // class has none (abstract, hidden and unlisted classes). The factory gets its own copy of
    // `spec`.
    KivObject* CreateObject(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) const;
    // A new object through the script factory, else the internal factory; null without either.
    KivObject* CreateInstance(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) const;
    // A new reference object whose target class is this class; null when the class has no
    // reference factory (only creatable and abstract classes have one).
    KivRefObject* CreateReference(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) const;

    // The documentation text of `name` of kind `kind` for this class: the class's own entry
    // when it has one, else that of the nearest ancestor that has one. An entry whose name
    // matches but whose kind differs does not count. Empty when nothing matches. The text
    // stays valid until the process ends.
    std::string_view FindMemberDocumentation(std::string_view name, KivMemberDocKind kind) const;
    // Files the member documentation of `descriptor`: of two entries with one name the first
    // counts. A second filing for one descriptor is refused with an error record on "SYSTEM".
    static void RegisterMemberDocumentation(const KivRuntimeClass* descriptor, const MemberDocTable& table);

    // The descriptor filed under a C++ type, or null.
    static const KivRuntimeClass* FindByType(std::type_index type);
    // Number of descriptors filed by type (every built descriptor is).
    static std::size_t GetRegisteredClassCount();

private:
    // Objects keep their stamped class by the number KivObjectGeneral gives it.
    friend class KivObjectGeneral;
    enum class BuildState : int { Unbuilt, Building, Built };

    // The is-a test through the parents' accessors, while either descriptor is not built yet;
    // false for null.
    bool IsAmongParents(const KivRuntimeClass* other) const;
    void Register(std::type_index type, const KivClassInfo& info);
    void BuildAncestorChain();
    void Clear();

    std::string m_className;
    std::u16string m_wideClassName;
    std::string m_description;
    bool m_excludeFromClassLists = false;
    KivClassKind m_kind = KivClassKind::Unlisted;
    const void* m_updateHook = nullptr;
    const void* m_data = nullptr;
    KivObjectFactory m_scriptFactory = nullptr;
    KivObjectFactory m_internalFactory = nullptr;
    KivReferenceFactory m_referenceFactory = nullptr;
    KivRuntimeClassGetter m_baseGetter = nullptr;
    bool m_membersDetailed = false;
    bool m_declaredDetailed = false;
    int m_depth = -1;
    std::array<const KivRuntimeClass*, MaxAncestors> m_ancestors{};
    std::atomic<BuildState> m_state{BuildState::Unbuilt};
    // The descriptor's number among the stamped classes; 0 until an object is first stamped with it.
    mutable std::atomic<std::uint16_t> m_stampNumber{0};
};

// Declares the accessor and the factory of a Kivlang class; put it first in the class body.
// It leaves the access at public.
#define KIV_RUNTIME_CLASS(ClassName)                                                                         \
public:                                                                                                      \
    static const KivRuntimeClass* GetRuntimeClass();                                                         \
    static KivObject* CreateObject(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec);

// Defines the accessor of a class from a KivClassInfo. The class-table generator writes these;
// write one by hand only for classes outside the class table (tests).
#define KIV_DEFINE_RUNTIME_CLASS(ClassName, info)                                                            \
    const KivRuntimeClass* ClassName::GetRuntimeClass() {                                                    \
        static KivRuntimeClass descriptor;                                                                   \
        return descriptor.EnsureBuilt(typeid(ClassName), info);                                              \
    }
