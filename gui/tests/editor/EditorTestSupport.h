#pragma once
// The editor's tests: Kivano started with the desktop's module (which gives every editor view
// the editor's part), Qt's application object and a tabbed document area that the editor's
// frames open in, with helpers that read styles and tab titles back.

#include "gui/frame/CExpScriptFrm.h"
#include "gui/frame/CExpScriptView.h"
#include "gui/frame/CScriptDocument.h"
#include "gui/frame/ScriptDocuments.h"
#include "gui/tests/GuiTestSupport.h"

#include <QApplication>
#include <QMdiArea>
#include <QTabBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace editortest {

class EditorTest : public guitest::GuiTest {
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
    }
    void TearDown() override {
        CloseAllScriptDocuments();
        ResetNewModelNumbers();
        SetScriptDocumentArea(nullptr);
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
    // A file of that text opened in the editor, its view with every line styled.
    CExpScriptView* Open(const std::string& text, const std::string& name = "main.kiv") {
        CScriptDocument* document = OpenScriptFile(Write(name, text).string());
        if (!document)
            return nullptr;
        CExpScriptView* view = document->GetFirstScriptView();
        Colourise(*view);
        return view;
    }
    static void Colourise(CExpScriptView& view) { view.SendScintilla(QsciScintilla::SCI_COLOURISE, 0, -1); }
    static int StyleAt(CExpScriptView& view, std::size_t position) {
        return static_cast<int>(
            view.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, static_cast<unsigned long>(position)));
    }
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

} // namespace editortest
