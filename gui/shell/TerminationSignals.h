#pragma once
// The desktop's answer to SIGTERM, SIGINT and SIGHUP: the event loop ends as after the last
// window closed, so the start-up objects come down in their order (plug-ins ended, the local
// service and its file withdrawn, the worker stopped) instead of the process vanishing with them
// left behind. The handler only writes a byte to a pipe; the user-interface thread reads it and
// leaves every running event loop, a modal box's too. A second signal while the program goes
// down takes the default action.
//
// For the desktop's start-up only: needs a running Qt application object.

class TerminationSignals {
public:
    // Installs the handlers; without a pipe (or a second instance) nothing is installed.
    TerminationSignals();
    // The default actions again.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool IsInstalled() const { return m_installed; }
    // Whether a signal asked for the end: a quit before the event loop runs (a box of the start
    // still open) is lost, so the start asks this before it enters the loop.
    static bool WasReceived();

private:
    bool m_installed = false;
};
