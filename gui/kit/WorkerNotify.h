#pragma once
// What the main window makes of the worker's notifications: the argument object that travels
// with hint 400 on the update bus, the load counter, the conversion of the worker's file-dialog
// filters to Qt's name filters, and the answers a dialog request gets where no user can be
// asked. The handler itself is CMainFrame::OnWorkerNotify (user-interface thread).
//
//   code JobState | LoadEnd, PhaseData {3, 5}   ->  status line, job list, SYSTEM debug line, hint 400
//   code MessageBox, record                     ->  a modal box; the answer goes back into the record

#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"

#include <cstdint>
#include <string>
#include <vector>

// The record that travels with hint 400 (one for the process, rewritten before every
// broadcast), and one notification counted and recorded in it.
CWorkerNotifyArguments& WorkerNotifyArgumentsInstance();
inline constexpr std::int64_t WorkerNotifyHint = HintWorkerNotify;

// The plug-in ids of the model the tools toolbar was last built for, joined by "_" (MakeToolKey):
// one for the process, empty at start, so that a load of the same plug-ins never rebuilds the
// toolbar again, whichever main window received the earlier load.
std::string& RememberedToolKey();

// The worker's filter text ("Text files|*.txt;*.log|All|*.*||") as Qt name filters
// ("Text files (*.txt *.log)", "All (*.*)"); an entry without its patterns is dropped.
std::vector<std::string> FileFilterToQt(const std::string& filter);

// The answer a dialog request gets when no user can be asked (no main window): the message box
// Cancel (or No for Yes/No, OK for OK alone, Abort for Abort/Retry/Ignore, 0 for a style the
// console does not know), the input box Cancel with its text kept, empty
// file and folder names, index -1 for a choice. Progress and text windows need no answer.
// Standard input is never read. False when the code is no dialog request.
bool AnswerWithoutUserInterface(std::uint32_t code, void* record);
