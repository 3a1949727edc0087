#pragma once
// Kivano's start-up and shut-down. One explicit, ordered start-up builds what every part of the
// program relies on before a model is loaded; one shut-down takes it down again in reverse.
//
// The program is made of modules (the numerics, the language core, the standard class library,
// the mechanical model library, the GUI plug-ins, the user interface). Each module that has
// language classes or a library-initialisation object describes itself by a KivanoModule; the
// application passes its modules, lowest first, to KivanoStartup:
//
//   const KivanoModule modules[] = {RUzodModule, KivlangModule(), KivStdModule(), KivModelLibModule()};
//   KivanoStartup(modules);
//   ... run ...
//   KivanoShutdown();
//
// A library folder with language classes calls kiv_add_class_table(<folder>) in its CMakeLists.txt,
// which generates Register<folder>Classes() (for registerClasses) and, for the library-
// initialisation object that the folder owns, Append<ALibInit...>Classes(), which that object's
// RegisterClasses calls (see ALibInitKivlang). A module without classes, such as the numerics,
// gives only its library-initialisation object: {"RUzod", nullptr, MakeRUzodLibrary, nullptr}.
//
// Start-up, in this order:
//   1. the logger ("LogSystem initialized" on "SYSTEM" at DEBUG);
//   2. the message groups (SYS, SCN, ..., OBJ.MCH.KIN, ...), in which the libraries number their
//      message classes;
//   3. the class descriptors of every module, module by module, parents first, so that every
//      language class is known by type before the first object exists;
//   4. the message classes of every module, announced in the deferred factory list
//      (core/MessageFactory.h), and the library-initialisation objects, in module order,
//      entered in the library registry;
//   5. the deferred factory list, run once: every message class builds its type record and
//      prototype;
//   6. each module's part of the application object, in module order: the roots of the object
//      trees that the class registry's pass already fills (the global root "Global", which
//      receives the built-in function objects);
//   7. the class registry, filled from the libraries (ALibraryRegistry::RegisterAllLibraries),
//      which also numbers every library's message classes in their groups;
//   8. each module's own start, in module order (the objects a module makes once for the whole
//      run: enumeration constants, the worker...).
// Whatever start-up makes that needs taking down registers a shut-down step
// (KivanoAddShutdownStep). Shut-down runs those steps newest first, then empties the library
// registry (the libraries go newest first). Class descriptors are immutable tables and stay
// until the process ends; a later start-up finds them built.
//
// Start-up and shut-down run on the main thread while no other thread of Kivano runs.

#include "core/ALibraryInit.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

struct KivanoModule {
    const char* name;
    // Builds the descriptors of the module's classes; null when the module has none.
    void (*registerClasses)();
    // Makes the module's library-initialisation object; null when the module has none.
    std::unique_ptr<ALibraryInit> (*makeLibraryInit)();
    // Makes what the module keeps for the whole run, once the class registry is filled; null
    // when the module has nothing to make.
    void (*start)();
    // Announces the module's message classes in the deferred factory list; null when the module
    // has none. Called at every start-up; announcing twice must change nothing.
    void (*registerMessageFactories)();
    // Makes the module's part of the application object before the class registry is filled;
    // null when the module has none.
    void (*makeApplication)();
};

// The language core.
KivanoModule KivlangModule();

// Starts Kivano with the given modules (see above). Throws std::logic_error when Kivano is
// already started; an exception from a step leaves Kivano shut down again.
void KivanoStartup(std::span<const KivanoModule> modules);
// Shuts Kivano down; does nothing when it is not started.
void KivanoShutdown();
bool IsKivanoStarted();

// Registers a step of the shut-down, run before those registered earlier. A step must not throw;
// one that does is reported on "SYSTEM" at ERROR with its name, and shut-down goes on. Only
// while Kivano starts or runs; otherwise std::logic_error.
void KivanoAddShutdownStep(std::string name, std::function<void()> step);
