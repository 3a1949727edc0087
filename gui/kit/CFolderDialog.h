#pragma once
// The folder picker: the desktop's own folder dialog with the caller's title, starting in a
// folder. Desktop sources only (Qt).

#include <QFileDialog>

#include <string>
#include <string_view>

class CFolderDialog : public QFileDialog {
    Q_OBJECT
public:
    CFolderDialog(std::string_view title, std::string_view initialFolder, QWidget* parent = nullptr);

    // The folder last shown or chosen.
    std::string GetFolderPath() const { return m_folder; }

private:
    std::string m_folder;
};
