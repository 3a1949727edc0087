/*
 * Shows a document's text in a Scintilla editor and tracks whether it still matches the file. An
 * edit sets a flag at once; the idle pass then compares the text's hash with the one taken at the
 * last save point, and changes of state reach the document through OnModifiedChanged. A setup
 * function installed beforehand finishes each new view.
 */
#include "gui/frame/CExpScriptView.h"

#include "gui/frame/CScriptDocument.h"

#include "core/HashEditorText.h"

#include <regex>

namespace {

CExpScriptView::ViewSetup& InstalledSetup() {
    static CExpScriptView::ViewSetup setup;
    return setup;
}

} // namespace

void CExpScriptView::SetViewSetup(ViewSetup setup) {
    InstalledSetup() = std::move(setup);
}

CExpScriptView::CExpScriptView(CScriptDocument& document, QWidget* parent)
    : QsciScintilla(parent), m_document(document) {
    setUtf8(true);
    setEolMode(QsciScintilla::EolUnix);
    setMarginLineNumbers(0, true);
    setMarginWidth(0, QStringLiteral("00000"));
    // A new view is empty, so the hash of the empty text serves as its first save point.
    m_savedHash = HashEditorText({});
    m_textDiffers = false;
    connect(this, &QsciScintilla::modificationChanged, this, [this](bool modified) {
        // Set directly and not through SetTextDiffers, as the document is told below in either
        // case.
        if (modified)
            m_textDiffers = true;
        m_document.OnModifiedChanged();
    });
    // Any edit counts as a change until the next idle pass has compared the fingerprints.
    connect(this, &QsciScintilla::textChanged, this, [this] { SetTextDiffers(true); });
    // Runs last, so that the setup finds the encoding, margins and signals in place.
    if (InstalledSetup())
        InstalledSetup()(*this);
}

CExpScriptView::~CExpScriptView() = default;

void CExpScriptView::SetTextDiffers(bool differs) {
    if (m_textDiffers == differs)
        return;
    // The document is told only when the answer of IsTextModified changes, not whenever the flag
    // does.
    const bool before = IsTextModified();
    m_textDiffers = differs;
    if (IsTextModified() != before)
        m_document.OnModifiedChanged();
}

bool CExpScriptView::OnEditorIdle() {
    // Catches an edit taken back by hand: after typing a letter and deleting it, Scintilla still
    // reports a modification, but the hash equals the saved one.
    if (isModified())
        SetTextDiffers(HashEditorText(GetAllText()) != m_savedHash);
    emit editorIdle();
    return false;
}

std::string CExpScriptView::GetLineStatusText() const {
    return "Ln " + std::to_string(GetCaretLine());
}

std::string CExpScriptView::GetColumnStatusText() const {
    const auto caret = SendScintilla(SCI_GETCURRENTPOS);
    const auto lineStart = SendScintilla(SCI_POSITIONFROMLINE, SendScintilla(SCI_LINEFROMPOSITION, caret));
    // Counts characters, not bytes: behind "äb", three bytes in UTF-8, the caret is at "Col 3".
    const auto characters = SendScintilla(SCI_COUNTCHARACTERS, lineStart, caret);
    return "Col " + std::to_string(characters + 1);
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
    m_savedHash = HashEditorText(GetAllText());
    m_textDiffers = false;
    // Comes after the flags and the hash, because its signal can call the document back at once.
    setModified(false);
    // A text that was only declared modified gives no signal above, so the document is told here.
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
