#pragma once
// Model loads through the standard application for the tests: Kivano started with the language
// core, the standard library and the GUI plug-ins, a standard application with the language's
// settings root, a fresh folder for model files, and the log captured at every level.

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivStd/KivStdApp.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace stdapptest {

using TestStdApp = HeadlessStdApp;

class StdAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<KivanoModule> modules = {KivlangModule(), KivStdModule(), KivGUIPluginModule()};
        if (testModule.name != nullptr)
            modules.push_back(testModule);
        modules.insert(modules.end(), extraModules.begin(), extraModules.end());
        KivanoStartup(modules);
        app = std::make_unique<TestStdApp>();
        app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                        (folder / "tmp").string().c_str(), nullptr, nullptr);
    }
    void TearDown() override {
        app.reset();
        KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Copies a fixture of the library's tests/data into the test's folder (below `subfolder`
    // when given); answers the copy's path.
    std::string CopyFixture(const std::string& name, const std::string& subfolder = "") const {
        const std::filesystem::path target = folder / subfolder / name;
        filetest::WriteFile(target, filetest::ReadFile(std::filesystem::path(KIVANO_TEST_DATA_DIR) / name));
        return target.string();
    }
    // Loads the main file through the application, with the load arguments ("-def N=2") when
    // given: the message that ended the load, if any.
    std::optional<AUsrIO::AStdUsrMsg> Load(const std::string& mainFile, const std::string& arguments = "") {
        IADataList list(1);
        auto text = std::make_unique<AStringData>();
        text->SetDimensions(std::vector<int32_t>{});
        text->ElementFromText(arguments, 0);
        list.SetAt(0, std::move(text));
        try {
            app->LoadModel(nullptr, ACollectedStr::Collect(mainFile), arguments.empty() ? nullptr : &list);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message;
        }
        return std::nullopt;
    }
    // Writes the model text as the file `name` in the test's folder and loads it as above.
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& name, const std::string& model,
                                               const std::string& arguments = "") {
        const std::filesystem::path file = folder / name;
        filetest::WriteFile(file, model);
        return Load(file.string(), arguments);
    }
    void Close() { app->CloseModel(nullptr); }
    // The object at a dotted path below "Main".
    KivObject* Find(const char* path) { return app->GetMainFolder().FindByPath(path); }
    // The object at a dotted path below "Main" as a T; std::runtime_error when there is none.
    template <typename T> T& Get(const char* path) {
        auto* object = dynamic_cast<T*>(Find(path));
        if (object == nullptr)
            throw std::runtime_error(std::string("no object ") + path);
        return *object;
    }

    // A declaration of a model and what a load of it answers: a refusal text that the stopping
    // message holds, or null or empty when the model loads.
    struct Declaration {
        const char* declaration;
        const char* refusal;
    };
    // Loads each declaration through `load` (which answers the message that stopped the load) and
    // checks its answer; a model that loads is closed again.
    template <typename LoadFn> void ExpectDeclarations(std::span<const Declaration> cases, LoadFn load) {
        for (const Declaration& c : cases) {
            SCOPED_TRACE(c.declaration);
            const std::optional<AUsrIO::AStdUsrMsg> failure = load(c.declaration);
            if (c.refusal == nullptr || *c.refusal == '\0') {
                EXPECT_FALSE(failure.has_value()) << failure->ToString();
                Close();
                continue;
            }
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->ToString().find(c.refusal), std::string::npos) << failure->ToString();
        }
    }

    // A module of test classes that Kivano starts with; none when it has no name.
    KivanoModule testModule{};
    // Further modules Kivano starts with, after testModule.
    std::vector<KivanoModule> extraModules;
    registrytest::LogCapture log;
    std::filesystem::path folder = registrytest::FreshFolder("kivano-stdapp");
    std::unique_ptr<TestStdApp> app;
};

} // namespace stdapptest
