#pragma once
// Tests of the script documents: Qt's application object and a tabbed document area that the
// documents' frames open in, every document closed and the documents' process-wide state reset
// at the end; files written into the test's folder.

#include "gui/editor/CExpScriptFrm.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/tests/GuiTestSupport.h"

#include <QApplication>
#include <QMdiArea>
#include <QTabBar>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace guitest {

class DocumentAreaTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        application = std::make_unique<QApplication>(argc, argv);
        area = std::make_unique<QMdiArea>();
        area->setViewMode(QMdiArea::TabbedView);
        area->resize(900, 700);
        area->show();
        SetScriptDocumentArea(area.get());
        ResetNewModelNumbers();
        GetScriptModelHooks().application = [this] { return app.get(); };
        GetModelTreeHooks().application = [this] { return app.get(); };
    }
    void TearDown() override {
        CloseAllScriptDocuments();
        ResetNewModelNumbers();
        SetScriptDocumentArea(nullptr);
        SetRecentModelFilesPath({});
        GetScriptModelHooks() = {};
        GetModelTreeHooks().application = nullptr;
        area.reset();
        application.reset();
        GuiTest::TearDown();
    }

    std::filesystem::path Write(const std::filesystem::path& name, const std::string& text) {
        const std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    // The title of the document's tab.
    std::string TabText(CScriptDocument* document) const {
        QTabBar* tabs = area->findChild<QTabBar*>();
        const int index = static_cast<int>(area->subWindowList().indexOf(document->GetFrame()));
        return tabs && index >= 0 ? tabs->tabText(index).toStdString() : "<no tab>";
    }

    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    std::unique_ptr<QMdiArea> area;
};

} // namespace guitest
