#pragma once
// The component trees' view actions as the model views take them: each request goes to the views
// in their order until one applies it to its scene objects (view 2 of the scene, the objects with
// their parts); the application's scene records the view state in its history, and the views
// redraw without forcing a scene update. User-interface thread only.

#include "gui/browser/ComponentViewActions.h"
#include "gui/views/ModelViewAction.h"

#include <functional>
#include <vector>

class CModelView;

// The record the model views apply for a request of the trees: its objects and action, the
// recursion mode as the scene operations' filter (1: each object with its parts), and the
// all-levels flag as Show's include-hidden flag.
ModelViewActionRecord MakeViewActionRecord(const ComponentViewRequest& request);

class ModelViewTargets : public ComponentViewTargets {
public:
    // `views`: the model views in their order at the moment of the action.
    explicit ModelViewTargets(std::function<std::vector<CModelView*>()> views);

    bool Apply(const ComponentViewRequest& request) override;
    // Nothing while the application has no scene.
    void PushViewState() override;
    void RedrawViews() override;

private:
    std::function<std::vector<CModelView*>()> m_views;
};
