/*
 * Wraps Qt's file dialog so that it starts from the remembered file type and folder and records
 * both when a file is confirmed. The constructor reads the memory from ZavuvFileDialogData, and
 * the accept override writes it back, whether the dialog is run through Run or driven through
 * GetDialog.
 */
#include "gui/shell/ZavuvFileDialog.h"

#include "gui/shell/ZavuvFileDialogData.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace {

// Qt's file dialog that records the chosen type and folder when the user confirms a file, before
// its own checks decide whether it closes.
class RememberingFileDialog final : public QFileDialog {
public:
    RememberingFileDialog(QWidget* parent, ZavuvFileDialogData& data) : QFileDialog(parent), m_data(data) {}

    void accept() override {
        const QStringList files = selectedFiles();
        // Accepting a directory only enters it in Qt's dialog, so it is not recorded as a choice.
        if (!files.isEmpty() && !QFileInfo(files.first()).isDir()) {
            // The type must be set before the folder, because SetCurrentFolder files the folder
            // under the current type. A filter that is not found gives -1, which the setter turns
            // into 0.
            m_data.SetFilesOfTypeIndex(static_cast<int>(nameFilters().indexOf(selectedNameFilter())));
            m_data.SetCurrentFolder(directory().absolutePath().toStdString().c_str());
        }
        QFileDialog::accept();
    }

private:
    ZavuvFileDialogData& m_data;
};

} // namespace

// "All files" matches every name, with or without an extension.
const char* const ZavuvFileDialog::FileTypeFilters[4] = {"Kivlang Files (*.kiv)", "KivMacro Files (*.kivmcr)",
                                                         "Text Files (*.txt)", "All Files (*)"};

ZavuvFileDialog::ZavuvFileDialog(bool open, QWidget* parent, ZavuvFileDialogData& data)
    : m_dialog(std::make_unique<RememberingFileDialog>(parent, data)) {
    m_dialog->setOption(QFileDialog::DontUseNativeDialog);
    m_dialog->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    m_dialog->setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    m_dialog->setWindowTitle(open ? "Open" : "Save");
    QStringList filters;
    for (const char* filter : FileTypeFilters)
        filters << filter;
    m_dialog->setNameFilters(filters);
    // The getter answers 0 to 3, which matches the four filters.
    const int index = data.GetFilesOfTypeIndex();
    m_dialog->selectNameFilter(filters[index]);
    const std::string folder = data.GetFolder(index);
    // With no folder remembered for this type, Qt's own starting directory stays.
    if (!folder.empty())
        m_dialog->setDirectory(QString::fromStdString(folder));
}

ZavuvFileDialog::~ZavuvFileDialog() = default;

bool ZavuvFileDialog::Run() {
    return m_dialog->exec() == QDialog::Accepted;
}

std::string ZavuvFileDialog::GetPathName() const {
    const QStringList files = m_dialog->selectedFiles();
    // Qt can report a selected file before anything is confirmed, so the dialog's result decides.
    if (m_dialog->result() != QDialog::Accepted || files.isEmpty())
        return {};
    return files.first().toStdString();
}

QFileDialog& ZavuvFileDialog::GetDialog() const {
    return *m_dialog;
}
