#pragma once
// ZEP::ZEPComposite: the scene object of a language folder and of the scene roots that mirror
// the model: a composite linked to its folder. Its view state carries the folder's complete name.

#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPLink.h"

namespace ZEP {

class ZEPComposite : public ZEPCompositeObject, public ZEPLink {
public:
    using ZEPCompositeObject::ZEPCompositeObject;
    ZEPLink* AsLink() final { return this; }
    void GetViewState(ViewState& state) override;
};

} // namespace ZEP
