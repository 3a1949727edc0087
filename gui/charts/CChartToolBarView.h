#pragma once
// CChartToolBarView: the button row above a chart, one toolbar over the whole window. Almost
// every button hands its command to the pane's chart view; the toolbar itself keeps the
// selected mouse tool checked, enables the camera buttons only while the chart is
// three-dimensional, opens the properties pane on the selected series or parts of its line
// style, switches the series' line and point-marker visibility, and switches the pane's data
// view. The tool tips are the texts after the newline of the commands' prompts.
//
// For the desktop's sources only: it is a Qt widget.

#include "gui/kit/CommandIds.h"

#include <QWidget>

#include <map>
#include <string_view>

class CChartPane;
class KivChartSerie;
class QAction;
class ToolBar;

class CChartToolBarView : public QWidget {
    Q_OBJECT
public:
    // The commands of the toolbar beyond those of the chart view.
    enum Command : int {
        PropertyWindow = CommandId::ModelViewPropertyWindow,
        DataView = CommandId::ChartDataView,
        CopyToClipboard = CommandId::ChartCopyToClipboard,
        CopyAsBitmap = CommandId::ChartCopyAsBitmap,
        SeriesProperties = CommandId::ChartSeriesProperties,
        SerieColor = CommandId::ChartSerieColor,
        SerieThickness = CommandId::ChartSerieThickness,
        SerieStyle = CommandId::ChartSerieStyle,
        SerieVisibility = CommandId::ChartSerieVisibility,
        SeriePointMarkers = CommandId::ChartSeriePointMarkers,
        ExportAs = CommandId::ModelViewExportImage,
        MoveView = CommandId::ModelViewMove,
        ZoomView = CommandId::ModelViewZoom,
        RotateView = CommandId::ModelViewRotate,
    };

    CChartToolBarView(CChartPane* pane, QWidget* parent = nullptr);
    ~CChartToolBarView() override;

    ToolBar& GetToolBar() const { return *m_toolBar; }
    // The command id of the selected mouse tool (a chart tool or a camera tool).
    int GetSelectedTool() const { return m_selectedTool; }
    // The toolbar's own size, not stretched.
    QSize GetToolBarSize() const;
    // The camera buttons enabled exactly when the chart is three-dimensional.
    void UpdateCameraButtons();
    // The action of a button or menu item by its command id; null for none.
    QAction* GetAction(int id) const;
    // Runs the command as its button or menu item does.
    void OnCommand(int id);
    // The idle update: the check marks of the selected tool, the active view, the data view
    // and the selected series' switches.
    void UpdateCommandStates();
    // The check marks of the series' visibility switches, as the series menu opens; without a
    // selected series the assertion error shows in an error box.
    void UpdateSerieChecks();

    // The tool tip of a command: its prompt's text after the first newline, at most 79
    // characters; empty without a prompt or a newline.
    virtual QString OnToolTipText(int id) const;
    // The two-dimensional state: a selected camera tool falls back to the zoom box, and the
    // seven camera buttons are disabled.
    virtual void DisableCameraButtons();
    virtual void EnableCameraButtons();
    // The chart's three-dimensional test; false without a chart.
    virtual bool IsChartThreeDimensional() const;

    // The prompt text of a command, "" when it has none.
    static std::string_view CommandPrompt(int id);
    // The image strip of the buttons for a screen's extra-pixel count.
    static int ImageStripResource(int extraPixels);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Forward(int id);
    void SelectTool(int id);
    void SetButtonEnabled(int id, bool enabled);
    // The selected series; the assertion error naming the condition and the handler without one.
    KivChartSerie& RequireSerie(const char* condition, const char* function, int line) const;
    void ShowSerieProperties(const char* function, int part);
    void ToggleSerieSwitch(const char* function, bool markers);

    CChartPane* m_pane;
    ToolBar* m_toolBar;
    int m_selectedTool = CommandId::ChartZoomBox;
    std::map<int, QAction*> m_actions;
};
