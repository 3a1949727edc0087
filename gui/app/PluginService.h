#pragma once
// The process's remote-control service: started once at the end of the desktop's start-up and
// stopped by its shut-down. Other programs of the same user and the GUI plug-ins find its port and
// session token in the service file of the user's runtime folder (see
// gui/services/PluginToolkitServer.h); the plug-in launcher passes them on.

#include <atomic>
#include <string>

struct ServiceDesktop;

// The port of the process's service, 0 while it does not listen.
extern std::atomic<int> PluginServicePort;

// Starts the process's service host over the engine's handlers, once; later calls do nothing.
// A failure to build it (no worker, no service file) throws and leaves it unmade, so that a later
// call tries again; a port that cannot be bound is shown to the user once, as a warning box on
// the GUI thread, and the service stays off. GUI thread.
void StartPluginToolkitServer();
// The first step of the shut-down: withdraws the port and answers the calls still waiting, and
// every later one, "The application is closing"; a call whose task runs already goes on to its
// answer. GUI thread.
void ClosePluginToolkitServer();
// Stops and destroys the process's host, if any; the calls still waiting are answered. A call
// whose task already runs is waited for, so the shut-down stops the worker first (an operation
// that a client runs then ends with the worker). GUI thread.
void StopPluginToolkitServer();

// Tells the user that the service could not run: logs the text on "PLUGIN" and shows it in a
// warning box on the GUI thread (posted there from any thread).
void ShowPluginServiceFailure(const std::string& text);

// The desktop as the services use it: the application's task queue, a model load started
// through the engine interface (until the model tree's own load takes its place), the main
// window's first model view pane, the operation chosen by its complete name through the engine
// interface (until the application's own selection takes its place), asked for without waiting.
ServiceDesktop DefaultServiceDesktop();
