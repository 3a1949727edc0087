#pragma once
// ZEP::ZEPPutOffScene: what a composite asks of a member folder whose scene object it keeps
// unbuilt (ZEPCompositeObject::PutOffChild). Most drawings of a model are hidden and never
// shown, so a drawing hidden when the scene is built may leave its scene object to be built when
// something first needs it: a show, a change in another view, a selection, a change of its look
// through its parent, an export, or a look-up of its scene object (KivFolder::GetSceneComposite).
// Until then it stands in its parent's walks as its scene object would stand, hidden in every
// view: it draws nothing, counts in no box and follows the common view. One answer object serves
// every folder of a class; it holds no state of its own.

#include "zep/scene/ZEPTypes.h"

class KivFolder;

namespace ZEP {

class ZEPPutOffScene {
public:
    // Whether the folder's scene object is needed at the next update (the model shows it now).
    virtual bool NeedsScene(const KivFolder& folder) const = 0;
    // Whether a recursive setter with this filter, passed on to the folder's scene object, would
    // change it (the scene object's MatchesFilter).
    virtual bool MatchesFilter(int filter) const = 0;
    // The view-history state that the folder's scene object would give while hidden and unchanged.
    virtual void GetViewState(const KivFolder& folder, ViewState& state) const = 0;

protected:
    ~ZEPPutOffScene() = default;
};

} // namespace ZEP
