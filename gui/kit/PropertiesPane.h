#pragma once
// The "Properties" pane: the state object of the chart or model-view pane that last had the
// keyboard focus, as a tree beside the grid of the part selected in it. Its title names the pane
// whose object it shows ("Model View 1 Properties"). Focus elsewhere (the output pane, a tree)
// keeps what it shows. User-interface thread only.

#include "gui/kit/ObjectTreeGridPane.h"

#include <QPointer>

#include <functional>
#include <vector>

class PropertiesPane : public ObjectTreeGridPane {
    Q_OBJECT
public:
    static constexpr int PaneId = 163;

    // A pane whose object the properties pane shows while the pane has the focus.
    struct Candidate {
        QPointer<QWidget> pane;
        // The pane's object; a candidate without one (or that gives null) is passed over.
        std::function<KivObject*()> object;
    };

    PropertiesPane(const QString& caption, int id, QWidget* parent, const PaneIdleRegistrar& registrar,
                   const PaneTreeFactory& makeTree, const PaneGridFactory& makeGrid = {});

    // The candidates in the order they are tried: the chart panes, then the model-view panes.
    void SetCandidates(std::vector<Candidate> candidates) { m_candidates = std::move(candidates); }
    const std::vector<Candidate>& GetCandidates() const { return m_candidates; }
    // What a change made in the grid runs: every model view and chart refreshes.
    void SetRefreshAllViews(std::function<void()> refresh) { m_refreshAllViews = std::move(refresh); }

    // Shows the properties of the given pane: this pane is shown and raised, the given window
    // gets the focus and is followed at once, then the focus comes back here. Nothing for null.
    void ShowPropertiesOf(QWidget* window);
    // The watcher: when the focus moved into another candidate than the one shown, shows that
    // candidate's object (tree, grid and title); then shows the tree's selection in the grid when
    // it changed. True exactly when it showed a new object.
    bool UpdateFromFocus();
    PaneObjectTree* GetPropertyTree() const { return GetTree(); }
    KivObject* GetShownObject() const { return m_shown; }

private:
    void OnGridChange();

    QPointer<QWidget> m_lastFocus;
    KivObject* m_shown = nullptr;
    std::vector<Candidate> m_candidates;
    std::function<void()> m_refreshAllViews;
};
