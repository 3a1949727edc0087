#pragma once
// ZEP::ZEPMenuFactory: builds the context menus of the 3-D views and remembers what they offer.
// A model view's menu holds the view actions, the selection actions and, for each model object
// above the picked drawing (outermost first), the actions that locate, describe, frame, show,
// hide or select it or its parts; a chart view's menu holds the properties of the picked series
// or axis, or of the whole chart on its background.
//
// Model-view numbers: 33537 + 400 * object + 20 * scope + action, object 0 standing for the
// selection and k for the k-th collected object. Chart numbers: the fixed numbers of the chart's
// member tree (ChartPropertyNumbers.h) and, from 51957, items registered while the menu is built
// with the path they edit or the switch they toggle. Both lists describe the last menu built, so
// a chosen number is read back before the next menu is built. User-interface thread only.

#include "gui/views/ChartPropertyNumbers.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class KivChart;
class KivObject;
class KivlangApp;
class QMenu;

namespace ZEP {

class ZEPContainer;
class ZEPObject;

// What a registered chart item does.
struct MenuItemRecord {
    int number = -1;
    // 1: show the property at the path; 2: toggle the switch.
    int kind = 0;
    // The property's complete path from "Chart.".
    std::string path;
    // For kind 1: the curve of the picked series line, or -1.
    int value = -1;
    // For kind 2: the switch value.
    KivObject* data = nullptr;
};

class ZEPMenuFactory {
public:
    static constexpr int FirstRegisteredNumber = 51957;
    // The pick handler takes at most this many registered items.
    static constexpr int RegisteredNumberCount = 100;
    static constexpr int ModelViewBase = 33537;

    // The menus of a view of the application's model (an empty space lists its main folder).
    explicit ZEPMenuFactory(KivlangApp* application = nullptr) : m_application(application) {}
    virtual ~ZEPMenuFactory() = default;

    // Fills the menu for the picked scene object (null: empty space) and its primitive: the chart
    // menu when the view shows a chart, else the object menu. `inSelection`: the picked object
    // belongs to the container's selection. Forgets the previous menu's lists first.
    QMenu* BuildContextMenu(QMenu* menu, ZEPObject* picked, ZEPContainer* container, KivChart* chart,
                            bool inSelection, ZEPObject* primitive);
    // The registered item of the number; null when none.
    const MenuItemRecord* FindItem(int number) const;
    // The collected object at the index (from 0); null past the end.
    KivObject* GetCollectedObject(std::size_t index) const;
    const std::vector<KivObject*>& GetCollectedObjects() const { return m_collected; }
    std::size_t GetRegisteredCount() const { return m_items.size(); }

    // The chart's property sub-menus, each a new pop-up menu of `parent` labelled `label` and
    // numbered from `base`: a heading item `base`, a separator, the block's items, then its nested
    // sub-menus.
    QMenu* BuildChartPropertiesMenu(QMenu* parent, int base, KivChart& chart);
    QMenu* BuildSeriesMenu(QMenu* parent, int base, KivChart& chart);
    QMenu* BuildBlockMenu(QMenu* parent, ChartBlock block, int base, const std::string& label,
                          KivChart* chart);

    // Stores the record under 51957 + the number of items registered so far; that number.
    int RegisterItem(int kind, const std::string& path, int value, KivObject* data);
    // A plain item that shows the property at the path.
    void AppendEditItem(QMenu* menu, const std::string& label, const std::string& path, int value);
    // An item that toggles the switch, checked while it is on.
    void AppendToggleItem(QMenu* menu, const std::string& label, const std::string& path,
                          KivObject* switchValue);

private:
    void BuildObjectMenu(QMenu* menu, ZEPObject* picked, ZEPContainer* container, bool inSelection);
    void BuildChartMenu(QMenu* menu, ZEPObject* picked, KivChart& chart, ZEPObject* primitive);

    KivlangApp* m_application;
    std::vector<KivObject*> m_collected;
    std::map<int, MenuItemRecord> m_items;
};

// Whether a switch value (a switch variable or a switch array, by its first element) is On;
// false for anything else.
bool IsSwitchOn(KivObject* value);
// Sets a switch value's first element On or Off; false when the value is no switch.
bool SetSwitch(KivObject* value, bool on);

// The series of a chart (the "KivChartSerie" members of its "Series"), in member order.
std::vector<KivObject*> ChartSeriesOf(const KivChart& chart);

} // namespace ZEP
