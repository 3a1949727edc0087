// Descriptions of project objects: the description table in the output-pane markup, HTML and
// plain text, what is escaped and what is not, the HTML texts in UTF-16, and the links a
// description resolves.

#include "KivStd/tests/StdAppTestSupport.h"
#include "KivStd/tests/TestClassSupport.h"

#include "KivStd/values/KivDescription.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivString.h"
#include "core/ATex.h"
#include "core/TextEncoding.h"

#include <cstdlib>
#include <sstream>

namespace stdapptest {

// A project object with a description that a model can declare.
class TestDescribed : public KivProjectDescriptionObject {
    KIV_RUNTIME_CLASS(TestDescribed)
    using KivProjectDescriptionObject::KivProjectDescriptionObject;
};

namespace {

// Loads descriptions.kiv before each test, with TestDescribed in a module of its own so that the
// model can declare objects of it. The module is set in the constructor to be in place before
// StdAppTest::SetUp runs. Load gives an empty result on success.
class KivDescriptionTest : public StdAppTest {
protected:
    KivDescriptionTest() { testModule = testclass::Module<TestDescribed>("Descriptions"); }
    void SetUp() override {
        StdAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("descriptions.kiv")));
    }
    KivDescription& Of(const char* owner) {
        auto* described = dynamic_cast<KivProjectDescriptionObject*>(Find(owner));
        EXPECT_NE(described, nullptr) << owner;
        return *described->GetDescription();
    }
    std::string Table(const char* owner, int mode) {
        std::ostringstream out;
        dynamic_cast<KivProjectDescriptionObject*>(Find(owner))->WriteDescription(out, mode, 0);
        return out.str();
    }
    // File links are written with the model's folder in front, and that folder belongs to the test
    // run, so expected paths are put together here.
    std::string Path(const std::string& name) const { return (folder / name).string(); }
};

TEST_F(KivDescriptionTest, TableInEachTextMode) {
    // The current text mode is set separately from the mode handed to Table; the markup table
    // below is written while the current mode is still Plain.
    ATex::SetCurrentTextMode(ATex::Plain);
    const std::string plain = Table("Task", ATex::Plain);
    // Nothing is escaped in plain text, neither in the title nor in the body. The two file rows
    // follow each other without a line break; the seven blanks before the second path are the
    // empty label of its row.
    EXPECT_EQ(plain, "Title:        Arm <&> study\n"
                     "Description:\n\nBody with <i>markup</i> &amp; more\n\n\n\n\n"
                     "File links:" +
                         Path("a.txt") + "       " + Path("sub/b.txt") + "\n");

    const std::string markup = Table("Task", ATex::Markup);
    // Markup escapes only the opening angle bracket of the title, whereas HTML further down
    // escapes the ampersand and the closing bracket too. The body is left alone in both.
    EXPECT_EQ(markup.substr(0, markup.find("File links:")),
              "<b>Title:        </b>\t<b>Arm &#60;&> study</b>\t\n<br/>"
              "<b>Description</b>:\n\nBody with <i>markup</i> &amp; more\n\n\n\n\n<b>");
    EXPECT_NE(markup.find("File links:</b>\t"), std::string::npos);

    ATex::SetCurrentTextMode(ATex::HtmlLinks);
    const std::string html = Table("Task", ATex::HtmlLinks);
    const std::string titleRow = "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n<tr>\n"
                                 "<td width=\"160\" valign=\"top\"><b>Title:        </b><td>"
                                 "<td width=\"160\" valign=\"top\"><b>Arm &lt;&amp;&gt; study</b><td>"
                                 "</tr>\n</table>\n<br/>";
    EXPECT_EQ(html.substr(0, titleRow.size()), titleRow);
    // The body lies between the end of the title's table and the start of the next one; substr
    // takes a length, hence the subtraction.
    EXPECT_EQ(html.substr(titleRow.size(), html.find("<table", titleRow.size()) - titleRow.size()),
              "<b>Description</b>:<br/>\nBody with <i>markup</i> &amp; more\n<br/>\n<br/>\n")
        << "the body text is written as the model gives it";
    const std::size_t files = html.find("<b>File links:</b><td>");
    ASSERT_NE(files, std::string::npos);
    EXPECT_NE(html.find("</tr>\n<tr>\n<td width=\"160\" valign=\"top\">       <td>"
                        "<td width=\"160\" valign=\"top\">",
                        files),
              std::string::npos)
        << "the second file's row starts with a label of seven blanks";
    // Fourteen characters are the closing table tag (8), the line break (1) and the break tag (5).
    EXPECT_EQ(html.substr(html.size() - 14), "</table>\n<br/>");
    ATex::SetCurrentTextMode(ATex::Plain);

    // The HTML page passes an HTML checker.
    const std::filesystem::path page = folder / "page.html";
    // The description is only a fragment, so it is wrapped in a whole page for the checker.
    filetest::WriteFile(page, "<html><head><title>t</title></head><body>" + html + "</body></html>");
    const std::filesystem::path errors = folder / "xmllint.txt";
    // This needs xmllint on the search path. Its messages go to a file because both a zero status
    // and an empty error text are required; --noout keeps the parsed page out of the test's
    // output.
    ASSERT_EQ(
        std::system(("xmllint --html --noout '" + page.string() + "' 2>'" + errors.string() + "'").c_str()),
        0);
    EXPECT_EQ(filetest::ReadFile(errors), "");
    // The search starts at the file links because the body above them brings tags of its own.
    EXPECT_EQ(plain.find('<', plain.find("File links:")), std::string::npos)
        << "plain text holds no tags after the body";
}

TEST_F(KivDescriptionTest, UntitledDescriptionShowsTheOwnersName) {
    ATex::SetCurrentTextMode(ATex::Plain);
    EXPECT_EQ(Table("Untitled", ATex::Plain), "Title:        'Main.Untitled'\n");
    // The owner's complete name stands in for the missing title: as an object link in markup, in
    // quotes in plain text.
    EXPECT_EQ(Table("Untitled", ATex::Markup),
              "<b>Title:        </b>\t<b><kv:obj name=\"Main.Untitled\">Main.Untitled</kv:obj></b>\t\n<br/>");
    const std::string one = Table("OneFile", ATex::Plain);
    EXPECT_EQ(one, "Title:        One\nFile links:" + Path("only.txt") + "\n") << "one file, one row";
}

TEST_F(KivDescriptionTest, FilesWithoutElementsWriteTheTableFrame) {
    KivDescription& description = Of("OneFile");
    auto* files = dynamic_cast<KivFile*>(description.FindMemberByName(ACollectedStr::Collect("Files")));
    ASSERT_NE(files, nullptr);
    // A dimension of 0 keeps the Files member but leaves it no elements, unlike Untitled, whose
    // table has no row for files at all.
    files->Data().SetDimensions(std::vector<std::int32_t>{0});
    std::ostringstream out;
    description.WriteTable(out, ATex::Html, 0);
    const std::string html = out.str();
    // The first match ends the title's table, and 14 steps over that closing text, so the rest is
    // the files' table: opened, labelled and closed without a path.
    EXPECT_EQ(html.substr(html.find("</table>\n<br/>") + 14),
              "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n<tr>\n"
              "<td width=\"160\" valign=\"top\"><b>File links:</b><td></table>\n<br/>");
    std::ostringstream bare;
    // The line breaks of the frame go together with the tags, so title and label run into each
    // other.
    description.WriteTable(bare, ATex::Html, 1);
    EXPECT_EQ(bare.str(), "Title:        OneFile links:") << "flags 1 leaves out every tag";
}

TEST_F(KivDescriptionTest, HtmlTextsAndTheirWideForms) {
    KivDescription& untitled = Of("Untitled");
    EXPECT_TRUE(untitled.HasBodyHTML());
    // The narrow text writes the accented letter as the character reference 233, which is
    // hexadecimal E9; the wide form holds it as that single UTF-16 unit. The paragraph tags are
    // the same in both.
    EXPECT_EQ(untitled.GetBodyHTML(), "caf&#233; <p>x</p>");
    ASSERT_NE(untitled.GetBodyHTMLWide(), nullptr);
    EXPECT_EQ(*untitled.GetBodyHTMLWide(), u"caf\u00e9 <p>x</p>");
    ASSERT_TRUE(untitled.HasHTMLURL());
    EXPECT_EQ(*untitled.GetHTMLURL(), u"doc/p\u00e9.html");

    KivDescription& task = Of("Task");
    // A missing text shows as an empty optional in the narrow form and as a null pointer in the
    // wide ones, so callers must test before they dereference.
    EXPECT_FALSE(task.HasBodyHTML());
    EXPECT_EQ(task.GetBodyHTML(), std::nullopt);
    EXPECT_EQ(task.GetBodyHTMLWide(), nullptr);
    EXPECT_FALSE(task.HasHTMLURL());
    EXPECT_EQ(task.GetHTMLURL(), nullptr);
    EXPECT_EQ(task.Self(), &task);
}

TEST_F(KivDescriptionTest, ResolveLink) {
    KivDescription& description = Of("Task");
    const std::u16string modelFolder = Utf8ToWide(folder.string());
    struct Case {
        std::u16string link;
        std::u16string resolved;
    };
    // A link with a scheme, an absolute path and an empty link stay as they are. A scheme starts
    // with a letter and may go on with digits, plus, dot and minus, so "1http:x" is taken as a
    // relative path. A leading www in either case gets the http scheme in front, and other links
    // are put below the model's folder.
    for (const Case& c :
         {Case{u"http://a", u"http://a"}, Case{u"MAILTO:x@y", u"MAILTO:x@y"},
          Case{u"file:///x", u"file:///x"}, Case{u"c+v.2-x:rest", u"c+v.2-x:rest"},
          Case{u"/abs/p.html", u"/abs/p.html"}, Case{u"", u""},
          Case{u"www.example.org/p", u"http://www.example.org/p"},
          Case{u"WWW.Example.org", u"http://WWW.Example.org"},
          Case{u"doc/p.html", modelFolder + u"/doc/p.html"}, Case{u"1http:x", modelFolder + u"/1http:x"}})
        EXPECT_EQ(description.ResolveLink(c.link), c.resolved) << WideToAnsi(c.link);
}

} // namespace
} // namespace stdapptest

// This stands outside the namespaces, so the class is named in full.
KIV_DEFINE_TEST_CLASS(stdapptest::TestDescribed, "TestDescribed", KivProjectDescriptionObject)
