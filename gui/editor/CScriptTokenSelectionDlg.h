#pragma once
// The choice among the places of a model object in the model files: a list of location texts
// ("file ( line )"), the first one selected; choosing an entry opens the file there in the editor,
// and OK or a double click opens the chosen entry and closes the dialog.

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QListWidget;

class CScriptTokenSelectionDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DialogId = 304;
    static constexpr int ListId = 1055;

    // `open` opens a location text; by default the editor's OpenScriptFile.
    CScriptTokenSelectionDlg(std::vector<std::string> locations, QWidget* parent = nullptr,
                             std::function<void(const std::string&)> open = {});
    QListWidget* GetList() const { return m_list; }
    const std::vector<std::string>& GetLocations() const { return m_locations; }

private:
    void OpenRow(int row);

    std::vector<std::string> m_locations;
    std::function<void(const std::string&)> m_open;
    QListWidget* m_list;
};
