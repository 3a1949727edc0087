#pragma once
// What the main window makes of the worker's notifications: the argument object that travels
// with hint 400 on the update bus, the load counter, the conversion of the worker's file-dialog
// filters to Qt's name filters, and the answers a dialog request gets where no user can be
// asked. The handler itself is CMainFrame::OnWorkerNotify (user-interface thread).
//
//   code 0x80400, PhaseData {3, 5}   ->  status line, job list, SYSTEM debug line, hint 400
//   code 0x82000000, record          ->  a modal box; the answer goes back into the record

#include <cstdint>
#include <string>
#include <vector>

struct PhaseData;

// The notification of a job-state change as the update bus carries it (hint 400). One instance
// exists; it is rewritten before every broadcast, so receivers read it during their call only.
class CWorkerNotifyArguments {
public:
    static CWorkerNotifyArguments& Instance();
    // The class name receivers test before they read the object of hint 400.
    static const char* GetClassName() { return "CWorkerNotifyArguments"; }

    std::uint32_t type = 0;
    const PhaseData* phase = nullptr;
};

// The hint of a job-state change on the update bus.
inline constexpr std::int64_t WorkerNotifyHint = 400;

// How many notifications with the load-begin bit (0x100) the main window has received.
std::int64_t GetWorkerNotifyCount();
// Counts one notification (the handler calls it for every code).
void CountWorkerNotify(std::uint32_t code);
// The notification type of a hint-400 object; 0 for any other hint or a null object.
std::uint32_t GetWorkerNotifyType(std::int64_t hint, const void* object);

// The worker's filter text ("Text files|*.txt;*.log|All|*.*||") as Qt name filters
// ("Text files (*.txt *.log)", "All (*.*)"); an entry without its patterns is dropped.
std::vector<std::string> FileFilterToQt(const std::string& filter);

// The answer a dialog request gets when no user can be asked (no main window): the message box
// Cancel (or No for Yes/No, OK for OK alone), the input box Cancel with its text kept, empty
// file and folder names, index -1 for a choice. Progress and text windows need no answer.
// Standard input is never read. False when the code is no dialog request.
bool AnswerWithoutUserInterface(std::uint32_t code, void* record);
