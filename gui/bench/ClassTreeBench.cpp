// Building the "Classes" pane (every class item with the placeholder object made and dropped to
// find its icon) beside filling a bare QTreeWidget with the same texts in the same shape and no
// placeholders (the peer: what the control alone costs). The ratio of the two times is the cost of
// the placeholders, the class lists and the icon lookups. Run with --benchmark_filter=ClassTree.

#include "gui/bench/GuiBenchSupport.h"

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/KivFolder.h"
#include "gui/GuiModule.h"
#include "gui/app/CKivanoApp.h"
#include "gui/browser/ClassTreePane.h"
#include "gui/browser/KeyClassTables.h"

#include <benchmark/benchmark.h>

#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::vector<const KivRuntimeClass*> Keys() {
    return {KeyClasses().begin(), KeyClasses().end()};
}

struct Shape {
    QString text;
    std::vector<Shape> children;
};

Shape Copy(const QTreeWidgetItem* item) {
    Shape shape{item->text(0), {}};
    for (int child = 0; child < item->childCount(); ++child)
        shape.children.push_back(Copy(item->child(child)));
    return shape;
}

void Fill(QTreeWidgetItem* parent, const Shape& shape) {
    auto* item = new QTreeWidgetItem(parent, QStringList{shape.text});
    for (const Shape& child : shape.children)
        Fill(item, child);
}

int Count(const QTreeWidgetItem* item) {
    int count = 1;
    for (int child = 0; child < item->childCount(); ++child)
        count += Count(item->child(child));
    return count;
}

void BM_ClassTree_Pane(benchmark::State& state) {
    guibench::App();
    guibench::StartModules();
    int items = 0;
    for (auto _ : state) {
        ClassTreePane pane(QStringLiteral("Classes"), nullptr, Keys());
        benchmark::DoNotOptimize(pane.GetTreeCtrl().topLevelItemCount());
        items = 0;
        for (int top = 0; top < pane.GetTreeCtrl().topLevelItemCount(); ++top)
            items += Count(pane.GetTreeCtrl().topLevelItem(top));
    }
    state.counters["items"] = items;
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_ClassTree_Pane)->Unit(benchmark::kMillisecond);

void BM_ClassTree_BareQTreeWidget(benchmark::State& state) {
    guibench::App();
    guibench::StartModules();
    std::vector<Shape> shapes;
    int items = 0;
    {
        ClassTreePane pane(QStringLiteral("Classes"), nullptr, Keys());
        for (int top = 0; top < pane.GetTreeCtrl().topLevelItemCount(); ++top) {
            shapes.push_back(Copy(pane.GetTreeCtrl().topLevelItem(top)));
            items += Count(pane.GetTreeCtrl().topLevelItem(top));
        }
    }
    for (auto _ : state) {
        QTreeWidget tree;
        for (const Shape& shape : shapes) {
            auto* item = new QTreeWidgetItem(&tree, QStringList{shape.text});
            for (const Shape& child : shape.children)
                Fill(item, child);
        }
        benchmark::DoNotOptimize(tree.topLevelItemCount());
    }
    state.counters["items"] = items;
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_ClassTree_BareQTreeWidget)->Unit(benchmark::kMillisecond);

} // namespace
