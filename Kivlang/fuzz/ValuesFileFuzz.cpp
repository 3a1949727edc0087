// A libFuzzer target for the loader of modified-values files (".kivset", "Load Values"): every
// input is written as a values file and loaded, as "Load Values" loads it, onto a small model
// built afresh for each input: the normal front end builds it from a fixed model text (folders, a
// reference, reals, integers, vectors, a matrix, strings, a file name, an object pointer: values
// that the model fixes), and a folder Main.Design of values that users may set (a real, a
// vector, an integer, a string, a file name, an object pointer) joins it; a global folder holds
// the names that stand as values. The values are then written as text; after a load without
// errors they are also saved as a values file ("Save Values"), which must load onto a fresh
// model as the same values. Messages are the expected outcome of most inputs; a crash, a hang, a
// leak, a sanitizer report or a broken promise (abort) is a defect.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run:
//   values_file_fuzz -max_total_time=60 -max_len=2048 Kivlang/fuzz/corpus/values_file

#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/SaveModifiedValues.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Keeps the written texts from being optimised away.
volatile std::size_t g_written = 0;

const char* const kModel = R"(Main = {
  KivFolder Model = {
    KivVar L = 2;
    KivVector r = {0, L/2, 0};
    KivFolder Inner = { KivVar up = .L * 10; KivVec3 p = {1, 2, 3}; };
    KivFolder & Link = Inner;
    KivInt n = 3;
    KivInt I = {10, 20, 30};
    KivString S = "ab";
    KivFile F = "data/x.txt";
    KivObjectPtr P = &Inner;
  };
  KivFloat M = {{1, 0}, {0, 2}};
};
)";

// The global folder: Seven = 7, a name that values files may give as a value.
KivFolder& GlobalRoot() {
    static KivFolder* global = [] {
        const MemberSpec spec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);
        auto* folder = new KivFolder(nullptr, ACollectedStr::Collect("Global"), spec);
        folder->SetRuntimeClass(KivFolder::GetRuntimeClass());
        auto* seven = new KivIntVar(folder, ACollectedStr::Collect("Seven"), spec);
        seven->AssignFromText("7", 0, 1);
        return folder;
    }();
    return *global;
}

// Main.Design = { x = 0.5, v = {0, 0, 0}, n, s, f, p = &Main.Design } as values users may set.
void AddDesignValues(KivFolder& root) {
    const MemberSpec spec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);
    auto* design = new KivFolder(&root, ACollectedStr::Collect("Design"), spec);
    design->SetRuntimeClass(KivFolder::GetRuntimeClass());
    (new KivFloatVar(design, ACollectedStr::Collect("x"), spec))->AssignFromText("0.5", 0, 1);
    new KivVec3(design, ACollectedStr::Collect("v"), spec);
    new KivIntVar(design, ACollectedStr::Collect("n"), spec);
    new KivStringVar(design, ACollectedStr::Collect("s"), spec);
    new KivFileVar(design, ACollectedStr::Collect("f"), spec);
    (new KivObjectPtrVar(design, ACollectedStr::Collect("p"), spec))->AssignFromText("Main.Design", 0, 1);
}

// The fixed model as the front end loads it, with the design values added.
struct LoadedModel {
    AKivlangParser parser;
    kivfuzz::ModelRoot model;

    LoadedModel() {
        const std::string modelFile = (kivfuzz::Folder() / "model.kiv").string();
        parser.LoadText(modelFile.c_str(), kModel);
        try {
            parser.DoScann("");
            kivfuzz::BuildModel(parser, model.root);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            std::fprintf(stderr, "the fixed model does not load: %s\n", message.ToString().c_str());
            std::abort();
        }
        AddDesignValues(model.root);
    }
};

// Whether two values of the same model, loaded twice, hold the same data (object pointers by
// the complete names of their objects).
bool SameData(const KivValue& a, const KivValue& b) {
    const AData* left = a.GetData();
    const AData* right = b.GetData();
    if (left == nullptr || right == nullptr)
        return left == right;
    if (left->GetElementType() == ADataObjectPtr)
        return left->ValueText() == right->ValueText();
    return left->IsEqual(*right);
}

// Values that loaded save into a values file, which must load onto a fresh model as the same
// values.
void CheckSaveAndReload(KivFolder& loaded) {
    const std::string savedFile = (kivfuzz::Folder() / "saved.kivset").string();
    SaveModifiedValues(&loaded, savedFile);
    LoadedModel again;
    if (!OverrideValues(&again.model.root, savedFile)) {
        std::fprintf(stderr, "saved values do not load back\n");
        std::abort();
    }
    KivValueWalk first(&loaded);
    KivValueWalk second(&again.model.root);
    for (; !first.IsDone() && !second.IsDone(); first.Advance(), second.Advance()) {
        const KivValue& a = *KivValue::DynamicCast(first.Current());
        const KivValue& b = *KivValue::DynamicCast(second.Current());
        if (!SameData(a, b)) {
            std::fprintf(stderr, "%s = %s was saved and read back as %s\n",
                         KivObject::GetCompleteName(&a).c_str(), a.GetData()->ValueText().c_str(),
                         b.GetData()->ValueText().c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivfuzz::Start();
    KivTreeRoots::SetGlobalRoot(&GlobalRoot());
    const std::string valuesFile = (kivfuzz::Folder() / "model.kivset").string();
    std::ofstream(valuesFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    LoadedModel loaded;
    const bool accepted = OverrideValues(&loaded.model.root, valuesFile);
    // KIVANO_FUZZ_SHOW=1 shows the values after the load (to see what a seed sets).
    static const bool show = std::getenv("KIVANO_FUZZ_SHOW") != nullptr;
    std::size_t written = 0;
    for (KivValueWalk walk(&loaded.model.root); !walk.IsDone(); walk.Advance()) {
        const KivValue* value = KivValue::DynamicCast(walk.Current());
        const std::string text = value->GetData() != nullptr ? value->GetData()->ValueText() : "";
        written += text.size();
        if (show)
            std::fprintf(stderr, "%s = %s\n", KivObject::GetCompleteName(value).c_str(), text.c_str());
    }
    g_written = written;
    if (accepted)
        CheckSaveAndReload(loaded.model.root);
    return 0;
}
