#pragma once
// The desktop library's tests: Kivano started as the applications start it (the language core,
// the standard library, the mechanical model library, the GUI plug-ins) with the desktop's module
// last, a standard application without a desktop, a fresh folder for files, and the log captured
// at every level.

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/AStdUsrMsg.h"
#include "gui/GuiModule.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace guitest {

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                        KivGUIPluginModule(), GuiModule()};
        KivanoStartup(modules);
        app = std::make_unique<HeadlessStdApp>();
        app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                        (folder / "tmp").string().c_str(), nullptr, nullptr);
    }
    void TearDown() override {
        app.reset();
        KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Writes the model text into the test's folder and loads it: the message that ended the
    // load, if any.
    std::optional<AUsrIO::AStdUsrMsg> LoadModelText(const std::string& model) {
        const std::filesystem::path file = folder / "model.kiv";
        filetest::WriteFile(file, model);
        try {
            app->LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message;
        }
        return std::nullopt;
    }

    registrytest::LogCapture log;
    std::filesystem::path folder = registrytest::FreshFolder("kivano-gui");
    std::unique_ptr<HeadlessStdApp> app;
};

// A data folder of a pane: a root folder without owner, as the panes keep them.
inline std::unique_ptr<KivFolder> MakeDataFolder(const char* name) {
    auto folder = std::make_unique<KivFolder>(
        nullptr, ACollectedStr::Collect(name),
        MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    folder->SetRuntimeClass(KivFolder::GetRuntimeClass());
    return folder;
}

// A new member of the class T in `owner`, Obligatory, Const, Normal.
template <typename T> T* Make(KivFolder* owner, const char* name) {
    auto* member = new T(owner, ACollectedStr::Collect(name),
                         MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    member->SetRuntimeClass(T::GetRuntimeClass());
    return member;
}

// A new enumeration value in `owner` whose states are the constants of the window-state root.
inline KivEnumVar* MakePlacement(KivFolder* owner, const char* name) {
    auto* value = Make<KivEnumVar>(owner, name);
    value->InitStates(&KivWorkspaceGlobalRoot::GetInstance()->GetStates());
    return value;
}

} // namespace guitest
