#pragma once
// The editor's tests: Kivano started with the desktop's module (which gives every editor view
// the editor's part), Qt's application object and a tabbed document area that the editor's
// frames open in, with helpers that read styles and tab titles back.

#include "gui/editor/CExpScriptFrm.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/tests/kit/DocumentAreaTestSupport.h"

#include <QApplication>
#include <QMdiArea>
#include <QTabBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace editortest {

class EditorTest : public guitest::DocumentAreaTest {
protected:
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
};

} // namespace editortest
