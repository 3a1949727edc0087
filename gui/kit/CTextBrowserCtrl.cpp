/*
 * Feeds markup text and files into a rich edit control and acts on clicks on the links in it. The
 * parser is given this object as its receiver, and AppendRun passes runs on to the control; Finish
 * closes each batch. Files loaded with remember set are kept with their modification times, which
 * a timer, started by a successful command link, compares in order to reload them. Most methods
 * tolerate a control that does not exist yet.
 */
#include "gui/kit/CTextBrowserCtrl.h"

#include "core/AStdUsrMsg.h"
#include "core/ATex.h"
#include "core/TextFileReader.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/CTextBrowserDlg.h"
#include "gui/kit/MarkupLinkActions.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ShellOpen.h"

#include <QDialog>
#include <QTimer>

#include <sstream>
#include <system_error>

namespace {

// A file that cannot be read gets the smallest time. A file that stays missing therefore counts as
// unchanged, while one that appears or vanishes counts as changed.
std::filesystem::file_time_type ModificationTime(const std::string& path) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    return error ? std::filesystem::file_time_type::min() : time;
}

// The explanation page of a message link that stands at the head of a message shown in the
// text: the message as it was written (its place and the names it holds) in place of the
// catalogue's pattern of the message, whose placeholders name only the kinds of its parts. A
// link elsewhere, or a pattern of more than one line, keeps the page as it is. The page is
// markup: the message's text is escaped.
std::string ExplanationOfShownMessage(const std::string& page, const std::string& linkText,
                                      const std::string& lineFromLink) {
    static const std::string explanationHead = "\n\n\nExplanation:\n";
    const std::size_t head = page.find(explanationHead);
    // Only a pattern on a single line before the heading is replaced; a line break ahead of it
    // leaves the page alone.
    if (head == std::string::npos || page.substr(0, head).find('\n') != std::string::npos)
        return page;
    // The line starts at the link, so a message head reads as the link's text followed by " :". A
    // link inside a sentence fails this test.
    if (!lineFromLink.starts_with(linkText + " :"))
        return page;
    std::ostringstream shown;
    ATex::WriteMarkupText(shown, lineFromLink);
    // The rest of the page is kept from the heading's own blank lines on, so the spacing does not
    // change.
    return shown.str() + page.substr(head);
}

// Every LF goes, with the blanks after it.
std::string StripLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            out += text[i];
            continue;
        }
        // Skips the indentation of the next line: "ab\n   cd" becomes "abcd", with no blank put in
        // between.
        while (i + 1 < text.size() && text[i + 1] == ' ')
            ++i;
    }
    return out;
}

} // namespace

CTextBrowserCtrl::CTextBrowserCtrl() = default;

CTextBrowserCtrl::~CTextBrowserCtrl() = default;

void CTextBrowserCtrl::Configure(int followEnd, int wordWrap, int stripLineBreaks) {
    // Compared as truth values, so going from 1 to 2 is no change. If there is no control yet,
    // OnCreate applies the stored mode later.
    const bool wrapChanged = (wordWrap != 0) != (m_wordWrap != 0);
    m_followEnd = followEnd;
    m_wordWrap = wordWrap;
    m_stripLineBreaks = stripLineBreaks;
    if (wrapChanged && GetRichEdit())
        ApplyWordWrap();
}

void CTextBrowserCtrl::ApplyWordWrap() {
    GetRichEdit()->setLineWrapMode(m_wordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void CTextBrowserCtrl::OnCreate() {
    ApplyWordWrap();
}

void CTextBrowserCtrl::OnDestroy() {
    // The timer is stopped but kept, so StartFileWatch can start it again.
    if (m_fileWatch)
        m_fileWatch->stop();
}

void CTextBrowserCtrl::Clear() {
    // The parser carries its state from one AppendMarkup chunk to the next, so it has to start
    // afresh together with the text.
    m_parser.Reset();
    if (ARichEditCtrl* control = GetRichEdit())
        control->ClearAll();
}

void CTextBrowserCtrl::AppendRun(std::string_view tag, std::string_view text, int style,
                                 std::string_view target, std::string_view line) {
    if (ARichEditCtrl* control = GetRichEdit())
        control->AppendRun(tag, text, style, target, line);
}

bool CTextBrowserCtrl::HoldsText() const {
    const ARichEditCtrl* control = GetRichEdit();
    return control && control->HoldsText();
}

void CTextBrowserCtrl::Finish() {
    // Following the end is requested only while the control lacks the focus, whatever Configure
    // asked for.
    if (ARichEditCtrl* control = GetRichEdit())
        control->Finish(m_followEnd != 0 && !m_hasFocus);
}

void CTextBrowserCtrl::AppendMarkup(std::string_view chunk) {
    // Uses the member parser, so successive chunks form one stream; RenderMarkup below goes
    // through the static functions and expects a complete text.
    m_parser.ParseBody(chunk, this);
    Finish();
}

void CTextBrowserCtrl::RenderMarkup(std::string_view text, bool withHeader, bool append) {
    if (!append)
        Clear();
    if (withHeader)
        MarkupParser::RenderDocument(text, this);
    else
        MarkupParser::RenderBody(text, this);
    Finish();
}

void CTextBrowserCtrl::LoadFile(const std::string& path) {
    LoadFile(path, 0, true);
}

void CTextBrowserCtrl::LoadFile(const std::string& path, int index, bool remember) {
    if (remember) {
        // Index 0 starts a new set of remembered files, and later indexes add to it. Without
        // remember the set stays as it was.
        if (index == 0)
            m_files.clear();
        // The time is taken before the file is read, so a write during loading shows up as a
        // change at the next check.
        m_files.push_back({path, ModificationTime(path)});
    }
    LoadFileText(path, index);
}

void CTextBrowserCtrl::LoadFileText(const std::string& path, int index) {
    std::error_code error;
    std::optional<std::string> text;
    if (std::filesystem::is_regular_file(path, error))
        text = ReadTextFileMapped(path);
    // Anything that is not a regular file, such as a folder, also ends here.
    if (!text) {
        // The path is shown as text: a "<" in it starts no element.
        std::ostringstream missing;
        missing << "\n\n  File \"";
        ATex::WriteMarkupText(missing, path);
        missing << "\" was not found.\n\n";
        // Rendered without append, so the notice replaces the whole view even when a later file of
        // a set is missing.
        RenderMarkup(missing.str(), false, false);
        if (ARichEditCtrl* control = GetRichEdit())
            control->Finish(true);
        return;
    }
    if (m_stripLineBreaks)
        *text = StripLineBreaks(*text);
    // The first file clears the view and the following ones are appended, so a set must be loaded
    // in index order from 0.
    RenderMarkup(*text, true, index != 0);
}

void CTextBrowserCtrl::StartFileWatch() {
    // The timer is created at the first start. It belongs to this object, so its callback cannot
    // outlive the captured pointer.
    if (!m_fileWatch) {
        m_fileWatch = std::make_unique<QTimer>();
        m_fileWatch->setInterval(FileWatchInterval);
        QObject::connect(m_fileWatch.get(), &QTimer::timeout, [this] { OnFileWatchTimer(); });
    }
    m_fileWatch->start();
}

bool CTextBrowserCtrl::IsFileWatchRunning() const {
    return m_fileWatch && m_fileWatch->isActive();
}

void CTextBrowserCtrl::OnFileWatchTimer() {
    bool changed = false;
    for (const auto& file : m_files)
        changed = changed || ModificationTime(file.path) != file.time;
    if (!changed)
        return;
    // One changed file reloads the whole set, since the view holds all the texts in a row and
    // index 0 clears it.
    const std::vector<LoadedFile> files = m_files;
    for (std::size_t i = 0; i < files.size(); ++i)
        LoadFileText(files[i].path, static_cast<int>(i));
    // The new times are stored before the message box is shown, so a tick arriving while it is
    // open does not find the same change again.
    for (auto& file : m_files)
        file.time = ModificationTime(file.path);
    ShowMessageBox("Contents of the view was updated!");
}

bool CTextBrowserCtrl::OnKeyDown(int key) {
    if (key != Qt::Key_Escape)
        return false;
    QWidget* parent = GetRichEdit() ? GetRichEdit()->parentWidget() : nullptr;
    // The control may sit directly in the dialog or one widget deeper; a dialog further up is not
    // looked for. Without one, the key is reported as not handled.
    if (parent && !qobject_cast<QDialog*>(parent))
        parent = parent->parentWidget();
    if (auto* dialog = qobject_cast<QDialog*>(parent)) {
        dialog->close();
        return true;
    }
    return false;
}

void CTextBrowserCtrl::OnLButtonDown(const QPoint& point) {
    ARichEditCtrl* control = GetRichEdit();
    if (!control)
        return;
    const ARichEditCtrlLinkRange* found = control->GetLinkAt(point);
    if (!found)
        return;
    // The range is copied because the actions below may change the text, and the pointer came from
    // the control.
    const ARichEditCtrlLinkRange link = *found;
    QTextCursor cursor(control->document());
    cursor.setPosition(static_cast<int>(link.first));
    // The link's last position is inclusive and the cursor's end is exclusive: a link from 5 to 9
    // is selected from 5 to 10.
    cursor.setPosition(static_cast<int>(link.last + 1), QTextCursor::KeepAnchor);
    const std::string linkText = cursor.selectedText().toStdString();
    const MarkupLinkActions& actions = GetMarkupLinkActions();

    // The tag alone selects the action, and a tag not listed here does nothing. Some actions use
    // the visible text, others the link's stored target.
    if (link.tag == "kv:msg") {
        MessageType* type = nullptr;
        std::string explanation;
        if (AUsrIO::GetMessageExplanationText(linkText, type, explanation) && !explanation.empty()) {
            QTextCursor line(control->document());
            line.setPosition(static_cast<int>(link.first));
            // Selects from the link to the end of its paragraph, which is the shown message when
            // the link stands at its head.
            line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            explanation =
                ExplanationOfShownMessage(explanation, linkText, line.selectedText().trimmed().toStdString());
            CTextBrowserDlg dialog(explanation, 0, 1, nullptr);
            dialog.DoModal();
        }
    } else if (link.tag == "kv:edt" || link.tag == "kv:loadmain") {
        // Tries the application's action first, then the registered opener, and shows a message if
        // neither exists.
        const auto open = [&](const std::string& text, bool offerMainFile) {
            if (actions.openScriptFile)
                actions.openScriptFile(text, offerMainFile);
            else if (const ScriptFileOpener opener = GetScriptFileOpener())
                opener(text, offerMainFile);
            else
                ShowMessageBox("The file '" + text + "' cannot be opened: the editor is not available.");
        };
        if (link.tag == "kv:loadmain")
            open(link.target, true);
        else if (link.line >= 0)
            open(link.target + "(" + std::to_string(link.line) + ")", false);
        else
            open(linkText, false);
    } else if (link.tag == "kv:zavuv") {
        ShowMessageBox(
            "Kivano '.ws' files are obsolete. You may still use workspace files with ZRT version 6");
    } else if (link.tag == "kv:kivproj") {
        if (actions.openProject)
            actions.openProject(linkText);
        else
            ShowMessageBox("The project file '" + linkText +
                           "' cannot be opened: projects are not available.");
    } else if (link.tag == "kv:cmd") {
        // Without the application's commands no command runs: that is a failed command.
        const int result = actions.runGuiCommand ? actions.runGuiCommand(link.target) : 0;
        // A result of 0 is a failure and 1 starts the file watch, which then picks up changes to
        // the loaded files. Other results need no action here.
        if (result == 0)
            ShowMessageBox("Execution of command failed\n\nCommand:\n" + link.target);
        else if (result == 1)
            StartFileWatch();
    } else if (link.tag == "a") {
        // A false return from the formatter means that it has filled in an error text to show.
        const int code = ShellOpen(link.target);
        std::string text;
        if (!FormatShellExecuteError(text, code, "Cannot open URL.", link.target))
            ShowMessageBox(text);
    } else if (link.tag == "kv:os_explorer") {
        const int code = ShellOpen(link.target);
        std::string text;
        if (!FormatShellExecuteError(text, code, "Cannot open explorer at ", link.target))
            ShowMessageBox(text);
    } else if (link.tag == "kv:obj") {
        // Falls back to the kit's own lookup when the application has registered no action.
        if (actions.showObjectByName)
            actions.showObjectByName(link.target);
        else
            ShowObjectByName(link.target);
    } else if (link.tag == "kv:cls;") {
        // The semicolon is part of the tag compared above, so a tag without it does not get here.
        if (actions.openClassReference)
            actions.openClassReference(link.target);
        else
            ShowMessageBox("Reference Manual is not available.\n\nClass: " + link.target);
    }
}
