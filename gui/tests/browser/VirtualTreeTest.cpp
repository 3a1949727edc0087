// The virtual tree of the browser panes, without windows: items made by path with their missing
// ancestors, the placeholder tree, and what elements and items give the tree base (labels,
// complete names, images, collected objects).

#include "gui/browser/VirtualTree.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/WorkerNotificationCodes.h"
#include "core/ACollectedStr.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// These tests fill a VirtualTreeMap by path and read the result back in two ways: ShapeOf flattens
// a whole map to strings for one comparison, and TreeElement wraps a single item or object to ask
// for its label, name, image or objects. The first two tests need only maps. The later ones use a
// fixture with a small hierarchy of KivFolder objects, each made with the member spec from
// Declared(). Each table case starts with a map of its own, so no item carries over from one case
// to the next.
MemberSpec Declared() {
    return MemberSpec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal);
}

// The items of a map as path -> (name, child paths or object names in set order).
std::map<std::string, std::vector<std::string>> ShapeOf(const VirtualTreeMap& map) {
    std::map<std::string, std::vector<std::string>> shape;
    for (const auto& [path, item] : map) {
        // operator[] makes the entry even for an item without children, which then shows its name
        // alone. The children follow in the order of the set, so a wrong order fails the
        // comparison as a missing child does.
        std::vector<std::string>& entry = shape[path];
        entry.push_back("name=" + item->name);
        for (const TreeElement& child : item->children)
            entry.push_back(child.IsComponent() ? "item " + child.GetComponent()->name
                                                : "object " + child.GetNameText());
    }
    return shape;
}

TEST(VirtualTree, ItemsAreMadeByPathWithTheirAncestors) {
    using Shape_t = std::map<std::string, std::vector<std::string>>;
    struct Case {
        std::vector<std::string> paths;
        bool lastIsNull;
        Shape_t expected;
    };
    // Each slash ends the key of one ancestor: "/A/B" gives "", "/A" and "/A/B". A trailing slash
    // makes an item with an empty name, so "/A/" puts a nameless child under "/A". "abc" has no
    // slash: the result is null and the map stays empty.
    const Case cases[] = {
        {{"/A/B"}, false, {{"", {"name=", "item A"}}, {"/A", {"name=A", "item B"}}, {"/A/B", {"name=B"}}}},
        {{"/A/B", "/A/B"},
         false,
         {{"", {"name=", "item A"}}, {"/A", {"name=A", "item B"}}, {"/A/B", {"name=B"}}}},
        {{"abc"}, true, {}},
        {{"/A/"}, false, {{"", {"name=", "item A"}}, {"/A", {"name=A", "item "}}, {"/A/", {"name="}}}},
        {{"/"}, false, {{"", {"name=", "item "}}, {"/", {"name="}}}},
        {{""}, false, {{"", {"name="}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.back());
        VirtualTreeMap map;
        EXPECT_FLOAT_EQ(map.max_load_factor(), 1.0f);
        // For "abc" this stays null, and so does the last result, so the pointer comparison below
        // holds for that case too.
        const VirtualTreeNode* first = nullptr;
        std::shared_ptr<VirtualTreeNode> last;
        for (const std::string& path : c.paths) {
            last = VirtualTreeMap::GetOrCreateItem(map, path);
            if (first == nullptr)
                first = last.get();
        }
        EXPECT_EQ(last == nullptr, c.lastIsNull);
        EXPECT_EQ(last.get(), first) << "a second request gives the same item";
        EXPECT_EQ(ShapeOf(map), c.expected);
        // The static null item must still be null after every case, also after "abc", whose result
        // was null.
        EXPECT_EQ(VirtualTreeMap::NullItem, nullptr);
        // Parent links agree with the paths.
        for (const auto& [path, item] : map) {
            if (path.empty()) {
                EXPECT_TRUE(item->parent.expired());
                continue;
            }
            const auto parent = item->parent.lock();
            ASSERT_NE(parent, nullptr) << path;
            // A parent's key is the text before the last slash: "/A/B" gives "/A", and "/" gives
            // the root's empty key.
            EXPECT_EQ(parent, map.at(path.substr(0, path.rfind('/'))));
            // The lookup uses an element newly made from the item, so it succeeds only if elements
            // compare by what they wrap.
            EXPECT_EQ(parent->children.count(TreeElement(item)), 1u);
        }
    }
}

TEST(VirtualTree, ThePlaceholderNamesTheLoadState) {
    struct Case {
        int loadState;
        const char* placeholder;
    };
    for (const Case c :
         {Case{WorkerProtocol::Loaded, "Empty"}, Case{WorkerProtocol::TreeConstructed, "Not Loaded"},
          Case{WorkerProtocol::NoModel, "Not Loaded"}}) {
        VirtualTreeMap map;
        // The map is filled first to show that the placeholder replaces the old items: neither
        // "/Old" nor "/Old/Stuff" may appear in the expected shape.
        VirtualTreeMap::GetOrCreateItem(map, "/Old/Stuff");
        MakePlaceholderTree(map, c.loadState);
        const std::string path = std::string("/") + c.placeholder;
        EXPECT_EQ(ShapeOf(map), (std::map<std::string, std::vector<std::string>>{
                                    {"", {"name=", std::string("item ") + c.placeholder}},
                                    {path, {std::string("name=") + c.placeholder}}}));
    }
}

// The objects form Main with Legs (Left and Right) and Arm. Members are initialised in the order
// of declaration, so an owner has to stand above the folders made under it. Only Main is held by a
// smart pointer; the others are raw pointers that the fixture doesn't delete.
class VirtualTreeObjects : public ::testing::Test {
protected:
    std::unique_ptr<KivFolder> main =
        std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Main"), Declared());
    KivFolder* legs = Folder(main.get(), "Legs");
    KivFolder* left = Folder(legs, "Left");
    KivFolder* right = Folder(legs, "Right");
    KivFolder* arm = Folder(main.get(), "Arm");

    static KivFolder* Folder(KivFolder* owner, const char* name) {
        return new KivFolder(owner, ACollectedStr::Collect(name), Declared());
    }
};

TEST_F(VirtualTreeObjects, AnElementKeepsTheLabelOfItsFirstInsertion) {
    VirtualTreeMap map;
    auto& root = VirtualTreeMap::GetOrCreateItem(map, "");
    root->children.insert(TreeElement(left, "Left leg"));
    // An element with the same object counts as equal whatever its label, so the set drops this
    // one and "Left leg" stays.
    root->children.insert(TreeElement(left));
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children.begin()->GetLabel(), "Left leg");
    root->children.insert(TreeElement(right));
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(root->children.find(TreeElement(left))->GetLabel(), "Left leg");
    // An element made without a label shows the object's own name.
    EXPECT_EQ(root->children.find(TreeElement(right))->GetLabel(), "Right");
    // This item is added last and shares its name with the folder Legs, but it isn't that object;
    // it must still come first.
    VirtualTreeMap::GetOrCreateItem(map, "/Legs");
    EXPECT_TRUE(root->children.begin()->IsComponent()) << "sub-items come before objects";
}

TEST_F(VirtualTreeObjects, ItemImagesNamesAndCollectedObjects) {
    // Images as the tree base would give them: Left and Right 61, Arm 62, Legs 61.
    const std::map<const KivObject*, int> images{{left, 61}, {right, 61}, {legs, 61}, {arm, 62}};
    const TreeObjectImageFunction imageOf = [&](const KivObject* object) { return images.at(object); };
    struct Case {
        std::vector<KivObject*> objects;
        int image;
        const char* completeName;
    };
    // Several objects with the same image (61, 61, 61) give 63, differing ones (61 and 62) give
    // 50, a single object gives its own image and an empty list gives 50. The complete names are
    // joined by a space in the order of the list.
    const Case cases[] = {
        {{left, right, legs}, 63, "Main.Legs.Left Main.Legs.Right Main.Legs"},
        {{left, arm}, 50, "Main.Legs.Left Main.Arm"},
        {{left}, 61, "Main.Legs.Left"},
        {{}, 50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.completeName);
        VirtualTreeMap map;
        auto item = VirtualTreeMap::GetOrCreateItem(map, "/Group");
        item->info.objects = c.objects;
        const TreeElement element(item);
        EXPECT_EQ(element.GetImageIndex(imageOf), c.image);
        EXPECT_EQ(element.GetCompleteName(), c.completeName);
        EXPECT_EQ(element.GetTypeName(), "Component");
        EXPECT_EQ(element.GetLabel(), "Group");
        // The item has no child elements in any case, and in the last one no objects either, yet
        // it reports children.
        EXPECT_TRUE(element.HasChildren());
    }
    EXPECT_EQ(TreeElement(arm).GetImageIndex(imageOf), 62);
    EXPECT_EQ(TreeElement(arm).GetCompleteName(), "Main.Arm");

    // Collecting goes through sub-items depth first and skips the items' own objects.
    VirtualTreeMap map;
    auto& root = VirtualTreeMap::GetOrCreateItem(map, "");
    root->info.objects = {main.get()};
    root->children.insert(TreeElement(arm));
    auto& sub = VirtualTreeMap::GetOrCreateItem(map, "/Legs");
    sub->info.objects = {legs};
    sub->children.insert(TreeElement(left));
    std::vector<KivObject*> collected;
    TreeElement(root).CollectObjects(collected);
    // The item "/Legs" was added after arm but sorts before it, so left is collected first. Main
    // and legs are the items' own objects and stay out.
    EXPECT_EQ(collected, (std::vector<KivObject*>{left, arm}));

    std::vector<std::string> visited;
    const auto onItem = [&](VirtualTreeNode& item) { visited.push_back("item " + item.name); };
    const auto onObject = [&](KivObject& object) {
        visited.push_back("object " + TreeElement(&object).GetNameText());
    };
    // Visit calls one callback for the element itself and doesn't descend: left, a child of this
    // item, must not be recorded.
    TreeElement(sub).Visit(onItem, onObject);
    TreeElement(arm).Visit(onItem, onObject);
    // The casts choose the constructor, as a bare nullptr would fit more than one. A null element
    // of either kind calls neither callback.
    TreeElement(static_cast<KivObject*>(nullptr)).Visit(onItem, onObject);
    TreeElement(static_cast<VirtualTreeNode*>(nullptr)).Visit(onItem, onObject);
    EXPECT_EQ(visited, (std::vector<std::string>{"item Legs", "object Arm"}));
}

} // namespace
