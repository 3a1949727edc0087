#pragma once
// Object layers: named sets of model objects that views treat together. A model-view definition
// shows, hides, selects or fades the objects of the layers in its draw-group sequence.
//
// KivObjectLayer: a folder that lists objects ("Objects"), layers whose objects it includes
// ("Layers"; when it names none, the layers declared inside this one), layers whose objects it
// leaves out ("ExcludeLayers") and the standard view definitions that should show it
// ("StandardViewDefinitions"). Its object set is computed anew at each query: each listed object
// with the objects that belong to it (a mechanical object's components, a layer's set), the
// sets of the sub-layers, less the sets of the excluded layers. A layer that reaches itself
// again through these lists ends the load with a fatal message on it.
//
// KivDrawGroup: a layer meant for drawing groups.
//
// KivObjectLayerGlobals: the standard layers of System.StandardViews.Layers. Each has a kind
// that picks model classes; at the constants of every load it lists every object of those
// classes below Main in its "Objects", which a model may not assign.
//
// KivComponentDefinition: tells the model browser how to group a component's sub-objects into
// branches; it computes nothing itself.

#include "KivStd/values/LanguageCast.h"
#include "Kivlang/HiddenProperty.h"
#include "Kivlang/KivSystemFolder.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class KivObjectPtr;
class KivString;
class KivSwitchVar;

class KivObjectLayer : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivObjectLayer)
    static KivObjectLayer* DynamicCast(KivObject* object) { return LanguageCast<KivObjectLayer>(object); }
    using ObjectSet = std::unordered_set<KivObject*>;

    KivObjectLayer(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Recomputes the object set and answers it.
    const ObjectSet& GetObjectSet();
    // Recomputes the object set from the current member values. A layer met again while its own
    // set is being computed is reported as a fatal error on it.
    virtual void UpdateObjectSet();

    // The objects that belong to `object` as a set: a layer's recomputed object set, a
    // mechanical object's components; none for other objects.
    static const ObjectSet* ObjectSetOf(KivObject* object);

    // Makes the members a folder put off in place that a layer of globals may list (a
    // constraint's reaction), leaving the others put off; the library whose classes put such
    // members off sets it when it starts. Without one nothing is made.
    using ListedMembersMaker = void (*)(KivFolder& folder);
    static void SetListedMembersMaker(ListedMembersMaker maker);

    KivObjectPtr& GetObjects() const { return *m_objects; }
    KivObjectPtr& GetLayers() const { return *m_layers; }
    KivObjectPtr& GetExcludeLayers() const { return *m_excludeLayers; }
    KivObjectPtr& GetStandardViewDefinitions() const { return *m_standardViewDefinitions; }

    // The members of the moment; after the constants, the object set once, so that a layer that
    // reaches itself stops the load.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

private:
    void CollectObjectSet();

    KivObjectPtr* m_objects;
    KivObjectPtr* m_layers;
    KivObjectPtr* m_excludeLayers;
    KivObjectPtr* m_standardViewDefinitions;
    ObjectSet m_objectSet;
    bool m_computing = false;
};

// The objects of a set in the order of their complete names, so that what is done with them
// does not depend on where they lie in memory.
std::vector<KivObject*> SortedByName(const KivObjectLayer::ObjectSet& objects);

// After a load: hands every layer below `main` to each standard view definition that its
// StandardViewDefinitions names.
void AddLayersToStandardViews(const KivFolder& main);
// Before the model goes (closed, replaced or failed): the standard layers below `global` list
// nothing and the standard view definitions hold None only, so that nothing of the system keeps
// a pointer into the model. The next load fills them again.
void ForgetModelObjectsOfStandardViews(const KivFolder& global);

class KivDrawGroup : public KivObjectLayer {
    KIV_RUNTIME_CLASS(KivDrawGroup)
    using KivObjectLayer::KivObjectLayer;
    bool MomentHook(EvalMoment moment) override { return moment == EvalMoment::Const; }
};

class KivObjectLayerGlobals : public KivObjectLayer {
    KIV_RUNTIME_CLASS(KivObjectLayerGlobals)
    static KivObjectLayerGlobals* DynamicCast(KivObject* object) {
        return LanguageCast<KivObjectLayerGlobals>(object);
    }
    // Kind 17, which selects nothing, until the creator sets the kind.
    KivObjectLayerGlobals(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    // At the constants, lists in "Objects" every object below Main, Main first, whose class
    // derives from one of the kind's classes and from none of its excluded classes, in tree order.
    bool MomentHook(EvalMoment moment) override;

private:
    int m_kind = 17;
};

class KivComponentDefinition : public KivSystemFolder, public HiddenProperty {
    KIV_RUNTIME_CLASS(KivComponentDefinition)
    KivComponentDefinition(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivString& GetSubGroupRegexSearch() const { return *m_subGroupRegexSearch; }
    KivString& GetSubGroupRegexReplace() const { return *m_subGroupRegexReplace; }
    KivSwitchVar& GetIsBranch() const { return *m_isBranch; }
    KivString& GetNameCast() const { return *m_nameCast; }

private:
    KivString* m_subGroupRegexSearch;
    KivString* m_subGroupRegexReplace;
    KivSwitchVar* m_isBranch;
    KivString* m_nameCast;
};
