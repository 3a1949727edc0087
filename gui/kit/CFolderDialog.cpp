/*
 * Sets up Qt's file dialog to pick directories and follows the user's moves through its signals,
 * so that the folder can be read at any time.
 */
#include "gui/kit/CFolderDialog.h"

CFolderDialog::CFolderDialog(std::string_view title, std::string_view initialFolder, QWidget* parent)
    : QFileDialog(parent, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                  QString::fromUtf8(initialFolder.data(), static_cast<qsizetype>(initialFolder.size()))),
      m_folder(initialFolder) {
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    setLabelText(QFileDialog::LookIn, QStringLiteral("Current selection:"));
    // Entering a directory already updates m_folder, so after a cancel it may hold a folder that
    // was merely visited; the dialog's result tells whether it was chosen.
    connect(this, &QFileDialog::directoryEntered, this,
            [this](const QString& folder) { m_folder = folder.toStdString(); });
    connect(this, &QFileDialog::fileSelected, this,
            [this](const QString& folder) { m_folder = folder.toStdString(); });
}
