/*
 * Builds one list dialog and leaves it to two subclasses to say what its rows read and what
 * choosing a row does. OnCreate fills the list from Texts() and then sends row changes to
 * OnSelect; Close and a double click go through OnOk, which passes on the current row once more
 * and ends with IdOk. The subclasses hold references to the caller's vectors, which must outlive
 * the dialog.
 */
#include "gui/editor/SelectionDialogs.h"

#include "Kivlang/KivObject.h"
#include "gui/kit/ShowObjectInModelTree.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// Scales dialog units to pixels and cuts off fractions: with a unit of 1.75 pixels, an x of 7
// gives 12.
QRect Units(int x, int y, int width, int height) {
    const double ux = KivDialog::DialogUnitWidth();
    const double uy = KivDialog::DialogUnitHeight();
    return QRect(static_cast<int>(x * ux), static_cast<int>(y * uy), static_cast<int>(width * ux),
                 static_cast<int>(height * uy));
}

} // namespace

CLocationSelectionDlg::CLocationSelectionDlg(QWidget* parent)
    : KivDialog("Location dialog", 298, 162, parent) {}

void CLocationSelectionDlg::OnCreate() {
    auto* note = new QLabel(
        QStringLiteral("More than a single location correspondence found. Select required location."), this);
    note->setFont(GetDialogFont());
    note->setWordWrap(true);
    note->setGeometry(Units(7, 7, 284, 22));
    m_list = new QListWidget(this);
    m_list->setObjectName(QString::number(ListId));
    m_list->setFont(GetDialogFont());
    m_list->setGeometry(Units(7, 24, 284, 110));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setFont(GetDialogFont());
    close->setDefault(true);
    close->setGeometry(Units(125, 141, 50, 14));

    for (const std::string& text : Texts())
        m_list->addItem(QString::fromStdString(text));
    // The longest text can be scrolled into view; the file list keeps to its width.
    m_list->setHorizontalScrollBarPolicy(HasHorizontalExtent() ? Qt::ScrollBarAsNeeded
                                                               : Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The first entry is selected without acting on it; moving the selection acts.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    // Connected after row 0 is set, since setCurrentRow would otherwise call OnSelect while the
    // dialog is still being built.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { OnSelect(row); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnOk(); });
    connect(close, &QPushButton::clicked, this, [this] { OnOk(); });
}

void CLocationSelectionDlg::OnOk() {
    // This is how the preselected first row takes effect when the user accepts it without moving
    // the selection.
    OnSelect(m_list ? m_list->currentRow() : -1);
    done(IdOk);
}

CObjectSelectionDlg::CObjectSelectionDlg(const std::vector<KivObject*>& objects, QWidget* parent)
    : CLocationSelectionDlg(parent), m_objects(objects) {}

std::vector<std::string> CObjectSelectionDlg::Texts() const {
    std::vector<std::string> texts;
    for (const KivObject* object : m_objects)
        texts.push_back(KivObject::GetCompleteName(object));
    return texts;
}

void CObjectSelectionDlg::OnSelect(int row) {
    // Row -1, sent when no row is current, is ignored.
    if (row >= 0 && row < static_cast<int>(m_objects.size()))
        ShowObjectInModelTree(m_objects[static_cast<std::size_t>(row)]);
}

CFileSelectionDlg::CFileSelectionDlg(const std::vector<std::string>& texts, QWidget* parent)
    : CLocationSelectionDlg(parent), m_texts(texts) {}

void CFileSelectionDlg::OnSelect(int row) {
    // Row -1 keeps the earlier index, which starts at 0.
    if (row >= 0)
        m_selectedIndex = row;
}
