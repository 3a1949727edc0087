#pragma once
// The model's GUI plug-ins in the main window: the model toolbar headed "Active Tools: " with one
// button per plug-in (command 33100 + its place in the list), the same entries at the end of the
// Tools menu, and the periodic timers that poll running plug-ins.
//
//   RebuildToolsToolBar(frame);                 // after a load whose plug-ins changed
//   StartTimer(PluginPollTimer(application));   // a plug-in was started from its button

#include "gui/kit/CommandIds.h"

#include <cstdint>
#include <functional>
#include <string>

class CMainFrame;
class KivlangApp;
class QMenu;

inline constexpr int FirstPluginCommand = 33100;
inline constexpr int ToolsLabelCommand = CommandId::ToolBarLabel;
inline constexpr int ToolsMenuCommand = CommandId::Settings;
inline constexpr int PluginPollPeriodMs = 5000;

// The plug-ins' ids of the application's loaded model joined by "_", in the model's order.
std::string MakeToolKey(KivlangApp* application);
// Rebuilds the frame's model toolbar from the plug-ins of the frame's loaded model.
void RebuildToolsToolBar(CMainFrame& frame);
// A callable that starts the plug-in with this complete name in the application's model loaded
// when it runs and, when it started, the plug-in poll; nothing when the name names no plug-in
// then.
std::function<void()> MakeStartPluginAction(KivlangApp* application, std::string completeName);
// Appends a separator and one entry per plug-in of the application's model to a menu that holds
// the Tools menu's command; the entries of an earlier call go first. Entries start their plug-in
// without the poll.
void AppendPluginMenuEntries(QMenu& menu, KivlangApp* application);

// A periodic timer: its callable runs every period until it answers false.
struct TimerRequest {
    int timerId = 0; // 0 until started
    std::function<bool()> callable;
    int periodMs = 0;
};
// Starts the request's timer unless it runs already.
void StartTimer(TimerRequest& request);
// One tick of a timer: runs its callable unless it is running already; a false answer stops the
// timer and forgets it.
void TimerProc(int timerId);
bool IsTimerRunning(int timerId);
// The poll of the application's plug-ins that run (IsAnyGuiPluginRunning, every 5,000 ms); one
// for the process.
TimerRequest& PluginPollTimer(KivlangApp* application);
