// A libFuzzer target for the reader of the settings script ("Settings.kivst"): every input is
// written as the script and read into the desktop's settings root as start-up reads it, over a
// global root of the standard library (On, Off, the styles' constants) and the window-state
// constants. The promises: a script that is not read is kept aside under a new name
// with its bytes, and leaves the root at its defaults; a script that is read leaves a root whose
// script, written and read into a fresh root, reads back as the same settings. Messages are the
// expected outcome of most inputs; a crash, a hang, a leak, a sanitizer report or a broken
// promise (abort) is a defect.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run:
//   settings_script_fuzz -max_total_time=60 gui/fuzz/corpus/settings_script
// KIVANO_FUZZ_SHOW=1 shows the messages and the settings after each input.

#include "Kivlang/fuzz/FuzzSupport.h"
#include "gui/fuzz/FuzzFolder.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"

#include "KivStd/KivStdModule.h"
#include "Kivlang/KivanoStartup.h"
#include "core/LogSystem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<KivWinGUISettingsRoot> MakeRoot() {
    auto root = std::make_unique<KivWinGUISettingsRoot>();
    root->SetRuntimeClass(KivWinGUISettingsRoot::GetRuntimeClass());
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        kivfuzz::SilenceLogs();
        // The language and the standard library (the global root with On, Off and the styles'
        // constants), and the window-state constants that the desktop's module makes.
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
        KivWorkspaceGlobalRoot::CreateInstance();
        return true;
    }();
    (void)started;
    static const bool show = std::getenv("KIVANO_FUZZ_SHOW") != nullptr;
    const std::string path = guifuzz::WriteInput("Settings.kivst", data, size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::unique_ptr<KivWinGUISettingsRoot> root = MakeRoot();
    const std::string defaults = root->GetSettingsScriptText();
    const bool loaded = root->LoadSettingsScript(path);
    const std::string text = root->GetSettingsScriptText();
    if (show)
        std::fprintf(stderr, "%s:\n%s", loaded ? "read" : "not read", text.c_str());
    if (!loaded) {
        const std::string& copy = root->GetDamagedScriptCopy();
        if (copy.empty() || std::filesystem::exists(path) || ReadFile(copy) != bytes)
            Fail("a script that was not read was not kept aside with its bytes (" + copy + ")");
        std::filesystem::remove(copy);
        if (text != defaults)
            Fail("a script that was not read changed the settings:\n" + text);
        return 0;
    }
    const std::string written = (guifuzz::Folder() / "written.kivst").string();
    if (!root->WriteSettingsScript(written))
        Fail("the settings that were read cannot be written");
    std::unique_ptr<KivWinGUISettingsRoot> again = MakeRoot();
    if (!again->LoadSettingsScript(written))
        Fail("the settings written after a read do not read back:\n" + text);
    if (again->GetSettingsScriptText() != text)
        Fail("the settings written after a read read back differently:\n" + text + "---\n" +
             again->GetSettingsScriptText());
    return 0;
}
