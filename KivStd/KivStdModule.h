#pragma once
// The standard class library as a module of Kivano's start-up (see Kivlang/KivanoStartup.h):
// its class descriptors and its library-initialisation object.

#include "Kivlang/KivanoStartup.h"

KivanoModule KivStdModule();
