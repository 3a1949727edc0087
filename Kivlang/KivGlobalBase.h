#pragma once
// KivGlobalBase: the base of the global roots. Beside the model root "Main", the application
// owns one more tree, the global root "Global": a system folder without owner that holds what a
// model uses without declaring it: the built-in functions, the enumeration constants, the
// folder "Path" (file path information, emptied at every model close), the constants "inf" and
// "nan" (the non-finite numbers, as dumps and values files write them) and, in the application
// classes built on it, further global values such as the System values. A model reaches these
// objects through the ordinary name lookup, without a prefix (sqrt, MSG_Error).

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivSystemFolder.h"

class KivGlobalBase : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivGlobalBase)

    using FunctionPicker = KivPick<KivFunction, KivPick_PickPolicy<KivFunction>>;
    using EnumerationPicker = KivPick<KivEnumState, KivPick_PickPolicy<KivEnumState>>;

    // The root "Global": no owner, Obligatory, Const, Normal, with its members "Path", "inf" and
    // "nan".
    KivGlobalBase();
    // The same root whatever the arguments: a global root has no owner and is always "Global".
    KivGlobalBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The built-in functions among the members, in member order (references resolved).
    FunctionPicker& GetFunctions() { return *m_functions; }
    // The enumeration constants among the members, in member order.
    EnumerationPicker& GetEnumerationStates() { return *m_enumerationStates; }
    // The member folder "Path".
    KivFolder* GetPathFolder() const { return m_pathFolder; }

private:
    FunctionPicker* m_functions;            // owned by the folder's picker list
    EnumerationPicker* m_enumerationStates; // owned by the folder's picker list
    KivFolder* m_pathFolder;                // owned as a member
};

// Resets every object of the tree (KivObject::ForgetDeclarationScope): the root first, then
// below each folder its members from the last to the first, depth first. References are reset
// as themselves; their targets are not entered. Run on the global root when a model closes.
void ResetObjectTree(KivObject* root);
// Lets every value of the tree keep a copy of its current data as its default
// (KivValue::RememberInitialData), in the same order. Run once on the global root at start-up.
void StoreValueDefaults(KivObject* root);
