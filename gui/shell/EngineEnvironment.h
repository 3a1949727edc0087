#pragma once
// What the desktop tells the engine about its surroundings once the main window stands: the
// folders, the program's path and the host and user names, which models see as their KIVANO_
// definitions. Names reach the engine in ASCII, every other character as "&#" code ";".

#include <string>
#include <string_view>

class KivlangApp;

struct EngineEnvironment {
    std::string installFolder;
    std::string executablePath;
    std::string commonDataFolder;
    std::string roamingDataFolder;
    std::string localDataFolder;
    std::string documentsFolder;
    std::string temporaryFolder;
    std::string hostName; // UTF-8
    std::string userName; // UTF-8
};

// The UTF-8 text with every character outside ASCII written as a decimal character reference.
std::string AsciiWithCharRefs(std::string_view utf8);

// Hands the environment to the engine (KivlangApp::SetFolders, in its order of arguments).
void HandEnvironmentToEngine(KivlangApp& engine, const EngineEnvironment& environment);
