/*
 * Turns a signal into an orderly exit of the Qt event loop. Control goes from the handler through
 * a pipe to a socket notifier, whose slot runs in the event loop, where logging and Qt calls are
 * possible, unlike in a signal handler. The state is global because the handler receives nothing
 * but the signal number.
 */
#include "gui/shell/TerminationSignals.h"

#include "core/LogSystem.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_active{false};
std::atomic<bool> g_received{false};
QSocketNotifier* g_notifier = nullptr;

void RestoreDefaults() {
    for (int number : kSignals)
        std::signal(number, SIG_DFL);
}

extern "C" void OnTerminationSignal(int number) {
    // The first signal asks for the orderly end; a later one ends the process at once.
    for (int each : kSignals)
        std::signal(each, SIG_DFL);
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

void Quit() {
    char byte = 0;
    // The pipe does not block, so a wake-up without a byte returns here.
    if (read(g_pipe[0], &byte, 1) != 1)
        return;
    LogSystem::Instance().Log(
        "SYSTEM", "Signal " + std::to_string(static_cast<int>(byte)) + " received: the program ends.\n", LogInfo);
    g_received = true;
    if (g_notifier != nullptr)
        g_notifier->setEnabled(false);
    // exit, not quit: it leaves every running event loop, a modal box's too.
    QCoreApplication::exit(0);
}

}  // namespace

TerminationSignals::TerminationSignals() {
    if (g_active.exchange(true))
        return;
    // O_NONBLOCK keeps the handler's write from waiting on a full pipe. On failure g_active is
    // released, so a later object can try again.
    if (QCoreApplication::instance() == nullptr || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_active = false;
        return;
    }
    g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(g_notifier, &QSocketNotifier::activated, [] { Quit(); });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals)
        sigaction(number, &action, nullptr);
    m_installed = true;
}

bool TerminationSignals::WasReceived() {
    return g_received;
}

TerminationSignals::~TerminationSignals() {
    if (!m_installed)
        return;
    // The default actions come back first, so that no later signal writes to a closed pipe.
    RestoreDefaults();
    delete g_notifier;
    g_notifier = nullptr;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_active = false;
}
