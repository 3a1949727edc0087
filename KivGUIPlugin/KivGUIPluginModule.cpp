/*
 * Bundles the class registration function with a factory that makes a new library-initialisation
 * object each time it is called.
 */
#include "KivGUIPlugin/KivGUIPluginModule.h"

#include "KivGUIPlugin/ALibInitKivGUIPlugin.h"
#include "KivGUIPlugin/KivGUIPluginClassTable.h"

KivanoModule KivGUIPluginModule() {
    return {"KivGUIPlugin",
            &RegisterKivGUIPluginClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitKivGUIPlugin>(); },
            nullptr,
            nullptr,
            nullptr};
}
