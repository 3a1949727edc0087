#include "Kivlang/KivanoStartup.h"

#include "Kivlang/ALibInitKivlang.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivlangClassTable.h"
#include "core/LogSystem.h"

#include <stdexcept>

namespace {
bool g_started = false;
} // namespace

KivanoModule KivlangModule() {
    return {"Kivlang", &RegisterKivlangClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitKivlang>(); }};
}

void KivanoStartup(std::span<const KivanoModule> modules) {
    if (g_started)
        throw std::logic_error("Kivano is already started");
    g_started = true;
    try {
        LogSystem::Instance().Log("SYSTEM", "LogSystem initialized", LogDebug);
        for (const KivanoModule& module : modules) {
            if (module.registerClasses)
                module.registerClasses();
        }
        ALibraryRegistry& registry = ALibraryRegistry::Instance();
        for (const KivanoModule& module : modules) {
            if (module.makeLibraryInit)
                registry.AddLibrary(module.makeLibraryInit());
        }
        registry.RegisterAllLibraries();
    } catch (...) {
        KivanoShutdown();
        throw;
    }
}

void KivanoShutdown() {
    if (!g_started)
        return;
    ALibraryRegistry::Instance().Clear();
    g_started = false;
}

bool IsKivanoStarted() {
    return g_started;
}
