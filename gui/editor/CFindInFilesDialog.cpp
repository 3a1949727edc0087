/*
 * A modal dialog that edits the stored search options and starts or stops the one shared
 * background search. RunFindInFilesDialog takes a snapshot of the application's state as a
 * Context, and the constructor fills the controls from it and from the settings. The settings are
 * the meeting point: SaveOptions writes the controls into them, and OnFind reads its search
 * options back from there after the dialog has been accepted. A short timer keeps the Find and
 * Stop buttons in step with the search.
 */
#include "gui/editor/CFindInFilesDialog.h"

#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/FindInFiles.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/workspace/ZavuvStringVector.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

std::vector<std::string> ReadFindHistory(const ZavuvSettingsFind_In_Files_Dialog& settings) {
    return settings.GetHistory();
}

void WriteFindHistory(ZavuvSettingsFind_In_Files_Dialog& settings, const std::vector<std::string>& history) {
    settings.SetHistory(history);
}

CFindInFilesDialog::CFindInFilesDialog(ZavuvSettingsFind_In_Files_Dialog& settings, Context context,
                                       QWidget* parent)
    : QDialog(parent), m_settings(settings), m_context(std::move(context)), m_findWhat(new QComboBox(this)),
      m_matchCase(new QCheckBox(tr("Match case"), this)),
      m_wholeWord(new QCheckBox(tr("Match whole word"), this)),
      m_openFiles(new QRadioButton(tr("Open files"))),
      m_loadedFiles(new QRadioButton(tr("All loaded model files"))),
      m_find(new QPushButton(tr("Find"), this)), m_stop(new QPushButton(tr("Stop"), this)) {
    setWindowTitle(tr("Find in Files"));
    m_findWhat->setEditable(true);
    // Pressing Enter in the box adds no entry; the history changes in SaveOptions alone.
    m_findWhat->setInsertPolicy(QComboBox::NoInsert);
    auto* close = new QPushButton(tr("Close"), this);
    auto* group = new QGroupBox(tr("Look in"), this);
    auto* groupLayout = new QVBoxLayout(group);
    // The radio buttons are created without a parent. This layout makes the group box their
    // parent, which owns them and lets checking one uncheck the other.
    groupLayout->addWidget(m_openFiles);
    groupLayout->addWidget(m_loadedFiles);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("Find what:"), this), 0, 0);
    layout->addWidget(m_findWhat, 0, 1, 1, 2);
    layout->addWidget(m_find, 0, 3);
    layout->addWidget(m_matchCase, 1, 0);
    layout->addWidget(m_wholeWord, 2, 0);
    layout->addWidget(group, 1, 1, 2, 1);
    layout->addWidget(m_stop, 1, 3);
    layout->addWidget(close, 2, 3);
    m_find->setDefault(true);

    // The options into the controls.
    m_matchCase->setChecked(m_settings.MatchCase->IsOn());
    m_wholeWord->setChecked(m_settings.MatchWholeWorld->IsOn());
    std::vector<std::string> history = ReadFindHistory(m_settings);
    // Blank entries are dropped first, so the list shows none and history.front() below is a real
    // text.
    std::erase(history, std::string());
    for (const std::string& text : history)
        m_findWhat->addItem(QString::fromStdString(text));
    // The editor's selection takes precedence over the last search, which is the first entry of
    // the history.
    if (!m_context.selection.empty())
        m_findWhat->setEditText(QString::fromStdString(m_context.selection));
    else if (!history.empty())
        m_findWhat->setEditText(QString::fromStdString(history.front()));
    else
        m_findWhat->setEditText(QString());

    const int lookIn = m_settings.LookIn->Data()[0];
    // The stored choice counts only when both kinds of files are available. If it holds neither of
    // the two values, both buttons stay unchecked.
    if (m_context.hasDocument && m_context.hasModel) {
        m_openFiles->setChecked(lookIn == FindInOpenFiles);
        m_loadedFiles->setChecked(lookIn == FindInLoadedFiles);
    } else if (m_context.hasDocument) {
        m_openFiles->setChecked(true);
        m_loadedFiles->setEnabled(false);
    } else if (m_context.hasModel) {
        m_loadedFiles->setChecked(true);
        m_openFiles->setEnabled(false);
    } else {
        // With nothing to search, neither button is checked, and SaveOptions therefore leaves the
        // stored choice as it was.
        m_openFiles->setEnabled(false);
        m_loadedFiles->setEnabled(false);
    }

    connect(m_find, &QPushButton::clicked, this, [this] { OnFind(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
    // Close goes through accept and so keeps the options, whereas Escape goes through
    // QDialog::reject, which is not overridden here.
    connect(close, &QPushButton::clicked, this, &CFindInFilesDialog::accept);
    connect(m_findWhat, &QComboBox::editTextChanged, this, [this] { UpdateFindButtons(); });
    // Typing refreshes the buttons at once through editTextChanged; the timer catches the start
    // and end of a search, which this dialog gets no signal for. As a child of the dialog it ends
    // with it.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { UpdateFindButtons(); });
    timer->start(20);
    // Called once directly, so the buttons are right before the first tick.
    UpdateFindButtons();
    m_findWhat->setFocus();
}

void CFindInFilesDialog::UpdateFindButtons() {
    const bool searching = FindInFilesSearch::Instance().IsSearching();
    m_find->setEnabled(!searching && !m_findWhat->currentText().isEmpty());
    m_stop->setEnabled(searching);
}

void CFindInFilesDialog::SaveOptions() {
    m_settings.MatchCase->SetOn(m_matchCase->isChecked());
    m_settings.MatchWholeWorld->SetOn(m_wholeWord->isChecked());
    const std::string text = m_findWhat->currentText().toStdString();
    // An empty text leaves the stored history untouched. Otherwise the history is rebuilt from the
    // box's entries and the new text, and its first entry is what OnFind searches for.
    if (!text.empty()) {
        std::vector<std::string> history;
        for (int i = 0; i < m_findWhat->count(); ++i)
            history.push_back(m_findWhat->itemText(i).toStdString());
        UpdateFindHistory(history, text);
        WriteFindHistory(m_settings, history);
    }
    // When neither button is checked, the earlier choice stays in the settings.
    if (m_openFiles->isChecked())
        m_settings.LookIn->Data()[0] = FindInOpenFiles;
    else if (m_loadedFiles->isChecked())
        m_settings.LookIn->Data()[0] = FindInLoadedFiles;
}

void CFindInFilesDialog::accept() {
    SaveOptions();
    QDialog::accept();
}

void CFindInFilesDialog::OnFind() {
    // This must come first: it stores the controls, and everything below reads the settings. The
    // options are therefore kept even if a search is already running and no new one starts.
    accept();
    FindInFilesSearch& search = FindInFilesSearch::Instance();
    if (search.IsSearching())
        return;
    const std::vector<std::string> history = ReadFindHistory(m_settings);
    if (history.empty() || history.front().empty())
        return;
    FindInFilesOptions options{history.front(), m_settings.MatchCase->IsOn(),
                               m_settings.MatchWholeWorld->IsOn()};
    const int lookIn = m_settings.LookIn->Data()[0];
    // The file lists come from the context taken before the dialog opened, so files opened or
    // loaded since then are not included.
    if (lookIn == FindInOpenFiles)
        search.Start(options, FindInOpenFiles, m_context.openFiles);
    else if (lookIn == FindInLoadedFiles)
        search.Start(options, FindInLoadedFiles,
                     m_context.hasModel ? m_context.loadedFiles : std::vector<std::string>());
}

// The dialog stays open; its buttons change at the tick after the search reports that it no longer
// runs.
void CFindInFilesDialog::OnStop() {
    FindInFilesSearch::Instance().Stop();
}

CFindInFilesDialog::Context CurrentFindInFilesContext(KivlangApp* application) {
    CFindInFilesDialog::Context context;
    context.hasDocument = GetActiveScriptDocument() != nullptr;
    // Without an active view or a selection the text stays empty, and the constructor falls back
    // to the history.
    if (CExpScriptView* view = GetActiveScriptView(); view != nullptr && view->hasSelectedText())
        context.selection = view->selectedText().toStdString();
    ForEachScriptDocument([&context](CScriptDocument& document) {
        const std::string path = document.GetFilePath();
        // Documents not yet saved have no path, so there is no file to search for them.
        if (!path.empty())
            context.openFiles.push_back(path);
    });
    // The model's files are copied here, on the thread that loads models, and only while a
    // model is loaded: without one the search of loaded files searches nothing.
    if (application != nullptr) {
        const KivMainFolder& model = application->GetMainFolder();
        if (model.GetLoadState() > KivMainFolder::NoModel && !model.IsEmpty()) {
            context.hasModel = true;
            context.loadedFiles = model.GetModelFiles();
        }
    }
    return context;
}

void RunFindInFilesDialog(QWidget* parent, KivlangApp* application) {
    // A null application and settings root of another type both end as a null pointer, and the
    // command then does nothing.
    auto* root = application != nullptr
                     ? dynamic_cast<KivWinGUISettingsRoot*>(application->GetSettingsRoot(true))
                     : nullptr;
    if (root == nullptr || root->Find_In_Files_Dialog == nullptr)
        return;
    // The dialog holds a reference to the settings folder, which must stay alive until exec
    // returns.
    CFindInFilesDialog dialog(*root->Find_In_Files_Dialog, CurrentFindInFilesContext(application), parent);
    dialog.exec();
}
