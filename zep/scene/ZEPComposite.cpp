/*
 * Names a composite's view state after its linked model object once the base has reset and filled
 * it.
 */
#include "zep/scene/ZEPComposite.h"

#include "Kivlang/KivObject.h"

namespace ZEP {

void ZEPComposite::GetViewState(ViewState& state) {
    ZEPCompositeObject::GetViewState(state);
    if (GetObject() != nullptr)
        state.name = KivObject::GetCompleteName(GetObject());
}

} // namespace ZEP
