/*
 * Collects the choices for creating something from a template folder. The combo box decides
 * whether the source is the fixed standard folder or an editable user folder, and each switch or
 * browse refills the list through RefreshTemplateList. The edit fields are copied into the members
 * when OK is pressed; accept then checks them and closes the dialog only if nothing is wrong.
 */
#include "gui/kit/CTemplateDialog.h"

#include "gui/shell/MessageBoxes.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

// Members are initialised in the order of their declaration, so m_sourceFolder copies
// standardFolder before m_standardFolder moves from it. Declaring them the other way round would
// leave the source folder with a moved-from string.
CTemplateDialog::CTemplateDialog(std::string userFolder, std::string targetFolder, std::string standardFolder,
                                 QWidget* parent)
    : QDialog(parent), m_targetFolder(std::move(targetFolder)), m_sourceFolder(standardFolder),
      m_standardFolder(std::move(standardFolder)), m_userFolder(std::move(userFolder)) {
    setWindowTitle("Template");
    setObjectName("CTemplateDialog");
    auto* form = new QFormLayout(this);
    m_folderType = new QComboBox(this);
    m_folderType->setObjectName("1100");
    m_folderType->addItem("Standard templates", 0);
    m_folderType->addItem("My templates", 1);
    form->addRow("Template folder type:", m_folderType);
    m_sourceEdit = new QLineEdit(QString::fromStdString(m_sourceFolder), this);
    m_sourceEdit->setObjectName("1099");
    m_sourceBrowse = new QPushButton("...", this);
    m_sourceBrowse->setObjectName("1056");
    auto* sourceRow = new QHBoxLayout();
    sourceRow->addWidget(m_sourceEdit);
    sourceRow->addWidget(m_sourceBrowse);
    form->addRow("Template source folder:", sourceRow);
    m_templates = new QListWidget(this);
    m_templates->setObjectName("1094");
    m_templates->setSortingEnabled(true);
    form->addRow("Available templates:", m_templates);
    m_targetEdit = new QLineEdit(QString::fromStdString(m_targetFolder), this);
    m_targetEdit->setObjectName("1037");
    m_targetBrowse = new QPushButton("...", this);
    m_targetBrowse->setObjectName("1057");
    auto* targetRow = new QHBoxLayout();
    targetRow->addWidget(m_targetEdit);
    targetRow->addWidget(m_targetBrowse);
    form->addRow("Target folder:", targetRow);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName("1038");
    form->addRow("Target name:", m_nameEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTemplateDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CTemplateDialog::reject);
    // Connected after the items are added: the first addItem changes the index from -1 to 0 and
    // would otherwise run the handler before the other controls exist.
    connect(m_folderType, &QComboBox::currentIndexChanged, this, &CTemplateDialog::OnFolderTypeChanged);
    connect(m_sourceBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(nullptr, {}, m_sourceEdit->text());
        // An empty result means that the folder choice was cancelled; the old folder and list
        // stay.
        if (folder.isEmpty())
            return;
        m_sourceEdit->setText(folder);
        RefreshTemplateList();
    });
    connect(m_targetBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(nullptr, {}, m_targetEdit->text());
        if (!folder.isEmpty())
            m_targetEdit->setText(folder);
    });
    // The combo box starts at the standard templates, whose folder cannot be edited; this matches
    // what OnFolderTypeChanged sets for index 0.
    m_sourceEdit->setEnabled(false);
    m_sourceBrowse->setEnabled(false);
    RefreshTemplateList();
}

void CTemplateDialog::OnFolderTypeChanged(int index) {
    const bool standard = index == 0;
    // The edit field must be set before the list is refreshed, because for user templates
    // RefreshTemplateList reads the folder from it.
    m_sourceEdit->setText(QString::fromStdString(standard ? m_standardFolder : m_userFolder));
    m_sourceEdit->setEnabled(!standard);
    m_sourceBrowse->setEnabled(!standard);
    m_standardSelected = standard ? 1 : 0;
    RefreshTemplateList();
}

void CTemplateDialog::RefreshTemplateList() {
    m_templates->clear();
    if (m_folderType->currentIndex() == 0) {
        m_sourceFolder = m_standardFolder;
    } else {
        m_sourceFolder = m_sourceEdit->text().toStdString();
        // Remembers the user's folder, so that switching to the standard templates and back shows
        // it again.
        m_userFolder = m_sourceFolder;
    }
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing: the iterator then
    // equals the end and the list stays empty. Plain files are passed over, and the list widget
    // does the sorting.
    for (std::filesystem::directory_iterator entry(m_sourceFolder, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->is_directory(error))
            m_templates->addItem(QString::fromStdString(entry->path().filename().string()));
}

void CTemplateDialog::accept() {
    // These members are written before the checks, so the getters reflect the fields even after a
    // refused OK. m_selectedTemplate is set only once the checks pass.
    m_sourceFolder = m_sourceEdit->text().toStdString();
    m_targetFolder = m_targetEdit->text().toStdString();
    m_targetName = m_nameEdit->text().toStdString();
    const int selected = m_templates->currentRow();
    std::string problems;
    std::error_code error;
    // With an error_code, a path that cannot be examined counts as no directory instead of
    // throwing.
    if (!std::filesystem::is_directory(m_targetFolder, error))
        problems += "Please select a valid template target folder.\n";
    if (m_targetName.empty())
        problems += "Please specify a target name for the template.\n";
    // A list can have a current row that is not selected, so having a current item is not enough.
    if (selected < 0 || selected >= m_templates->count() || m_templates->currentItem() == nullptr ||
        !m_templates->currentItem()->isSelected())
        problems += "Please select a template from the list.\n";
    if (!problems.empty()) {
        ShowMessageBox(problems);
        // Returning without QDialog::accept keeps the dialog open for corrections.
        return;
    }
    m_selectedTemplate = m_templates->currentItem()->text().toStdString();
    QDialog::accept();
}
