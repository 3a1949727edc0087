#pragma once
// The GUI plug-in library as a module of Kivano's start-up (see Kivlang/KivanoStartup.h): the
// class KivGUIPlugin and the library-initialisation object that lists it. Applications pass it
// after the standard library (and the mechanical model library), so the libraries enter the
// library registry in Kivano's order.

#include "Kivlang/KivanoStartup.h"

KivanoModule KivGUIPluginModule();
