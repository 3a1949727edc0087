#include "KivModelLib/KivModelLibModule.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "KivModelLib/KivModelLibClassTable.h"

KivanoModule KivModelLibModule() {
    return {"KivModelLib",
            &RegisterKivModelLibClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitKivModelLib>(); },
            nullptr,
            nullptr,
            nullptr};
}
