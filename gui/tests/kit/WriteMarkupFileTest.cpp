// The recent-file lists: order, length, load-main links, well-formed XML for any path, and no
// write where the file cannot be opened.

#include "gui/kit/WriteMarkupFile.h"

#include "core/TextEncoding.h"
#include "gui/kit/MarkupParser.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test calls WriteMarkupFile on a list file in its own folder and then checks the result in
// up to three ways: the exact bytes, the entries parsed back through MarkupParser and
// DecodeCharRefs, and an outside XML parser. The writes within a test build on each other, because
// every call works on the file the call before it left. The expected order is therefore newest
// first, the reverse of the order of the calls. The fixture's folder and whatever a test put there
// go away after each test.
class WriteMarkupFileTest : public ::testing::Test {
protected:
    // The error_code overload keeps a failed removal from throwing out of the teardown; the
    // outcome is deliberately dropped.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Reads in binary mode, so that comparisons see the bytes as written, line ends included. A
    // file that does not open gives an empty string, which then fails the comparison instead of
    // throwing.
    static std::string ReadAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The entries of a list as the user sees them: tag and decoded text.
    static std::vector<std::pair<std::string, std::string>> Entries(const std::filesystem::path& path) {
        std::vector<std::pair<std::string, std::string>> out;
        // The records hold their text still escaped. Text that does not decode becomes
        // "<malformed>", so a bad entry shows up as a mismatch in the comparison.
        for (const auto& record : MarkupParser::ReadList(ReadAll(path)))
            out.emplace_back(record.tag, DecodeCharRefs(record.text).value_or("<malformed>"));
        return out;
    }
    // Goes by the exit status of xmllint, which must be installed: a missing program also gives a
    // nonzero status and counts as not well-formed. The single quotes keep the shell from
    // splitting the path or expanding anything in it.
    static bool WellFormed(const std::filesystem::path& path) {
        const std::string command = "xmllint --noout '" + path.string() + "' 2>&1";
        return std::system(command.c_str()) == 0;
    }

    std::filesystem::path folder = registrytest::FreshFolder("kivano-recent");
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    std::filesystem::path list = folder / "recent.kivml";
};

} // namespace

TEST_F(WriteMarkupFileTest, TheNewEntryComesFirstAndItsOlderCopyGoes) {
    // After three writes the list reads c, b, a. The fourth names b again, which moves it to the
    // front and leaves three entries, not four.
    for (const char* path : {"/m/a.kiv", "/m/b.kiv", "/m/c.kiv", "/m/b.kiv"})
        WriteMarkupFile(path, "kv:edt", list.string(), false);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"kv:edt", "/m/b.kiv"}, {"kv:edt", "/m/c.kiv"}, {"kv:edt", "/m/a.kiv"}};
    EXPECT_EQ(Entries(list), expected);
    // Pins the exact layout too: two spaces before each entry and no line end after the closing
    // tag.
    EXPECT_EQ(ReadAll(list), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kv:kivml xmlns:kv=\"uri:1\">\n"
                             "  <kv:edt>/m/b.kiv</kv:edt>\n  <kv:edt>/m/c.kiv</kv:edt>\n"
                             "  <kv:edt>/m/a.kiv</kv:edt>\n</kv:kivml>");
    EXPECT_TRUE(WellFormed(list));
}

TEST_F(WriteMarkupFileTest, AListOf150KeepsTheNewEntryAndTheFirst100) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kv:kivml xmlns:kv=\"uri:1\">\n";
    // Every third entry, from f1 on, is a kv:kivproj, so the tags must survive the rewrite with
    // their own paths. The kv:loadmain and b elements after each entry must neither be carried
    // over nor count towards the 100.
    for (int i = 0; i < 150; ++i)
        text += "  <" + std::string(i % 3 == 1 ? "kv:kivproj" : "kv:edt") + ">/m/f" + std::to_string(i) +
                "</" + (i % 3 == 1 ? "kv:kivproj" : "kv:edt") +
                ">\n  <kv:loadmain file=\"x\">y</kv:loadmain><b>z</b>\n";
    text += "</kv:kivml>";
    std::ofstream(list, std::ios::binary) << text;

    WriteMarkupFile("/m/new.kiv", "kv:edt", list.string(), false);
    const auto entries = Entries(list);
    // The new entry plus f0 to f99; f100 to f149 fall off the end. An ASSERT, because the lines
    // below index up to 100.
    ASSERT_EQ(entries.size(), 101u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"kv:edt", "/m/new.kiv"}));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(entries[static_cast<std::size_t>(i) + 1],
                  (std::pair<std::string, std::string>{i % 3 == 1 ? "kv:kivproj" : "kv:edt",
                                                       "/m/f" + std::to_string(i)}))
            << i;
    EXPECT_TRUE(WellFormed(list));

    // The 100th old entry written again comes first; the others keep their order.
    WriteMarkupFile("/m/f99", "kv:edt", list.string(), false);
    const auto again = Entries(list);
    ASSERT_EQ(again.size(), 101u);
    EXPECT_EQ(again[0].second, "/m/f99");
    EXPECT_EQ(again[1].second, "/m/new.kiv");
    // Moving f99 to the front takes one old copy out, so the length stays at 101 and nothing else
    // drops: new.kiv is second and f98 last.
    EXPECT_EQ(again[100].second, "/m/f98");
}

// Both calls ask for the link, but only the kv:edt entry gets one; the kv:kivproj entry stays
// bare.
TEST_F(WriteMarkupFileTest, LoadMainLinksFollowModelEntriesOnTheirLine) {
    WriteMarkupFile("/p/a.kivproj", "kv:kivproj", list.string(), true);
    WriteMarkupFile("/m/a.main.kiv", "kv:edt", list.string(), true);
    EXPECT_EQ(ReadAll(list),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kv:kivml xmlns:kv=\"uri:1\">\n"
              "  <kv:edt>/m/a.main.kiv</kv:edt>    <kv:loadmain file=\"/m/a.main.kiv\">(Load as main "
              "file)</kv:loadmain>\n"
              "  <kv:kivproj>/p/a.kivproj</kv:kivproj>\n</kv:kivml>");
    EXPECT_TRUE(WellFormed(list));
}

TEST_F(WriteMarkupFileTest, PathsWithXmlCharactersStayWellFormedAndReadBackUnchanged) {
    // The fourth path holds the literal characters "&#233;", which must come back as those six
    // characters and not as an accented letter. Its quote matters inside the link's file
    // attribute. The fifth looks like an entity followed by an entry tag of the list itself.
    const std::vector<std::string> paths = {"/m/R&D/a.kiv", "/m/x<y>/b.kiv", "/m/caf\xC3\xA9/c.kiv",
                                            "/m/q\"uote/&#233;.kiv", "/m/&amp;<kv:edt>/d.kiv"};
    for (const auto& path : paths) {
        // Each write also carries the earlier paths over, so the first path goes through five
        // further rewrites. Escaping once too often or too seldom on any of them would show in the
        // final comparison.
        WriteMarkupFile(path, "kv:edt", list.string(), true);
        EXPECT_TRUE(WellFormed(list)) << path;
    }
    WriteMarkupFile("/m/last.kiv", "kv:edt", list.string(), true);
    EXPECT_TRUE(WellFormed(list));
    std::vector<std::string> read;
    for (const auto& [tag, text] : Entries(list)) {
        // The links are elements of the list as well; the filter leaves just the entries
        // themselves.
        if (tag == "kv:edt")
            read.push_back(text);
    }
    const std::vector<std::string> expected = {"/m/last.kiv", paths[4], paths[3],
                                               paths[2],      paths[1], paths[0]};
    EXPECT_EQ(read, expected);

    // The load-main link's target reads back as the path too.
    struct Targets : MarkupRunSink {
        void AppendRun(std::string_view tag, std::string_view, int, std::string_view target,
                       std::string_view) override {
            // The target arrives as it stands in the attribute, still escaped, so it needs the
            // same decoding as an entry's text.
            if (tag == "kv:loadmain")
                targets.push_back(DecodeCharRefs(target).value_or("<malformed>"));
        }
        bool HoldsText() const override { return true; }
        std::vector<std::string> targets;
    } sink;
    MarkupParser::RenderDocument(ReadAll(list), &sink);
    EXPECT_EQ(sink.targets, expected);
}

TEST_F(WriteMarkupFileTest, AFileThatCannotBeOpenedGetsNothing) {
    // The parent folder does not exist, and the write must not create it, nor the file.
    const std::filesystem::path missingFolder = folder / "missing" / "recent.kivml";
    WriteMarkupFile("/m/a.kiv", "kv:edt", missingFolder.string(), false);
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    // A folder stands where the file should be, so opening it for writing fails. It must remain a
    // folder and stay empty.
    const std::filesystem::path aFolder = folder / "afolder";
    std::filesystem::create_directory(aFolder);
    WriteMarkupFile("/m/a.kiv", "kv:edt", aFolder.string(), false);
    EXPECT_TRUE(std::filesystem::is_directory(aFolder));
    EXPECT_TRUE(std::filesystem::is_empty(aFolder));
}
