#include "KivStd/KivStdModule.h"

#include "KivStd/ALibInitKivStd.h"
#include "KivStd/KivStdClassTable.h"

KivanoModule KivStdModule() {
    return {"KivStd", &RegisterKivStdClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitKivStd>(); }, nullptr,
            nullptr};
}
