#include "KivStd/KivStdModule.h"

#include "KivStd/ALibInitKivStd.h"
#include "KivStd/KivStdClassTable.h"
#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdMessageCatalogue.h"
#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/functions/KivFunElemOpr.h"
#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/values/KivEnumConstants.h"
#include "KivStd/values/NumericalLibrarySettings.h"
#include "Kivlang/KivStyle.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"

#include <memory>

namespace {

std::unique_ptr<KivStdGlobalRoot> g_globalRoot;

void MakeApplication() {
    g_globalRoot = std::make_unique<KivStdGlobalRoot>();
    g_globalRoot->SetRuntimeClass(KivStdGlobalRoot::GetRuntimeClass());
    KivTreeRoots::SetGlobalRoot(g_globalRoot.get());
    // Switches take their states, Off and On, from the global root of the run.
    KivSwitchVar::GetSwitchStates();
    KivanoAddShutdownStep("global root", []() {
        KivTreeRoots::SetGlobalRoot(nullptr);
        g_globalRoot.reset();
    });
    SetNumericalLibrariesToStartupThreads();
    g_globalRoot->ApplySettingsRecursive();
}

void Start() {
    BuildKivEnumConstants(*g_globalRoot);
    KivanoAddShutdownStep("enumeration constants", &DestroyKivEnumConstants);
    MakeStartupBuiltinFunctions();
    MakeStartupMathFunctions();
    StoreValueDefaults(g_globalRoot.get());
    // The members a drawing puts off are its settings (values and styles), those of a style
    // values; the drawings themselves are what the model objects put off in their places.
    KivFolder::DeclareClassBuiltPutOff(KivDrawObject::GetRuntimeClass());
    KivFolder::DeclareClassBuiltPutOff(KivStyle::GetRuntimeClass());
}

} // namespace

KivanoModule KivStdModule() {
    return {"KivStd",
            &RegisterKivStdClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitKivStd>(); },
            &Start,
            &RegisterKivStdMessageFactories,
            &MakeApplication};
}

KivStdGlobalRoot* GetKivStdGlobalRoot() {
    return g_globalRoot.get();
}
