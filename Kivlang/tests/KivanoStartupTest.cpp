// Kivano's ordered start-up and shut-down: class descriptors first, then the libraries, then the
// class registry; shut-down empties the registry again.

#include "Kivlang/KivanoStartup.h"
#include "Kivlang/ALibInitKivlang.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivObjectGeneral.h"
#include "Kivlang/KivlangClassTable.h"
#include "RegistryTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Module hooks, the library and shut-down steps all append here, so its order is the order of
// events across start-up and shut-down. It keeps growing through repeated cycles in one test; a
// test that wants only part of a cycle clears it first.
std::vector<std::string> g_steps;

// A module that records when start-up reaches it, and whose library fails when asked to.
bool g_failLibrary = false;

// RegisterMessages and RunSelfTest record nothing, so the expected step lists say nothing about
// when those two are called.
class RecordingLibrary final : public ALibraryInit {
public:
    RecordingLibrary() { g_steps.push_back("library made"); }
    ~RecordingLibrary() override { g_steps.push_back("library destroyed"); }
    void RegisterClasses() override { g_steps.push_back("library classes"); }
    void RegisterMessages() override {}
    int RunSelfTest(std::string_view, int&, int&) override { return 0; }
};

// The hooks are given by position, and that is not the order they run in: the application hook
// stands last here, yet it runs before the library's classes are registered and before the start
// hook.
KivanoModule RecordingModule() {
    return {"Recording",
            []() { g_steps.push_back("module classes"); },
            []() -> std::unique_ptr<ALibraryInit> {
                // Throwing before the library is made means a failed start records neither
                // "library made" nor "library destroyed" for this module.
                if (g_failLibrary)
                    throw std::runtime_error("library failed");
                return std::make_unique<RecordingLibrary>();
            },
            []() {
                g_steps.push_back("module start");
                KivanoAddShutdownStep("first", []() { g_steps.push_back("first step"); });
                // Stands between two steps that succeed, so a shut-down that stopped at the first
                // exception would leave "first step" and "application step" out of the record.
                KivanoAddShutdownStep("failing", []() {
                    g_steps.push_back("failing step");
                    throw std::runtime_error("disk gone");
                });
                KivanoAddShutdownStep("last", []() { g_steps.push_back("last step"); });
            },
            nullptr,
            []() {
                g_steps.push_back("module application");
                // The application hook runs before the start hook, so this step is the oldest of
                // the four and runs last at shut-down.
                KivanoAddShutdownStep("application", []() { g_steps.push_back("application step"); });
            }};
}

class KivanoStartupTest : public testing::Test {
protected:
    void SetUp() override {
        g_steps.clear();
        g_failLibrary = false;
    }
    // Started state is process-wide, so a test that left Kivano running would make the next
    // KivanoStartup throw std::logic_error. This also runs after tests that have already shut
    // down.
    void TearDown() override { KivanoShutdown(); }
};

} // namespace

TEST_F(KivanoStartupTest, BuildsDescriptorsThenLibrariesThenFillsTheRegistry) {
    // Has to exist before start-up, or the log line counted below would be missed.
    registrytest::LogCapture log;
    const KivanoModule modules[] = {KivlangModule(), RecordingModule()};
    KivanoStartup(modules);

    EXPECT_TRUE(IsKivanoStarted());
    EXPECT_EQ(log.Count("SYSTEM DEBUG  LogSystem initialized"), 1);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"module classes", "library made", "module application",
                                                 "library classes", "module start"}));
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    ASSERT_EQ(registry.GetLibraries().size(), 2u);
    // Libraries keep the order of the module array, so the language core's library is at index 0.
    EXPECT_NE(dynamic_cast<const ALibInitKivlang*>(registry.GetLibraries()[0].get()), nullptr);
    EXPECT_TRUE(registry.IsRegistered());
    // Every implemented class of the language core is built and known by type.
    for (const KivClassAccessor& accessor : GetKivlangClassAccessors()) {
        const KivRuntimeClass* descriptor = accessor.getter();
        EXPECT_GE(descriptor->GetDepth(), 0) << accessor.className;
    }
    // Compares pointers: the lookup by type has to give the very descriptor the class itself
    // returns, not an equal copy.
    EXPECT_EQ(KivRuntimeClass::FindByType(typeid(KivObjectGeneral)), KivObjectGeneral::GetRuntimeClass());
}

TEST_F(KivanoStartupTest, ShutdownEmptiesTheRegistryAndStartupCanRunAgain) {
    const KivanoModule modules[] = {KivlangModule(), RecordingModule()};
    KivanoStartup(modules);
    EXPECT_THROW(KivanoStartup(modules), std::logic_error);

    KivanoShutdown();
    EXPECT_FALSE(IsKivanoStarted());
    EXPECT_TRUE(ALibraryRegistry::Instance().GetLibraries().empty());
    // Being the last entry shows that the shut-down steps ran while the library still existed.
    EXPECT_EQ(g_steps.back(), "library destroyed");
    KivanoShutdown(); // a second shut-down does nothing

    KivanoStartup(modules);
    EXPECT_TRUE(IsKivanoStarted());
    EXPECT_EQ(ALibraryRegistry::Instance().GetLibraries().size(), 2u);
}

TEST_F(KivanoStartupTest, FailedStartupLeavesKivanoShutDown) {
    g_failLibrary = true;
    const KivanoModule modules[] = {KivlangModule(), RecordingModule()};
    EXPECT_THROW(KivanoStartup(modules), std::runtime_error);
    EXPECT_FALSE(IsKivanoStarted());
    EXPECT_TRUE(ALibraryRegistry::Instance().GetLibraries().empty());

    g_failLibrary = false;
    // Would throw std::logic_error, as a double start does, if the failed attempt had left Kivano
    // marked as started.
    KivanoStartup(modules);
    EXPECT_TRUE(IsKivanoStarted());
}

TEST_F(KivanoStartupTest, ShutdownRunsItsStepsNewestFirstThenDropsTheLibraries) {
    registrytest::LogCapture log;
    const KivanoModule modules[] = {KivlangModule(), RecordingModule()};
    KivanoStartup(modules);
    g_steps.clear();
    KivanoShutdown();
    // The steps were added as application, first, failing, last; reversed, that gives this list,
    // with the library going after them.
    EXPECT_EQ(g_steps, (std::vector<std::string>{"last step", "failing step", "first step",
                                                 "application step", "library destroyed"}));
    EXPECT_EQ(log.Count("SYSTEM ERROR  Shut-down step failing failed: disk gone"), 1);

    // No step outlives its shut-down, and none is taken while Kivano is down.
    g_steps.clear();
    KivanoStartup(modules);
    KivanoShutdown();
    // If the steps of the first cycle had been kept, the second shut-down would record "first
    // step" twice.
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "first step"), 1);
    EXPECT_THROW(KivanoAddShutdownStep("late", []() {}), std::logic_error);
}
