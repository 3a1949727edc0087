#pragma once
// The menus that plot model values into the main window's chart panes (ChartPaneList.h).
// "Plot Value" for one value: per chart pane, the studies that record the value; choosing one
// adds a series to that pane's chart that plots the value's output in that study. "Multi Plot"
// for several objects: per chart pane and study of the model, the names of the value members of
// the selected folders; choosing a name adds one series per folder whose value of that name has
// an output in the study. With one study a pane's entry is the pane itself; with several the pane
// is a submenu of the study names. Top-level and pane buttons carry command 0, the entries
// command 1000 and their action.
//
// The studies of the loaded model are kept in a cache that follows the model's walk order (a
// stable menu), refilled at the first Multi Plot menu after each load and emptied while no model
// is completely loaded.
//
// For the desktop's sources only: the buttons are Qt actions.

#include <functional>
#include <string>
#include <vector>

class CChartPane;
class KivObject;
class KivStudy;
class KivlangApp;
class KivValue;
class MenuButton;
class QObject;
class QString;
class TreeElement;

inline constexpr int PlotMenuHolderCommand = 0;
inline constexpr int PlotMenuEntryCommand = 1000;

// The studies of the loaded model in walk order: a KivStudy (or derived) is listed, a folder's
// members are walked in member order, references are not followed.
std::vector<KivStudy*> CollectModelStudies(KivObject* root);
// Brings the study cache up to date: with the application's model completely loaded, refilled
// after every new load (the main folder's load serial); without one, emptied. Answers the cache.
const std::vector<KivStudy*>& UpdateStudyCache(KivlangApp* application);
// The cache as it stands.
const std::vector<KivStudy*>& GetStudyCache();

// Makes the entry of one study of one chart pane (its text, study and pane), owned by `parent`.
using ChartEntryMaker =
    std::function<MenuButton*(const QString& text, KivStudy* study, CChartPane* pane, QObject* parent)>;

// The button with the text: disabled when not enabled; else per shown chart pane one entry (one
// study) or a pane button with one entry per study (several); no entries without studies.
MenuButton* MakeChartMenuButton(const QString& text, bool enabled, const std::vector<KivStudy*>& studies,
                                const ChartEntryMaker& maker, QObject* parent);
// "Plot Value" for the object taken as a value (no reference followed): enabled for a
// KivOutputFloat or a value some study of the application's model records, its studies those that
// record it.
MenuButton* MakePlotValueButton(KivlangApp* application, KivObject* object, QObject* parent);
// "Multi Plot" for the objects of the elements, or "Plot Value" when they are exactly one object.
MenuButton* MakeMultiPlotButton(KivlangApp* application, const std::vector<TreeElement>& elements,
                                QObject* parent);
// The entry of Plot Value: command 1000, the text, PlotValueIntoChart as its action.
MenuButton* MakeValueStudyButton(KivValue* value, const QString& text, KivStudy* study, CChartPane* pane,
                                 QObject* parent);
// The entry of Multi Plot: a button with the text holding one entry per distinct value-member
// name of the objects (first appearance first), each with PlotNamedValueOfFolders as its action.
MenuButton* MakeCommonValueMenu(const std::vector<KivObject*>& objects, const QString& text, KivStudy* study,
                                CChartPane* pane, QObject* parent);

// The output that records the value in the study; null when the study does not record it.
KivObject* FindStudyOutput(KivValue& value, KivStudy& study);
// Adds a series with automatic colour to the pane's chart, selects it, points its "Value" at the
// value's output in the study (left empty without one) and redraws the pane. With the pane's
// grids this goes through them (the series grid's AddSerie, the axis-selection grid's
// AssignObject on its "Value" row), so that they show the series and its output at once.
void PlotValueIntoChart(KivValue& value, KivStudy& study, CChartPane& pane);
// For each object (linked references followed) whose first value member of the name has an output
// in the study: a series titled with the output's owner name, "." and its name, plotting that
// output, added as PlotValueIntoChart adds its series (the last one added ends selected). Then the
// grids are refreshed and the pane redrawn.
void PlotNamedValueOfFolders(const std::vector<KivObject*>& objects, KivStudy& study, CChartPane& pane,
                             const std::string& name);
// The language objects of the elements, each once, in the order they first appear: an object
// element gives its object, an item of the virtual tree the objects below it.
std::vector<KivObject*> CollectSelectedObjects(const std::vector<TreeElement>& elements);
