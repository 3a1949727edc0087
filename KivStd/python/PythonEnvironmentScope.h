#pragma once
// PythonEnvironmentScope: while it lives, the process environment points an embedded Python
// interpreter (and child processes started meanwhile) at one Python home:
//
//   PYTHONHOME  the home
//   PYTHONPATH  <home>/lib/python<version>, its lib-dynload and site-packages, joined with ":"
//   PATH        the previous PATH, then ":" and <home>/bin
//
// Closing the scope gives every variable its previous value back, and unsets the ones that were
// not set before. An empty home changes nothing. The environment is process-wide: scopes are
// opened on the worker thread only and are not locked.

#include <optional>
#include <string>
#include <string_view>

class PythonEnvironmentScope {
public:
    // `version` is the Python version of the library folder ("3.11").
    PythonEnvironmentScope(std::string_view home, std::string_view version);
    ~PythonEnvironmentScope();
    PythonEnvironmentScope(const PythonEnvironmentScope&) = delete;
    PythonEnvironmentScope& operator=(const PythonEnvironmentScope&) = delete;

    // The search path the scope installed; empty for an empty home.
    const std::string& GetSearchPath() const { return m_searchPath; }

private:
    struct Saved {
        const char* name;
        std::optional<std::string> value; // none: not set before the scope
    };

    bool m_open = false;
    Saved m_saved[3] = {{"PYTHONHOME", {}}, {"PYTHONPATH", {}}, {"PATH", {}}};
    std::string m_searchPath;
};
