#pragma once
// APythonExDllContainer: the Python bridge library of the process (see KivStd/python/PythonBridge.h).
// The first Python call of a model chooses it for the Python home in force and keeps it loaded
// until the process ends; a later change of the Python home is not followed.
//
// The candidates are the bridges the build made, one per Python version, newest first, each in
// the folder Kivano.Python beside the executable:
//
//   version  bridge                                   chosen when the home holds
//   3.11     Kivano.Python/libKivano.Python.3.11.so   bin/python3.11
//
// A home that holds a row's interpreter makes that row's bridge the only one tried; otherwise
// (also for an empty home) every bridge is tried in order. A bridge is accepted when it loads,
// exports IKivano_GetIAPyExVersion and that answers 1; a refused bridge is unloaded again.
//
// StartPythonGuarded starts the interpreter of a bridge under a guard against an abort: an
// interpreter that aborts while it starts leaves a diagnostic on standard error that names the
// Python home, the search path and the bridge's file.

#include <string>
#include <string_view>
#include <vector>

namespace IKivano {
class IAPyEx;
}

// One bridge candidate.
struct PythonBridgeCandidate {
    std::string version; // "3.11": the interpreter bin/python<version> selects the row
    std::string bridge;  // the bridge library; a relative path is taken from the executable's folder
};

class APythonExDllContainer {
public:
    static APythonExDllContainer& Instance();
    ~APythonExDllContainer();
    APythonExDllContainer(const APythonExDllContainer&) = delete;
    APythonExDllContainer& operator=(const APythonExDllContainer&) = delete;

    // The bridge library's handle, chosen and loaded for the Python home on the first call;
    // null when no candidate is accepted (the next call tries again).
    void* GetPythonBridge(std::string_view pythonHome);

    // The Python home the bridge was chosen for; empty before.
    const std::string& GetPythonHome() const { return m_pythonHome; }
    // The Python version of the chosen bridge ("3.11"); empty before.
    const std::string& GetVersion() const { return m_version; }
    // The bridge library's full file name, or "hDll ERROR" when none is loaded.
    std::string GetBridgeFileName() const;
    // Whether the chosen bridge's interpreter was started (StartPythonGuarded answered true).
    bool IsInterpreterStarted() const { return m_started; }

    // The candidates, in the order they are tried.
    static const std::vector<PythonBridgeCandidate>& GetCandidates();
    // Replaces the candidates (tests and benchmarks); an empty table restores the build's own.
    static void SetCandidates(std::vector<PythonBridgeCandidate> candidates);
    // Forgets (and unloads) the chosen bridge, for tests. The embedded interpreter is not reset
    // with it: one that ran, or failed to start, stays so for the process's life, and a bridge
    // loaded again answers its start as before, whatever the Python home.
    void Reset();

private:
    APythonExDllContainer() = default;

    void* m_library = nullptr;
    std::string m_pythonHome;
    std::string m_version;
    std::string m_fileName;
    bool m_started = false;

    friend bool StartPythonGuarded(IKivano::IAPyEx& bridge, const std::string& searchPath);
};

// Starts the bridge interface's interpreter with the search path (entries joined with ':')
// while a handler of the abort signal is installed; answers Initialise's answer. An abort
// meanwhile writes the diagnostic text to standard error, then the abort goes on. Throws
// std::runtime_error when the handler cannot be installed or restored.
bool StartPythonGuarded(IKivano::IAPyEx& bridge, const std::string& searchPath);

// The diagnostic text of an abort while the interpreter starts.
std::string PythonStartFailureText(const std::string& searchPath);
