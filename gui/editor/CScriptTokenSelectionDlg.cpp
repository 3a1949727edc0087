/*
 * Fills a list with location texts and hands the chosen one to an opener function, the editor's
 * OpenScriptFile unless the caller gave another. A move of the selection, a double click and OK
 * all go through the same row check; the last two then accept the dialog. Cancel only rejects it
 * and does not undo an opening made by moving the selection.
 */
#include "gui/editor/CScriptTokenSelectionDlg.h"

#include "gui/editor/ScriptDocuments.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

CScriptTokenSelectionDlg::CScriptTokenSelectionDlg(std::vector<std::string> locations, QWidget* parent,
                                                   std::function<void(const std::string&)> open)
    : QDialog(parent), m_locations(std::move(locations)), m_open(std::move(open)),
      m_list(new QListWidget(this)) {
    if (!m_open)
        m_open = [](const std::string& location) { OpenScriptFile(location); };
    setWindowTitle(QStringLiteral("Select Location"));
    m_list->setObjectName(QStringLiteral("list%1").arg(ListId));
    int widest = 0;
    const QFontMetrics metrics(m_list->font());
    for (const std::string& location : m_locations) {
        const QString text = QString::fromStdString(location);
        m_list->addItem(text);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // A widest text of 300 pixels gives a minimum of 340; the cap of 900 keeps long paths from
    // forcing a huge dialog.
    m_list->setMinimumWidth(std::min(widest + 40, 900));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    // Selected before the connection below exists, so building the dialog opens nothing by itself.
    if (!m_locations.empty())
        m_list->setCurrentRow(0);
    // Moving the selection shows the place at once; OK and a double click also close the dialog.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { OpenRow(row); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        OpenRow(m_list->row(item));
        accept();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        OpenRow(m_list->currentRow());
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CScriptTokenSelectionDlg::OpenRow(int row) {
    // With an empty list the current row is -1, which OK still passes here.
    if (row >= 0 && row < static_cast<int>(m_locations.size()))
        m_open(m_locations[static_cast<std::size_t>(row)]);
}
