#pragma once
// The standard class library as a module of Kivano's start-up (see Kivlang/KivanoStartup.h):
// its class descriptors, its library-initialisation object, and what it makes for the whole
// run:
//   - with the application, before the class registry is filled: the global root "Global"
//     (KivStdGlobalRoot) with its constants and System values, named as the global root of
//     the object trees; the numerical libraries set to one thread without dynamic adjustment,
//     then the System values applied to them;
//   - while the class registry is filled: the built-in functions that have a getter;
//   - at its start: the enumeration constants, the comparison and logic functions, the
//     one-argument mathematical functions, and the defaults of every value of the global root.
// Shut-down destroys the constants, then the global root.

#include "Kivlang/KivanoStartup.h"

class KivStdGlobalRoot;

KivanoModule KivStdModule();

// The global root that KivStd's start-up made; null while Kivano is not started.
KivStdGlobalRoot* GetKivStdGlobalRoot();
