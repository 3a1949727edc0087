#pragma once
// HiddenProperty: lets a model decide whether an object is shown in the user's view of the
// model. A folder class that mixes it in gets a switch member "Hidden" (before its own
// members); when the model gives it a value, the object is hidden exactly when it is On.
// Otherwise the folder's own rule applies: hidden when nothing in it was declared in the model.
//
//   class KivDoc : public KivSystemFolder, public HiddenProperty {
//       KivDoc(...) : KivSystemFolder(...), HiddenProperty(this) { ...own members... }
//   };

#include "Kivlang/HiddenPropertyInterface.h"

class KivFolder;
class KivSwitchVar;

class HiddenProperty : public virtual HiddenPropertyInterface {
public:
    // Creates the member "Hidden" of `object` (Optional, Const, Normal).
    explicit HiddenProperty(KivFolder* object);

    // Decided by the "Hidden" switch when the model gives it a value; undecided otherwise.
    std::optional<bool> QueryHiddenProperty() const override;
    KivSwitchVar* GetHiddenMember() const { return m_hidden; }

private:
    KivSwitchVar* m_hidden;
};
