/*
 * Checks the System folder under the library's global root: the shape of its tree and the values,
 * demands, moments, notes and documentation of its members. Members are reached by dotted paths
 * from the root and cast to the type they should have. Values from outside arrive at different
 * times: compatibility defaults when their folder is built, host, user and Python texts at the
 * Const moment. Thread settings go the other way, out to the numerical libraries at start-up and
 * when the system folder is configured. Thread settings and Python homes are shared by the tests
 * of a process, so they are put back afterwards.
 */
#include "KivStd/KivSystemValuesFolder.h"

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/KivSystemValuesCompatibilityFolder.h"
#include "KivStd/KivSystemValuesEnvironmentFolder.h"
#include "KivStd/KivSystemValuesMKLFolder.h"
#include "KivStd/KivSystemValuesOpenMPFolder.h"
#include "KivStd/values/NumericalLibrarySettings.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/tests/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

class KivSystemValuesTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
        global = GetKivStdGlobalRoot();
    }
    void TearDown() override {
        KivanoShutdown();
        // Thread settings live in the numerical libraries themselves. This puts them back, so that
        // a count such as 4, set by one test, does not carry over to the next.
        SetNumericalLibrariesToStartupThreads();
    }

    KivObject* Find(const char* path) { return global->FindMemberPath(path); }
    int Int(const char* path) { return dynamic_cast<KivInt&>(*Find(path)).Data()[0]; }
    double Float(const char* path) { return dynamic_cast<KivFloat&>(*Find(path)).Data()[0]; }

    KivStdGlobalRoot* global = nullptr;
};

// Keeps the folder's own order, so comparing the result with a list also checks the order of the
// members.
std::vector<std::string> NamesOfMembers(const KivFolder& folder) {
    std::vector<std::string> names;
    for (const KivObject* member : folder.GetMembers())
        names.emplace_back(member->GetName().GetView());
    return names;
}

// Sets an environment variable for the time of a scope (unset for none) and restores it.
class EnvironmentScope {
public:
    // Only the pointer to the name is kept, so the name must outlive the scope; the tests pass
    // literals. A null value removes the variable, while an empty text sets it to empty, and the
    // tests need both.
    EnvironmentScope(const char* name, const char* value) : m_name(name) {
        // The old text is copied at once, because setenv and unsetenv may change the storage
        // getenv points to.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentScope() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    // Holds nothing when the variable was not set before, which differs from holding an empty
    // text: the destructor unsets the variable in the first case and writes the empty text back in
    // the second.
    std::optional<std::string> m_old;
};

} // namespace

TEST_F(KivSystemValuesTest, TheTreeHasItsFoldersInMemberOrder) {
    struct Case {
        const char* path;
        const KivRuntimeClass* runtimeClass;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {"System",
         KivSystemValuesFolder::GetRuntimeClass(),
         {"Float", "Int", "Lib", "Compatibility", "Environment", "StandardViews", "Drawing"}},
        {"System.Float",
         KivSystemValuesFloatFolder::GetRuntimeClass(),
         {"Digits", "MaxVal", "MinVal", "Epsilon"}},
        {"System.Int", KivSystemValuesIntFolder::GetRuntimeClass(), {"MaxVal", "MinVal"}},
        {"System.Lib", KivSystemValuesLibFolder::GetRuntimeClass(), {"MKL", "OpenMP"}},
        {"System.Lib.MKL",
         KivSystemValuesMKLFolder::GetRuntimeClass(),
         {"CBWR", "NumThreads", "DynamicsOnOff", "PARDISO_OnOff", "CBWR_BRANCH_OFF", "CBWR_AUTO",
          "CBWR_COMPATIBLE", "CBWR_SSE2", "CBWR_SSE3", "CBWR_SSSE3", "CBWR_SSE4_1", "CBWR_SSE4_2", "CBWR_AVX",
          "CBWR_AVX2", "CBWR_AVX512"}},
        {"System.Lib.OpenMP", KivSystemValuesOpenMPFolder::GetRuntimeClass(), {"DynamicsOnOff"}},
        {"System.Compatibility",
         KivSystemValuesCompatibilityFolder::GetRuntimeClass(),
         {"CompatibilityMode_Kivano5_3", "NewWrappingInSPLineOnOff", "ShortestPathSolverVersion",
          "ShortestPathMaxAngle", "Kivano73_ExperimentalShortestPathSolver"}},
        {"System.Environment",
         KivSystemValuesEnvironmentFolder::GetRuntimeClass(),
         {"MachineHostName", "MachineUserName", "KivanoPathPythonHome", "KivanoPathPluginPythonHome"}},
        {"System.StandardViews",
         KivSystemValuesStandardViewsFolder::GetRuntimeClass(),
         {"StandardViewDefinitions", "Layers"}},
        {"System.Drawing", KivSystemValuesDrawingFolder::GetRuntimeClass(), {"DefaultVisibility"}},
        {"System.Drawing.DefaultVisibility",
         KivSystemValuesDefaultVisibilityFolder::GetRuntimeClass(),
         {"AllOnOff", "KivRefFrameOnOff", "KivSegOnOff", "KivJointOnOff", "KivParamSurfOnOff",
          "KivMuscleOnOff", "KivForceOnOff", "KivForceSurfaceOnOff", "KivKinMeasureOnOff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto* folder = dynamic_cast<KivFolder*>(Find(c.path));
        ASSERT_NE(folder, nullptr);
        // Runtime classes are compared by address, so a folder of a base or derived class fails
        // even if its members match.
        EXPECT_EQ(folder->GetDynamicRuntimeClass(), c.runtimeClass);
        EXPECT_EQ(NamesOfMembers(*folder), c.members);
        // System itself is left out; the folders below it must refuse initialisation and belong to
        // the Const moment.
        if (std::string(c.path) != "System") {
            EXPECT_EQ(folder->GetMemberSpec(),
                      MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
        }
    }
}

TEST_F(KivSystemValuesTest, ValuesHoldTheLimitsAndSettingsWithTheirDemandsAndMoments) {
    struct Case {
        const char* path;
        double value;
        InitDemand demand;
        EvalMoment moment;
    };
    // Float.MinVal is the smallest positive normal double, about 2.2e-308, whereas Int.MinVal is
    // the most negative integer. The library and compatibility settings have the demand Optional,
    // while the limits and the CBWR_ branch numbers listed here are Denied. The branch numbers
    // also differ in their moment, SysConst instead of Const.
    const Case cases[] = {
        {"System.Float.Digits", 15, InitDemand::Denied, EvalMoment::Const},
        {"System.Float.MaxVal", 1.7976931348623157e308, InitDemand::Denied, EvalMoment::Const},
        {"System.Float.MinVal", 2.2250738585072014e-308, InitDemand::Denied, EvalMoment::Const},
        {"System.Float.Epsilon", 2.220446049250313e-16, InitDemand::Denied, EvalMoment::Const},
        {"System.Int.MaxVal", 2147483647, InitDemand::Denied, EvalMoment::Const},
        {"System.Int.MinVal", -2147483648.0, InitDemand::Denied, EvalMoment::Const},
        {"System.Lib.MKL.CBWR", 2, InitDemand::Optional, EvalMoment::Const},
        {"System.Lib.MKL.NumThreads", 1, InitDemand::Optional, EvalMoment::Const},
        {"System.Lib.MKL.DynamicsOnOff", 0, InitDemand::Optional, EvalMoment::Const},
        {"System.Lib.MKL.PARDISO_OnOff", 1, InitDemand::Optional, EvalMoment::Const},
        {"System.Lib.MKL.CBWR_BRANCH_OFF", 1, InitDemand::Denied, EvalMoment::SysConst},
        {"System.Lib.MKL.CBWR_AVX2", 10, InitDemand::Denied, EvalMoment::SysConst},
        {"System.Lib.MKL.CBWR_AVX512", 12, InitDemand::Denied, EvalMoment::SysConst},
        {"System.Lib.OpenMP.DynamicsOnOff", 0, InitDemand::Optional, EvalMoment::Const},
        {"System.Compatibility.CompatibilityMode_Kivano5_3", 0, InitDemand::Optional, EvalMoment::Const},
        {"System.Compatibility.NewWrappingInSPLineOnOff", 1, InitDemand::Optional, EvalMoment::Const},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivObject* object = Find(c.path);
        ASSERT_NE(object, nullptr);
        if (auto* integer = dynamic_cast<KivInt*>(object))
            EXPECT_EQ(integer->Data()[0], c.value);
        else
            EXPECT_EQ(dynamic_cast<KivFloat&>(*object).Data()[0], c.value);
        EXPECT_EQ(object->GetMemberSpec().GetInitDemand(), c.demand);
        EXPECT_EQ(object->GetMemberSpec().GetEvalMoment(), c.moment);
    }
    // No branch has the number 11.
    auto& mkl = dynamic_cast<KivFolder&>(*Find("System.Lib.MKL"));
    // The loop also covers the settings in front of the branches, so none of them may hold 11
    // either, and the reference cast throws if a member of the folder is not a KivInt. The numbers
    // step from 10 for CBWR_AVX2 to 12 for CBWR_AVX512.
    for (const KivObject* member : mkl.GetMembers())
        EXPECT_NE(dynamic_cast<const KivInt&>(*member).Data()[0], 11) << member->GetName();
    // Switches start Off.
    const KivObject* off = global->FindMemberByName(ACollectedStr::Collect("Off"));
    for (const char* path :
         {"System.Compatibility.Kivano73_ExperimentalShortestPathSolver",
          "System.Drawing.DefaultVisibility.AllOnOff", "System.Drawing.DefaultVisibility.KivKinMeasureOnOff"})
        EXPECT_EQ(dynamic_cast<KivSwitchVar&>(*Find(path)).Data()[0], off) << path;
    // ... and a model can switch them On.
    auto& all = dynamic_cast<KivSwitchVar&>(*Find("System.Drawing.DefaultVisibility.AllOnOff"));
    EXPECT_EQ(all.Data().ElementFromText("On", 0), 1);
    EXPECT_EQ(all.GetValue(), 1);
}

TEST_F(KivSystemValuesTest, DeprecatedCompatibilitySwitchesCarryTheirNotes) {
    struct Case {
        const char* path;
        AccessLevel access;
        const char* noteStart;
    };
    const Case cases[] = {
        {"System.Compatibility.CompatibilityMode_Kivano5_3", AccessLevel::Deprecated,
         "This member is a global compatibility mode option"},
        {"System.Compatibility.NewWrappingInSPLineOnOff", AccessLevel::Deprecated,
         "This was used to switch between the 1st and 2nd version"},
        {"System.Compatibility.Kivano73_ExperimentalShortestPathSolver", AccessLevel::Deprecated,
         "This option is deprecated and has no longer any function."},
        {"System.Compatibility.ShortestPathSolverVersion", AccessLevel::Normal, ""},
        {"System.Compatibility.ShortestPathMaxAngle", AccessLevel::Normal, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const MemberSpec& spec = Find(c.path)->GetMemberSpec();
        EXPECT_EQ(spec.GetAccess(), c.access);
        EXPECT_EQ(spec.GetNote().substr(0, std::string(c.noteStart).size()), c.noteStart);
        // An empty beginning matches any note, so the comparison above proves nothing for the two
        // Normal members. This check demands that their notes be empty and that the deprecated
        // members have one.
        EXPECT_EQ(spec.GetNote().empty(), *c.noteStart == '\0');
    }
}

TEST_F(KivSystemValuesTest, CompatibilityDefaultsComeFromTheEnvironment) {
    struct Case {
        const char* version; // null: not set
        const char* angle;
        int expectedVersion;
        double expectedAngle;
        // Counts the version's message alone: with x and an empty angle both texts are turned
        // down, and one warning is expected.
        int warnings;
    };
    constexpr double pi = 3.141592653589793;
    // The whole text has to be an integer: +2 passes, but 2.5, 1e3, 3x and texts with a space
    // before or after fall back to the default. The version must also lie from 2 to 4, so 1 and 5
    // give 4, while the angle -7 is kept. An unset version falls back silently; one set to an
    // empty text is reported.
    const Case cases[] = {
        {nullptr, nullptr, 4, pi, 0}, {"3", "2", 3, 2.0, 0},  {"+2", "-7", 2, -7.0, 0},
        {"5", "2.5", 4, pi, 1},       {"x", "", 4, pi, 1},    {"1", "1e3", 4, pi, 1},
        {"", " 3", 4, pi, 1},         {"4 ", "3x", 4, pi, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version ? c.version : "(unset)") + " / " +
                     (c.angle ? c.angle : "(unset)"));
        // Both variables and the log capture must be in place before the folder is built, since
        // building it reads the environment and may log. Locals are destroyed in reverse order, so
        // the variables are restored after the folder is gone.
        EnvironmentScope version("ShortestPathSolverVersion", c.version);
        EnvironmentScope angle("ShortestPathMaxAngle", c.angle);
        registrytest::LogCapture log;
        // Each row builds a second folder under a name of its own, because the one in the tree was
        // made during SetUp, before these variables were set.
        KivSystemValuesCompatibilityFolder folder(
            global, ACollectedStr::Collect("Compatibility2"),
            MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
        EXPECT_EQ(dynamic_cast<KivInt&>(*folder.FindMember("ShortestPathSolverVersion")).Data()[0],
                  c.expectedVersion);
        EXPECT_EQ(dynamic_cast<KivFloat&>(*folder.FindMember("ShortestPathMaxAngle")).Data()[0],
                  c.expectedAngle);
        EXPECT_EQ(
            log.Count("ShortestPathSolverVersion outside the valid range from to 2 to 4 has been selected. "
                      "Default version 4 is selected"),
            c.warnings);
    }
}

TEST(KivSystemValuesCompatibilityFolder, DecimalIntegersAreWholeTextsWithinThirtyTwoBits) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // The negative side reaches one further than the positive: -2147483648 is accepted, 2147483648
    // is not. The row of nines is too long even for 64 bits and must give no value instead of a
    // wrapped one. A sign needs digits after it and may stand only once.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KivSystemValuesCompatibilityFolder::ParseDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(KivSystemValuesTest, ThreadSettingsReachTheNumericalLibrariesAtStartUpAndAtEveryConfiguration) {
    // Start-up: one thread, no dynamic adjustment.
    EXPECT_EQ(GetBlasThreadCount(), 1);
    EXPECT_FALSE(GetOpenMPDynamic());

    auto& threads = dynamic_cast<KivInt&>(*Find("System.Lib.MKL.NumThreads"));
    auto& dynamic = dynamic_cast<KivInt&>(*Find("System.Lib.OpenMP.DynamicsOnOff"));
    // Writing through Data changes only the member; the libraries learn of it when
    // ConfigureSystemFolder runs.
    threads.Data()[0] = 4;
    dynamic.Data()[0] = 1;
    EXPECT_EQ(GetBlasThreadCount(), 1) << "nothing changes before the configuration";
    global->ConfigureSystemFolder();
    EXPECT_EQ(GetBlasThreadCount(), 4);
    EXPECT_TRUE(GetOpenMPDynamic());

    // A count below 1 is reported and leaves the libraries as they are.
    registrytest::LogCapture log;
    threads.Data()[0] = 0;
    dynamic.Data()[0] = 0;
    // The two settings are handled apart: the count 0 is turned down and the 4 of the previous
    // configuration stays, but the OpenMP switch does go from 1 to 0 in the same call. The message
    // names the count still in force, hence its 4.
    global->ConfigureSystemFolder();
    EXPECT_EQ(GetBlasThreadCount(), 4);
    EXPECT_FALSE(GetOpenMPDynamic());
    EXPECT_EQ(log.Count("NumThreads must be at least 1; the numerical libraries keep 4 thread(s)."), 1);
}

TEST_F(KivSystemValuesTest, EnvironmentTextsAreFilledAtTheConstMomentOfALoad) {
    auto& environment = dynamic_cast<KivSystemValuesEnvironmentFolder&>(*Find("System.Environment"));
    auto text = [&](const char* name) {
        return std::string(dynamic_cast<KivString&>(*environment.FindMember(name)).GetStringAt(0).GetView());
    };
    KivSystemValuesEnvironmentFolder::SetPythonHomes("/opt/python", "/opt/plugin-python");
    // The DesignVar moment returns false and fills nothing, so the host name is still empty after
    // it.
    EXPECT_FALSE(environment.MomentHook(EvalMoment::DesignVar));
    EXPECT_EQ(text("MachineHostName"), "");
    EXPECT_TRUE(environment.MomentHook(EvalMoment::Const));
    // gethostname need not end a cut-off name with a null character. The zeroed array and the size
    // of 255 passed below keep the last byte null.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(text("MachineHostName"), host);
    // The expected name belongs to the effective user id, which can differ from the real one.
    EXPECT_EQ(text("MachineUserName"), getpwuid(geteuid())->pw_name);
    EXPECT_EQ(text("KivanoPathPythonHome"), "/opt/python");
    EXPECT_EQ(text("KivanoPathPluginPythonHome"), "/opt/plugin-python");
    {
        // With an application object the texts report the homes it found for the load.
        struct App : KivlangApp {
            KivFolder* GetGlobalFolder() override { return nullptr; }
            KivFolder* GetSettingsRoot(bool) override { return nullptr; }
            bool AcceptsCall(EngineCall, KivObject*, std::string_view) override { return true; }
        } app;
        // The object is not handed to the folder: that it exists is enough for the next Const
        // moment to use it. Its homes replace the static ones entirely, so the empty plugin home
        // shows as empty and does not fall back to /opt/plugin-python.
        app.SetPythonHomes("/install/Python", "");
        EXPECT_TRUE(environment.MomentHook(EvalMoment::Const));
        EXPECT_EQ(text("KivanoPathPythonHome"), "/install/Python");
        EXPECT_EQ(text("KivanoPathPluginPythonHome"), "");
    }
    // The static homes would outlast this test, so they are emptied again.
    KivSystemValuesEnvironmentFolder::SetPythonHomes("", "");
    // Filling the texts must leave the specification of the members alone: a model still may not
    // initialise them.
    for (const char* name :
         {"MachineHostName", "MachineUserName", "KivanoPathPythonHome", "KivanoPathPluginPythonHome"})
        EXPECT_EQ(environment.FindMember(name)->GetMemberSpec(),
                  MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
}

TEST_F(KivSystemValuesTest, EnvironmentValuesAreDocumentedInFull) {
    // The documentation is looked up on the runtime class by member name, so the folder object in
    // the tree is not involved.
    const KivRuntimeClass* environment = KivSystemValuesEnvironmentFolder::GetRuntimeClass();
    struct Case {
        const char* member;
        const char* documentation;
    };
    const Case cases[] = {
        {"MachineHostName", "The DNS Host Name of the machine running the Kivano Modeling System"},
        {"MachineUserName", "The name of the user account running the Kivano Modeling System"},
        {"KivanoPathPythonHome",
         "The folder path of the Python installation used by the Kivano Modeling System"},
        {"KivanoPathPluginPythonHome", "The folder path of the Python installation used by the Kivano "
                                       "Modeling System for running Python GUI "
                                       "plugins"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(environment->FindMemberDocumentation(c.member, KivMemberDocKind::Member), c.documentation)
            << c.member;
}
