// A libFuzzer target for the window-state script parser and the restore of a pane's state (the
// texts kept under "ZRT_UI/Properties" of the settings file): every input is read, as the panes
// read their states, into a data folder of the kinds that panes keep (numbers, texts, a constant
// of the window-state root, vectors, the lists of names, files, integers and classes, a
// sub-folder). The promises: a text that is not read leaves the folder as it was; a text that is
// read leaves a folder whose written state reads back, into a fresh folder, as the same state.
// Messages are the expected outcome of most inputs; a crash, a hang, a leak, a sanitizer report
// or a broken promise (abort) is a defect.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run:
//   workspace_state_fuzz -max_total_time=60 gui/fuzz/corpus/workspace_state
// KIVANO_FUZZ_SHOW=1 prints the folder's state after each input (to see what a seed sets).

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/fuzz/FuzzSupport.h"
#include "core/LogSystem.h"
#include "gui/shell/WorkspaceState.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"
#include "gui/workspace/ZavuvClassVector.h"
#include "gui/workspace/ZavuvCompositeNameVector.h"
#include "gui/workspace/ZavuvFileVector.h"
#include "gui/workspace/ZavuvIntVector.h"
#include "gui/workspace/ZavuvStringVector.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
}

template <typename T> T* Make(KivFolder* owner, const char* name) {
    auto* member = new T(owner, ACollectedStr::Collect(name),
                         MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    member->SetRuntimeClass(T::GetRuntimeClass());
    return member;
}

KivEnumVar* MakePlacement(KivFolder* owner, const char* name) {
    auto* value = Make<KivEnumVar>(owner, name);
    value->InitStates(&KivWorkspaceGlobalRoot::GetInstance()->GetStates());
    return value;
}

// A pane's data folder "Data" at its defaults.
std::unique_ptr<KivFolder> MakeFolder() {
    auto data = std::make_unique<KivFolder>(
        nullptr, ACollectedStr::Collect("Data"),
        MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    data->SetRuntimeClass(KivFolder::GetRuntimeClass());
    KivFolder* root = data.get();
    Make<ZavuvStringVector>(root, "Columns")->AddItem("Name");
    Make<ZavuvIntVector>(root, "Widths")->AddItem(80);
    MakePlacement(root, "Placement");
    Make<KivFloatVar>(root, "Scale")->Data()[0] = 1.5;
    Make<KivIntVar>(root, "Count")->Data()[0] = 3;
    Make<KivStringVar>(root, "Title")->SetStringAt(ACollectedStr::Collect("Main"), 0);
    Make<KivVector>(root, "Position")->Data().SetVectorSize(3);
    Make<ZavuvFileVector>(root, "Files");
    Make<ZavuvCompositeNameVector>(root, "Selection");
    Make<ZavuvClassVector>(root, "Classes");
    KivFolder* sub = Make<KivFolder>(root, "Sub");
    Make<KivFloatVar>(sub, "Zoom")->Data()[0] = 0.25;
    MakePlacement(sub, "Mode");
    Make<ZavuvStringVector>(sub, "Names");
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        kivfuzz::SilenceLogs();
        const KivanoModule modules[] = {KivlangModule()};
        KivanoStartup(modules);
        // The window-state constants, as the desktop's module makes them.
        KivWorkspaceGlobalRoot::CreateInstance();
        return true;
    }();
    (void)started;
    static const bool show = std::getenv("KIVANO_FUZZ_SHOW") != nullptr;
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::unique_ptr<KivFolder> folder = MakeFolder();
    const std::string before = WriteWorkspaceState(*folder);
    const bool read = RestoreWorkspaceStateChecked(*folder, text, "fuzz-window-state");
    const std::string after = WriteWorkspaceState(*folder);
    if (show)
        std::fprintf(stderr, "%s:\n%s", read ? "read" : "not read", after.c_str());
    if (!read && after != before)
        Fail("a text that was not read changed the folder:\n" + before + "---\n" + after);
    if (read) {
        std::unique_ptr<KivFolder> again = MakeFolder();
        if (!RestoreWorkspaceStateChecked(*again, after, "fuzz-window-state-again"))
            Fail("the state written after a read does not read back:\n" + after);
        const std::string written = WriteWorkspaceState(*again);
        if (written != after)
            Fail("the state written after a read reads back differently:\n" + after + "---\n" + written);
    }

    // The plain restore of the chart panes reads what it can without the check first.
    std::unique_ptr<KivFolder> plain = MakeFolder();
    (void)RestoreWorkspaceState(*plain, text, "fuzz-window-state-plain");
    (void)WriteWorkspaceState(*plain);
    return 0;
}
