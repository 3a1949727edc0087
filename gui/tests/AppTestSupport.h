#pragma once
// The application's command tests: the engine tests' program (application object, real worker,
// main window) with every XDG folder inside the test's folder, the program's folders made there,
// this run's session file open in the settings storage at layout "L1", the application's commands
// connected to the window, the documents' model loads going through the desktop's one model load
// as at a start, each load the desktop asks of the engine recorded by its main file, and the
// message boxes answered by a recorder.

#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/ScopedVariable.h"

#include "gui/app/LoadModelInGui.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/UpdateManager.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ZRTSettingsStorage.h"

#include <QAction>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace apptest {

using kiv_test::ScopedVariable;

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AppTest : public enginetest::EngineTest {
protected:
    AppTest() { withApplicationCommands = true; }
    void SetUp() override {
        enginetest::EngineTest::SetUp();
        if (HasFatalFailure())
            return;
        qt->GetFolders().SetUpFolders();
        std::filesystem::create_directories(std::filesystem::path(GetSessionFilePath()).parent_path());
        ASSERT_TRUE(SettingsStorage()->Open(GetSessionFilePath(), false));
        SettingsStorage()->SelectLayout(u"L1");
        qt->GetCommands().ConnectCommands(*frame);
        qt->GetCommands().showAssistantHook = [this](int page) {
            assistantPages.push_back(page);
            return assistantLastPage >= 0 ? assistantLastPage : page;
        };
        GetScriptModelHooks().loadModel = [](const std::string& path) {
            LoadModelInGui(path.c_str(), 0, nullptr);
        };
        loadRequests.AddListener(&loads, [this](const void*, std::int64_t hint, void*) {
            if (hint == HintModelLoadRequested)
                loads.push_back(qt->GetMainFile());
        });
    }
    void TearDown() override {
        GetScriptModelHooks() = ScriptModelHooks();
        CloseAllScriptDocuments();
        ResetNewModelNumbers();
        SettingsStorageImpl().ResetForTests();
        enginetest::EngineTest::TearDown();
    }

    // Triggers the command as its menu item does, after the menus' updates.
    void Trigger(int id) {
        QAction* action = frame->GetCommands()->GetAction(id);
        ASSERT_NE(action, nullptr) << id;
        frame->GetCommands()->RunUpdates();
        action->trigger();
    }
    bool IsEnabled(int id) {
        frame->GetCommands()->RunUpdates();
        return frame->GetCommands()->GetAction(id)->isEnabled();
    }
    // A model file of the test's folder with a little text.
    std::string MakeFile(const std::string& name, const std::string& text = "// a file\n") {
        const std::filesystem::path path = folder / "files" / name;
        WriteText(path, text);
        return path.string();
    }
    std::vector<std::string> OpenPaths() {
        std::vector<std::string> paths;
        for (CScriptDocument* document : GetOpenScriptDocuments())
            paths.push_back(document->GetFilePath());
        return paths;
    }

    ScopedAppFolders programFolders{folder};
    MessageBoxRecorder boxes;
    std::vector<int> assistantPages;
    int assistantLastPage = -1;
    // The main files of the loads the desktop asked of the engine, in their order.
    std::vector<std::string> loads;
    UpdateController loadRequests;
};

} // namespace apptest
