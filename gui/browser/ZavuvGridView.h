#pragma once
// The grid views: one level of the language object tree at a time (the members of a folder, or
// the elements of a value along one dimension), one row each under a header of column titles.
// The user moves the current row with the mouse and the keys, opens a folder or an array by
// activating its row, goes back up through the "." row, drags column borders, copies a cell and,
// in the editable grid, edits a value in place. Concrete grids decide what cells a member or an
// element gets. User-interface thread only; the grid drops every pointer into the model on the
// update hint that announces the model's end.

#include "gui/browser/ZavuvGridRow.h"
#include "gui/kit/CScrollWnd.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCellEdit;
class CEnumListEdit;
class KivFolder;
class KivObject;
class KivlangApp;
class KivValue;
class ZavuvGridViewData_1DScroll;
struct ZavuvSetValueQueue;

class ZavuvGridViewAbstract : public CScrollWnd {
    Q_OBJECT
public:
    explicit ZavuvGridViewAbstract(QWidget* parent = nullptr) : CScrollWnd(parent) {}
    // While set the grid never scrolls sideways.
    std::int64_t m_noHorizontalScrolling = 0;
};

class ZavuvGridView : public ZavuvGridViewAbstract {
    Q_OBJECT
public:
    // One column border: kind 0 proportional (x = client width × weight), 1 fixed (previous +
    // pixels), 2 auto-fit (fixed, widened to the widest cell), 3 shared width.
    struct TPositionDescriptor {
        std::int32_t kind = 0;
        std::int32_t pixels = 0;
        double weight = 0.0;
        std::int32_t position = 0;
    };
    static constexpr std::uint64_t NoRow = ~std::uint64_t{0};
    static constexpr int MinSharedWidth = 40;

    explicit ZavuvGridView(QWidget* parent = nullptr);
    ~ZavuvGridView() override;

    // The language application whose model and settings the grid shows (set by whoever makes the
    // grid); null without one.
    void SetApplication(KivlangApp* application) { m_application = application; }
    KivlangApp* GetApplication() const { return m_application; }

    // --- what concrete grids override -------------------------------------------------------
    virtual KivObject* GetRootObject();
    virtual void RecalcColumnLayout();
    virtual void ShowObject(KivObject* object);
    virtual void BeginEdit(KivValue*) {}
    virtual void AddMemberRow(KivObject*) {}
    virtual void AddElementRow(KivValue*, const std::vector<int>&) {}
    virtual void EndEdit() {}
    virtual void SaveViewState();
    virtual void ActivateSelectedRow();
    virtual void SelectRow(std::uint64_t index);
    virtual void OnColumnsResized() {}
    virtual int GetSharedColumnWidth() { return m_sharedColumnWidth; }
    virtual void CopyCell();
    virtual void CutCell() {}
    virtual void PasteCell() {}

    // --- columns and rows ---------------------------------------------------------------------
    void AddColumn(const std::string& title, TPositionDescriptor record, int alignment);
    void AddNumberedColumns(int n);
    void MarkNumberedColumnsStart() { m_firstNumberedColumn = m_columnCount; }
    ZavuvFolderGridRow& AddFolderRow(KivObject* object, int type, int tag);
    ZavuvValueGridRow& AddValueRow(KivValue* value, const std::vector<int>& path);
    void FillRows(KivObject* root, KivObject* object, const std::vector<int>& path);
    void ClearRows();
    void UpdateScrollSizes();
    std::int64_t GetPreferredHeight() const;
    KivObject* GetSelectedRowObject() const;
    void SetSelectedRowIndex(std::uint64_t index);
    void MoveSelection(std::int64_t delta);
    bool CopyTextToClipboard(const std::string& text);
    // The update bus's handler.
    void OnUpdate(const void* sender, std::int64_t hint, void* object);
    void UpdateColors();
    static bool IsScalarValue(const KivValue* value);

    // The row height of a font of the given pixel size: trunc(|size| × 1.4).
    static int RowHeightForPixelSize(int pixelSize);
    // Replaces the grid's font and the row height that follows from it.
    void SetGridFont(const QFont& font);

    // --- state, for the cells, the editors and their tests --------------------------------------
    const QFont& GetGridFont() const { return m_font; }
    const QFontMetrics& GetFontMetrics() const { return m_metrics; }
    // The advance of the text in the grid's font, as GetFontMetrics tells it; the texts met are
    // remembered until the font changes (a grid lays its columns out again at every notification
    // and measures the same headings each time).
    int TextWidth(const QString& text) const;
    // The part of the canvas that the window shows, in canvas pixels.
    QRect GetVisibleCanvasRect() const;
    int GetRowHeight() const { return m_rowHeight; }
    int GetColumnCount() const { return m_columnCount; }
    const std::vector<TPositionDescriptor>& GetColumnLayout() const { return m_layout; }
    std::vector<TPositionDescriptor>& ColumnLayout() { return m_layout; }
    const std::vector<std::unique_ptr<ZavuvGridRow>>& GetRows() const { return m_rows; }
    ZavuvGridRow* GetHeaderRow() const { return m_header.get(); }
    ZavuvGridRow* GetRow(std::uint64_t index) const;
    std::uint64_t GetCurrentRow() const { return m_currentRow; }
    KivObject* GetShownObject() const { return m_object; }
    bool IsSelfRowShown() const { return m_selfRowShown != 0; }
    bool HasGridFocus() const { return m_hasFocus != 0; }
    int GetValueColumn() const { return m_valueColumn; }
    void SetValueColumn(int column) { m_valueColumn = column; }
    void SetSelectionDisabled(bool disabled) { m_selectionDisabled = disabled ? 1 : 0; }
    void SetNoSelfRow(bool none) { m_noSelfRow = none ? 1 : 0; }
    int GetBorderUnderMouse() const { return m_borderUnderMouse; }
    bool IsResizing() const { return m_resizing != 0; }
    // The text of the current row's cell in the column; empty when there is no such cell.
    std::string GetCurrentCellText(int column) const;
    ZavuvGridViewData_1DScroll& GetViewData() { return *m_viewData; }

    QColor m_windowColor, m_lightFaceColor, m_selectionColor, m_selectionTextColor, m_textColor,
        m_headerColor;

protected:
    void PaintCanvas(QPainter& painter) override;
    void PaintRows(QPainter* painter, bool measuring);
    void PaintHeader(QPainter* painter, bool measuring);
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    // The context menu of the grid at the global point.
    virtual void ShowContextMenu(const QPoint& globalPoint);
    // The x of border i for the hit test and the drag: trunc(W × weight) + position − scroll,
    // except for a proportional border, whose position already holds W × weight.
    int BorderX(int i) const;
    // The row under the content y; −1 for the header band.
    std::int64_t RowAtY(int y) const;
    void RememberShownObject(KivObject* object, const std::vector<int>& path);

    std::unique_ptr<ZavuvGridViewData_1DScroll> m_viewData;
    int m_borderUnderMouse = -1;
    int m_resizing = 0;
    int m_pressLeftBorder = 0;
    int m_pressBorder = 0;
    int m_pressScrollX = 0;
    int m_pressScrollY = 0;
    int m_selectionDisabled = 0;
    int m_noSelfRow = 0;
    std::unique_ptr<ZavuvGridRow> m_header;
    std::vector<std::unique_ptr<ZavuvGridRow>> m_rows;
    int m_columnCount = 0;
    int m_firstNumberedColumn = -1;
    int m_sharedColumnWidth = MinSharedWidth;
    int m_valueColumn = -1;
    QFont m_font;
    QFontMetrics m_metrics{QFont()};
    mutable QHash<QString, int> m_textWidths;
    int m_rowHeight = 0;
    KivlangApp* m_application = nullptr;
    KivObject* m_root = nullptr;
    KivObject* m_object = nullptr;
    KivFolder* m_folder = nullptr;
    KivValue* m_value = nullptr;
    int m_selfRowShown = 0;
    std::uint64_t m_currentRow = 0;
    int m_hasFocus = 0;
    std::vector<TPositionDescriptor> m_layout;
};

class ZavuvEditGridView : public ZavuvGridView {
    Q_OBJECT
public:
    explicit ZavuvEditGridView(QWidget* parent = nullptr);
    ~ZavuvEditGridView() override;

    void BeginEdit(KivValue* value) override;
    void EndEdit() override;
    void CutCell() override;
    void PasteCell() override;
    // Writes the text into the current row's value element. A value of the model (under the
    // main or the global folder) is set by the engine's "Set Value" class operation on the
    // worker, which reads the text; the cell, the callback and the redraw follow when the worker
    // has answered, and a refusal shows the engine's message and leaves the cell as it was. Any
    // other value (the GUI settings, a view's properties) is written at once here; a text it
    // refuses changes nothing.
    virtual void SetCellText(const std::string& text);
    // True while an edit of a model value waits for the worker's answer.
    bool IsSetValuePending() const { return m_pendingSetValues > 0; }
    // True when the object lies under the main or global folder of the grid's application: the
    // engine's.
    bool IsEngineObject(const KivObject* object) const;

    // Appends a left-aligned column; with a callback it becomes the edit and value column.
    void AddColumn(const std::string& title, TPositionDescriptor record,
                   std::function<void()> editCallback = {});
    int GetEditColumn() const { return m_editColumn; }
    // The current row's cell in the edit column, in viewport coordinates; empty without an edit
    // column.
    QRect GetEditCellRect() const;
    bool GetClipboardText(std::string& text) const;
    CCellEdit& GetCellEdit() { return *m_cellEdit; }
    CEnumListEdit& GetEnumListEdit() { return *m_enumEdit; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void ShowContextMenu(const QPoint& globalPoint) override;

private:
    // Posts the edit of the model value to the worker; `FinishSetValue` takes the answer.
    void SetValueThroughEngine(ZavuvGridRow& row, KivValue& value, int element, const std::string& text);
    void FinishSetValue(KivValue* value, const std::vector<int>& path, std::uint64_t rowIndex, int element,
                        bool accepted, const std::string& message);
    // Shows the element's new text in the row's edit cell, runs the callback and redraws.
    void ShowWrittenElement(ZavuvGridRow* row, KivValue& value, int element);

    std::unique_ptr<CCellEdit> m_cellEdit;
    std::unique_ptr<CEnumListEdit> m_enumEdit;
    int m_editColumn = -1;
    std::function<void()> m_editCallback;
    int m_pendingSetValues = 0;
    // The edits of model values on their way to the worker, taken there in the order made.
    std::shared_ptr<ZavuvSetValueQueue> m_setValues;
};
