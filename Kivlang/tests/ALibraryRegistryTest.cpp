// The library registry: filing the libraries' classes by kind and name, duplicate names,
// message types, self-tests and emptying at shut-down. The classes here are test classes with
// hand-written accessors; the libraries are test libraries.

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivObjectGeneral.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/MemberDocTable.h"
#include "RegistryTestSupport.h"
#include "core/MessageGroup.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

KivObject* NoObject(KivFolder*, const ACollectedStr&, const MemberSpec&) {
    return nullptr;
}
KivRefObject* NoReference(KivFolder*, const ACollectedStr&, const MemberSpec&, const KivRuntimeClass*) {
    return nullptr;
}

// Builds a descriptor of the given name and kind for the C++ type Tag.
template <class Tag> const KivRuntimeClass* Descriptor(std::string_view name, KivClassKind kind) {
    static KivRuntimeClass descriptor;
    static std::string storedName(name);
    const bool declarable = kind == KivClassKind::Creatable || kind == KivClassKind::Abstract;
    static const KivClassInfo info{storedName,
                                   kind,
                                   kind == KivClassKind::Creatable ? &NoObject : nullptr,
                                   kind == KivClassKind::Unlisted ? nullptr : &NoObject,
                                   declarable ? &NoReference : nullptr,
                                   &KivObjectGeneral::GetRuntimeClass,
                                   "",
                                   false,
                                   false,
                                   false,
                                   &registrytest::kNoDocs};
    return descriptor.EnsureBuilt(typeid(Tag), info);
}

struct ZetaTag {};
struct AlphaTag {};
struct BetaTag {};
struct ShapeTag {};
struct ShadowTag {};
struct SecretTag {};
struct DuplicateTag {};
struct LonerTag {};

const KivRuntimeClass* Zeta() {
    return Descriptor<ZetaTag>("Zeta", KivClassKind::Creatable);
}
const KivRuntimeClass* Alpha() {
    return Descriptor<AlphaTag>("alpha", KivClassKind::Creatable);
}
const KivRuntimeClass* Beta() {
    return Descriptor<BetaTag>("Beta", KivClassKind::Creatable);
}
const KivRuntimeClass* Shape() {
    return Descriptor<ShapeTag>("Shape", KivClassKind::Abstract);
}
const KivRuntimeClass* Shadow() {
    return Descriptor<ShadowTag>("Shadow", KivClassKind::Hidden);
}
const KivRuntimeClass* Secret() {
    return Descriptor<SecretTag>("Secret", KivClassKind::Unlisted);
}
// A second class named "Beta", of another C++ type.
const KivRuntimeClass* BetaAgain() {
    return Descriptor<DuplicateTag>("Beta", KivClassKind::Creatable);
}
// Built, but listed by no library.
const KivRuntimeClass* Loner() {
    return Descriptor<LonerTag>("Loner", KivClassKind::Creatable);
}

MessageType g_firstType;
MessageType g_secondType;
std::vector<std::string>* g_events = nullptr;

MessageType* FirstType() {
    g_events->push_back("first type");
    return &g_firstType;
}
MessageType* SecondType() {
    g_events->push_back("second type");
    return &g_secondType;
}

// A test library: lists the given classes and message getters, answers one self-test name and
// records what is asked of it.
class TestLibrary final : public ALibraryInit {
public:
    TestLibrary(std::string name, std::vector<KivRuntimeClassGetter> classes,
                std::vector<MessageTypeGetter> messages, std::vector<std::string>& events)
        : m_name(std::move(name)), m_getters(std::move(classes)), m_messages(std::move(messages)),
          m_events(events) {}
    ~TestLibrary() override { m_events.push_back("destroy " + m_name); }

    void RegisterClasses() override {
        m_events.push_back("classes " + m_name);
        for (KivRuntimeClassGetter getter : m_getters)
            m_classes.push_back(getter());
    }
    void RegisterMessages() override {
        m_events.push_back("messages " + m_name);
        m_messageTypeGetters = m_messages;
    }
    int RunSelfTest(std::string_view testName, int& runCount, int& errorCount) override {
        if (testName != m_name + "::check")
            return 0;
        runCount += 1;
        errorCount += 2;
        return 1;
    }

private:
    std::string m_name;
    std::vector<KivRuntimeClassGetter> m_getters;
    std::vector<MessageTypeGetter> m_messages;
    std::vector<std::string>& m_events;
};

std::vector<std::string> Names(const ALibraryRegistry::ClassSet& set) {
    std::vector<std::string> names;
    for (const KivRuntimeClass* descriptor : set)
        names.push_back(descriptor->GetClassName());
    return names;
}

class ALibraryRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        g_events = &m_events;
        Loner();
        m_registry.AddLibrary(std::make_unique<TestLibrary>(
            "first", std::vector<KivRuntimeClassGetter>{&Zeta, &Shape, &Beta, &Shadow},
            std::vector<MessageTypeGetter>{&SecondType}, m_events));
        m_registry.AddLibrary(std::make_unique<TestLibrary>(
            "second", std::vector<KivRuntimeClassGetter>{&Alpha, &BetaAgain, &Secret},
            std::vector<MessageTypeGetter>{&FirstType}, m_events));
    }
    void TearDown() override { g_events = nullptr; }

    std::vector<std::string> m_events;
    ALibraryRegistry m_registry;
};

} // namespace

TEST_F(ALibraryRegistryTest, FilesListedClassesByKindInNameOrder) {
    registrytest::LogCapture log;
    m_registry.RegisterAllLibraries();

    EXPECT_EQ(Names(m_registry.GetCreatableClasses()), (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
    EXPECT_EQ(Names(m_registry.GetAbstractClasses()), std::vector<std::string>{"Shape"});
    EXPECT_EQ(Names(m_registry.GetHiddenClasses()), std::vector<std::string>{"Shadow"});
    // The unlisted class, listed by mistake, is filed nowhere and reported.
    EXPECT_EQ(
        log.Count("SYSTEM ERROR  Class Secret is listed by a library although it belongs to no class list."),
        1);
}

TEST_F(ALibraryRegistryTest, LookupsByNameSearchOneSet) {
    m_registry.RegisterAllLibraries();
    struct Case {
        const char* name;
        const KivRuntimeClass* creatable;
        const KivRuntimeClass* abstract;
        const KivRuntimeClass* hidden;
        const KivRuntimeClass* declarable;
    };
    const Case cases[] = {
        {"Zeta", Zeta(), nullptr, nullptr, Zeta()},      {"alpha", Alpha(), nullptr, nullptr, Alpha()},
        {"Alpha", nullptr, nullptr, nullptr, nullptr},   {"Shape", nullptr, Shape(), nullptr, Shape()},
        {"Shadow", nullptr, nullptr, Shadow(), nullptr}, {"Secret", nullptr, nullptr, nullptr, nullptr},
        {"Loner", nullptr, nullptr, nullptr, nullptr}, // built, but listed by no library
        {"Beta", Beta(), nullptr, nullptr, Beta()},    // the first of two classes named Beta
        {"", nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_registry.FindCreatable(c.name), c.creatable) << c.name;
        EXPECT_EQ(m_registry.FindAbstract(c.name), c.abstract) << c.name;
        EXPECT_EQ(m_registry.FindHidden(c.name), c.hidden) << c.name;
        EXPECT_EQ(m_registry.FindDeclarable(c.name), c.declarable) << c.name;
    }
}

TEST_F(ALibraryRegistryTest, SecondClassOfOneNameIsIgnoredWithOneWarning) {
    registrytest::LogCapture log;
    m_registry.RegisterAllLibraries();
    EXPECT_EQ(m_registry.FindCreatable("Beta"), Beta());
    EXPECT_NE(m_registry.FindCreatable("Beta"), BetaAgain());
    EXPECT_EQ(
        log.Count("SYSTEM WARNING  Warning : Class : Beta : already registered. Second attempt to register "
                  "ignored."),
        1);
    EXPECT_EQ(log.Count("already registered"), 1);
}

TEST_F(ALibraryRegistryTest, AsksLibrariesInOrderThenCollectsMessageTypes) {
    m_registry.RegisterAllLibraries();
    EXPECT_EQ(m_events, (std::vector<std::string>{"classes first", "messages first", "classes second",
                                                  "messages second", "second type", "first type"}));
    EXPECT_EQ(m_registry.GetMessageTypes(), (std::vector<MessageType*>{&g_secondType, &g_firstType}));

    // The pass runs once.
    m_registry.RegisterAllLibraries();
    EXPECT_EQ(m_events.size(), 6u);
    EXPECT_TRUE(m_registry.IsRegistered());
}

TEST_F(ALibraryRegistryTest, SelfTestAnswersCountTheLibrariesThatRanIt) {
    struct Case {
        const char* name;
        int answer;
        int runs;
        int errors;
    };
    const Case cases[] = {{"first::check", 1, 1, 2}, {"second::check", 1, 1, 2}, {"all", 0, 0, 0}};
    for (const Case& c : cases) {
        int runs = 0;
        int errors = 0;
        EXPECT_EQ(m_registry.RunSelfTest(c.name, runs, errors), c.answer) << c.name;
        EXPECT_EQ(runs, c.runs) << c.name;
        EXPECT_EQ(errors, c.errors) << c.name;
    }
}

TEST_F(ALibraryRegistryTest, ClearDestroysLibrariesNewestFirstAndAllowsAnotherPass) {
    m_registry.RegisterAllLibraries();
    m_registry.Clear();
    EXPECT_EQ(std::vector<std::string>(m_events.end() - 2, m_events.end()),
              (std::vector<std::string>{"destroy second", "destroy first"}));
    EXPECT_TRUE(m_registry.GetLibraries().empty());
    EXPECT_TRUE(m_registry.GetCreatableClasses().empty());
    EXPECT_TRUE(m_registry.GetMessageTypes().empty());
    EXPECT_FALSE(m_registry.IsRegistered());

    m_registry.AddLibrary(std::make_unique<TestLibrary>("third", std::vector<KivRuntimeClassGetter>{&Alpha},
                                                        std::vector<MessageTypeGetter>{}, m_events));
    m_registry.RegisterAllLibraries();
    EXPECT_EQ(Names(m_registry.GetCreatableClasses()), std::vector<std::string>{"alpha"});
}
