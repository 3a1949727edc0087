// The component trees' rebuild (under its scope timer
// "ModelComponentTree::preTreeReload_MakeVirtualTree::146") over a generated model of 10,000
// folders: 50 components, each a folder with its component definition, 20 muscles (1,000 in all)
// and plain folders, as the "Muscles" pane sets it (KivMuscle, mode 1), so that each component's
// muscles fall into one sub-group. The peer is one depth-first walk of the same model collecting
// its folders: the ratio rebuild / walk says what the grouping costs beyond visiting the model
// once. The walk itself is cached per load, so a rebuild visits the cached list. A keystroke of the
// free-text box costs one compilation of the typed text and one rebuild; an idle pass without a
// change costs one reading of the box. Run with
// --benchmark_filter=ComponentTree.

#include "gui/bench/GuiBenchSupport.h"
#include "gui/browser/ComponentTreeRebuild.h"
#include "gui/browser/KeyClassTables.h"
#include "gui/browser/ModelComponentTree.h"
#include "gui/kit/COperationToolBar.h"

#include "KivModelLib/muscles/KivMuscle.h"
#include "KivStd/scene/KivObjectLayer.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/WorkerNotificationCodes.h"

#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QWidgetAction>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kComponents = 50;
constexpr int kMusclesPerComponent = 20;
constexpr int kFolders = 10000;

// Main with 50 component folders C0 ... C49 holding a definition, Muscle0 ... Muscle19 and plain
// folders F0, F1, ... up to 10,000 folders counted by the walk (the muscles' own folders count).
KivFolder& Model() {
    static std::unique_ptr<KivFolder> main = [] {
        guibench::StartModules();
        auto root = std::make_unique<KivFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        root->SetRuntimeClass(KivFolder::GetRuntimeClass());
        std::vector<KivFolder*> components;
        for (int c = 0; c < kComponents; ++c) {
            auto* component = CreateMember<KivFolder>(root.get(), ("C" + std::to_string(c)).c_str(),
                                                      InitDemand::Optional, EvalMoment::Const);
            CreateMember<KivComponentDefinition>(component, "Definition", InitDemand::Optional,
                                                 EvalMoment::Const);
            for (int m = 0; m < kMusclesPerComponent; ++m)
                CreateMember<KivGeneralMuscle>(component, ("Muscle" + std::to_string(m)).c_str(),
                                               InitDemand::Optional, EvalMoment::Const);
            components.push_back(component);
        }
        // Plain folders, spread over the components, until the model holds 10,000 folders.
        const std::size_t have = WalkModelFolders(*root).size();
        for (std::size_t f = have; f < static_cast<std::size_t>(kFolders); ++f)
            CreateMember<KivFolder>(components[f % kComponents], ("F" + std::to_string(f)).c_str(),
                                    InitDemand::Optional, EvalMoment::Const);
        return root;
    }();
    return *main;
}

const ComponentClassSet& Muscles() {
    static const ComponentClassSet classes = {KivMuscle::GetRuntimeClass()};
    return classes;
}

ComponentTreeQuery Query(ComponentFolderCache& cache, const ComponentFreeText* freeText) {
    ComponentTreeQuery query;
    query.mainFolder = &Model();
    query.loadState = WorkerProtocol::Loaded;
    query.loadCount = 1;
    query.classes = &Muscles();
    query.mode = ComponentModeSameMajorGroup;
    query.freeText = freeText;
    query.majorGroups = &MajorGroupClasses();
    query.cache = &cache;
    return query;
}

std::size_t ShownCount(const VirtualTreeMap& map) {
    std::vector<KivObject*> objects;
    for (const TreeElement& child : map.at("")->children)
        child.CollectObjects(objects);
    return objects.size();
}

void BM_ComponentTree_Rebuild(benchmark::State& state) {
    ComponentFolderCache cache;
    const ComponentTreeQuery query = Query(cache, nullptr);
    std::size_t shown = 0;
    for (auto _ : state) {
        const VirtualTreeMap map = RebuildComponentTree(query);
        shown = ShownCount(map);
        benchmark::DoNotOptimize(map.size());
    }
    state.counters["folders"] = static_cast<double>(WalkModelFolders(Model()).size());
    state.counters["shown"] = static_cast<double>(shown);
    state.counters["walks"] = static_cast<double>(cache.GetWalkCount());
}
BENCHMARK(BM_ComponentTree_Rebuild)->Unit(benchmark::kMillisecond);

// One keystroke: the typed text compiled, the tree rebuilt with it (alternating two texts, as
// typing and deleting a letter do).
void BM_ComponentTree_Keystroke(benchmark::State& state) {
    ComponentFolderCache cache;
    RebuildComponentTree(Query(cache, nullptr)); // the walk of the load, made once
    const std::string texts[] = {"muscle1", "muscle"};
    std::size_t i = 0;
    for (auto _ : state) {
        const ComponentFreeText typed(texts[i++ % 2]);
        const VirtualTreeMap map = RebuildComponentTree(Query(cache, &typed));
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_ComponentTree_Keystroke)->Unit(benchmark::kMillisecond);

// The idle poll of a tree's text box while the text stays as it is: one reading of the box and
// one comparison, no rebuild.
void BM_ComponentTree_IdlePollUnchanged(benchmark::State& state) {
    guibench::App();
    guibench::StartModules();
    ModelComponentTree tree(Muscles(), ComponentModeSameMajorGroup);
    auto* action =
        qobject_cast<QWidgetAction*>(tree.GetToolBar().GetAction(ModelComponentTree::CmdFilterText));
    qobject_cast<QLineEdit*>(action->defaultWidget())->setText(QStringLiteral("muscle"));
    tree.FreeTextFilter();
    const std::int64_t rebuilds = tree.GetRebuildCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.FreeTextFilter());
    state.counters["rebuilds"] = static_cast<double>(tree.GetRebuildCount() - rebuilds);
}
BENCHMARK(BM_ComponentTree_IdlePollUnchanged);

// The peer: one depth-first walk of the same model collecting its folders.
void BM_ComponentTree_DepthFirstWalk(benchmark::State& state) {
    KivFolder& main = Model();
    std::size_t count = 0;
    for (auto _ : state) {
        std::vector<KivFolder*> folders;
        std::vector<KivObject*> pending{&main};
        while (!pending.empty()) {
            KivObject* object = pending.back();
            pending.pop_back();
            if (!object->IsKindOfFolder())
                continue;
            auto* folder = static_cast<KivFolder*>(object);
            folders.push_back(folder);
            pending.insert(pending.end(), folder->GetMembers().rbegin(), folder->GetMembers().rend());
        }
        count = folders.size();
        benchmark::DoNotOptimize(folders.data());
    }
    state.counters["folders"] = static_cast<double>(count);
}
BENCHMARK(BM_ComponentTree_DepthFirstWalk)->Unit(benchmark::kMillisecond);

} // namespace
