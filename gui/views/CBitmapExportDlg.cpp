/*
 * Keeps a picture's ratio, width and height in step while the user edits one of them. A handler
 * reads the controls into the members with UpdateData(true), works out the dependent values from
 * the base size or the aspect set at construction, and ends with UpdateData(false). That last call
 * tests the size limit, saves or restores the last accepted values and rewrites the controls.
 * accept closes the dialog only when the four editable fields hold numbers, and reads them once
 * more before it does.
 */
#include "gui/views/CBitmapExportDlg.h"

#include "gui/shell/MessageBoxes.h"
#include "gui/shell/UserCallbackGuard.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

const char* const kTooBig = "Image too big -  please re-enter valid values";

// A number in the text, read in the "C" locale with blanks around it allowed; none for text that
// is not one number.
std::optional<int> ReadInt(const QLineEdit* edit) {
    bool ok = false;
    // Text such as "12.5", or a number beyond the range of int, leaves ok false and so gives no
    // value rather than a cut-off one.
    const int value = QLocale::c().toInt(edit->text().trimmed(), &ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<float> ReadFloat(const QLineEdit* edit) {
    bool ok = false;
    const double value = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    // The text can parse as infinity or NaN, or as a double that float cannot hold; converting the
    // latter would be undefined, so it is turned away before the cast.
    if (!ok || !std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(value);
}

// The text of a field, changed only when it differs (the caret stays where the user types).
void Show(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

// Six significant digits: a ratio of 1000 / 3000 is shown as "0.333333", and that rounded number
// is what a later UpdateData(true) stores.
QString FloatText(float value) {
    return QLocale::c().toString(static_cast<double>(value), 'g', 6);
}

// The integer part of a product or quotient, within the range of int.
int IntegerPart(double value) {
    // Infinity and NaN come from dividing by a zero aspect and become 0. The limits are tested
    // before the cast because casting a double outside int's range is undefined; inside it the
    // cast drops the fraction, so 250.5 gives 250.
    if (!std::isfinite(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace

// The base size and the aspect stay as set here, and the handlers scale from them. A height of 0
// gives an aspect of 1 instead of a division by zero.
CBitmapExportDlg::CBitmapExportDlg(int width, int height, int antiAlias, QWidget* parent)
    : QDialog(parent), m_baseWidth(width), m_baseHeight(height), m_width(width), m_height(height),
      m_aspect(height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f),
      m_lastValidWidth(width), m_lastValidHeight(height), m_antiAlias(antiAlias) {
    setWindowTitle(QStringLiteral("Set size of exported image"));
    auto* layout = new QVBoxLayout(this);

    auto* ratioRow = new QHBoxLayout;
    ratioRow->addWidget(new QLabel(QStringLiteral("Size ratio:"), this));
    m_ratioEdit = new QLineEdit(this);
    m_ratioEdit->setObjectName(QStringLiteral("SizeRatio"));
    ratioRow->addWidget(m_ratioEdit);
    m_ratioUp = new QToolButton(this);
    m_ratioUp->setObjectName(QStringLiteral("RatioUp"));
    m_ratioUp->setArrowType(Qt::UpArrow);
    m_ratioDown = new QToolButton(this);
    m_ratioDown->setObjectName(QStringLiteral("RatioDown"));
    m_ratioDown->setArrowType(Qt::DownArrow);
    ratioRow->addWidget(m_ratioUp);
    ratioRow->addWidget(m_ratioDown);
    layout->addLayout(ratioRow);

    auto* dimensions = new QGroupBox(QStringLiteral("Dimensions in pixel:"), this);
    auto* grid = new QGridLayout(dimensions);
    m_widthEdit = new QLineEdit(dimensions);
    m_widthEdit->setObjectName(QStringLiteral("Width"));
    m_heightEdit = new QLineEdit(dimensions);
    m_heightEdit->setObjectName(QStringLiteral("Height"));
    grid->addWidget(new QLabel(QStringLiteral("Width:"), dimensions), 0, 0);
    grid->addWidget(m_widthEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Height:"), dimensions), 1, 0);
    grid->addWidget(m_heightEdit, 1, 1);
    layout->addWidget(dimensions);

    auto* bytesRow = new QHBoxLayout;
    bytesRow->addWidget(new QLabel(QStringLiteral("Estimated bitmap size (bytes):"), this));
    m_bytesEdit = new QLineEdit(this);
    m_bytesEdit->setObjectName(QStringLiteral("EstimatedBytes"));
    // Display only: UpdateData works the estimate out from width and height and never reads this
    // field back.
    m_bytesEdit->setEnabled(false);
    bytesRow->addWidget(m_bytesEdit);
    layout->addLayout(bytesRow);

    auto* antiAliasRow = new QHBoxLayout;
    antiAliasRow->addWidget(new QLabel(QStringLiteral("Antialiasing (0-16):"), this));
    m_antiAliasEdit = new QLineEdit(this);
    m_antiAliasEdit->setObjectName(QStringLiteral("AntiAlias"));
    antiAliasRow->addWidget(m_antiAliasEdit);
    layout->addLayout(antiAliasRow);

    // The alpha channel is still being tried out: the box is there but not shown.
    m_alphaCheck = new QCheckBox(QStringLiteral("Enable Alpha Channel (beta)"), this);
    m_alphaCheck->setObjectName(QStringLiteral("AlphaChannel"));
    m_alphaCheck->setVisible(false);
    layout->addWidget(m_alphaCheck);

    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OK"));
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CBitmapExportDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CBitmapExportDlg::reject);
    // The fields follow what the user types (the dialog's own writes do not count as changes).
    connect(m_ratioEdit, &QLineEdit::textEdited, this,
            [this] { UserCallbackGuard([this] { OnChangeSizeRatio(); }); });
    connect(m_widthEdit, &QLineEdit::textEdited, this,
            [this] { UserCallbackGuard([this] { OnChangeWidth(); }); });
    connect(m_heightEdit, &QLineEdit::textEdited, this,
            [this] { UserCallbackGuard([this] { OnChangeHeight(); }); });
    connect(m_antiAliasEdit, &QLineEdit::textEdited, this,
            [this] { UserCallbackGuard([this] { OnChangeAntiAlias(); }); });
    connect(m_ratioUp, &QToolButton::clicked, this,
            [this] { UserCallbackGuard([this] { OnDeltaPosRatio(-1); }); });
    connect(m_ratioDown, &QToolButton::clicked, this,
            [this] { UserCallbackGuard([this] { OnDeltaPosRatio(1); }); });

    // Fills the controls from the members and works out the first estimate, which is -1 until
    // then.
    UpdateData(false);
}

int CBitmapExportDlg::DoModal() {
    // Closing the window without OK counts as a cancel too.
    return exec() == QDialog::Accepted ? IdOk : IdCancel;
}

bool CBitmapExportDlg::IsSizeValid(std::int64_t width, std::int64_t height) {
    const std::int64_t w = width > 0 ? width : 1;
    const std::int64_t h = height > 0 ? height : 1;
    // Dividing step by step avoids a product that could overflow. For 30000 by 30000, 715827882 /
    // 30000 is 23860, and 23860 / 30000 is 0, so the size is refused; with a height of 20000 the
    // result is 1 and it passes.
    return MaxPixels / w / h >= 1;
}

bool CBitmapExportDlg::UpdateData(bool save) {
    if (save) {
        // The fields are read in a fixed order and the first unreadable one ends the read, so an
        // empty ratio field leaves width, height and anti-aliasing at their earlier values.
        const std::optional<float> ratio = ReadFloat(m_ratioEdit);
        if (!ratio)
            return false;
        m_sizeRatio = *ratio;
        const std::optional<int> width = ReadInt(m_widthEdit);
        if (!width)
            return false;
        m_width = *width;
        const std::optional<int> height = ReadInt(m_heightEdit);
        if (!height)
            return false;
        m_height = *height;
        // The cast widens the product to 64 bits; the size has not been tested against MaxPixels
        // at this point.
        m_estimatedBytes = static_cast<std::int64_t>(m_height) * m_width * 3;
        const std::optional<int> antiAlias = ReadInt(m_antiAliasEdit);
        if (!antiAlias)
            return false;
        m_antiAlias = *antiAlias;
        m_alphaChannel = m_alphaCheck->isChecked();
        return true;
    }
    // The limit is tested only when writing, so a handler has to set all its dependent values
    // before it calls UpdateData(false). Ratio, width and height are saved and restored together,
    // as they describe one size.
    if (!IsSizeValid(m_width, m_height)) {
        m_sizeRatio = m_lastValidRatio;
        m_width = m_lastValidWidth;
        m_height = m_lastValidHeight;
        ShowMessageBox(kTooBig);
    } else {
        m_lastValidRatio = m_sizeRatio;
        m_lastValidWidth = m_width;
        m_lastValidHeight = m_height;
    }
    // Worked out after the test, so it belongs to the size that was kept: 800 by 600 gives
    // 1440000.
    m_estimatedBytes = static_cast<std::int64_t>(m_height) * m_width * 3;
    Show(m_ratioEdit, FloatText(m_sizeRatio));
    Show(m_widthEdit, QString::number(m_width));
    Show(m_heightEdit, QString::number(m_height));
    Show(m_bytesEdit, QString::number(m_estimatedBytes));
    Show(m_antiAliasEdit, QString::number(m_antiAlias));
    m_alphaCheck->setChecked(m_alphaChannel);
    return true;
}

void CBitmapExportDlg::SizeFromRatio() {
    // Scales the base size, not the current one, so dropped fractions do not add up over several
    // edits: a base of 801 by 400 at ratio 0.5 gives 400 by 200.
    m_width = IntegerPart(static_cast<double>(m_baseWidth) * m_sizeRatio);
    m_height = IntegerPart(static_cast<double>(m_baseHeight) * m_sizeRatio);
}

// While the user types, a field that holds no number yet (an empty field, a lone sign) keeps its
// text and its last value; the others follow the fields that do.
void CBitmapExportDlg::OnChangeSizeRatio() {
    UpdateData(true);
    // UpdateData(true) also returns false for another unreadable field, so the ratio is tested by
    // itself; only its own text decides whether the sizes follow.
    if (!ReadFloat(m_ratioEdit))
        return;
    SizeFromRatio();
    UpdateData(false);
}

void CBitmapExportDlg::OnChangeWidth() {
    UpdateData(true);
    // Read again because UpdateData(true) may have stopped at an unreadable ratio before it
    // reached the width.
    const std::optional<int> width = ReadInt(m_widthEdit);
    if (!width)
        return;
    m_width = *width;
    // With a base of 800 by 400, a typed width of 501 gives the ratio 0.62625 and the height 250,
    // the integer part of 250.5. A base width of 0 gives the ratio 0.
    m_sizeRatio = m_baseWidth != 0 ? static_cast<float>(m_width) / static_cast<float>(m_baseWidth) : 0.0f;
    m_height = IntegerPart(static_cast<double>(static_cast<float>(m_width) / m_aspect));
    UpdateData(false);
}

void CBitmapExportDlg::OnChangeHeight() {
    UpdateData(true);
    // As with the width, an unreadable field earlier in the order may have kept UpdateData(true)
    // from reading this one.
    const std::optional<int> height = ReadInt(m_heightEdit);
    if (!height)
        return;
    m_height = *height;
    // The mirror of OnChangeWidth, multiplying by the aspect: with a base of 800 by 400, a height
    // of 300 gives the ratio 0.75 and the width 600.
    m_sizeRatio = m_baseHeight != 0 ? static_cast<float>(m_height) / static_cast<float>(m_baseHeight) : 0.0f;
    m_width = IntegerPart(static_cast<double>(static_cast<float>(m_height) * m_aspect));
    UpdateData(false);
}

void CBitmapExportDlg::OnChangeAntiAlias() {
    UpdateData(true);
    const std::optional<int> antiAlias = ReadInt(m_antiAliasEdit);
    if (!antiAlias)
        return;
    // A typed 20 becomes 16, and the write that follows puts "16" in the field.
    m_antiAlias = std::clamp(*antiAlias, 0, 16);
    UpdateData(false);
}

void CBitmapExportDlg::OnDeltaPosRatio(int delta) {
    UpdateData(true);
    // The up arrow passes -1, so subtracting raises the ratio: 1.5 becomes 2.5. If the ratio field
    // was unreadable, the step starts from the last ratio read.
    m_sizeRatio -= static_cast<float>(delta);
    UpdateData(false);
    // Reading back what was just written takes the ratio as rounded for display, so the sizes are
    // scaled by the number the user sees.
    UpdateData(true);
    SizeFromRatio();
    UpdateData(false);
}

void CBitmapExportDlg::accept() {
    // A field that holds no number keeps the dialog open, with the field to correct.
    const std::pair<QLineEdit*, const char*> fields[] = {{m_ratioEdit, "Please enter a number."},
                                                         {m_widthEdit, "Please enter an integer."},
                                                         {m_heightEdit, "Please enter an integer."},
                                                         {m_antiAliasEdit, "Please enter an integer."}};
    // Stops at the first field that fails, so one message appears at a time and the focus goes to
    // the field it speaks of.
    for (const auto& [edit, text] : fields) {
        const bool number = edit == m_ratioEdit ? ReadFloat(edit).has_value() : ReadInt(edit).has_value();
        if (!number) {
            ShowMessageBox(text, {}, MessageBoxIcon::Warning);
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    // The loop used the same readers on the same four fields, so this read gets through all of
    // them and its result needs no test.
    UpdateData(true);
    QDialog::accept();
}
