// kivano: the desktop application.
//
//   kivano                        starts with the assistant
//   kivano model.kiv              opens the model file; a running instance takes it instead
//   kivano run.kivmcr             runs the macro once the main window stands
//   kivano -mc run.kivmcr -ni     the same, the engine not asking the user
//   kivano -ed model.kiv:12       opens the file in the editor at line 12
//
// The options are those of the desktop's option table (gui/shell/KivanoCommandLine.h); the
// HTML views' command links use the same. Exit status: the event loop's, 0 after a start that
// handed its file to a running instance; 1 when the command line's document could not be opened,
// or when an unattended start (-ni) met a failure (a load, a macro command or an operation).

#include "gui/KivanoDesktopStartup.h"
#include "gui/app/CKivanoApp.h"
#include "gui/shell/TerminationSignals.h"

int main(int argc, char** argv) {
    int status = 0;
    {
        KivanoDesktopStartup startup(argc, argv);
        // A termination signal during the start (a box of it still open) ends the program there.
        if (startup.GetApp().GetStart().InitInstance() && !TerminationSignals::WasReceived())
            status = CKivanoApp::exec();
        if (status == 0)
            status = startup.GetApp().GetStart().GetNonInteractiveExitStatus();
    }
    return status;
}
