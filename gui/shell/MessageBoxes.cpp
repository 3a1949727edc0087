#include "gui/shell/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <utility>

namespace {

int g_openBoxes = 0;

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
    case MessageBoxButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

MessageBoxAnswer FirstButton(MessageBoxButtons buttons) {
    return buttons == MessageBoxButtons::YesNo || buttons == MessageBoxButtons::YesNoCancel
               ? MessageBoxAnswer::Yes
               : MessageBoxAnswer::Ok;
}

} // namespace

MessageBoxAnswer ShowMessageBox(std::string_view text, std::string_view caption, MessageBoxIcon icon,
                                MessageBoxButtons buttons) {
    MessageBoxRequest request{std::string(text),
                              caption.empty() ? std::string("Kivano") : std::string(caption), icon, buttons};
    if (Responder())
        return Responder()(request);
    QMessageBox box(ToQt(icon), QString::fromStdString(request.caption), QString::fromStdString(request.text),
                    ToQt(buttons), QApplication::activeWindow());
    ++g_openBoxes;
    const int pressed = box.exec();
    --g_openBoxes;
    switch (pressed) {
    case QMessageBox::Yes:
        return MessageBoxAnswer::Yes;
    case QMessageBox::No:
        return MessageBoxAnswer::No;
    case QMessageBox::Ok:
        return MessageBoxAnswer::Ok;
    default:
        break;
    }
    if (buttons == MessageBoxButtons::YesNo)
        return MessageBoxAnswer::No;
    return buttons == MessageBoxButtons::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::Cancel;
}

int GetOpenMessageBoxCount() {
    return g_openBoxes;
}

ScopedMessageBoxResponder::ScopedMessageBoxResponder(MessageBoxResponder responder)
    : m_previous(std::exchange(Responder(), std::move(responder))) {}

ScopedMessageBoxResponder::~ScopedMessageBoxResponder() {
    Responder() = std::move(m_previous);
}

MessageBoxRecorder::MessageBoxRecorder(std::vector<MessageBoxAnswer> answers)
    : m_answers(std::move(answers)), m_scope([this](const MessageBoxRequest& request) {
          m_boxes.push_back(request);
          return m_used < m_answers.size() ? m_answers[m_used++] : FirstButton(request.buttons);
      }) {}

std::vector<std::string> MessageBoxRecorder::Texts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : m_boxes)
        texts.push_back(box.text);
    return texts;
}
