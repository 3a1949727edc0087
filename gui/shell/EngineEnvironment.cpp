/*
 * Passes the desktop's folders and names to the engine; the host and user names are first turned
 * into ASCII, while the paths go through as they are.
 */
#include "gui/shell/EngineEnvironment.h"

#include "Kivlang/KivlangApp.h"
#include "core/TextEncoding.h"

std::string AsciiWithCharRefs(std::string_view utf8) {
    const std::u16string wide = Utf8ToWide(utf8);
    // The first call only measures, its count including the terminator.
    std::string text(EncodeNonAsciiChars(wide, nullptr), '\0');
    EncodeNonAsciiChars(wide, text.data());
    if (!text.empty())
        text.pop_back(); // the terminator
    return text;
}

void HandEnvironmentToEngine(KivlangApp& engine, const EngineEnvironment& environment) {
    // These locals keep the encoded names alive while SetFolders reads their pointers.
    const std::string host = AsciiWithCharRefs(environment.hostName);
    const std::string user = AsciiWithCharRefs(environment.userName);
    engine.SetFolders(environment.installFolder.c_str(), environment.executablePath.c_str(),
                      environment.commonDataFolder.c_str(), environment.roamingDataFolder.c_str(),
                      environment.localDataFolder.c_str(), environment.documentsFolder.c_str(),
                      environment.temporaryFolder.c_str(), host.c_str(), user.c_str());
}
