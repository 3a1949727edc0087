/*
 * Redirects the process environment to a Python home in the constructor and puts the three saved
 * variables back in the destructor.
 */
#include "KivStd/python/PythonEnvironmentScope.h"

#include "Kivlang/KivPythonHomes.h"

#include <cstdlib>

PythonEnvironmentScope::PythonEnvironmentScope(std::string_view home, std::string_view version) {
    if (home.empty())
        return;
    // Copied before the first setenv, which may invalidate getenv's pointers; entry 2 is PATH,
    // which the new values build on.
    for (Saved& saved : m_saved)
        if (const char* value = std::getenv(saved.name))
            saved.value = value;
    m_open = true;
    for (const auto& [name, value] : PythonHomeEnvironment(home, version, m_saved[2].value)) {
        setenv(name.c_str(), value.c_str(), 1);
        if (name == "PYTHONPATH")
            m_searchPath = value;
    }
}

PythonEnvironmentScope::~PythonEnvironmentScope() {
    if (!m_open)
        return;
    for (const Saved& saved : m_saved) {
        if (saved.value)
            setenv(saved.name, saved.value->c_str(), 1);
        else
            unsetenv(saved.name);
    }
}
