#pragma once
// The component trees' view actions as the model views take them: each request goes to the views
// in their order until one applies it to its scene objects (view 2 of the scene, the objects with
// their parts); the application's scene records the view state in its history, and the views
// redraw without forcing a scene update. User-interface thread only.

#include "gui/browser/ComponentViewActions.h"

#include <functional>
#include <vector>

class CModelView;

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
