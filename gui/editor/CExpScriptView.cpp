/*
 * A QScintilla text control bound to one script document. Whether the text counts as modified
 * rests on the control's own flag, m_textDiffers and m_declaredModified: an edit raises
 * m_textDiffers at once, and OnEditorIdle lowers it again when the text's hash equals m_savedHash.
 * Changes of that state are passed to the document, which refreshes its title. The document in
 * turn sends hints through OnUpdate, after a load or save or to go to a line. Keys, clicks, the
 * wheel and focus restart a single-shot timer that ends the caret's blinking.
 */
#include "gui/editor/CExpScriptView.h"

#include "gui/editor/CExpScriptFrm.h"
#include "gui/editor/CScriptDocument.h"

#include "gui/shell/MessageBoxes.h"

#include "core/HashEditorText.h"

#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The setup is built on the first call, so installing it does not depend on the order in which
// global objects are initialised.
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
    // This is the hash of an empty text, the same value HashOfText gives for the new view, so the
    // first comparison already has a valid partner.
    m_savedHash = HashEditorText({});
    m_textDiffers = false;
    connect(this, &QsciScintilla::modificationChanged, this, [this](bool modified) {
        // The flag is set directly and not through SetTextDiffers, because the document is told
        // below in either case.
        if (modified)
            m_textDiffers = true;
        m_document.OnModifiedChanged();
    });
    // Any edit counts as a change until the next idle pass has compared the fingerprints.
    connect(this, &QsciScintilla::textChanged, this, [this] { SetTextDiffers(true); });
    // The period is read before anything sets it to 0; KeepCaretBlinking needs this value to start
    // the blinking again.
    m_caretPeriod = static_cast<int>(SendScintilla(SCI_GETCARETPERIOD));
    m_caretBlinkEnd = new QTimer(this);
    m_caretBlinkEnd->setObjectName(QStringLiteral("caretBlinkEnd"));
    m_caretBlinkEnd->setSingleShot(true);
    m_caretBlinkEnd->setInterval(kCaretBlinkMilliseconds);
    connect(m_caretBlinkEnd, &QTimer::timeout, this, [this] { StopCaretBlinking(); });
    m_caretBlinkEnd->start();
    // The setup runs last, so it receives a view whose signals and caret timer are already in
    // place.
    if (InstalledSetup())
        InstalledSetup()(*this);
}

// The period is sent only when the caret stands still, but the timer starts afresh on each call:
// with keys at 0 s and 8 s, the caret stops at 18 s.
void CExpScriptView::KeepCaretBlinking() {
    if (!m_caretBlinking) {
        m_caretBlinking = true;
        SendScintilla(SCI_SETCARETPERIOD, static_cast<unsigned long>(m_caretPeriod));
    }
    m_caretBlinkEnd->start(kCaretBlinkMilliseconds);
}

void CExpScriptView::StopCaretBlinking() {
    if (!m_caretBlinking)
        return;
    m_caretBlinking = false;
    // A period of 0 shows the caret without blinking and stops the editor's caret timer.
    SendScintilla(SCI_SETCARETPERIOD, 0UL);
}

// Keys, focus and input methods reach the widget itself, while mouse and wheel events reach its
// viewport, hence the two overrides. Both pass the event on unchanged, so the editor still handles
// it.
bool CExpScriptView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
        KeepCaretBlinking();
        break;
    default:
        break;
    }
    return QsciScintilla::event(event);
}

bool CExpScriptView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        KeepCaretBlinking();
        break;
    default:
        break;
    }
    return QsciScintilla::viewportEvent(event);
}

CExpScriptView::~CExpScriptView() = default;

// The document hears of it only when the visible result changes. With m_declaredModified set, for
// example, flipping m_textDiffers leaves IsTextModified true and sends nothing.
void CExpScriptView::SetTextDiffers(bool differs) {
    if (m_textDiffers == differs)
        return;
    const bool before = IsTextModified();
    m_textDiffers = differs;
    if (IsTextModified() != before)
        m_document.OnModifiedChanged();
}

std::uint64_t CExpScriptView::HashOfText() const {
    // The control's own bytes, without a copy.
    const auto length = static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
    // The pointer holds only until the text next changes, so the bytes are hashed at once and the
    // pointer is not kept.
    const auto* bytes = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return HashEditorText(bytes ? std::string_view(bytes, length) : std::string_view());
}

bool CExpScriptView::OnEditorIdle() {
    // Hashing reads the whole text, so it is skipped while the control itself reports no edit
    // since its save point.
    if (isModified())
        SetTextDiffers(HashOfText() != m_savedHash);
    if (CExpScriptFrm* frame = m_document.GetFrame())
        frame->UpdateCaretPanes();
    emit editorIdle();
    return false;
}

std::string CExpScriptView::GetLineStatusText() const {
    return "Ln " + std::to_string(GetCaretLine());
}

std::string CExpScriptView::GetColumnStatusText() const {
    const auto caret = SendScintilla(SCI_GETCURRENTPOS);
    const auto lineStart = SendScintilla(SCI_POSITIONFROMLINE, SendScintilla(SCI_LINEFROMPOSITION, caret));
    // Scintilla positions are byte offsets, so the characters are counted separately: after "éa"
    // the caret is 3 bytes but 2 characters into the line, which gives "Col 3".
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

int CExpScriptView::GetCaretLine() const {
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    return line + 1;
}

void CExpScriptView::SetSavePoint() {
    const bool wasDeclared = m_declaredModified;
    m_declaredModified = false;
    // The hash and both flags are settled before setModified, whose signal leads back to the
    // document: by then IsTextModified must already answer false.
    m_savedHash = HashOfText();
    m_textDiffers = false;
    setModified(false);
    // If the text was only declared modified, the control may have no change of its own to signal,
    // so the document is told here.
    if (wasDeclared)
        m_document.OnModifiedChanged();
}

// The declared mark outlasts undo and the idle pass; SetSavePoint is what clears it.
void CExpScriptView::ResetSavePoint() {
    // Scintilla knows no way back from its save point but an edit: the view remembers it.
    m_declaredModified = true;
    m_document.OnModifiedChanged();
}

void CExpScriptView::OnUpdate(int hint, std::string_view text) {
    if (hint == HintLoadedOrSaved) {
        // The document must have updated its read-only flag before it sends this hint, since the
        // view reads it back here.
        setReadOnly(m_document.IsReadOnly());
        return;
    }
    if (hint != HintGoToLine)
        return;
    // The location names this document by its path (in any case) or by another name of the
    // same file; the line is the number in the parentheses after the file.
    const std::string path = m_document.GetFilePath();
    if (path.empty())
        return;
    const std::size_t open = text.find('(');
    std::size_t numberAt = std::string_view::npos;
    const auto sameLetters = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    if (text.size() >= path.size() && std::equal(path.begin(), path.end(), text.begin(), sameLetters)) {
        numberAt = text.find('(', path.size());
    } else {
        std::string_view filePart = text.substr(0, open);
        while (!filePart.empty() && std::isspace(static_cast<unsigned char>(filePart.back())))
            filePart.remove_suffix(1);
        std::error_code error;
        // A file that does not exist gives an error here, and the hint is then ignored like one
        // for another file.
        const bool same =
            !filePart.empty() && fs::equivalent(fs::path(std::string(filePart)), fs::path(path), error);
        if (error || !same)
            return;
        numberAt = open;
    }
    if (numberAt != std::string_view::npos) {
        std::size_t digits = numberAt + 1;
        // from_chars does not skip white space itself. Text without digits or a number too large
        // for int selects no line, but the document is still activated.
        while (digits < text.size() && std::isspace(static_cast<unsigned char>(text[digits])))
            ++digits;
        int line = 0;
        const auto [end, failure] = std::from_chars(text.data() + digits, text.data() + text.size(), line);
        if (failure == std::errc{} && end != text.data() + digits)
            SelectLine(line);
    }
    m_document.Activate();
}

void CExpScriptView::SelectLine(int line) {
    // Lines outside the text go to the nearest end: 0 selects the first line, and 500 in a text of
    // 20 lines gives index 19. The inner max keeps the upper bound from falling below the lower
    // one, which clamp requires.
    const int index = std::clamp(line - 1, 0, std::max(0, lines() - 1));
    // The caret moves without scrolling the view.
    SendScintilla(SCI_SETEMPTYSELECTION,
                  SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(index)));
    // The line is shown as the third visible line, so that the lines before it give context.
    setFirstVisibleLine(std::max(0, index - 2));
}

// The scan ends at the first line that is too long, so one call shows at most one box.
bool CExpScriptView::WarnOfLongLines() {
    for (int line = 0; line < lines(); ++line) {
        const auto start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        const auto end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
        // Bytes first: a line of at most that many bytes has no more characters.
        if (end - start <= LongLine || SendScintilla(SCI_COUNTCHARACTERS, start, end) <= LongLine)
            continue;
        ShowMessageBox("Warning : File contains at least one line longer than 3000 characters.\nThis may "
                       "cause line wrapping and inexact file position reports.",
                       {}, MessageBoxIcon::Warning);
        return true;
    }
    return false;
}
