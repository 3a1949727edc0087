// The rebuild of an object tree (the tree base's RebuildTree, under its scope timer
// "CModelTreeViewAbstract::RebuildTree::766") over a generated model of 10,000 folders in 100
// groups, ten of them open, beside filling a bare QTreeWidget with the same visible items (the
// peer: what the control alone costs). The ratio of the two times is the cost of the tree's
// bookkeeping: filters, paths, element map, lazy child indicators. Run with
// --benchmark_filter=TreeRebuild.

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/WorkerNotificationCodes.h"
#include "gui/GuiModule.h"
#include "gui/app/CKivanoApp.h"
#include "gui/bench/GuiBenchSupport.h"
#include "gui/browser/CModelTreeViewAbstract.h"
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include <benchmark/benchmark.h>

#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGroups = 100;
constexpr int kFoldersPerGroup = 100;
constexpr int kOpenGroups = 10;

using guibench::App;

// The generated model: Main with 100 groups of 100 folders, each folder holding one value.
KivFolder& Model() {
    static std::unique_ptr<KivFolder> root =
        guibench::MakeGroupedFolders(kGroups, kFoldersPerGroup, [](KivFolder& folder) {
            KivIntVar::CreateMember(&folder, "v", InitDemand::Optional, EvalMoment::Const);
        });
    return *root;
}

class BenchTree : public CModelTreeViewAbstract {
public:
    explicit BenchTree(TreeViewServices services) : CModelTreeViewAbstract(nullptr, std::move(services)) {}
    KivObject* GetRootObject() override { return &Model(); }
    void SetItemAppearance(const TreeElement& element, TreeInsertRecord& record) override {
        record.image = record.selectedImage = element.IsFolderLike() ? 1 : 20;
    }
    VirtualTreeMap preTreeReload_MakeVirtualTree() override { return MakeEmptyVirtualTree(); }
};

void BM_TreeRebuild_ModelTree(benchmark::State& state) {
    App();
    TreeViewServices services;
    services.loadState = [] { return WorkerProtocol::Loaded; };
    BenchTree tree(services);
    tree.GetData().expandedPaths.insert("Main");
    for (int g = 0; g < kOpenGroups; ++g)
        tree.GetData().expandedPaths.insert("Main.G" + std::to_string(g * (kGroups / kOpenGroups)));
    tree.Create();
    for (auto _ : state)
        tree.RebuildTree(true);
    state.counters["items"] = static_cast<double>(tree.GetElementMap().size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tree.GetElementMap().size()));
}
BENCHMARK(BM_TreeRebuild_ModelTree)->Unit(benchmark::kMillisecond);

// The peer: the same visible items (Main, its groups, the folders of the open groups, each closed
// folder showing its child indicator) put into a bare control.
void BM_TreeRebuild_BareQTreeWidget(benchmark::State& state) {
    App();
    Model();
    QTreeWidget tree;
    std::size_t items = 0;
    for (auto _ : state) {
        tree.setUpdatesEnabled(false);
        tree.clear();
        items = 0;
        auto* main = new QTreeWidgetItem(QStringList(QStringLiteral("Main")));
        tree.addTopLevelItem(main);
        ++items;
        for (int g = 0; g < kGroups; ++g) {
            auto* group = new QTreeWidgetItem(main, QStringList(QString("G%1").arg(g)));
            ++items;
            if (g % (kGroups / kOpenGroups) != 0) {
                group->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
                continue;
            }
            for (int f = 0; f < kFoldersPerGroup; ++f) {
                auto* folder = new QTreeWidgetItem(group, QStringList(QString("F%1").arg(f)));
                folder->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
                ++items;
            }
            group->setExpanded(true);
        }
        main->setExpanded(true);
        tree.setUpdatesEnabled(true);
    }
    state.counters["items"] = static_cast<double>(items);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items));
}
BENCHMARK(BM_TreeRebuild_BareQTreeWidget)->Unit(benchmark::kMillisecond);

} // namespace
