// The scene container's object lists and model-view definitions (ZEPContainer.h,
// ZEPObjectLists.h).

#include "zep/scene/ZEPObjectLists.h"

#include "Kivlang/ADataLock.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/SystemMessages.h"
#include "core/ACollectedStr.h"
#include "core/AStdUsrMsg.h"
#include "core/CrashHandler.h"
#include "core/LogPrintf.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPLink.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ZEP {

namespace {

// The folder test is what makes the cast below valid. The answer can be null, so callers test it
// before use.
ZEPObject* SceneObjectOf(KivObject* object) {
    if (object == nullptr || !object->IsFolder())
        return nullptr;
    return static_cast<KivFolder*>(object)->GetSceneComposite();
}

// Without a drawing model nothing counts as a drawing, so hiding and transparency then change no
// object.
bool IsDrawing(const IDrawingModel* model, KivObject& object) {
    return model != nullptr && model->IsDrawObject(object);
}

// Runs `action` on each drawing object of the list: an entry that is one, else each direct
// member of the entry that is one, in member order.
template <typename Action>
void ForEachDrawing(const IDrawingModel* model, const std::vector<KivObject*>& list, Action action) {
    // Goes one level deep only: members of a member folder are not looked at, and neither are the
    // members of an entry that is itself a drawing. A drawing that is listed and also belongs to a
    // listed folder gets the action twice.
    for (KivObject* entry : list) {
        if (entry == nullptr)
            continue;
        if (IsDrawing(model, *entry)) {
            action(*entry);
            continue;
        }
        if (!entry->IsFolder())
            continue;
        for (KivObject* member : static_cast<KivFolder*>(entry)->GetMembers())
            if (member != nullptr && IsDrawing(model, *member))
                action(*member);
    }
}

// The object itself, or the object its references lead to.
KivObject* Followed(KivObject* object) {
    // The limit of 64 steps ends a chain of references that leads back to itself; the object
    // reached by then is returned, even if it is still a reference.
    for (int hops = 0; object != nullptr && object->IsReference() && hops < 64; ++hops)
        object = object->GetReferenceTarget();
    return object;
}

// The group's objects that are folders, each resolved to the folder it refers to.
std::vector<KivObject*> FoldersOf(const std::vector<KivObject*>& objects) {
    // Order and duplicates are kept; null entries, references that lead nowhere and objects that
    // are not folders drop out.
    std::vector<KivObject*> folders;
    folders.reserve(objects.size());
    for (KivObject* object : objects)
        if (KivObject* target = Followed(object); target != nullptr && target->IsFolder())
            folders.push_back(target);
    return folders;
}

// Sets a flag for its lifetime; a failure that leaves the scope clears it too.
class FlagScope {
public:
    // The destructor writes false and not the earlier value, so two scopes on the same flag must
    // not be nested.
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

// --- Object lists ----------------------------------------------------------------------------

bool ZEPContainer::HideObjects(const std::vector<KivObject*>& list, int view, int filter) {
    // A hidden object is deselected in the same view as well, so that the selection does not keep
    // something that can no longer be seen there.
    ForEachDrawing(m_drawingModel, list, [&](KivObject& drawing) {
        if (ZEPObject* sceneObject = SceneObjectOf(&drawing)) {
            sceneObject->SetVisible(false, view, filter);
            Deselect(sceneObject, view);
        }
    });
    // Set even when no entry matched; it makes RunFramePasses run the model pass at a later frame
    // without being asked.
    m_sceneChanged = true;
    return true;
}

bool ZEPContainer::ShowObjects(const std::vector<KivObject*>& list, int view, int filter,
                               bool modelDefinedOnly) {
    const FlagScope showPass(m_showPassRunning);
    // The marks below the model are cleared before the pass and once more after it, so no mark
    // from one pass carries over to the next.
    if (m_model != nullptr)
        m_model->SetMarked(false);
    for (KivObject* entry : list) {
        if (entry == nullptr)
            continue;
        bool shown = false;
        if (IsDrawing(m_drawingModel, *entry)) {
            // A drawing listed by itself is tested against the model only when modelDefinedOnly is
            // set; otherwise it is shown even if the model has it hidden.
            if (modelDefinedOnly && !m_drawingModel->IsVisibleInModel(*entry))
                continue;
            if (ZEPObject* sceneObject = SceneObjectOf(entry)) {
                sceneObject->SetVisible(true, view, filter);
                shown = true;
            }
        } else if (entry->IsFolder()) {
            for (KivObject* member : static_cast<KivFolder*>(entry)->GetMembers()) {
                // Members of a folder, unlike a drawing listed directly, must be visible in the
                // model whatever modelDefinedOnly says. The IsDrawing test comes first because it
                // also rules out a null drawing model.
                if (member == nullptr || !IsDrawing(m_drawingModel, *member) ||
                    !m_drawingModel->IsVisibleInModel(*member))
                    continue;
                if (ZEPObject* sceneObject = SceneObjectOf(member)) {
                    sceneObject->SetVisible(true, view, filter);
                    shown = true;
                }
            }
        }
        // Generated drawings are a fallback for an entry that showed nothing. A folder with three
        // drawings, all hidden in the model, gets here with `shown` false and has its generated
        // drawings shown; if one of the three is visible in the model, they are not asked for.
        if (modelDefinedOnly || shown || m_drawingModel == nullptr)
            continue;
        std::vector<KivObject*> generated;
        m_drawingModel->CollectGeneratedDrawings(*entry, generated);
        for (KivObject* drawing : generated)
            if (ZEPObject* sceneObject = SceneObjectOf(drawing))
                sceneObject->SetVisible(true, view, filter);
    }
    m_sceneChanged = true;
    if (m_model != nullptr)
        m_model->SetMarked(false);
    return true;
}

bool ZEPContainer::SelectObjects(const std::vector<KivObject*>& list, int view, int filter) {
    // Selects the scene object of the entry itself, a folder's included, and does not go on to the
    // drawings among its members as hiding and showing do.
    for (KivObject* entry : list)
        if (ZEPObject* sceneObject = SceneObjectOf(entry))
            SelectObject(sceneObject, view, filter);
    return true;
}

bool ZEPContainer::SetTransparency(const std::vector<KivObject*>& list, double transparency, int view,
                                   int filter) {
    ForEachDrawing(m_drawingModel, list, [&](KivObject& drawing) {
        // Objects hidden in the view keep their opacity, so an object must be shown before it is
        // made transparent. Opacity is the complement: a transparency of 0.25 sets 0.75. The value
        // is not limited to 0..1 here.
        if (ZEPObject* sceneObject = SceneObjectOf(&drawing);
            sceneObject != nullptr && sceneObject->IsVisible(view))
            sceneObject->SetOpacity(1.0 - transparency, view, filter);
    });
    return true;
}

void ZEPContainer::ResetObjects(const std::vector<KivObject*>& list, int view, int filter) {
    // Two loops, so that every listed object has its view record reset before the first one is
    // deselected.
    for (KivObject* entry : list)
        if (ZEPObject* sceneObject = SceneObjectOf(entry))
            sceneObject->ResetView(view, filter);
    for (KivObject* entry : list)
        if (ZEPObject* sceneObject = SceneObjectOf(entry))
            Deselect(sceneObject, view);
    m_sceneChanged = true;
}

bool ZEPContainer::DeselectObjects(const std::vector<KivObject*>& list, int view) {
    for (KivObject* entry : list)
        if (ZEPObject* sceneObject = SceneObjectOf(entry))
            Deselect(sceneObject, view);
    return true;
}

// Appends in depth-first order, an object before its members. A match does not end the descent, so
// a folder and the folders inside it can all be listed, and an object reached in more than one way
// is listed more than once.
void ZEPContainer::CollectDrawables(KivObject* object, std::vector<KivObject*>& list, int classFilter) const {
    if (object == nullptr)
        return;
    if (MatchesClassFilter(classFilter, *object)) {
        list.push_back(object);
        if (m_drawingModel != nullptr) {
            std::vector<KivObject*> standsFor;
            // The objects that a match stands for are added without the class test and without a
            // descent into their members; only folders among them are taken.
            m_drawingModel->CollectObjectList(*object, standsFor);
            for (KivObject* member : standsFor)
                if (member != nullptr && member->IsFolder())
                    list.push_back(member);
        }
    }
    if (!object->IsFolder())
        return;
    for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
        if (member != nullptr && member->IsFolder())
            CollectDrawables(member, list, classFilter);
}

bool ZEPContainer::MatchesClassFilter(int classFilter, const KivObject& object) {
    if (classFilter == FilterAll || classFilter == FilterParts)
        return true;
    // Keeps the array index below within bounds; a filter outside this range matches nothing.
    if (classFilter < FilterSegments || classFilter > FilterRefFrames)
        return false;
    // Pooled once, on the first test.
    static const std::array<ACollectedStr, 6> classNames = {
        ACollectedStr::Collect("KivSeg"),        ACollectedStr::Collect("KivMuscle"),
        ACollectedStr::Collect("KivJoint"),      ACollectedStr::Collect("KivForceBase"),
        ACollectedStr::Collect("KivKinMeasure"), ACollectedStr::Collect("KivRefFrame")};
    // The names must stay in the order of the filter constants, which have to be consecutive from
    // FilterSegments (index 0) to FilterRefFrames (index 5). A new constant between them needs its
    // name at the same place.
    return object.IsDerivedFromName(classNames[classFilter - FilterSegments]);
}

// --- Model-view definitions ------------------------------------------------------------------

void ZEPContainer::RunModelViewDefinition(IModelViewDefinition& definition, int view) {
    if (definition.IsHideAllFirst()) {
        std::vector<KivObject*> everything;
        CollectDrawables(GetModelFolder(), everything, FilterAll);
        HideObjects(everything, view, FilterParts);
        // HideObjects deselects only the drawings it finds; this call also covers listed folders
        // that are not drawings but were selected.
        DeselectObjects(everything, view);
    }
    const int groups = definition.CountDrawGroups();
    for (int group = 0; group < groups; ++group) {
        // References are resolved here because the list methods do not follow them. All actions of
        // the group then work on this same list.
        const std::vector<KivObject*> list = FoldersOf(definition.GetDrawGroupObjects(group));
        for (const ModelViewAction action : definition.GetDrawGroupActions(group)) {
            switch (action) {
            case ModelViewAction::Reset:
                ResetObjects(list, view, FilterParts);
                break;
            case ModelViewAction::Hide:
                HideObjects(list, view, FilterParts);
                break;
            case ModelViewAction::ShowModelDefined:
            case ModelViewAction::ShowAutoGenerated:
                ShowObjects(list, view, FilterParts, true);
                break;
            case ModelViewAction::Transparent:
                // Gives half opacity, and only to objects visible at this point, so the action has
                // an effect on hidden objects only after a show action.
                SetTransparency(list, 0.5, view, FilterParts);
                break;
            case ModelViewAction::Select:
                SelectObjects(list, view, FilterParts);
                break;
            }
        }
    }
}

void ZEPContainer::ApplyModelViewDefinition(IModelViewDefinition* definition, int view, ADataLock* dataLock) {
    if (definition == nullptr)
        return;
    // The data lock before the scene lock (see the top of this header).
    std::unique_lock<ADataLock> modelLock;
    // Waits for the lock, where the frame update only tries it. The unique_lock is declared
    // outside the `if` so that it is held to the end of the function; with a null dataLock it owns
    // nothing.
    if (dataLock != nullptr)
        modelLock = std::unique_lock<ADataLock>(*dataLock);
    const std::lock_guard<ZEPContainer> sceneLock(*this);
    constexpr const char* module = "Model View Definition";
    try {
        // An exception ends the definition where it happened: the actions already done stay in
        // effect, the remaining ones are skipped, and the caller is not told except through the
        // log.
        RunModelViewDefinition(*definition, view);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        // A user message is written as it is, followed by the module name on the same log target,
        // to show where it arose.
        AUsrIO::AUsrMsg::WriteToLog(message);
        LogPrintf(message.GetLogTarget(), "  %s\n", module);
        std::fflush(stdout);
    } catch (...) {
        // Takes whatever else was thrown, with or without a text. `text` has to outlive the call
        // below, because the string_view passed there points into it.
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        AUsrIO::AUsrMsg::WriteToLog(
            ASystemMessages::AError_UnknownError(text ? std::optional<std::string_view>(*text) : std::nullopt,
                                                 module, "Setting ModelView Definition failed."));
    }
}

void ZEPContainer::ApplyProjectModelViewDefinition(IModelViewDefinition* definition, int view,
                                                   ADataLock* dataLock) {
    ApplyModelViewDefinition(definition, view, dataLock);
}

} // namespace ZEP
