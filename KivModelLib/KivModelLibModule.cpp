#include "KivModelLib/KivModelLibModule.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "KivModelLib/KivModelLibClassTable.h"
#include "KivModelLib/KivModelLibMessageCatalogue.h"

KivanoModule KivModelLibModule() {
    return {"KivModelLib",
            &RegisterKivModelLibClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitKivModelLib>(); },
            nullptr,
            &RegisterKivModelLibMessageFactories,
            nullptr};
}
