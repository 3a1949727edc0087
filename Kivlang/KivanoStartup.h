#pragma once
// Kivano's start-up and shut-down. One explicit, ordered start-up builds what every part of the
// program relies on before a model is loaded; one shut-down takes it down again in reverse.
//
// The program is made of modules (the numerics, the language core, the standard class library,
// the mechanical model library, the GUI plug-ins, the user interface). Each module that has
// language classes or a library-initialisation object describes itself by a KivanoModule; the
// application passes its modules, lowest first, to KivanoStartup:
//
//   const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
//   KivanoStartup(modules);
//   ... run ...
//   KivanoShutdown();
//
// Start-up, in this order:
//   1. the logger ("LogSystem initialized" on "SYSTEM" at DEBUG);
//   2. the class descriptors of every module, module by module, parents first, so that every
//      language class is known by type before the first object exists;
//   3. the library-initialisation objects, in module order, entered in the library registry;
//   4. the class registry, filled from the libraries (ALibraryRegistry::RegisterAllLibraries).
// Shut-down empties the library registry (the libraries go newest first). Class descriptors are
// immutable tables and stay until the process ends; a later start-up finds them built.
//
// Start-up and shut-down run on the main thread while no other thread of Kivano runs.

#include "core/ALibraryInit.h"

#include <memory>
#include <span>

struct KivanoModule {
    const char* name;
    // Builds the descriptors of the module's classes; null when the module has none.
    void (*registerClasses)();
    // Makes the module's library-initialisation object; null when the module has none.
    std::unique_ptr<ALibraryInit> (*makeLibraryInit)();
};

// The language core.
KivanoModule KivlangModule();

// Starts Kivano with the given modules (see above). Throws std::logic_error when Kivano is
// already started; an exception from a step leaves Kivano shut down again.
void KivanoStartup(std::span<const KivanoModule> modules);
// Shuts Kivano down; does nothing when it is not started.
void KivanoShutdown();
bool IsKivanoStarted();
