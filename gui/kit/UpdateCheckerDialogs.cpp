/*
 * Fills two plain dialogs through one shared builder: each constructor passes its caption, text
 * and button list, and the button clicked decides the result that the dialog closes with. The
 * caller tells the answers apart by that number alone.
 */
#include "gui/kit/UpdateCheckerDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The dialog's text over its buttons (name, text, result), the first the default.
void Build(QDialog& dialog, const char* caption, const char* text,
           std::initializer_list<std::tuple<const char*, const char*, int>> buttons) {
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text, &dialog);
    label->setObjectName("text");
    layout->addWidget(label);
    auto* row = new QHBoxLayout();
    bool first = true;
    for (const auto& [name, buttonText, result] : buttons) {
        auto* button = new QPushButton(buttonText, &dialog);
        button->setObjectName(name);
        button->setDefault(first);
        first = false;
        // The lambda copies the result, since the loop's binding is gone by the time of a click.
        // done() closes the dialog with it; 1093 is neither Accepted nor Rejected, so only
        // finished() is emitted for the later button, not accepted() or rejected().
        QObject::connect(button, &QPushButton::clicked, &dialog,
                         [&dialog, result = result] { dialog.done(result); });
        row->addWidget(button);
    }
    layout->addLayout(row);
}

} // namespace

CUpdateCheckerDialog::CUpdateCheckerDialog(QWidget* parent) : QDialog(parent) {
    Build(*this, "Update Checker",
          "A newer version of the Kivano Modeling System is available.\n\nDo you want to see available "
          "versions?",
          {{"ok", "OK", QDialog::Accepted},
           {"cancel", "Cancel", QDialog::Rejected},
           {"later", "Remind me in 14 days", UpdateCheckerLaterResult}});
}

CUpdateCheckerFailureDialog::CUpdateCheckerFailureDialog(QWidget* parent) : QDialog(parent) {
    // Without a Cancel button, Escape still ends this dialog with Rejected (0).
    Build(*this, "Update Checker Failure", "The update checker was unable to contact the server.",
          {{"ok", "OK", QDialog::Accepted}, {"later", "Try again in 14 days", UpdateCheckerLaterResult}});
}
