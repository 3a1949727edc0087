#include "KivStd/python/PythonEnvironmentScope.h"

#include <cstdlib>

PythonEnvironmentScope::PythonEnvironmentScope(std::string_view home, std::string_view version) {
    if (home.empty())
        return;
    for (Saved& saved : m_saved)
        if (const char* value = std::getenv(saved.name))
            saved.value = value;
    m_open = true;
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string library = folder + "/lib/python" + std::string(version);
    m_searchPath = library + ":" + library + "/lib-dynload:" + library + "/site-packages";
    setenv("PYTHONHOME", folder.c_str(), 1);
    setenv("PYTHONPATH", m_searchPath.c_str(), 1);
    const std::string& path = m_saved[2].value ? *m_saved[2].value : std::string();
    setenv("PATH", (path.empty() ? folder + "/bin" : path + ":" + folder + "/bin").c_str(), 1);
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
