#pragma once
// The desktop library as a module of Kivano's start-up (see Kivlang/KivanoStartup.h): the
// window-state classes and the library-initialisation object that lists them (ALibInitMFCEx),
// and the global root of the window-state scripts' constants, made at start and removed at
// shut-down. The desktop passes it last, after the GUI plug-ins.

#include "Kivlang/KivanoStartup.h"

KivanoModule GuiModule();

// The module's start without the window-state root, for the desktop program, whose own start-up
// makes the root after the worker: the model browser's class tables, the editor's part of every
// editor view (colouring, editing aids, commands) and the 3-D widgets' wait, each undone at
// shut-down.
void StartGuiServices();
