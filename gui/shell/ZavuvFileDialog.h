#pragma once
// ZavuvFileDialog: the desktop's dialog for opening (or saving) model, macro and text files. It
// opens on the file type the user chose last and in the folder last used with that type, and
// when the user confirms a file it remembers the type and the folder in the settings' file-dialog
// folder (ZavuvFileDialogData), so that the memory lasts across sessions. Cancelling changes
// nothing. The dialog is Qt's own file dialog, the same on every desktop.

#include <memory>
#include <string>

class QFileDialog;
class QWidget;
class ZavuvFileDialogData;

class ZavuvFileDialog {
public:
    // An Open dialog when `open`, else a Save dialog, with the four file types in the order of
    // the data's index: Kivlang, macro, text and all files.
    ZavuvFileDialog(bool open, QWidget* parent, ZavuvFileDialogData& data);
    ~ZavuvFileDialog();

    // Shows the dialog modally; true when the user confirmed a file.
    bool Run();
    // The file confirmed last (empty before).
    std::string GetPathName() const;
    // The Qt dialog itself, to show it without waiting or to drive it.
    QFileDialog& GetDialog() const;

    // The name filters, in the order of the file types.
    static const char* const FileTypeFilters[4];

private:
    std::unique_ptr<QFileDialog> m_dialog;
};
