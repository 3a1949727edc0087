/*
 * Builds the ownerless root "Global" and provides two passes over an object tree. The constructor
 * hooks up the pickers, then creates the built-in members. The passes share no state: one makes
 * objects forget their declaration scope, the other has values remember their current data.
 */
#include "Kivlang/KivGlobalBase.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectWalk.h"

#include <limits>

// Fields are initialised in declaration order after the base folder is complete, so "Path" is made
// after both pickers and before "inf" and "nan".
KivGlobalBase::KivGlobalBase()
    : KivSystemFolder(nullptr, ACollectedStr::Collect("Global"),
                      MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal)),
      m_functions(FunctionPicker::Create(this)), m_enumerationStates(EnumerationPicker::Create(this)),
      m_pathFolder(CreateFolderMember(
          {this, "Path", InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal, false})) {
    // The non-finite numbers by the names that dumps and values files write for them.
    CreateMember<KivFloatVar>(this, "inf", InitDemand::Denied, EvalMoment::SysConst)->Data()[0] =
        std::numeric_limits<double>::infinity();
    // NaN compares unequal even to itself, so C++ code must detect it with std::isnan, not ==.
    CreateMember<KivFloatVar>(this, "nan", InitDemand::Denied, EvalMoment::SysConst)->Data()[0] =
        std::numeric_limits<double>::quiet_NaN();
}

KivGlobalBase::KivGlobalBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivGlobalBase() {}

void ResetObjectTree(KivObject* root) {
    for (KivObjectWalk walk(root); !walk.IsDone(); walk.Advance())
        walk.Current()->ForgetDeclarationScope();
}

void StoreValueDefaults(KivObject* root) {
    // The cast gives null for an object that is no KivValue, which is then passed over.
    for (KivValueWalk walk(root); !walk.IsDone(); walk.Advance()) {
        if (KivValue* value = KivValue::DynamicCast(walk.Current()))
            value->RememberInitialData();
    }
}
