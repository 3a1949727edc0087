// The model-file editor on a generated model of 100,000 lines (a seeded generator): colouring
// the whole text with the editor's lexer beside QScintilla's C++ lexer on the same text in the
// same kind of view, and one idle pass of a modified editor (the text's fingerprint, the caret
// panes and the bracket update after a caret move) beside std::hash<std::string_view> over the
// same bytes. Each reports the fastest times and the ratio Kivano / peer. Runs on Qt's offscreen
// platform. The class registry is empty here: class names are looked up but none is found.

#include "gui/app/CKivanoApp.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/KivlangLexer.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/editor/ScriptEditor.h"

#include <benchmark/benchmark.h>

#include <Qsci/qscilexercpp.h>
#include <Qsci/qsciscintilla.h>

#include <QMdiArea>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "gui_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::unique_ptr<CKivanoApp> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<CKivanoApp>(argc, argv);
}

// Folders of values with comments, directives and class-template lines.
const std::string& Model() {
    static const std::string text = [] {
        std::mt19937 random(20261215);
        std::uniform_int_distribution<int> kind(0, 5);
        std::uniform_int_distribution<int> number(1, 9999);
        std::string out = "#include \"parts/segments.kiv\"\nMain = {\n";
        int lines = 2;
        while (lines < 99'999) {
            const std::string n = std::to_string(number(random));
            switch (kind(random)) {
            case 0:
                out += "  KivFolder Seg" + n + " = {\n    KivVar Mass = " + n + ".5e-3; // kg\n  };\n";
                lines += 3;
                break;
            case 1:
                out += "  /* the joint " + n + " between\n     two segments */\n";
                lines += 2;
                break;
            case 2:
                out += "  KivVar Angle" + n + " = sin(" + n + " * 0.01) + Main.Seg" + n + ".Mass;\n";
                lines += 1;
                break;
            case 3:
                out += "#ifdef USE_" + n + "\n  #path Lib" + n + " \"lib/" + n + "\"\n#endif\n";
                lines += 3;
                break;
            case 4:
                out += "  Box B" + n + "(Size = " + n + ") = { Inner = {1, 2, 3}; };\n";
                lines += 1;
                break;
            default:
                out += "\n";
                lines += 1;
                break;
            }
        }
        return out + "};\n";
    }();
    return text;
}

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EditorColouringVsQsciLexerCPP(benchmark::State& state) {
    EnsureApplication();
    const QString text = QString::fromStdString(Model());
    QsciScintilla own;
    own.setUtf8(true);
    own.setLexer(new KivlangLexer(&own));
    own.setText(text);
    QsciScintilla peer;
    peer.setUtf8(true);
    peer.setLexer(new QsciLexerCPP(&peer));
    peer.setText(text);
    const auto colourAll = [](QsciScintilla& view) {
        view.SendScintilla(QsciScintilla::SCI_CLEARDOCUMENTSTYLE);
        view.SendScintilla(QsciScintilla::SCI_COLOURISE, 0UL, -1L);
    };
    double ownTime = 1e300;
    double peerTime = 1e300;
    for (auto _ : state) {
        ownTime = std::min(ownTime, Seconds([&] { colourAll(own); }));
        peerTime = std::min(peerTime, Seconds([&] { colourAll(peer); }));
    }
    state.counters["lines"] = own.lines();
    state.counters["kivano_ms"] = ownTime * 1e3;
    state.counters["qscilexercpp_ms"] = peerTime * 1e3;
    state.counters["ratio"] = ownTime / peerTime;
}
BENCHMARK(BM_EditorColouringVsQsciLexerCPP)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_EditorIdlePassVsStdHash(benchmark::State& state) {
    EnsureApplication();
    InstallScriptEditor();
    QMdiArea area;
    area.setViewMode(QMdiArea::TabbedView);
    SetScriptDocumentArea(&area);
    CScriptDocument* document = NewScriptDocument();
    CExpScriptView& view = *document->GetFirstScriptView();
    view.SetAllText(Model());
    view.SetSavePoint();
    view.append(QStringLiteral("// changed\n"));
    const std::string bytes = view.GetAllText();
    // The caret moves between the braces of two lines, so that every pass matches a bracket.
    const auto first = static_cast<unsigned long>(bytes.find('{'));
    const auto second = static_cast<unsigned long>(bytes.find('{', first + 1));
    double ownTime = 1e300;
    double peerTime = 1e300;
    std::size_t sink = 0;
    bool flip = false;
    for (auto _ : state) {
        view.SendScintilla(QsciScintilla::SCI_GOTOPOS, (flip = !flip) ? first : second);
        ownTime = std::min(ownTime, Seconds([&] { view.OnEditorIdle(); }));
        peerTime = std::min(peerTime, Seconds([&] { sink += std::hash<std::string_view>{}(bytes); }));
    }
    benchmark::DoNotOptimize(sink);
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["kivano_ms"] = ownTime * 1e3;
    state.counters["std_hash_ms"] = peerTime * 1e3;
    state.counters["ratio"] = ownTime / peerTime;
    CloseAllScriptDocuments();
    SetScriptDocumentArea(nullptr);
    UninstallScriptEditor();
}
BENCHMARK(BM_EditorIdlePassVsStdHash)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
