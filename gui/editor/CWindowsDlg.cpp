/*
 * Lists the open documents by last activation and activates the one the user picks. The
 * constructor takes a snapshot of the documents and stores each pointer in its row; keys then move
 * the selection, and the button, a double click or the release of Control ends in OnOK, which
 * checks the pointer against the documents open at that moment. Key events reach HandleKey from
 * the list's event filter and from the dialog's own key handler, and both share the Shift and
 * Control flags.
 */
#include "gui/editor/CWindowsDlg.h"

#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/KivDialog.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>

// The dialog keeps the flag pointers and writes through them while it handles keys, so the
// caller's integers must outlive it. A null pointer is replaced by a member, which lets the other
// methods dereference without a check.
CWindowsDlg::CWindowsDlg(int mode, int* shiftFlag, int* controlFlag, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_shiftFlag(shiftFlag ? shiftFlag : &m_ownShift),
      m_controlFlag(controlFlag ? controlFlag : &m_ownControl) {
    setFont(KivDialog::GetDialogFont());
    // The dialog is still hidden, so Qt holds the resize event back until it is shown; resizeEvent
    // uses m_list, which is created only below.
    resize(static_cast<int>(288 * KivDialog::DialogUnitWidth()),
           static_cast<int>(226 * KivDialog::DialogUnitHeight()));
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Path")});
    m_list->setFont(KivDialog::GetDialogFont());
    m_list->installEventFilter(this);
    auto* activate = new QPushButton(QStringLiteral("Activate"), this);
    activate->setDefault(true);
    activate->setGeometry(static_cast<int>(121 * KivDialog::DialogUnitWidth()),
                          static_cast<int>(205 * KivDialog::DialogUnitHeight()),
                          static_cast<int>(50 * KivDialog::DialogUnitWidth()),
                          static_cast<int>(14 * KivDialog::DialogUnitHeight()));
    connect(activate, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });

    // Most recently activated first.
    std::vector<CScriptDocument*> documents = GetOpenScriptDocuments();
    // Sorted by ascending stamp because each row is then inserted at the top: stamps 5, 3, 7 are
    // sorted to 3, 5, 7 and end up as rows 7, 5, 3.
    std::sort(documents.begin(), documents.end(), [](const CScriptDocument* a, const CScriptDocument* b) {
        return a->GetActivationStamp() < b->GetActivationStamp();
    });
    const QFontMetrics metrics(m_list->font());
    int widestName = 0;
    int widestFolder = 0;
    for (CScriptDocument* document : documents) {
        QString name;
        QString folder;
        if (document->GetFilePath().empty()) {
            name = QString::fromStdString(document->GetDefaultTitle());
        } else {
            const std::filesystem::path path(document->GetFilePath());
            name = QString::fromStdString(path.filename().string());
            folder = QString::fromStdString(path.parent_path().string());
        }
        widestName = std::max(widestName, metrics.horizontalAdvance(name));
        widestFolder = std::max(widestFolder, metrics.horizontalAdvance(folder));
        auto* item = new QTreeWidgetItem({name, folder});
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(document)));
        m_list->insertTopLevelItem(0, item);
    }
    // Places the list before its width is read below; the null event makes the handler skip the
    // base class.
    resizeEvent(nullptr);
    const int listWidth = m_list->viewport()->width();
    // The name column gets at least a third of the list: at width 600 a widest name of 150 pixels
    // gives max(160, 200) = 200 and leaves 400 for the path.
    const int nameWidth = std::max(widestName + 10, listWidth / 3);
    m_list->setColumnWidth(0, nameWidth);
    const int remaining = listWidth - nameWidth;
    m_list->setColumnWidth(1, widestFolder + 10 < remaining ? remaining + 10 : widestFolder + 10);

    const int rows = m_list->topLevelItemCount();
    // Row 0 is the document activated last, so mode 1 starts one step away from it: on row 1, or
    // on the last row when Shift is held. With a single row the start stays 0.
    int first = 0;
    if (m_mode == 1 && rows >= 2)
        first = *m_shiftFlag ? rows - 1 : 1;
    SelectRow(first);
    setWindowTitle(m_mode == 1 ? QStringLiteral("Windows") : QStringLiteral("Open Files"));
}

int CWindowsDlg::GetSelectedRow() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
}

CScriptDocument* CWindowsDlg::GetDocumentAt(int row) const {
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? static_cast<CScriptDocument*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void CWindowsDlg::SelectRow(int row) {
    if (QTreeWidgetItem* item = m_list->topLevelItem(row)) {
        m_list->setCurrentItem(item);
        item->setSelected(true);
    }
}

void CWindowsDlg::OnOK() {
    const int row = GetSelectedRow();
    // Without a selected row nothing is activated, but the dialog is accepted all the same.
    if (CScriptDocument* document = row >= 0 ? GetDocumentAt(row) : nullptr) {
        // The list holds what was open when it was made: a document closed since is skipped.
        const auto open = GetOpenScriptDocuments();
        if (std::find(open.begin(), open.end(), document) != open.end())
            document->Activate();
    }
    accept();
}

// Returns true when the key is used up and must go no further. Callers may pass only key events,
// since the cast comes before the type is looked at. Shift only updates the flag and is passed on.
bool CWindowsDlg::HandleKey(QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress) {
        if (key->key() == Qt::Key_Shift) {
            *m_shiftFlag = 1;
            return false;
        }
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return false;
        const int rows = m_list->topLevelItemCount();
        const int row = GetSelectedRow();
        // Tab is swallowed even when there is nothing to step through, so it does not move the
        // focus.
        if (row < 0 || rows == 0)
            return true;
        // Qt reports Shift+Tab as Key_Backtab, so either sign means a step up. With 3 rows, up
        // from row 0 goes to 2 and down from row 2 goes to 0.
        const bool back = *m_shiftFlag || key->key() == Qt::Key_Backtab;
        SelectRow(back ? (row == 0 ? rows - 1 : row - 1) : (row + 1 == rows ? 0 : row + 1));
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        if (key->key() == Qt::Key_Shift) {
            *m_shiftFlag = 0;
            return false;
        }
        if (key->key() == Qt::Key_Control) {
            OnOK();
            *m_controlFlag = 0;
            return true;
        }
    }
    return false;
}

// The filter is needed for Tab, which Qt would otherwise turn into a focus change before any key
// handler of the list ran. Key releases are handled only by this way.
bool CWindowsDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        HandleKey(event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CWindowsDlg::keyPressEvent(QKeyEvent* event) {
    if (!HandleKey(event))
        QDialog::keyPressEvent(event);
}

void CWindowsDlg::resizeEvent(QResizeEvent* event) {
    if (event)
        QDialog::resizeEvent(event);
    // The list is inset by 10 pixels and ends 38 above the bottom edge, leaving room for the
    // button, whose own geometry is set once in the constructor.
    m_list->setGeometry(10, 10, std::max(0, width() - 20), std::max(0, height() - 48));
}
