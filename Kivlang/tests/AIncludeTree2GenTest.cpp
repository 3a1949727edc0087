/*
 * Drives the include tree as a scanner would: adding a file makes it current and moves the scanner
 * to its start, and leaving it puts the scanner back where the parent stopped. A file added before
 * the current one is left becomes its child, so the order of the two calls shapes the tree. Beside
 * the tree runs a list of distinct real files, which gives them their indexes. The last test drops
 * the texts after the scan and checks what remains.
 */
#include "Kivlang/Parser/AIncludeTree2Gen.h"

#include "Kivlang/Parser/AParser.h"

#include <gtest/gtest.h>

namespace {

const ACollectedStr& FileName(const char* text) {
    return ACollectedStr::Collect(text);
}

// Makes a new shared text on each call, so no two files share one by accident.
std::shared_ptr<const std::string> FileText(const char* text) {
    return std::make_shared<const std::string>(text);
}

} // namespace

TEST(AIncludeTree2Gen, IncludeStackPlacesTheScanner) {
    AIncludeTree2Gen tree;
    ScannerPosition scanner;
    ASSERT_TRUE(tree.AddFile(FileName("/m/main.kiv"), FileText("#include \"a.kiv\" rest"), false, scanner));
    EXPECT_EQ(scanner.file, FileName("/m/main.kiv"));
    EXPECT_EQ(scanner.line, 1);
    EXPECT_EQ(scanner.Offset(), 0u);

    // The statement has 16 characters: 8 for "#include", a space, and 7 for the quoted name. The
    // remaining text is " rest".
    scanner.cursor += 16; // after the file name of the include statement
    scanner.line = 4;
    ASSERT_TRUE(tree.AddFile(FileName("/m/a.kiv"), FileText("x"), false, scanner));
    EXPECT_EQ(scanner.file, FileName("/m/a.kiv"));
    EXPECT_EQ(scanner.line, 1);
    EXPECT_STREQ(scanner.cursor, "x");

    const auto item = tree.GetCurrent();
    // The line and offset were taken from the scanner before it moved into the new file; LeaveFile
    // restores both.
    EXPECT_EQ(item->GetIncludeLine(), 4);
    EXPECT_EQ(item->GetResumeOffset(), std::optional<size_t>(16));
    EXPECT_EQ(item->GetParent(), tree.GetRoot());

    ASSERT_TRUE(tree.LeaveFile(scanner));
    EXPECT_EQ(scanner.file, FileName("/m/main.kiv"));
    EXPECT_EQ(scanner.line, 4);
    EXPECT_STREQ(scanner.cursor, " rest") << "the scan goes on right after the include statement";

    EXPECT_FALSE(tree.LeaveFile(scanner)) << "the root has no parent";
    // Leaving the root fails but still takes the text from the scanner, which marks the end of the
    // scan.
    EXPECT_FALSE(scanner.HasText());
}

// A file is refused when it is current or an ancestor, since including it would never end.
// Repeating one that has already been left is allowed, but it gets no second place in the list.
TEST(AIncludeTree2Gen, LoopsAreRefusedAndRepeatsListedOnce) {
    AIncludeTree2Gen tree;
    ScannerPosition scanner;
    ASSERT_TRUE(tree.AddFile(FileName("/m/main.kiv"), FileText(""), false, scanner));
    ASSERT_TRUE(tree.AddFile(FileName("defs"), FileText(" #define A 1\n"), true, scanner));
    ASSERT_TRUE(tree.LeaveFile(scanner));
    ASSERT_TRUE(tree.AddFile(FileName("/m/a.kiv"), FileText(""), false, scanner));
    // Added while a.kiv is still open, so it is nested in a.kiv.
    ASSERT_TRUE(tree.AddFile(FileName("/m/b.kiv"), FileText(""), false, scanner));

    EXPECT_FALSE(tree.AddFile(FileName("/m/b.kiv"), FileText(""), false, scanner)) << "the current file";
    EXPECT_FALSE(tree.AddFile(FileName("/m/main.kiv"), FileText(""), false, scanner)) << "an ancestor";
    EXPECT_EQ(scanner.file, FileName("/m/b.kiv")) << "a refused file changes nothing";

    ASSERT_TRUE(tree.LeaveFile(scanner));
    ASSERT_TRUE(tree.AddFile(FileName("/m/c.kiv"), FileText(""), false, scanner));
    ASSERT_TRUE(tree.LeaveFile(scanner));
    ASSERT_TRUE(tree.AddFile(FileName("/m/b.kiv"), FileText("again"), false, scanner))
        << "a sibling may repeat a file";
    // The repeated item has index -1, although its name is in the list.
    EXPECT_EQ(tree.GetCurrent()->GetFileIndex(), -1);

    // In the order of first opening, giving the indexes 0 to 3.
    const std::vector<ACollectedStr> expected{FileName("/m/main.kiv"), FileName("/m/a.kiv"),
                                              FileName("/m/b.kiv"), FileName("/m/c.kiv")};
    EXPECT_EQ(tree.GetFileNames(), expected) << "the virtual file is never listed";
    EXPECT_EQ(tree.GetFileIndex(FileName("/m/c.kiv")), 3);
    EXPECT_EQ(tree.GetFileIndex(FileName("defs")), -1);
    EXPECT_EQ(tree.GetRoot()->GetChildren().front()->GetFileIndex(), -1);
    EXPECT_TRUE(tree.GetRoot()->GetChildren().front()->IsVirtual());
    // Not "again": opening the file a second time does not replace the text stored under its name.
    EXPECT_EQ(*tree.GetFileText(FileName("/m/b.kiv")), "") << "the text of the first opening";

    tree.Clear();
    EXPECT_TRUE(tree.GetFileNames().empty());
    EXPECT_EQ(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetFileIndex(FileName("/m/a.kiv")), -1);
}

TEST(AIncludeTree2Gen, ReleasedTextsLeaveTheVirtualTextNamesAndStructure) {
    AIncludeTree2Gen tree;
    ScannerPosition scanner;
    std::shared_ptr<const std::string> mainText = FileText("main");
    std::shared_ptr<const std::string> nestedText = FileText("nested");
    // Weak pointers watch the texts without keeping them alive.
    const std::weak_ptr<const std::string> mainWatch = mainText, nestedWatch = nestedText;
    // Moved in, so the test keeps no reference of its own. A copy left here would keep the text
    // alive and make the expiry check below fail.
    ASSERT_TRUE(tree.AddFile(FileName("/m/main.kiv"), std::move(mainText), false, scanner));
    ASSERT_TRUE(tree.AddFile(FileName("defs"), FileText(" #define A 1\n"), true, scanner));
    ASSERT_TRUE(tree.LeaveFile(scanner));
    // Becomes the include line of a.kiv, checked after the release.
    scanner.line = 7;
    ASSERT_TRUE(tree.AddFile(FileName("/m/a.kiv"), FileText("a"), false, scanner));
    ASSERT_TRUE(tree.AddFile(FileName("/m/b.kiv"), std::move(nestedText), false, scanner));
    ASSERT_TRUE(tree.LeaveFile(scanner));
    ASSERT_TRUE(tree.LeaveFile(scanner));
    // The scanner's cursor points into a file's text, so it is taken out of the root before the
    // texts are released.
    ASSERT_FALSE(tree.LeaveFile(scanner));
    const std::vector<ACollectedStr> names = tree.GetFileNames();

    tree.ReleaseFileTexts();

    EXPECT_TRUE(mainWatch.expired()) << "the tree held the last reference to the root's text";
    EXPECT_TRUE(nestedWatch.expired()) << "texts of nested includes go as well";
    // The name is still listed, but its text is now null, so callers have to check for that.
    EXPECT_EQ(tree.GetFileText(FileName("/m/main.kiv")), nullptr);
    EXPECT_EQ(tree.GetFileText(FileName("/m/a.kiv")), nullptr);
    const auto& children = tree.GetRoot()->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    ASSERT_NE(children[0]->GetText(), nullptr) << "the file view shows the definitions";
    EXPECT_EQ(*children[0]->GetText(), " #define A 1\n");
    EXPECT_EQ(tree.GetFileNames(), names);
    // main.kiv is 0, a.kiv is 1 and b.kiv is 2; the virtual file takes no index.
    EXPECT_EQ(tree.GetFileIndex(FileName("/m/b.kiv")), 2);
    EXPECT_EQ(children[1]->GetIncludeLine(), 7);
    ASSERT_EQ(children[1]->GetChildren().size(), 1u);
    EXPECT_EQ(children[1]->GetChildren().front()->GetFileName(), FileName("/m/b.kiv"));
}
