#pragma once
// CFindInFilesDialog: the modal dialog of "Find in Files" (Ctrl+Shift+F). It shows the options
// and history of the settings folder "Find_In_Files_Dialog", starts the background search of
// the open or loaded model files on Find, stops it on Stop, and keeps the options on Find and
// Close (Escape keeps nothing). While it is open it follows the search's state every 20 ms.

#include <QDialog>

#include <string>
#include <vector>

class KivlangApp;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class ZavuvSettingsFind_In_Files_Dialog;

class CFindInFilesDialog : public QDialog {
    Q_OBJECT
public:
    // What the dialog needs of the frame: whether a script document is open and a model loaded,
    // the selection of the active editor (empty: none), and the files of each kind.
    struct Context {
        bool hasDocument = false;
        bool hasModel = false;
        std::string selection;
        std::vector<std::string> openFiles;
        std::vector<std::string> loadedFiles;
    };

    CFindInFilesDialog(ZavuvSettingsFind_In_Files_Dialog& settings, Context context,
                       QWidget* parent = nullptr);

    // Find: keeps the options, closes the dialog and starts the search unless one runs.
    void OnFind();
    // Stop: asks the running search to stop.
    void OnStop();
    // Close: keeps the options and closes the dialog.
    void accept() override;
    // Find enabled when no search runs and there is a text; Stop while one runs.
    void UpdateFindButtons();

    QComboBox* FindWhatBox() const { return m_findWhat; }
    QCheckBox* MatchCaseBox() const { return m_matchCase; }
    QCheckBox* WholeWordBox() const { return m_wholeWord; }
    QRadioButton* OpenFilesButton() const { return m_openFiles; }
    QRadioButton* LoadedFilesButton() const { return m_loadedFiles; }
    QPushButton* FindButton() const { return m_find; }
    QPushButton* StopButton() const { return m_stop; }

private:
    void SaveOptions();

    ZavuvSettingsFind_In_Files_Dialog& m_settings;
    Context m_context;
    QComboBox* m_findWhat;
    QCheckBox* m_matchCase;
    QCheckBox* m_wholeWord;
    QRadioButton* m_openFiles;
    QRadioButton* m_loadedFiles;
    QPushButton* m_find;
    QPushButton* m_stop;
};

// The history of the settings folder as texts, and back.
std::vector<std::string> ReadFindHistory(const ZavuvSettingsFind_In_Files_Dialog& settings);
void WriteFindHistory(ZavuvSettingsFind_In_Files_Dialog& settings, const std::vector<std::string>& history);

// Command "Find in Files": the dialog on the application's GUI settings, with the active editor's
// selection, the open documents' files and the application's loaded model's files; nothing
// without the settings.
void RunFindInFilesDialog(QWidget* parent, KivlangApp* application);
// The dialog's context as the application stands.
CFindInFilesDialog::Context CurrentFindInFilesContext(KivlangApp* application);
