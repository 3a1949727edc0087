// A libFuzzer target for the XML input: every input is written as the XML file of a small model
// whose KivInputXML reads it, and the model is loaded through the standard application, as a
// user's model loads. The application starts once; each run closes the previous model and loads
// afresh, so runs share nothing but the files. The settings of the input vary with the input's
// size (the seeds stay plain XML files): the defaults, flattening (an empty
// "ContentVariableName"), or a comma separator with an attribute folder and another indexing
// pattern. After a load without errors, "Reread XML file" reads the same file again into the
// values (mixed content may stop it with its message) and "Save as XML" writes them back.
// Messages are the expected outcome of broken files; a crash, a hang, a leak or a sanitizer
// report is a defect.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run, seeded with the test
// fixtures:
//   mkdir corpus && cp KivModelLib/tests/data/xml_*.xml corpus/
//   xml_input_fuzz -max_total_time=60 corpus

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/input/KivInputXML.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"

#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// The settings of the input, chosen by the input's size.
const char* const kSettings[] = {
    "",
    "ContentVariableName = \"\";",
    "NumberSeparationPattern = \",\"; AttributeFolderName = \"Attr\"; IndexingPattern = \"%d\";",
};
constexpr std::size_t kSettingsCount = sizeof kSettings / sizeof kSettings[0];

// The process's own folder below the system's temporary folder, made on first use and removed
// when the process ends.
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("kivano-xmlfuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return true;
    }();
    (void)removedAtExit;
    return folder;
}

void Quiet(void*, const char*, ...) {}

std::string ModelFile(std::size_t variant) {
    return (Folder() / ("model" + std::to_string(variant) + ".kiv")).string();
}

// Starts Kivano with the mechanical library once, quietly (KIVANO_FUZZ_SHOW keeps standard
// output and libxml2's parser errors), and writes the model of every setting variant.
HeadlessStdApp& App() {
    static HeadlessStdApp* app = [] {
        LogSystem::Instance().Configure("");
        if (std::getenv("KIVANO_FUZZ_SHOW") == nullptr) {
            std::freopen("/dev/null", "w", stdout);
            xmlSetGenericErrorFunc(nullptr, Quiet);
        }
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivGUIPluginModule(),
                                        KivModelLibModule()};
        KivanoStartup(modules);
        auto* started = new HeadlessStdApp();
        const std::string tmp = (Folder() / "tmp").string();
        started->SetFolders(Folder().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, tmp.c_str(),
                            nullptr, nullptr);
        const std::string xml = (Folder() / "input.xml").string();
        for (std::size_t i = 0; i < kSettingsCount; ++i)
            std::ofstream(ModelFile(i), std::ios::binary | std::ios::trunc)
                << "Main = {\n  KivInputXML Input = { FileName = \"" << xml << "\"; " << kSettings[i]
                << " };\n};\n";
        return started;
    }();
    return *app;
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen((Folder() / "input.xml").c_str(), "wb");
    if (f == nullptr)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Runs a class operation of the input; a message ends it.
void Run(KivInputXML& input, const char* operation, const std::string& argumentText) {
    const ACollectedStr& name = ACollectedStr::Collect(operation);
    const ClassOperationEntry* entry = input.FindClassOperation(name);
    if (entry == nullptr)
        std::abort();
    const IADataList arguments =
        KivObject::ParseOperationArguments(entry->GetArguments(), argumentText.c_str(), nullptr);
    try {
        input.RunClassOperation(name, &arguments, nullptr);
    } catch (const AUsrIO::AStdUsrMsg&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HeadlessStdApp& app = App();
    WriteInput(data, size);
    app.CloseModel(nullptr);
    bool loaded = true;
    try {
        app.LoadModel(nullptr, ACollectedStr::Collect(ModelFile(size % kSettingsCount)), nullptr);
    } catch (const AUsrIO::AStdUsrMsg&) {
        loaded = false;
    }
    if (loaded) {
        auto* input = dynamic_cast<KivInputXML*>(app.GetMainFolder().FindByPath("Main.Input"));
        if (input == nullptr)
            std::abort();
        Run(*input, "Reread XML file", "");
        const std::string saved = (Folder() / "saved.xml").string();
        Run(*input, "Save as XML", "--file=\"" + saved + "\"");
    }
    app.CloseModel(nullptr);
    return 0;
}
