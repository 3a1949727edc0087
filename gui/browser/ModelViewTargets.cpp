/*
 * Passes a tree's view request on to the model views. The request is copied into a record and
 * offered to the views in turn; the history entry and the redraw are separate calls left to the
 * caller. The list of views is fetched anew in each call.
 */
#include "gui/browser/ModelViewTargets.h"

#include "gui/views/CModelView.h"
#include "gui/views/ModelViewAction.h"

#include "KivStd/scene/KivSceneHost.h"
#include "zep/scene/ZEPContainer.h"

#include <mutex>

ModelViewTargets::ModelViewTargets(std::function<std::vector<CModelView*>()> views)
    : m_views(std::move(views)) {}

ModelViewActionRecord MakeViewActionRecord(const ComponentViewRequest& request) {
    ModelViewActionRecord record;
    record.objects = request.objects;
    record.type = request.action;
    record.filter = request.recursive;
    record.includeHidden = request.allLevels;
    return record;
}

bool ModelViewTargets::Apply(const ComponentViewRequest& request) {
    const ModelViewActionRecord record = MakeViewActionRecord(request);
    for (CModelView* view : m_views())
        if (view != nullptr && view->ApplyViewAction(record, false))
            return true;
    return false;
}

void ModelViewTargets::PushViewState() {
    KivSceneHost* host = KivSceneHost::Get();
    ZEP::ZEPContainer* container = host != nullptr ? host->PeekSceneContainer() : nullptr;
    if (container == nullptr)
        return;
    // The container itself serves as the mutex and stays locked until the view state has been
    // pushed.
    const std::lock_guard<ZEP::ZEPContainer> lock(*container);
    container->PushViewState();
}

void ModelViewTargets::RedrawViews() {
    // Reaches every non-null view, including those Apply did not ask because an earlier one took
    // the request.
    for (CModelView* view : m_views())
        if (view != nullptr)
            view->Redraw(false);
}
