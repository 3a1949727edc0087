#pragma once
// HiddenProperty: lets a model decide whether an object is shown in the user's view of the
// model. A folder class that mixes it in gets a switch member "Hidden" (before its own
// members); when the model gives it a value, the object is hidden exactly when it is On.
// Otherwise the folder's own rule applies: hidden when nothing in it was declared in the model.
//
//   class KivDoc : public KivSystemFolder, public HiddenProperty {
//       KivDoc(...) : KivSystemFolder(...), HiddenProperty(this) { ...own members... }
//   };
//
// The mix-in marks the folder as one with the switch, and the folder's QueryHiddenProperty then
// answers from it (DecisionOf): no object carries more than that mark for the question.

#include <optional>

class KivFolder;
class KivSwitchVar;

class HiddenProperty {
public:
    // Creates the member "Hidden" of `object` (Optional, Const, Normal) and marks the folder as
    // one whose hidden property the switch decides.
    explicit HiddenProperty(KivFolder* object);

    KivSwitchVar* GetHiddenMember() const { return m_hidden; }

    // The decision of the folder's "Hidden" switch member: On or Off when the model gives it a
    // value; undecided otherwise, and when the folder has no such switch.
    static std::optional<bool> DecisionOf(const KivFolder& folder);

private:
    KivSwitchVar* m_hidden;
};
