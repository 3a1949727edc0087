// The description pages of objects in the four text modes: the fact tables and the class
// operations of the plain and markup pages, the box and sections of the browser page (HTML with
// links), values with their rows, comments of the model text, references and their targets, and
// the pages checked by xmllint's HTML parser.

#include "ClassOpsTestSupport.h"
#include "Kivlang/ATexObjectBlocks.h"
#include "Kivlang/HtmlDescription.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/ANameScope.h"
#include "ModelTextTestSupport.h"
#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"
#include "XmlLintTestSupport.h"
#include "core/ATexFileLocationOf.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace objtreetest;

namespace {

// A size list without dimensions before the closing -2: one element, at index 0.
constexpr std::int32_t kScalar[] = {-2};

std::string Page(KivObject& object, int mode) {
    // The mode goes to the call as an argument, so each page is independent of the one before.
    std::ostringstream out;
    object.WriteHtmlDescription(out, mode);
    return out.str();
}

std::string Render(const ATex::TextObject& block, int mode) {
    // Expected texts are built from the same blocks that the library offers, so the tests check
    // which blocks a page holds and how it arranges them. Mode 1 is Markup and mode 3 is
    // HtmlLinks.
    return ATex::ToString(block, mode);
}

// A folder with a short system description that notes the text mode it was written in.
class DescribedFolder : public KivFolder {
    KIV_RUNTIME_CLASS(DescribedFolder)
    using KivFolder::KivFolder;
    bool HasSystemDescription() const override { return true; }
    void WriteSystemDescription(std::ostream& out) const override {
        // The mode is read from the process-wide setting and not from an argument, so the digit in
        // the output shows whether the page set it before this call.
        out << "Segments: " << ATex::GetCurrentTextMode();
    }
};

// A number matrix of the given size, filled with 1, 2, 3, ...
KivFloat* MakeMatrix(KivFolder* owner, const char* name, int rows, int columns) {
    // The dimensions come first and -2 closes the list. The elements are then filled through one
    // running index, so a 4 by 3 matrix holds 1 to 12.
    const std::int32_t sizes[] = {rows, columns, -2};
    auto* matrix = Stamp(new KivFloat(owner, Name(name), OptionalSpec(), sizes));
    for (int i = 0; i < rows * columns; ++i)
        matrix->SetFloatElement(i + 1, i);
    return matrix;
}

// The text of the section with this heading in a browser page (up to the next heading or the end
// of the box).
std::string Section(const std::string& page, const std::string& heading) {
    const std::string open = "<h2 class=\"section_heading\">" + heading + "</h2>";
    const std::size_t at = page.find(open);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + open.size();
    // npos is the largest value, so the minimum picks whichever end exists. If there is neither,
    // the rest of the page is returned.
    const std::size_t end = std::min(page.find("<h2", start), page.find("</div>", start));
    return page.substr(start, end - start);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on behind each hit, so overlapping hits count once. The part must not be
    // empty, or the loop would not advance.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class DescriptionTest : public testing::Test {
protected:
    void SetUp() override {
        // Model text names its classes through the class registry.
        const KivanoModule modules[] = {KivlangModule()};
        // Every test starts and shuts down the library itself, so class registration does not
        // carry over between tests.
        KivanoStartup(modules);
        main = std::make_unique<KivMainFolder>(nullptr, Name("Main"), OptionalSpec());
        main->SetRuntimeClass(KivMainFolder::GetRuntimeClass());
        folder = Stamp(new KivFolder(main.get(), Name("F"), OptionalSpec()));
        // The value is made in code and has no declaration in a model text, so its pages show a
        // location without path and line.
        number = Stamp(new KivFloat(folder, Name("x"), OptionalSpec(), kScalar));
        number->SetFloatElement(2.5, 0);
    }

    void TearDown() override {
        // The objects go first, while the classes they are stamped with are still registered.
        main.reset();
        KivanoShutdown();
    }

    std::unique_ptr<KivMainFolder> main;
    KivFolder* folder = nullptr;
    KivFloat* number = nullptr;
};

// The constant exists for its initializer, which hands over the class before main runs and so
// before the first startup. It takes the getter and not the descriptor.
const bool kDescribedFolderRegistered =
    classopstest::RegisterClassesAtStart({&DescribedFolder::GetRuntimeClass});

} // namespace

KIV_DEFINE_RUNTIME_CLASS(DescribedFolder,
                         classopstest::HiddenClassInfo("DescribedFolder", &KivFolder::GetRuntimeClass))

TEST_F(DescriptionTest, FolderFactTablesInPlainAndMarkup) {
    // Markup: cells end with a tab and rows with a line end; a folder's value is "{...}".
    const std::string markup = Page(*folder, ATex::Markup);
    // The labels are padded to equal width inside the bold tags. The folder has no declaration
    // token, hence the location without path, line and label.
    const std::string markupHead = "<b>Class:         </b>\t" + Render(ATex::ClassOf(folder), 1) +
                                   "\t\n<b>Complete name: </b>\t" + Render(ATex::CompleteNameOf(folder), 1) +
                                   "\t\n<b>Construction:  </b>\t" +
                                   Render(ATex::FileLocationOf(nullptr, std::nullopt, ""), 1) + "\t\n<br/>" +
                                   Render(ATex::NameOf(folder), 1) + " = {...}<br/><br/>";
    EXPECT_EQ(markup.substr(0, markupHead.size()), markupHead);

    // Plain: the tables write nothing of their own, the tags only their line ends.
    const std::string plain = Page(*folder, ATex::Plain);
    // Without cell and row separators the facts run together, and the line break after the
    // construction row comes from the tag that follows the table.
    const std::string plainHead =
        "Class:         'KivFolder'Complete name: 'Main.F'Construction:  \n'F' = {...}\n\n";
    EXPECT_EQ(plain.substr(0, plainHead.size()), plainHead);
    // The class operations follow, with their state and arguments.
    const std::string operations = "\n-------------------------------\nClass Operations:\n\n"
                                   "Object Description (Enabled)\n"
                                   "Dump (Enabled) :  \n"
                                   "    -l --limit=<number> :  Limit maximum number of outputs\n"
                                   "Dump All (Enabled)\n"
                                   "Save Values (Enabled) :  \n"
                                   "    -f --file=<set-value-file> :  Path of value file\n";
    // The whole rest of the page is compared, so the operations are the last thing on it.
    EXPECT_EQ(plain.substr(plainHead.size()), operations);
}

TEST_F(DescriptionTest, ValueFactsAndOperationStates) {
    const std::string plain = Page(*number, ATex::Plain);
    // Value type, evaluation and expression also run together, as plain tables add no separators.
    EXPECT_NE(
        plain.find("'x' = 2.5\n\n"
                   "Value Type: 'KivFloat'Evaluation: 'Const'/'NotDefined'Symbolic: const = NoExpression \n"),
        std::string::npos)
        << plain;
    // A value that was not set offers Reset Value disabled.
    EXPECT_NE(
        plain.find("Set Value (Enabled) :  \n    -v --value=<value-string> :  New value to set.\n"
                   "    -f --file=<design-data-file> :  Path of design data file\nReset Value (Disabled)\n"),
        std::string::npos)
        << plain;
    // The browser page has no class operations; the other modes have them.
    EXPECT_EQ(Page(*number, ATex::HtmlLinks).find("Class Operations:"), std::string::npos);
    for (int mode : {ATex::Plain, ATex::Markup, ATex::Html})
        EXPECT_NE(Page(*number, mode).find("Class Operations:"), std::string::npos) << mode;
}

TEST_F(DescriptionTest, FileValuesLinkEveryFile) {
    const std::int32_t two[] = {2, -2};
    // Two elements give two rows, and the second row has a blank label in place of "File links:".
    auto* files = Stamp(new KivFile(folder, Name("Files"), OptionalSpec(), two));
    files->SetFileNameTextAt("/data/a.txt", 0);
    files->SetFileNameTextAt("/data/b.txt", 1);
    const std::string plain = Page(*files, ATex::Plain);
    EXPECT_NE(plain.find("File links: /data/a.txt       /data/b.txt\n"), std::string::npos) << plain;
    const std::string markup = Page(*files, ATex::Markup);
    // In markup each file is a row of its own, ended by a tab and a line end.
    EXPECT_NE(
        markup.find("<b>File links: </b>\t" + Render(ATex::FileNameOf("/data/a.txt", std::nullopt, ""), 1) +
                    "\t\n<b>       </b>\t" + Render(ATex::FileNameOf("/data/b.txt", std::nullopt, ""), 1)),
        std::string::npos)
        << markup;
}

TEST_F(DescriptionTest, BrowserPageBoxAndSectionsOfAValue) {
    const std::string page = Page(*number, ATex::HtmlLinks);
    const std::string box = "<div id=\"topbox\">" + Render(ATex::NameOf(number), 3) +
                            "</div><div id=\"typebox\"><span class=\"link\">" +
                            Render(ATex::ClassOf(number), 3) +
                            "</span><span class=\"value_type\"> ( KivFloat Const )</span></div>"
                            "<div class=\"default_body\">";
    // The comparison starts at the first character, so nothing is written before the box.
    EXPECT_EQ(page.substr(0, box.size()), box);
    EXPECT_EQ(Section(page, "Model Tree:"),
              "<span class=\"link\">" + Render(ATex::CompleteNameOf(number), 3) + "</span>");
    // Without a declaration: an empty label and a location without path.
    EXPECT_EQ(Section(page, "Kivlang Location:"),
              "<span class=\"link\">" + Render(ATex::FileLocationOf(nullptr, std::nullopt, ""), 3) +
                  "</span>");
    EXPECT_EQ(Section(page, "Value:"), "<span class=\"value_section\">2.5</span>");
    EXPECT_EQ(Section(page, "Expression:"), "<span class=\"depend_section\">const = NoExpression </span>");
    EXPECT_EQ(Section(page, "Documentation:"), "");
    // A folder has no value sections.
    const std::string folderPage = Page(*folder, ATex::HtmlLinks);
    EXPECT_EQ(folderPage.find("Value:"), std::string::npos);
    // The type box closes right after the class link, so a folder has no part with value type and
    // evaluation.
    EXPECT_NE(folderPage.find("<span class=\"link\">" + Render(ATex::ClassOf(folder), 3) + "</span></div>"),
              std::string::npos);
}

TEST_F(DescriptionTest, MatricesOfThreeToFiveColumnsShowOneRowPerLine) {
    struct Case {
        int rows;
        int columns;
        std::size_t rowBreaks;
    };
    // The last number is the count of line breaks between rows. Four rows of three columns need 3
    // and two rows of five need 1, while six or two columns are outside the range and give 0.
    const Case cases[] = {{4, 3, 3}, {2, 5, 1}, {3, 6, 0}, {2, 2, 0}};
    for (const Case& c : cases) {
        KivFloat* matrix = MakeMatrix(folder, "M", c.rows, c.columns);
        const std::string value = Section(Page(*matrix, ATex::HtmlLinks), "Value:");
        EXPECT_EQ(Count(value, "},<br/>{"), c.rowBreaks) << c.rows << "x" << c.columns << value;
        // Without line breaks the rows are joined inline, so three rows of six columns have 2 such
        // joints.
        EXPECT_EQ(Count(value, "}, {"), c.rowBreaks == 0 ? std::size_t(c.rows - 1) : 0u) << value;
        // The next case creates another M in the same folder, so this one is removed first.
        delete matrix;
    }
}

TEST_F(DescriptionTest, CommentsAndLocationsOfTheModelText) {
    modeltest::ParsedModel model("Main = {\n  /// The <length> & more\n  KivFloat x = 2.5;\n};");
    // Construct returns something only when it fails.
    ASSERT_FALSE(model.Construct().has_value());
    KivObject* x = model.Root().FindMember("x");
    ASSERT_NE(x, nullptr);
    const AToken* token = x->GetDeclarationToken();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->GetText().GetView(), "x");
    // Checked before front is called, which needs at least one comment.
    ASSERT_EQ(token->GetComments().size(), 1u);
    const CommentNode& comment = *token->GetComments().front();
    const std::string file(token->GetFileName().GetView());

    const std::string markup = Page(*x, ATex::Markup);
    EXPECT_NE(markup.find("<b>Construction:  </b>\t" + Render(ATex::FileLocationOf(file.c_str(), 3, ""), 1)),
              std::string::npos)
        << markup;
    EXPECT_NE(markup.find("-------------------------------\n<b>Comments</b>:<br/><br/>" +
                          Render(ATex::CommentString(comment.text), 1) +
                          Render(ATex::FileLocationOf(file.c_str(), comment.line, "(Edit this comment)"), 1) +
                          "<br/><br/>"),
              std::string::npos)
        << markup;

    const std::string page = Page(*x, ATex::HtmlLinks);
    EXPECT_EQ(Section(page, "Kivlang Location:"),
              "<span class=\"link\">" +
                  Render(ATex::FileLocationOf(file.c_str(), 3, "model.kiv (Line: 3)"), 3) + "</span>");
    // The browser page drops the line ends that close the comment, while the markup page above
    // shows the text as it is.
    std::string shown = comment.text;
    while (!shown.empty() && shown.back() == '\n')
        shown.pop_back();
    EXPECT_EQ(
        Section(page, "Documentation:"),
        "<span class=\"doc_section\">" + Render(ATex::CommentString(shown), 3) + "<span class=\"link\">" +
            Render(ATex::FileLocationOf(file.c_str(), comment.line, "(Edit)"), 3) + "</span><br/></span>");
    // Spelled out once without the block helper, so a wrong conversion of blanks and markup
    // characters cannot hide in both sides of the comparison.
    EXPECT_NE(page.find("The&nbsp;&lt;length&gt;&nbsp;&amp;&nbsp;more"), std::string::npos) << page;
}

TEST_F(DescriptionTest, DefiningTokenLocatesAValueWithCharacterReferencesInItsLabel) {
    // The file name is split into two literals because the letters after the escape are hex digits
    // and would be read as part of it.
    const AToken token(261, "y",
                       Name("/models/M\xc3\xb6"
                            "del.kiv"),
                       7);
    valuetest::TestExpression expression(
        number, {}, [](KivValue&) {}, "1 + 1", nullptr, &token);
    number->SetDefiningExpression(&expression);
    const std::string page = Page(*number, ATex::HtmlLinks);
    // The two bytes c3 b6 are the character with number 3 * 64 + 54 = 246. The label turns it into
    // a character reference, and the link text then escapes the ampersand of that reference once
    // more.
    EXPECT_NE(Section(page, "Kivlang Location:").find(">M&amp;#246;del.kiv (Line: 7)</a>"), std::string::npos)
        << Section(page, "Kivlang Location:");
    EXPECT_EQ(Section(page, "Kivlang Location:"),
              "<span class=\"link\">" +
                  Render(ATex::FileLocationOf("/models/M\xc3\xb6"
                                              "del.kiv",
                                              7, "M&#246;del.kiv (Line: 7)"),
                         3) +
                  "</span>");
    // The expression and the token are local and the value outlives them, so the link is cut
    // before they go.
    number->SetDefiningExpression(nullptr);
}

TEST_F(DescriptionTest, ReferencesInsideMainDescribeTheirTarget) {
    KivRefObject* inside = MakeReference(main.get(), "R", folder);
    const std::string page = Page(*inside, ATex::Markup);
    const std::string section =
        "-------------------------------\n<b>Target-object description:</b><br/><br/>";
    const std::size_t at = page.find(section);
    ASSERT_NE(at, std::string::npos) << page;
    // Everything after the heading is exactly the page that the folder writes for itself.
    EXPECT_EQ(page.substr(at + section.size()), Page(*folder, ATex::Markup));

    // In the browser page the target's boxes are marked by class: identifiers stay unique.
    const std::string browser = Page(*inside, ATex::HtmlLinks);
    EXPECT_EQ(Count(browser, "<div id=\"topbox\">"), 1u);
    EXPECT_EQ(Count(browser, "<div id=\"typebox\">"), 1u);
    const std::size_t target = browser.find("<div class=\"target_object_info\">");
    ASSERT_NE(target, std::string::npos);
    // The target's box has to follow the opening tag of its section directly.
    EXPECT_EQ(browser.find("<div class=\"topbox\">"),
              target + std::string("<div class=\"target_object_info\">").size());
    EXPECT_NE(browser.find("<div class=\"typebox\">", target), std::string::npos);

    // A target outside "Main" (here under a global root) is not described.
    std::unique_ptr<KivFolder> global = MakeRoot("Global");
    KivFolder* outside = MakeFolder(global.get(), "Lib");
    KivRefObject* toGlobal = MakeReference(main.get(), "G", outside);
    EXPECT_EQ(Page(*toGlobal, ATex::Markup).find("Target-object description:"), std::string::npos);
    EXPECT_EQ(Page(*toGlobal, ATex::HtmlLinks).find("target_object_info"), std::string::npos);
    // The reference sits in the main folder, which lives until TearDown, but its target goes with
    // the local global root. It is therefore deleted first.
    delete toGlobal;
}

TEST_F(DescriptionTest, SystemDescriptionsAreWrittenInThePageMode) {
    auto* described = Stamp(new DescribedFolder(main.get(), Name("D"), OptionalSpec()));
    const std::string page = Page(*described, ATex::HtmlLinks);
    // The 3 in the text shows that the description was written while the process-wide mode was
    // HtmlLinks, the mode of the page.
    EXPECT_NE(
        page.find("<div class=\"default_body\"><div class=\"seperator_heading\"><hr/><b>System "
                  "description:</b><br/><br/></div><div class=\"no_wrap\">Segments: 3<br />\n</div></div>"),
        std::string::npos)
        << page;
    const std::string markup = Page(*described, ATex::Markup);
    EXPECT_NE(
        markup.find("-------------------------------\n<b>System description:</b><br/><br/>Segments: 1<br/>"
                    "-------------------------------\n<b>Class Operations:"),
        std::string::npos)
        << markup;
    // The process-wide mode is plain again afterwards.
    EXPECT_EQ(ATex::GetCurrentTextMode(), ATex::Plain);
}

TEST_F(DescriptionTest, ObjectDescriptionOperationShowsTheMarkupPage) {
    // Stands in for the user interface and collects the windows that the operation opens.
    classopstest::ScriptedEngine engine;
    EXPECT_EQ(number->RunClassOperation(Name("Object Description"), nullptr, nullptr), 1);
    ASSERT_EQ(engine.windows.size(), 1u);
    // Each window is recorded as its title, a bar and its text.
    EXPECT_EQ(engine.windows[0], "Object Description|" + Page(*number, ATex::Markup));
}

TEST_F(DescriptionTest, HtmlPagesPassTheHtmlParser) {
    if (!xmllinttest::HasXmlLint())
        GTEST_SKIP() << "xmllint is not installed";
    modeltest::ParsedModel model("Main = {\n  /// A <b>bold</b> comment\n  KivFloat y = 1;\n  /// x < y\n  "
                                 "KivFolder G = {};\n};");
    ASSERT_FALSE(model.Construct().has_value());
    auto* text = Stamp(new KivStringVar(folder, Name("Label"), OptionalSpec()));
    // Together with the comments of the model text, this puts unescaped markup characters into
    // values and documentation, where a missed escape would make the parser complain.
    text->SetStringAt(Name("a < b && \"c\" > d"), 0);
    KivFloat* matrix = MakeMatrix(folder, "M", 4, 3);
    KivRefObject* reference = MakeReference(main.get(), "R", folder);
    auto* described = Stamp(new DescribedFolder(main.get(), Name("D"), OptionalSpec()));

    for (KivObject* object :
         std::vector<KivObject*>{number, text, matrix, folder, reference, described,
                                 model.Root().FindMember("y"), model.Root().FindMember("G")}) {
        // Plain and Markup are left out, as they are not HTML pages.
        for (int mode : {ATex::Html, ATex::HtmlLinks}) {
            const std::string page = Page(*object, mode);
            const registrytest::CommandResult checked =
                xmllinttest::XmlLint("--html --noout", page, "page.html");
            // xmllint's HTML parser reports problems on its output, whatever its status.
            EXPECT_EQ(checked.output, "") << KivObject::GetCompleteName(object) << " mode " << mode << "\n"
                                          << page;
            EXPECT_EQ(checked.status, 0);
        }
    }
}
