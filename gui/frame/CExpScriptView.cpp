#include "gui/frame/CExpScriptView.h"

#include "gui/frame/CScriptDocument.h"

#include <regex>

CExpScriptView::CExpScriptView(CScriptDocument& document, QWidget* parent)
    : QsciScintilla(parent), m_document(document) {
    setUtf8(true);
    setEolMode(QsciScintilla::EolUnix);
    setMarginLineNumbers(0, true);
    setMarginWidth(0, QStringLiteral("00000"));
    connect(this, &QsciScintilla::modificationChanged, this,
            [this](bool) { m_document.OnModifiedChanged(); });
}

std::string CExpScriptView::GetAllText() const {
    return text().toUtf8().toStdString();
}

void CExpScriptView::SetAllText(std::string_view text) {
    setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

int CExpScriptView::GetFirstVisibleLine() const {
    return firstVisibleLine();
}

void CExpScriptView::SetFirstVisibleLine(int line) {
    setFirstVisibleLine(line);
}

void CExpScriptView::GoToLine(int line) {
    const int index = std::max(0, line - 1);
    setCursorPosition(index, 0);
    ensureLineVisible(index);
}

int CExpScriptView::GetCaretLine() const {
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    return line + 1;
}

void CExpScriptView::SetSavePoint() {
    const bool wasDeclared = m_declaredModified;
    m_declaredModified = false;
    setModified(false);
    if (wasDeclared)
        m_document.OnModifiedChanged();
}

void CExpScriptView::ResetSavePoint() {
    // Scintilla knows no way back from its save point but an edit: the view remembers it.
    m_declaredModified = true;
    m_document.OnModifiedChanged();
}

void CExpScriptView::OnUpdate(int hint, std::string_view text) {
    if (hint == HintLoadedOrSaved) {
        setReadOnly(m_document.IsReadOnly());
        return;
    }
    if (hint != HintGoToLine)
        return;
    static const std::regex suffix(R"(\(\s*([0-9]+)\s*\)\s*$)");
    std::match_results<std::string_view::const_iterator> match;
    if (std::regex_search(text.begin(), text.end(), match, suffix))
        GoToLine(std::stoi(match[1].str()));
    m_document.Activate();
}
