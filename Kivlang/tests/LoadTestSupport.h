#pragma once
// Model loads for the tests of the model root: an application object with a global root and a
// settings root, two model classes a test model declares (a project that names a values file
// and is active, and a study whose class makes values a user may set), and a fixture that
// starts Kivano with them, writes model files into a fresh folder and captures the log.

#include "Kivlang/KivFile.h"
#include "Kivlang/KivGlobalBase.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "core/AStdUsrMsg.h"

#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace loadtest {

// The application of the tests: the language's own application object with a plain global root
// and the language's settings root.
class LoadTestApp : public KivlangApp {
public:
    KivFolder* GetGlobalFolder() override { return &m_global; }
    KivFolder* GetSettingsRoot(bool create) override;
    bool AcceptsCall(EngineCall, KivObject*, std::string_view) override { return true; }
    void GetDefinitionsText(std::string& text, const void* context) override {
        if (definitions)
            definitions(text);
    }

    // Fills the application's predefined definitions of a load; none when empty.
    std::function<void(std::string& text)> definitions;

private:
    KivGlobalBase m_global;
    std::unique_ptr<KivlangSettingsRoot> m_settings;
};

// "TestProject": an active project whose member ValuesFile names its modified-values file.
class TestProject : public KivSystemFolder {
    KIV_RUNTIME_CLASS(TestProject)
    TestProject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    bool IsActive() const override { return true; }
    std::optional<std::string> GetValuesFileName() const override;

private:
    KivFileVar* m_valuesFile;
};

// "TestStudy": a study whose class makes values of the moment DesignVar, which a user may set:
// nStep (int), Label (string), Data (file) and Values (a vector of reals).
class TestStudy : public KivFolder {
    KIV_RUNTIME_CLASS(TestStudy)
    TestStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// Kivano started with the language's classes and the two test classes, an application object,
// a fresh folder for model files, and the log captured at every level.
class LoadTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file into the test's folder; answers its path.
    std::string Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }
    // Loads through the application object: the message that ended the load, if any.
    std::optional<AUsrIO::AStdUsrMsg> Load(const std::string& mainFile, const std::string& arguments = "");
    // The text of a value of the loaded model ("Study.nStep"); "(none)" when there is none.
    std::string ValueText(const char* path);
    // Sets a value of the loaded model from a value text as a user does with Set Value.
    void SetValue(const char* path, const std::string& text);

    KivMainFolder& Main() { return m_app->GetMainFolder(); }

    registrytest::LogCapture m_log;
    std::filesystem::path m_folder = registrytest::FreshFolder("kivano-load");
    std::unique_ptr<LoadTestApp> m_app;
};

// A model with an active project that names "model.kivset" and a study.
std::string
ProjectModel(const std::string& studyBody = "nStep = 10; Label = \"first\"; Data = \"data/a.txt\";");

} // namespace loadtest
