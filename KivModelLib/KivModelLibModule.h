#pragma once
// The mechanical model library as a module of Kivano's start-up (see Kivlang/KivanoStartup.h):
// its classes, its messages and the library-initialisation object that lists them. Applications
// pass it after the standard library and before the GUI plug-ins, so the libraries enter the
// library registry in Kivano's order.

#include "Kivlang/KivanoStartup.h"

KivanoModule KivModelLibModule();
