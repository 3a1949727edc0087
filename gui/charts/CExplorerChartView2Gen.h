#pragma once
// CExplorerChartView2Gen: the chart view of a chart pane. It shows the chart of the pane's
// document (its "Chart") in a 3-D view of its own: a drawing scene and a scene container that
// hold only the chart, not the application's. The left mouse button edits the chart: it moves
// the curves (mode 0), zooms along the axes (mode 1) or zooms to a box drawn with the mouse
// (mode 3) by writing "Min", "Max", "AutoMin" and "AutoMax" of the chart's three axes; the
// commands switch the legend and gridlines, restore automatic ranges, clear the selected
// series and ask the series grid for a new one. A chart that cannot be built shows its message
// in place of the drawing, and a double click opens the message's explanation.
//
// The chart belongs to the pane, not to the model: the view writes its values without the
// model's data lock and builds nothing while the model loads.
//
// For the desktop's sources only: it is a Qt widget.

#include "gui/kit/CommandIds.h"
#include "gui/views/CModelView.h"

#include <QCursor>

#include <cstdint>
#include <memory>
#include <string>

class ADrawScene;
class CChartPane;
class KivSwitchVar;
class ZavuvChart;

class CExplorerChartView2Gen : public CModelView {
public:
    // The chart tools of the left button.
    enum MouseMode { MoveCurves = 0, ZoomAxes = 1, ZoomBox = 3 };
    // The mouse action of the chart tool (the navigation mode in which the mouse moves no
    // camera); the camera modes leave the mouse to the model view.
    static constexpr int ChartToolAction = NavigationMode::None;

    // Commands of the view.
    enum Command : unsigned int {
        ActiveCommand = CommandId::ModelViewActive,
        MoveChartCurves = CommandId::ChartMoveCurves,
        ZoomAlongAxis = CommandId::ChartZoomAlongAxis,
        ZoomResetCommand = CommandId::ChartZoomReset,
        ResetSeriesCommand = CommandId::ChartResetSeries,
        NewSeriesCommand = CommandId::ChartNewSeries,
        ZoomBoxCommand = CommandId::ChartZoomBox,
        LegendCommand = CommandId::ChartLegend,
        GridCommand = CommandId::ChartGrid,
        ValueGridlines = CommandId::ChartValueGridlines,
        Abscissa1Gridlines = CommandId::ChartAbscissa1Gridlines,
        Abscissa2Gridlines = CommandId::ChartAbscissa2Gridlines,
        LineStyleCommand = CommandId::ChartLineStyle,
        FilledStyleCommand = CommandId::ChartFilledStyle,
        BarStyleCommand = CommandId::ChartBarStyle,
        CopyAsBitmapCommand = CommandId::ChartCopyAsBitmap,
        CopyAsTextCommand = CommandId::ChartCopyAsText,
        CopyAsHiResBitmapCommand = CommandId::ChartCopyAsHiResBitmap,
        PythonChartCommand = CommandId::ChartPythonChart,
    };

    CExplorerChartView2Gen(CChartPane* pane, QWidget* parent = nullptr);
    ~CExplorerChartView2Gen() override;

    CChartPane* GetPane() const { return m_pane; }
    // The document's chart; null without one.
    ZavuvChart* GetChart() const;

    // The chart's "View".
    ZavuvModelViewProperties* GetModelViewProperties() const override;
    // The standard orientation, repainted at once.
    void ResetOrientation() override;
    // Turns the chart into the view's drawing objects; a failure shows its message in the view.
    void InitDrawingObjects() override;
    // Clears and builds everything again, without the model's lock and without touching the
    // application's scene.
    void RecreateScene() override;
    // A viewer host for the chart with a container of its own, its scene built, view index 2.
    void CreateViewerHost() override;
    // Inverts the active flag and repaints when active; the application is not told.
    void ToggleActive() override;

    // The update bus: 202 refreshes the chart, 210 is 0, a worker notification with the flags
    // 0x80000 and 0x4 is ignored while no curve is evaluated; the rest as the model view.
    void OnUpdate(const void* sender, std::int64_t hint, void* object);
    // Brings the view and the toolbar's camera buttons up to date after the chart changed.
    void RefreshChart(void* object);
    // Gives the chart the window's proportions (width / height, 1, 1) as "Style.Sizes"; a window
    // without height keeps the chart's sizes.
    void FitChartSizesToWindow(int width, int height);
    // Toggles a switch of the chart (On becomes Off, anything else On), lets its owner evaluate
    // it, and with `update` rebuilds the view.
    void ToggleSwitch(KivSwitchVar& value, bool update);
    // The view's commands, each inside the user-callback guard; true when the id is one of them.
    bool OnCmdMsg(unsigned int id) override;

    // --- Exports (CExplorerChartView2GenExport.cpp) ----------------------------------------
    // "Export as...": the save dialog "Export Chart"; by the chosen name's extension (exactly
    // "py", "txt" or "csv") the plotting script or the data table, else the image export of the
    // model view with that extension. A name without an extension takes that of the chosen file
    // type. Cancelled: nothing is written.
    void ExportChart();
    // Writes the plotting script ("py"), or the data table separated by "SepSignForTxtFile"
    // ("txt") or "SepSignForCSV" ("csv"), numbers with decimal points whatever the user's
    // locale. The file is replaced whole: one that cannot be written is reported with its path
    // and the reason, and what stood there stays. False then, and for another extension.
    bool ExportChartFile(const std::string& path, const std::string& extension);
    // "As text": the data table, separated by "SepSignForClipboard", in the user's number
    // format, as plain text on the clipboard.
    void CopyChartText();
    // The plotting script the Python chart runs: "PythonChart.py" in the application's local
    // settings folder.
    std::string GetPythonChartPath() const;
    // "To Python Matplotlib chart (beta)": rewrites the script and starts "python3" on it
    // (argument list, no shell) without waiting; a program that does not start, or any error,
    // is told in a box.
    void ShowPythonChart();

    bool IsViewActive() const { return IsActive(); }
    int GetMouseMode() const { return m_mouseMode; }
    // The mouse action is the view's navigation mode: the chart tool (4) or a camera mode.
    int GetMouseAction() const { return GetNavigationMode(); }
    void SetMouseAction(int action);
    // The rendered message of the last failed build.
    const std::string& GetErrorText() const { return m_errorText; }
    bool HasBuildError() const { return m_buildError; }
    bool WasThreeDimensional() const { return m_wasThreeDimensional; }
    bool IsZoomBoxDragging() const { return m_zoomDragging; }
    // The cursor the chart tool shows (the move or the zoom cursor).
    const QCursor& GetMoveCursor() const { return m_moveCursor; }
    const QCursor& GetZoomCursor() const { return m_zoomCursor; }
    // The explanation window a double click opens: the test's responder instead of the dialog.
    void SetExplanationResponderForTests(std::function<void(const std::string&)> responder) {
        m_explanationResponder = std::move(responder);
    }

protected:
    // A resized or shown view fits its camera to the chart in the next frame, after the frame
    // has laid the chart out at the window's proportions.
    void resizeGL(int width, int height) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // A chart whose model is not loaded shows its title alone, sized in pixels: no scale to fit.
    bool CanFitCamera() const override;
    // The chart sets its labels and titles, sized in pixels, beside its box by the camera's
    // pixel size.
    bool LayoutFollowsCamera() const override { return true; }

private:
    void SetMouseMode(int mode);
    void UpdateCursor();
    void ToggleGrid();
    void ZoomReset();
    void ResetSeries();
    void NewSeries();
    void ChartMouseMove(int x, int y);
    void EndZoomBox(int x, int y);
    void UpdateAutoUnits();
    void ShowBuildError(const std::string& text);
    // The base's hint 0: the drawing objects again and a repaint.
    void Rebuild(void* object);

    CChartPane* m_pane;
    QCursor m_moveCursor;
    QCursor m_zoomCursor;
    int m_mouseMode = ZoomBox;
    std::string m_errorText;
    bool m_buildError = false;
    bool m_wasThreeDimensional = true;
    bool m_inMouseMove = false;
    std::unique_ptr<ADrawScene> m_drawScene;
    // The left button and the last mouse position (window pixels, y downwards).
    bool m_leftHeld = false;
    int m_lastX = 0;
    int m_lastY = 0;
    // The zoom box's drag.
    bool m_zoomDragging = false;
    int m_zoomStart[2] = {0, 0};
    int m_zoomEnd[2] = {0, 0};
    std::function<void(const std::string&)> m_explanationResponder;
};
