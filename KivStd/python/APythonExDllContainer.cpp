/*
 * Picks one Python bridge library for the process, loads it and starts its interpreter. The
 * candidate table is parsed from a build-time list, GetPythonBridge narrows it by the interpreters
 * found in the Python home, and the first library that answers the expected version is kept in the
 * singleton. StartPythonGuarded then wraps the start in a temporary SIGABRT handler. Load the
 * bridge through the container first, because the abort text and the started flag both read its
 * state.
 */
#include "KivStd/python/APythonExDllContainer.h"

#include "KivStd/python/PythonBridge.h"
#include "core/TextEncoding.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace {

// The build's bridges, newest Python first (KIVANO_PYTHON_BRIDGE_VERSIONS: "3.11;3.10").
std::vector<PythonBridgeCandidate> BuildCandidates() {
    std::vector<PythonBridgeCandidate> candidates;
    const std::string versions = KIVANO_PYTHON_BRIDGE_VERSIONS;
    std::size_t start = 0;
    while (start < versions.size()) {
        // The last entry has no separator, so the end is capped at the text's size. For
        // "3.11;3.10" the ends are 4 and 9, and the next start of 10 ends the loop.
        const std::size_t end = std::min(versions.find(';', start), versions.size());
        const std::string version = versions.substr(start, end - start);
        if (!version.empty())
            candidates.push_back({version, "Kivano.Python/libKivano.Python." + version + ".so"});
        start = end + 1;
    }
    return candidates;
}

std::vector<PythonBridgeCandidate>& Candidates() {
    static std::vector<PythonBridgeCandidate> candidates = BuildCandidates();
    return candidates;
}

std::string BridgePath(const PythonBridgeCandidate& candidate) {
    const std::filesystem::path bridge(candidate.bridge);
    if (bridge.is_absolute())
        return bridge.string();
    std::error_code error;
    // The link names the running executable, so the result does not depend on the working
    // directory. If it cannot be read, the path stays empty and the bridge's relative path is
    // returned.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (executable.parent_path() / bridge).string();
}

// Loads the bridge; answers it when it answers version 1, else unloads it and answers null.
void* LoadAcceptedBridge(const std::string& path) {
    // RTLD_NOW makes unresolved symbols fail here, where the next candidate can still be tried,
    // rather than in a later call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    auto version = reinterpret_cast<PyExVersionFunction>(dlsym(library, kPyExVersionExport));
    bool accepted = false;
    try {
        accepted = version != nullptr && version() == 1;
    } catch (...) {
        accepted = false;
    }
    if (!accepted) {
        dlclose(library);
        return nullptr;
    }
    return library;
}

// The abort guard's text, built before the interpreter starts: the handler may only write it.
std::string g_abortText;

void WriteAll(int descriptor, const char* text, std::size_t size) {
    while (size > 0) {
        // A write may take only part of the text, so the rest is sent in further rounds. An error
        // or a zero count gives up, as the handler cannot report it.
        const ssize_t written = write(descriptor, text, size);
        if (written <= 0)
            return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

struct sigaction g_previousAbortAction {};

void OnAbortWhileStarting(int signal) {
    WriteAll(STDERR_FILENO, g_abortText.data(), g_abortText.size());
    // The handler that was there before (the crash handler) still gets its abort.
    sigaction(SIGABRT, &g_previousAbortAction, nullptr);
    // Only a handler of the one-argument form can be called this way; SIG_DFL and SIG_IGN are
    // markers, not functions.
    if ((g_previousAbortAction.sa_flags & SA_SIGINFO) == 0 && g_previousAbortAction.sa_handler != SIG_DFL &&
        g_previousAbortAction.sa_handler != SIG_IGN && g_previousAbortAction.sa_handler != nullptr)
        g_previousAbortAction.sa_handler(signal);
}

} // namespace

APythonExDllContainer& APythonExDllContainer::Instance() {
    static APythonExDllContainer container;
    return container;
}

APythonExDllContainer::~APythonExDllContainer() {
    Reset();
}

void APythonExDllContainer::Reset() {
    if (m_library != nullptr)
        dlclose(m_library);
    m_library = nullptr;
    m_pythonHome.clear();
    m_version.clear();
    m_fileName.clear();
    m_started = false;
}

const std::vector<PythonBridgeCandidate>& APythonExDllContainer::GetCandidates() {
    return Candidates();
}

void APythonExDllContainer::SetCandidates(std::vector<PythonBridgeCandidate> candidates) {
    // Swapping the table does not touch a bridge that is already loaded; it matters at the next
    // choice after Reset.
    Candidates() = candidates.empty() ? BuildCandidates() : std::move(candidates);
}

std::string APythonExDllContainer::GetBridgeFileName() const {
    return m_library != nullptr ? m_fileName : std::string("hDll ERROR");
}

void* APythonExDllContainer::GetPythonBridge(std::string_view pythonHome) {
    if (m_library != nullptr)
        return m_library;
    const std::vector<PythonBridgeCandidate>& candidates = Candidates();
    // A home that holds a row's interpreter decides the row.
    const PythonBridgeCandidate* chosen = nullptr;
    if (!pythonHome.empty()) {
        const std::filesystem::path bin = std::filesystem::path(pythonHome) / "bin";
        // The first match wins, so a home holding both python3.11 and python3.10 gets the row
        // listed earlier.
        for (const PythonBridgeCandidate& candidate : candidates) {
            std::error_code error;
            if (std::filesystem::exists(bin / ("python" + candidate.version), error)) {
                chosen = &candidate;
                break;
            }
        }
    }
    for (const PythonBridgeCandidate& candidate : candidates) {
        // Once the home has decided, a refused bridge gives null instead of falling back to
        // another Python version.
        if (chosen != nullptr && &candidate != chosen)
            continue;
        const std::string path = BridgePath(candidate);
        if (void* library = LoadAcceptedBridge(path)) {
            // The members are set together and only on acceptance, so a failed search leaves the
            // container empty for another try.
            m_library = library;
            m_pythonHome = std::string(pythonHome);
            m_version = candidate.version;
            m_fileName = path;
            break;
        }
    }
    return m_library;
}

std::string PythonStartFailureText(const std::string& searchPath) {
    const APythonExDllContainer& container = APythonExDllContainer::Instance();
    return "Failed to initialize embedded python !\n\nA fatal error was encountered during a Python "
           "invocation (Py_Initialize).\nThis could be the result of KIVANO_PATH_PYTHONHOME pointing to an "
           "incompatible or damaged Python installation.\n\nKivanoPythonPath: '" +
           container.GetPythonHome() + "'\nKivanoPythonEnvPath: '" + searchPath + "'\nPath to helper dll: '" +
           container.GetBridgeFileName() + "'";
}

bool StartPythonGuarded(IKivano::IAPyEx& bridge, const std::string& searchPath) {
    // Must be complete before the handler is installed, since building a string allocates memory
    // and that is not allowed in a signal handler.
    g_abortText = PythonStartFailureText(searchPath) + "\n";
    struct sigaction action {};
    action.sa_handler = OnAbortWhileStarting;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGABRT, &action, &g_previousAbortAction) != 0)
        throw std::runtime_error("Error setting signal handler for SIGABRT");
    // A search path that cannot be decoded becomes empty, which the bridge takes as the
    // interpreter's own path.
    const std::u16string path = AnsiToWideDecoded(searchPath).value_or(std::u16string());
    bool started = false;
    try {
        started = bridge.Initialise(path.c_str());
    } catch (...) {
        // The guard must not outlive the start, or a later unrelated abort would be reported as a
        // Python start failure.
        sigaction(SIGABRT, &g_previousAbortAction, nullptr);
        throw;
    }
    if (sigaction(SIGABRT, &g_previousAbortAction, nullptr) != 0)
        throw std::runtime_error("Error re-setting signal handler for SIGABRT");
    APythonExDllContainer& container = APythonExDllContainer::Instance();
    // A bridge started without being loaded through the container leaves the flag unset.
    if (started && container.m_library != nullptr)
        container.m_started = true;
    return started;
}
