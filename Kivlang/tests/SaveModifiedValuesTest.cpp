/*
 * Checks how values set by a user are saved as lines such as "Main.Study.nStep = 100;". Each test
 * sets values in a small tree, calls SaveModifiedValues and then reads back the file, the log or
 * the folder listing. The targets are plain files, symbolic links, an element inside an XML
 * document and a named pipe. The fixture gives each test a fresh folder and its own log capture,
 * so exact counts of files and log lines can be expected.
 */
#include "Kivlang/SaveModifiedValues.h"

#include "Kivlang/KivFile.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangAppDefaults.h"

#include "FileTestSupport.h"
#include "ObjectTreeTestSupport.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace objtreetest;

using filetest::ReadFile;
using filetest::WriteFile;

namespace {

const MemberSpec kDesignVarSpec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);

// Main { Study { nStep, Label, Data } }; values are set with Set Value as a user sets them.
class SaveModifiedValuesTest : public ::testing::Test {
protected:
    // The temporary folder lies inside the test's own folder, so it counts as one entry wherever a
    // test counts the entries of m_folder.
    void SetUp() override {
        std::filesystem::create_directories(m_folder / "temp");
        KivlangAppDefaults::SetTemporaryFolder((m_folder / "temp").string());
    }
    void TearDown() override {
        KivlangAppDefaults::SetTemporaryFolder("");
        std::filesystem::remove_all(m_folder);
    }

    // Changes a copy of the value's data and hands it back through SetValue. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void SetText(KivValue* value, std::string_view text) {
        std::unique_ptr<AData> data = value->NewDataCopy();
        ASSERT_EQ(data->ElementFromText(text, 0), 1);
        ASSERT_EQ(value->SetValue(data.get(), true), 0);
    }

    // The order of these members matters. They are built from top to bottom: m_study needs m_main,
    // and the variables need m_study. The log capture comes first, so it is destroyed last and
    // covers the whole life of the tree.
    registrytest::LogCapture m_log;
    std::filesystem::path m_folder = registrytest::FreshFolder("kivano-savevalues");
    std::unique_ptr<KivFolder> m_main = MakeRoot("Main");
    KivFolder* m_study = MakeFolder(m_main.get(), "Study");
    KivIntVar* m_steps = new KivIntVar(m_study, Name("nStep"), kDesignVarSpec);
    KivStringVar* m_label = new KivStringVar(m_study, Name("Label"), kDesignVarSpec);
    KivFileVar* m_data = new KivFileVar(m_study, Name("Data"), kDesignVarSpec);
};

} // namespace

TEST_F(SaveModifiedValuesTest, AClosingSaveWithNothingSetKeepsTheFileOfEarlierSessions) {
    const std::filesystem::path file = m_folder / "model.kivset";
    const std::string earlier = "Main.Study.nStep = 7;\n";
    WriteFile(file, earlier);
    // No value is set yet, so OnlyWhenSet must leave the file alone and not even log a save.
    SaveModifiedValues(m_main.get(), file.string(), ModifiedValuesSave::OnlyWhenSet);
    EXPECT_EQ(ReadFile(file), earlier);
    EXPECT_EQ(m_log.Count("Saving modified values"), 0);

    SetText(m_steps, "100");
    // With one value set, the same mode writes. The new text replaces the earlier line with 7 and
    // is not appended to it.
    SaveModifiedValues(m_main.get(), file.string(), ModifiedValuesSave::OnlyWhenSet);
    EXPECT_EQ(ReadFile(file), "Main.Study.nStep = 100;\n");

    // After the reset nothing is set again, as at the start, but Always still writes and so leaves
    // an empty file.
    m_steps->ResetValue();
    SaveModifiedValues(m_main.get(), file.string(), ModifiedValuesSave::Always); // asked for: emptied
    EXPECT_EQ(ReadFile(file), "");
}

TEST_F(SaveModifiedValuesTest, TheFileIsReplacedWholeThroughANewFile) {
    const std::filesystem::path file = m_folder / "model.kivset";
    WriteFile(file, "old\n");
    // A second name of the old file keeps the old contents: the new text went into a new file.
    std::filesystem::create_hard_link(file, m_folder / "second-name.kivset");
    SetText(m_steps, "3");
    SaveModifiedValues(m_main.get(), file.string());
    EXPECT_EQ(ReadFile(file), "Main.Study.nStep = 3;\n");
    // Writing into the old file in place would change the text under this name too, since both
    // names would still share one file.
    EXPECT_EQ(ReadFile(m_folder / "second-name.kivset"), "old\n");
    // The three entries are temp, model.kivset and second-name.kivset; the log capture has a
    // folder of its own.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 3); // no partial file left
}

TEST_F(SaveModifiedValuesTest, StringsAndFileNamesAreWrittenToReadBackAsTheyWere) {
    // Has a quote, a tab, a line break and "&#", which come back as &#34;, &#9;, &#10; and &#38;#.
    // The ampersand must be coded as well, or text that already looks like a code would be read
    // back as another character.
    SetText(m_label, "say \"hi\"\tthen\nleave &# here");
    m_data->SetBaseFolder(Name((m_folder / "model").string().c_str()));
    SetText(m_data, "data/x.txt");
    struct Case {
        std::filesystem::path file;
        const char* dataText;
    };
    // The file name is written relative to the folder of the saved file. The data file is
    // model/data/x.txt under m_folder: from m_folder that is "model/data/x.txt", from model/values
    // it is "../data/x.txt". The second folder does not exist beforehand, so the save has to
    // create it.
    const Case cases[] = {
        {m_folder / "model.kivset", "\"model/data/x.txt\""},
        {m_folder / "model" / "values" / "model.kivset", "\"../data/x.txt\""},
    };
    for (const Case& c : cases) {
        SaveModifiedValues(m_main.get(), c.file.string());
        // nStep was never set in this test and so has no line. Data comes before Label although it
        // was created after it.
        EXPECT_EQ(ReadFile(c.file),
                  "Main.Study.Data = " + std::string(c.dataText) +
                      ";\nMain.Study.Label = \"say &#34;hi&#34;&#9;then&#10;leave &#38;# here\";\n");
    }
}

TEST_F(SaveModifiedValuesTest, ValuesCanBeSavedIntoAPartOfADocument) {
    const std::filesystem::path document = m_folder / "project.xml";
    WriteFile(document, "<project><values/><name>arm</name></project>");
    SetText(m_steps, "12");
    // The part after # picks the element whose content is replaced; the rest of the document, such
    // as the name element, must survive.
    SaveModifiedValues(m_main.get(), document.string() + "#xpointer(/project/values)");
    const registrytest::CommandResult values =
        registrytest::RunCommand("xmllint --xpath 'string(/project/values)' '" + document.string() + "'");
    // One line break ends the saved line and the other is added by xmllint, as "arm\n" below
    // shows. The test needs xmllint on the path.
    EXPECT_EQ(values.output, "Main.Study.nStep = 12;\n\n");
    const registrytest::CommandResult name =
        registrytest::RunCommand("xmllint --xpath 'string(/project/name)' '" + document.string() + "'");
    EXPECT_EQ(name.output, "arm\n");

    // A document reached through a link: the link stays, the document keeps its mode.
    std::filesystem::permissions(document,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::filesystem::path link = m_folder / "project-link.xml";
    std::filesystem::create_symlink("project.xml", link);
    SetText(m_steps, "13");
    SaveModifiedValues(m_main.get(), link.string() + "#xpointer(/project/values)");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(
        registrytest::RunCommand("xmllint --xpath 'string(/project/values)' '" + document.string() + "'")
            .output,
        "Main.Study.nStep = 13;\n\n");
    // The mode was narrowed to owner read and write after the first save, so a document replaced
    // by a new file with default permissions would fail here.
    EXPECT_EQ(std::filesystem::status(document).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SaveModifiedValuesTest, ALinkKeepsBeingALinkTheModeStaysAndAPipeIsRefused) {
    std::filesystem::create_directories(m_folder / "real");
    const std::filesystem::path real = m_folder / "real" / "model.kivset";
    WriteFile(real, "Main.Study.nStep = 1;\n");
    std::filesystem::permissions(real,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::filesystem::path link = m_folder / "model.kivset";
    // The link's target is relative to the folder of the link, not to the working directory, so
    // the save has to resolve it from there.
    std::filesystem::create_symlink("real/model.kivset", link);
    SetText(m_steps, "5");
    SaveModifiedValues(m_main.get(), link.string());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "Main.Study.nStep = 5;\n");
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::filesystem::path pipe = m_folder / "pipe.kivset";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Nobody reads from this pipe, so opening it for writing in the ordinary way would block and
    // hang the test. The save has to look at the kind of file first, log the reason once and
    // return.
    SaveModifiedValues(m_main.get(), pipe.string());
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(m_log.Count("The file is a named pipe, not a regular file; nothing is written to it."), 1);
    // Nothing but the link, the real folder, the pipe and the temporary folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 4);
}
