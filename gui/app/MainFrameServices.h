#pragma once
// What the main window takes from the running program: the engine, the application object's
// idle functions and task queue, the open settings file and this run's session file, the
// user's log setting and the logger.

#include "gui/app/CMainFrame.h"

class CKivanoApp;

FrameServices MakeFrameServices(CKivanoApp& application);

class CPlayerToolBar;
// Fills the frame's replay toolbar (id 142) with the replay of the application's selected
// operation and makes it the frame's replay interface; the toolbar owns it.
CPlayerToolBar* InstallReplayToolBar(CMainFrame& frame, CKivanoApp& application);
