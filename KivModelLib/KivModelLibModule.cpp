#include "KivModelLib/KivModelLibModule.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "KivModelLib/KivModelLibClassTable.h"
#include "KivModelLib/KivModelLibMessageCatalogue.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "Kivlang/KivFolder.h"

namespace {

void Start() {
    // A constraint puts its reaction off in its place (the drawings are KivStd's).
    KivFolder::DeclareClassBuiltPutOff(KivReacForce::GetRuntimeClass());
}

} // namespace

KivanoModule KivModelLibModule() {
    return {"KivModelLib",
            &RegisterKivModelLibClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitKivModelLib>(); },
            &Start,
            &RegisterKivModelLibMessageFactories,
            nullptr};
}
