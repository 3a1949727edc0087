#pragma once
// The desktop's part in starting GUI plug-ins: whether Control is held (a start with Control
// runs Python with -i), and bringing a plug-in's window to the front on X11. On another platform
// (Wayland, offscreen) a plug-in is not brought to the front, which is logged at DEBUG.

#include <sys/types.h>
#include <xcb/xcb.h>

// Installs both into the plug-in launcher. Control counts as held only when asked on the GUI
// thread; the worker's starts count it as not held.
void InstallPluginLauncherHooks();

// Makes the first top-level window whose _NET_WM_PID is the process the active one: with a
// window manager (_NET_SUPPORTING_WM_CHECK on the root) by its _NET_ACTIVE_WINDOW request,
// without one by raising the window and giving it the input focus. The windows are the window
// manager's client list, else the root's children. Answers whether such a window was found.
bool ActivateX11WindowOfProcess(xcb_connection_t* connection, xcb_window_t root, pid_t process);
