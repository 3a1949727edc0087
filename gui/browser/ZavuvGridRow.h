#pragma once
// The rows of a grid view and the cells in them. A row stands for one language object (a folder
// member, a value, or an element or sub-array of a value selected by an index path); a cell holds
// the text of one column, or asks a callback for it before every paint, and paints itself inside
// the column borders of its grid. The grid owns its rows, a row its cells. User-interface thread
// only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KivObject;
class KivlangApp;
class KivValue;
class QPainter;
class QRect;
class ZavuvGridCell;
class ZavuvGridRow;
class ZavuvGridView;

// Refreshes the cell's text before every paint and measurement: (text to fill, cell, grid).
using ZavuvGridTextCallback =
    std::function<void(std::string& text, ZavuvGridCell& cell, ZavuvGridView& grid)>;
// Runs after the cell was drawn: (painter, cell rectangle, row position, column, row object, grid,
// row tag).
using ZavuvGridDrawCallback =
    std::function<void(QPainter& painter, const QRect& rectangle, std::uint64_t row, int column,
                       KivObject* object, ZavuvGridView& grid, int tag)>;

class ZavuvGridCell {
public:
    // The space between a cell's text and the border it is aligned to.
    static constexpr int Margin = 3;

    ZavuvGridRow* row = nullptr;
    int column = 0;
    std::string text;
    int alignment = 0; // 0 left, 1 right
    int framed = 0;
    ZavuvGridDrawCallback drawCallback;
    std::uint64_t userValue = 0;
    void* userPointer = nullptr;
    ZavuvGridTextCallback textCallback;

    // Refreshes the text through the callback (only for a cell it draws or an auto-fit column's),
    // measures the cell (wanted width: text width plus
    // twice the margin; 0 for a cell of a column that does not fit its texts and is not drawn)
    // and, unless measuring, paints it when it lies in the part of the canvas on show: the
    // background by selection, focus and row type, a frame when framed, the text clipped to the
    // cell, then the draw callback. `painter` may be null when measuring.
    // Where a text of the given width starts in a cell between left and right.
    static int TextX(int left, int right, int alignment, int textWidth) {
        return alignment == 1 ? right - textWidth - Margin : left + Margin;
    }
    void PaintCell(ZavuvGridView& grid, QPainter* painter, bool hasFocus, bool selected,
                   std::uint64_t rowPosition, int rowType, bool measuring, int& wantedWidth, int& bottom);
};

class ZavuvGridRow {
public:
    ZavuvGridRow(KivObject* object, std::uint64_t index, int top, int bottom, int type, int tag);
    virtual ~ZavuvGridRow();
    ZavuvGridRow(const ZavuvGridRow&) = delete;
    ZavuvGridRow& operator=(const ZavuvGridRow&) = delete;

    // The indices that select the row's element or sub-array; empty for a whole object.
    virtual void GetIndexPath(std::vector<int>& path) const { path.clear(); }

    ZavuvGridCell& AddTextCell(int column, const char* text, ZavuvGridDrawCallback draw = {},
                               int alignment = 0);
    ZavuvGridCell& AddCallbackCell(int column, int alignment, std::uint64_t userValue, void* userPointer,
                                   ZavuvGridTextCallback callback);
    // The cell of an object's value: "{...}" for a folder, a string's text without quotes, else the
    // object's own text on one line, its numbers as the application's settings format them.
    ZavuvGridCell& AddObjectValueCell(int column, KivObject* object, KivlangApp* application);
    // The flat element index of the index path in the row's value's data; 0 without a path or data.
    int GetFlatIndex() const;

    // The cell of the column; null when the row has none.
    ZavuvGridCell* GetCell(int column);
    const std::vector<std::unique_ptr<ZavuvGridCell>>& GetCells() const { return m_cells; }

    // The text of an object's value cell (see AddObjectValueCell).
    static std::string ObjectValueText(KivObject* object, KivlangApp* application);

    std::uint64_t index;
    int tag;
    int top;
    int bottom;
    int type; // 0 normal, 1 alternate, 2 header
    KivObject* object;

private:
    std::vector<std::unique_ptr<ZavuvGridCell>> m_cells;
};

class ZavuvFolderGridRow : public ZavuvGridRow {
public:
    using ZavuvGridRow::ZavuvGridRow;
};

class ZavuvValueGridRow : public ZavuvGridRow {
public:
    ZavuvValueGridRow(KivValue* value, std::vector<int> path, std::uint64_t index, int top, int bottom,
                      int type);
    void GetIndexPath(std::vector<int>& path) const override { path = m_path; }

private:
    std::vector<int> m_path;
};
