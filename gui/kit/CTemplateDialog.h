#pragma once
// The dialog of "New from Template...": the kind of template folder (the standard templates of
// the installation or the user's own), the source folder, its templates (its sub-folders, sorted),
// the target folder and the new model's name. OK is refused, with every problem in one box,
// while the target folder does not exist, the name is empty or no template is chosen.

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CTemplateDialog : public QDialog {
    Q_OBJECT
public:
    CTemplateDialog(std::string userFolder, std::string targetFolder, std::string standardFolder,
                    QWidget* parent = nullptr);

    // The user's choice after OK.
    const std::string& GetSourceFolder() const { return m_sourceFolder; }
    const std::string& GetSelectedTemplate() const { return m_selectedTemplate; }
    const std::string& GetTargetFolder() const { return m_targetFolder; }
    const std::string& GetTargetName() const { return m_targetName; }
    // 1 while the standard templates are chosen, 0 for the user's own.
    int IsStandardFolderSelected() const { return m_standardSelected; }

    // Lists the source folder's templates again.
    void RefreshTemplateList();
    void accept() override;

private:
    void OnFolderTypeChanged(int index);

    QComboBox* m_folderType;
    QLineEdit* m_sourceEdit;
    QPushButton* m_sourceBrowse;
    QListWidget* m_templates;
    QLineEdit* m_targetEdit;
    QPushButton* m_targetBrowse;
    QLineEdit* m_nameEdit;
    std::string m_targetFolder;
    std::string m_targetName;
    std::string m_sourceFolder;
    std::string m_selectedTemplate;
    std::string m_standardFolder;
    std::string m_userFolder;
    int m_standardSelected = 1;
};
