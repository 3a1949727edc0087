/*
 * Sends each request for a message box down one of three ways: to an installed responder, to the
 * log and standard error in an unattended run, or to a modal Qt box. ShowMessageBox makes that
 * choice, and the two ToQt functions and Escaped translate between the desktop's enums and Qt's.
 * The responder, the unattended flag and the count of open boxes are shared by the whole process
 * and have no lock.
 */
#include "gui/shell/MessageBoxes.h"

#include "core/LogTarget.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <utility>

namespace {

// Counts the Qt boxes inside exec(); boxes answered by a responder or in an unattended run leave
// it alone. It can pass 1, since one box's event loop may open another.
int g_openBoxes = 0;
bool g_unattended = false;

// The static is made at the first call, so a responder can be installed even while other static
// objects are still being set up. An empty function means that none is installed.
MessageBoxResponder& Responder() {
    static MessageBoxResponder responder;
    return responder;
}

QMessageBox::Icon ToQt(MessageBoxIcon icon) {
    switch (icon) {
    case MessageBoxIcon::Information:
        return QMessageBox::Information;
    case MessageBoxIcon::Warning:
        return QMessageBox::Warning;
    case MessageBoxIcon::Error:
        return QMessageBox::Critical;
    case MessageBoxIcon::Question:
        return QMessageBox::Question;
    case MessageBoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(MessageBoxButtons buttons) {
    switch (buttons) {
    case MessageBoxButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageBoxButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageBoxButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageBoxButtons::AbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MessageBoxButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case MessageBoxButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

// The answer of a box closed without a button.
MessageBoxAnswer Escaped(MessageBoxButtons buttons) {
    switch (buttons) {
    case MessageBoxButtons::Ok:
        return MessageBoxAnswer::Ok;
    case MessageBoxButtons::YesNo:
        return MessageBoxAnswer::No;
    case MessageBoxButtons::AbortRetryIgnore:
        return MessageBoxAnswer::Abort;
    case MessageBoxButtons::OkCancel:
    case MessageBoxButtons::YesNoCancel:
    case MessageBoxButtons::RetryCancel:
        break;
    }
    return MessageBoxAnswer::Cancel;
}

} // namespace

MessageBoxAnswer FirstButtonAnswer(MessageBoxButtons buttons) {
    switch (buttons) {
    case MessageBoxButtons::YesNo:
    case MessageBoxButtons::YesNoCancel:
        return MessageBoxAnswer::Yes;
    case MessageBoxButtons::AbortRetryIgnore:
        return MessageBoxAnswer::Abort;
    case MessageBoxButtons::RetryCancel:
        return MessageBoxAnswer::Retry;
    case MessageBoxButtons::Ok:
    case MessageBoxButtons::OkCancel:
        break;
    }
    return MessageBoxAnswer::Ok;
}

MessageBoxAnswer ShowMessageBox(std::string_view text, std::string_view caption, MessageBoxIcon icon,
                                MessageBoxButtons buttons) {
    // The request owns copies of both texts, so a responder may keep it after the caller's string
    // views have gone.
    MessageBoxRequest request{std::string(text),
                              caption.empty() ? std::string("Kivano") : std::string(caption), icon, buttons};
    // Asked before the unattended flag, so a responder also gets the boxes of an unattended run.
    if (Responder())
        return Responder()(request);
    if (g_unattended) {
        const std::string line = request.caption + ": " + request.text + "\n";
        LogTargets::UI.Warning.Log(line);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        return Escaped(buttons);
    }
    QMessageBox box(ToQt(icon), QString::fromStdString(request.caption), QString::fromStdString(request.text),
                    ToQt(buttons), QApplication::activeWindow());
    // Escape and the window's close button answer as the box's cancelling button does.
    if (buttons == MessageBoxButtons::AbortRetryIgnore)
        box.setEscapeButton(QMessageBox::Abort);
    // exec() runs its own event loop, so other code of the application can run and read the count
    // before this call returns.
    ++g_openBoxes;
    box.exec();
    --g_openBoxes;
    // When no button counts as clicked, standardButton gives NoButton; the default case then leads
    // to Escaped below.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return MessageBoxAnswer::Yes;
    case QMessageBox::No:
        return MessageBoxAnswer::No;
    case QMessageBox::Ok:
        return MessageBoxAnswer::Ok;
    case QMessageBox::Cancel:
        return MessageBoxAnswer::Cancel;
    case QMessageBox::Abort:
        return MessageBoxAnswer::Abort;
    case QMessageBox::Retry:
        return MessageBoxAnswer::Retry;
    case QMessageBox::Ignore:
        return MessageBoxAnswer::Ignore;
    default:
        break;
    }
    return Escaped(buttons);
}

int GetOpenMessageBoxCount() {
    return g_openBoxes;
}

void SetUnattendedMessageBoxes(bool unattended) {
    g_unattended = unattended;
}

bool AreMessageBoxesUnattended() {
    return g_unattended;
}

// The exchange installs the new responder and keeps the old one in one step. Nested scopes have to
// end in reverse order, or an older responder comes back too early.
ScopedMessageBoxResponder::ScopedMessageBoxResponder(MessageBoxResponder responder)
    : m_previous(std::exchange(Responder(), std::move(responder))) {}

ScopedMessageBoxResponder::~ScopedMessageBoxResponder() {
    Responder() = std::move(m_previous);
}

// The responder holds `this`, so the recorder must stay where it was made. m_scope is declared
// last: the lists exist before the responder is installed, and it is taken out before they are
// destroyed. With the answers {No}, two Yes/No boxes get No and then Yes.
MessageBoxRecorder::MessageBoxRecorder(std::vector<MessageBoxAnswer> answers)
    : m_answers(std::move(answers)), m_scope([this](const MessageBoxRequest& request) {
          m_boxes.push_back(request);
          return m_used < m_answers.size() ? m_answers[m_used++] : FirstButtonAnswer(request.buttons);
      }) {}

std::vector<std::string> MessageBoxRecorder::Texts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : m_boxes)
        texts.push_back(box.text);
    return texts;
}
