/*
 * Measures and paints grid cells and builds the texts that rows put into them. A row creates and
 * owns its cells; a cell takes its left and right borders from the grid's column layout and its
 * top and bottom from its row, all in canvas coordinates. Painting first refreshes the text
 * through the cell's callback, then measures it, and draws only what lies in the part of the
 * canvas on show. A row's index path says which part of a value it stands for, and GetFlatIndex
 * turns that path into a position in the value's data.
 */
#include "gui/browser/ZavuvGridRow.h"

#include "gui/browser/ZavuvGridView.h"
#include "gui/shell/KivWinGUISettingsRoot.h"

#include "KivStd/styles/KivStyleNumeric1.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ADimensions.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <sstream>

namespace {

// The cast gives null when the settings root is of another type; both style functions below then
// return null, which their callers pass on as the number style.
KivWinGUISettingsRoot* GuiSettings(KivlangApp* application) {
    return application != nullptr ? dynamic_cast<KivWinGUISettingsRoot*>(application->GetSettingsRoot(false))
                                  : nullptr;
}

} // namespace

const ANumberFormat* GridChartNumberStyle(KivlangApp* application) {
    KivWinGUISettingsRoot* settings = GuiSettings(application);
    return settings != nullptr ? settings->GetChartNumberStyle() : nullptr;
}

const ANumberFormat* GridModelBrowserNumberStyle(KivlangApp* application) {
    KivWinGUISettingsRoot* settings = GuiSettings(application);
    return settings != nullptr ? settings->GetModelBrowserNumberStyle() : nullptr;
}

void ZavuvGridCell::PaintCell(ZavuvGridView& grid, QPainter* painter, bool hasFocus, bool selected,
                              std::uint64_t, int rowType, bool measuring, int& wantedWidth, int& bottom) {
    const auto& layout = grid.GetColumnLayout();
    // Layout entry c is the left border of column c and entry c + 1 its right border. Without a
    // right border the cell collapses to no width.
    const int left =
        column >= 0 && static_cast<std::size_t>(column) < layout.size() ? layout[column].position : 0;
    const int right = column >= 0 && static_cast<std::size_t>(column + 1) < layout.size()
                          ? layout[column + 1].position
                          : left;
    // Both corner points belong to a QRect, hence the minus one: borders 0 and 100 cover the
    // pixels 0 to 99.
    const QRect rectangle(QPoint(left, row->top), QPoint(right - 1, row->bottom - 1));
    bottom = row->bottom;
    // A cell outside the part of the canvas on show would be clipped away whole, and only an
    // auto-fit column needs the width of a cell that is not drawn: other cells are left there,
    // their callbacks not asked (a grid of many sample columns shows few of them).
    const bool drawn = !measuring && painter != nullptr &&
                       grid.GetVisibleCanvasRect().intersects(rectangle.adjusted(-1, -1, 0, 0));
    // A column's kind is kept in the entry of its right border.
    const bool autoFit =
        column >= 0 && static_cast<std::size_t>(column + 1) < layout.size() && layout[column + 1].kind == 2;
    if (!drawn && !autoFit) {
        // Zero cannot widen a column, as PaintRows and PaintHeader take over only a width larger
        // than the one they hold.
        wantedWidth = 0;
        return;
    }
    if (textCallback)
        textCallback(text, *this, grid);
    const QFontMetrics& metrics = grid.GetFontMetrics();
    const QString shown = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    const int textWidth = grid.TextWidth(shown);
    wantedWidth = textWidth + 2 * Margin;
    if (!drawn)
        return;
    painter->save();
    painter->setFont(grid.GetGridFont());
    QColor textColor = grid.m_textColor;
    if (selected) {
        // Without the focus the selection keeps the ordinary text colour on the light face. A
        // selected cell gets neither the row type's background nor a frame.
        painter->fillRect(rectangle, hasFocus ? grid.m_selectionColor : grid.m_lightFaceColor);
        if (hasFocus)
            textColor = grid.m_selectionTextColor;
    } else {
        if (rowType == 0)
            painter->fillRect(rectangle, grid.m_windowColor);
        else if (rowType == 1)
            painter->fillRect(rectangle, grid.m_lightFaceColor);
        else if (rowType == 2)
            painter->fillRect(rectangle, grid.m_headerColor);
        if (framed) {
            painter->setPen(grid.m_textColor);
            painter->setBrush(Qt::NoBrush);
            // The frame about the rectangle widened by one pixel to the left and the top.
            painter->drawRect(QRect(QPoint(left - 1, row->top - 1), QPoint(right - 1, row->bottom - 1)));
        }
    }
    if (!text.empty()) {
        // With borders 100 and 200 and a text 40 wide, alignment 1 starts at 200 - 40 - 3 = 157,
        // any other at 103.
        const int x = TextX(left, right, alignment, textWidth);
        painter->setClipRect(rectangle);
        painter->setPen(textColor);
        // drawText takes the baseline, so the ascent is added to put the top of the text at the
        // top of the row.
        painter->drawText(QPoint(x, row->top + metrics.ascent()), shown);
        painter->setClipping(false);
    }
    // Restored before the draw callback runs, which therefore gets the painter without this cell's
    // font, pen and clipping. The callback runs for an empty text too.
    painter->restore();
    if (drawCallback)
        drawCallback(*painter, rectangle, row->index, column, row->object, grid, row->tag);
}

ZavuvGridRow::ZavuvGridRow(KivObject* object_, std::uint64_t index_, int top_, int bottom_, int type_,
                           int tag_)
    : index(index_), tag(tag_), top(top_), bottom(bottom_), type(type_), object(object_) {}

ZavuvGridRow::~ZavuvGridRow() = default;

ZavuvGridCell& ZavuvGridRow::AddTextCell(int column, const char* text, ZavuvGridDrawCallback draw,
                                         int alignment) {
    // Cells are allocated one by one, so the returned reference stays valid when m_cells grows.
    auto cell = std::make_unique<ZavuvGridCell>();
    cell->row = this;
    cell->column = column;
    if (text != nullptr)
        cell->text = text;
    cell->alignment = alignment;
    cell->drawCallback = std::move(draw);
    m_cells.push_back(std::move(cell));
    return *m_cells.back();
}

ZavuvGridCell& ZavuvGridRow::AddCallbackCell(int column, int alignment, std::uint64_t userValue,
                                             void* userPointer, ZavuvGridTextCallback callback) {
    // The text stays empty until a paint or measurement asks the callback, so reading it earlier
    // gives nothing.
    auto cell = std::make_unique<ZavuvGridCell>();
    cell->row = this;
    cell->column = column;
    cell->alignment = alignment;
    cell->userValue = userValue;
    cell->userPointer = userPointer;
    cell->textCallback = std::move(callback);
    m_cells.push_back(std::move(cell));
    return *m_cells.back();
}

std::string ZavuvGridRow::ObjectValueText(KivObject* object, KivlangApp* application) {
    if (object == nullptr)
        return {};
    if (object->IsKindOfFolder())
        return "{...}";
    // The runtime class decides when the object has one; the C++ cast is only the fallback.
    const KivRuntimeClass* descriptor = object->GetDynamicRuntimeClass();
    if (descriptor != nullptr ? descriptor->IsDerivedFrom(KivString::GetRuntimeClass())
                              : dynamic_cast<KivString*>(object) != nullptr) {
        const AData* data = static_cast<KivValue*>(object)->GetData();
        std::string text;
        // Only a single string has a text here; an array of strings, or one without fixed
        // dimensions, leaves the cell empty.
        if (data != nullptr && data->GetDimensions()->IsFixed() && data->GetRank() == 0)
            data->ElementToText(text, 0, GridChartNumberStyle(application), false);
        return text;
    }
    ModelTextOptions options;
    options.value = 1;
    options.numberStyle = GridModelBrowserNumberStyle(application);
    std::ostringstream stream;
    object->WriteDefinition(stream, 0, &options);
    std::string text = stream.str();
    // Line breaks are dropped, not replaced by spaces: lines "a" and "b" become "ab".
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

ZavuvGridCell& ZavuvGridRow::AddObjectValueCell(int column, KivObject* object, KivlangApp* application) {
    // The temporary string lives until the call returns, and the cell keeps its own copy. Later
    // changes of the object do not reach that copy.
    return AddTextCell(column, ObjectValueText(object, application).c_str());
}

int ZavuvGridRow::GetFlatIndex() const {
    std::vector<int> path;
    GetIndexPath(path);
    if (path.empty())
        return 0;
    const KivValue* value = KivValue::DynamicCast(object);
    const AData* data = value != nullptr ? value->GetData() : nullptr;
    if (data == nullptr)
        return 0;
    const std::vector<int32_t> sizes = data->GetSizes();
    // The sum of index × stride over the dimensions that the path gives, outermost first.
    int flat = 0;
    // Sizes {2, 3, 4} with path {1, 2}: the last dimension is not in the path and only makes the
    // stride 4, then 2 * 4 = 8 and 1 * 12 = 12 give 20, the first element of that sub-array.
    int stride = 1;
    for (std::size_t d = sizes.size(); d-- > 0;) {
        if (d < path.size())
            flat += path[d] * stride;
        stride *= sizes[d];
    }
    return flat;
}

ZavuvGridCell* ZavuvGridRow::GetCell(int column) {
    // If two cells were added for one column, the first one added is found.
    for (auto& cell : m_cells)
        if (cell->column == column)
            return cell.get();
    return nullptr;
}

ZavuvValueGridRow::ZavuvValueGridRow(KivValue* value, std::vector<int> path, std::uint64_t index_, int top_,
                                     int bottom_, int type_)
    : ZavuvGridRow(value, index_, top_, bottom_, type_, -1), m_path(std::move(path)) {}
