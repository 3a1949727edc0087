/*
 * Runs the modules' hooks phase by phase, finishing one phase for all modules before the next
 * begins, and undoes the run through a stack of shut-down steps. A single flag guards both
 * directions: it admits new steps, blocks a second start and makes a repeated shut-down harmless.
 * A start that fails halfway goes through the same shut-down as a normal end, so steps registered
 * up to then are still run.
 */
#include "Kivlang/KivanoStartup.h"

#include "Kivlang/ALibInitKivlang.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/AValueTextParser.h"
#include "Kivlang/KivlangClassTable.h"
#include "Kivlang/KivlangMessageCatalogue.h"
#include "Kivlang/Parser/AKivlangUIEditParser.h"
#include "core/LogSystem.h"
#include "core/MessageFactory.h"

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

bool g_started = false;

struct ShutdownStep {
    std::string name;
    std::function<void()> run;
};

std::vector<ShutdownStep>& ShutdownSteps() {
    static std::vector<ShutdownStep> steps;
    return steps;
}

// Each step leaves the list before it runs, so a failing step is not repeated and a step may
// register another. With A and B registered, B runs first; if B adds C, C runs before A.
void RunShutdownSteps() {
    auto& steps = ShutdownSteps();
    while (!steps.empty()) {
        ShutdownStep step = std::move(steps.back());
        steps.pop_back();
        try {
            step.run();
        } catch (const std::exception& error) {
            LogSystem::Instance().Log(
                "SYSTEM", "Shut-down step " + step.name + " failed: " + error.what() + "\n", LogError);
        } catch (...) {
            LogSystem::Instance().Log("SYSTEM", "Shut-down step " + step.name + " failed.\n", LogError);
        }
    }
}

} // namespace

KivanoModule KivlangModule() {
    return {"Kivlang", &RegisterKivlangClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitKivlang>(); },
            // Values that users type are read by the value-edit parser of the front end.
            [] { AValueTextParser::Install(&ParseValueEditText); }, &RegisterKivlangMessageFactories,
            nullptr};
}

void KivanoStartup(std::span<const KivanoModule> modules) {
    if (g_started)
        throw std::logic_error("Kivano is already started");
    // Set before the first phase because hooks may register shut-down steps while starting, and
    // because KivanoShutdown in the handler below would otherwise return without undoing anything.
    g_started = true;
    try {
        LogSystem::Instance().Log("SYSTEM", "LogSystem initialized", LogDebug);
        CreateMessageGroups();
        for (const KivanoModule& module : modules) {
            if (module.registerClasses)
                module.registerClasses();
        }
        ALibraryRegistry& registry = ALibraryRegistry::Instance();
        for (const KivanoModule& module : modules) {
            if (module.registerMessageFactories)
                module.registerMessageFactories();
            if (module.makeLibraryInit)
                registry.AddLibrary(module.makeLibraryInit());
        }
        RunMessageFactories(GetMessageFactoryList());
        for (const KivanoModule& module : modules) {
            if (module.makeApplication)
                module.makeApplication();
        }
        registry.RegisterAllLibraries();
        for (const KivanoModule& module : modules) {
            if (module.start)
                module.start();
        }
    } catch (...) {
        KivanoShutdown();
        throw;
    }
}

void KivanoShutdown() {
    if (!g_started)
        return;
    // The flag falls only after the steps and the registry are done, so a running step can still
    // call KivanoAddShutdownStep.
    RunShutdownSteps();
    ALibraryRegistry::Instance().Clear();
    g_started = false;
}

bool IsKivanoStarted() {
    return g_started;
}

void KivanoAddShutdownStep(std::string name, std::function<void()> step) {
    if (!g_started)
        throw std::logic_error("Shut-down step " + name + " added while Kivano is not started");
    ShutdownSteps().push_back({std::move(name), std::move(step)});
}
