#include "Kivlang/KivGlobalBase.h"

#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectWalk.h"

KivGlobalBase::KivGlobalBase()
    : KivSystemFolder(nullptr, ACollectedStr::Collect("Global"),
                      MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal)),
      m_functions(FunctionPicker::Create(this)), m_enumerationStates(EnumerationPicker::Create(this)),
      m_pathFolder(CreateFolderMember(
          {this, "Path", InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal, false})) {}

KivGlobalBase::KivGlobalBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivGlobalBase() {}

void ResetObjectTree(KivObject* root) {
    for (KivObjectWalk walk(root); !walk.IsDone(); walk.Advance())
        walk.Current()->ForgetDeclarationScope();
}

void StoreValueDefaults(KivObject* root) {
    for (KivValueWalk walk(root); !walk.IsDone(); walk.Advance()) {
        if (KivValue* value = KivValue::DynamicCast(walk.Current()))
            value->RememberInitialData();
    }
}
