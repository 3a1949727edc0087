// XML files read while a model is constructed: the element tree as folders of typed values, the
// XPath registries that find each value's node again, the flattening mode, the indexing pattern
// and the files that cannot be read.
#include "KivModelLib/input/KivInputXML.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Loads models in which a KivInputXML object reads a copied fixture or a file written by the test,
// then compares three views of the result: the folders under Main.Input.Contents, the XPath
// registries and the libxml2 document the object keeps. LoadReading and LoadFixture return the
// message that stopped the load, or nothing, and Ints, Reals and Text then fetch values by model
// path. The later tests run class operations on the loaded object to reread or save it, so a load
// has to come before Run and SaveAs. A test that loads a second model calls Close first. Saved
// files are parsed again independently with libxml2 or xmllint.
std::vector<std::string> CompleteMemberNames(const KivObject* object) {
    std::vector<std::string> names;
    // The cast gives null both for a null object and for one that is no folder, so an absent path
    // and an empty folder both return an empty list.
    if (const auto* folder = dynamic_cast<const KivFolder*>(object))
        for (const KivObject* member : folder->GetMembers())
            names.push_back(KivObject::GetCompleteName(member, folder));
    return names;
}

// The nodes that the expression selects in the document.
std::vector<xmlNode*> Select(xmlDoc* document, const std::string& path) {
    std::vector<xmlNode*> nodes;
    xmlXPathContext* context = xmlXPathNewContext(document);
    xmlXPathObject* result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context);
    // A malformed expression gives a null result, and a result that is no node set has no
    // nodesetval. Both come out as an empty vector, which the size checks of the callers then
    // report.
    if (result != nullptr && result->nodesetval != nullptr)
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(result->nodesetval->nodeTab[i]);
    // This releases the result's array but not the elements, attributes and texts it points to.
    // Those belong to the document, so the returned pointers hold until that document is freed.
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return nodes;
}

// xmlNodeGetContent joins the text of all descendants of an element and gives the value of an
// attribute, so one helper serves both kinds of node.
std::string NodeText(xmlNode* node) {
    xmlChar* text = xmlNodeGetContent(node);
    std::string result = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    // libxml2 hands over a fresh copy of the text that the caller must free. It is freed after
    // std::string has taken its own copy.
    xmlFree(text);
    return result;
}

class KivInputXMLTest : public mechtest::MechAppTest {
protected:
    // Loads a model whose input object "Input" reads `file` with the extra member settings.
    std::optional<AUsrIO::AStdUsrMsg> LoadReading(const std::string& file, const std::string& settings = "") {
        // The settings land inside the braces of Input, so they must be complete member
        // assignments with their own semicolons. After stands behind Input so that a test can see
        // that the model was read past the XML object.
        return LoadText("input.kiv", "Main = {\n  KivInputXML Input = { FileName = \"" + file + "\"; " +
                                         settings + " };\n  KivFloat After = {1.0};\n};\n");
    }
    std::optional<AUsrIO::AStdUsrMsg> LoadFixture(const std::string& name, const std::string& settings = "") {
        return LoadReading(CopyFixture(name), settings);
    }
    KivInputXML* Input() { return dynamic_cast<KivInputXML*>(Find("Main.Input")); }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    // Using the name of a fixture copied earlier replaces that copy, which is how the reread tests
    // change the file behind a loaded model.
    std::string Write(const std::string& name, const std::string& text) {
        filetest::WriteFile(folder / name, text);
        return Path(name);
    }
    std::vector<std::int32_t> Ints(const char* path) {
        auto* value = dynamic_cast<KivInt*>(Find(path));
        // The sentinel stands for a missing path as well as for a value of another type. Comparing
        // with Ints therefore also checks that the value was classified as an integer: a list read
        // as reals gives {-999}.
        return value != nullptr ? value->Data().ElementVector() : std::vector<std::int32_t>{-999};
    }
    std::vector<double> Reals(const char* path) {
        auto* value = dynamic_cast<KivFloat*>(Find(path));
        // As in Ints, the sentinel makes a wrong type fail the comparison instead of dereferencing
        // null.
        return value != nullptr ? value->Data().ElementVector() : std::vector<double>{-999.0};
    }
    std::string Text(const char* path) {
        auto* value = dynamic_cast<KivString*>(Find(path));
        // Looks at element 0 of the string value; the marker text tells a missing or differently
        // typed value from an empty string.
        return value != nullptr ? std::string(value->GetStringAt(0).GetView()) : "<no string>";
    }
    // Runs a class operation of the input object with the argument text; the message that ended
    // it, if any.
    std::optional<AUsrIO::AStdUsrMsg> Run(const char* operation, const std::string& argumentText = "") {
        const ACollectedStr& name = ACollectedStr::Collect(operation);
        // Input() is dereferenced without a check, so the model must be loaded and Input must
        // exist before Run is called.
        const ClassOperationEntry* entry = Input()->FindClassOperation(name);
        EXPECT_NE(entry, nullptr) << operation;
        // The expectation above has already failed the test, so returning nothing here only avoids
        // a null dereference. To the caller it looks like an operation that ended without a
        // message.
        if (entry == nullptr)
            return std::nullopt;
        // The text is parsed against the arguments that the operation itself declares. This stands
        // outside the try block, so a message thrown while parsing leaves Run as an exception and
        // is not returned as the outcome of the operation.
        const IADataList arguments =
            KivObject::ParseOperationArguments(entry->GetArguments(), argumentText.c_str(), nullptr);
        try {
            // An operation that comes back normally must return 1; one that stops does so by
            // throwing, and the handler turns the exception into the return value.
            EXPECT_EQ(Input()->RunClassOperation(name, &arguments, nullptr), 1);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message;
        }
        return std::nullopt;
    }
    std::optional<AUsrIO::AStdUsrMsg> SaveAs(const char* operation, const std::string& path) {
        // The quotes keep a path with blanks together as one argument, for example --file="/tmp/a
        // b/out.xml".
        return Run(operation, "--file=\"" + path + "\"");
    }
    // Every registered path selects exactly one node of the kept document, the one whose text
    // the value was read from.
    void ExpectPathsSelectOneNode(const std::map<std::string, KivValue*>& registry) {
        // The size must be exactly 1: with 0 the path has lost its node, and with 2 or more a
        // reread or save could not tell which node belongs to the value.
        for (const auto& [path, value] : registry) {
            SCOPED_TRACE(path);
            EXPECT_EQ(Select(Input()->GetDocument(), path).size(), 1u);
        }
    }
};

TEST_F(KivInputXMLTest, TheTrialFileBecomesFoldersOfTypedValuesInDocumentOrder) {
    const auto stopped = LoadFixture("xml_trial.xml");
    // The streamed text is evaluated only when the assertion fails, which is exactly when stopped
    // holds a message, so calling ToString here cannot touch an empty optional.
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    ASSERT_NE(Input(), nullptr);
    EXPECT_EQ(Input()->GetLoadMoment(), EvalMoment::DesignVar);
    EXPECT_NE(Input()->GetDocument(), nullptr);
    EXPECT_EQ(CompleteMemberNames(Find("Main.Input.Contents")), (std::vector<std::string>{"Trial"}));
    // Elements that share a name get a running index, Marker_00 and Marker_01, while the attribute
    // keeps its plain name and comes after the child elements.
    EXPECT_EQ(CompleteMemberNames(Find("Main.Input.Contents.Trial")),
              (std::vector<std::string>{"Marker_00", "Marker_01", "id"}));
    EXPECT_EQ(Ints("Main.Input.Contents.Trial.Marker_00._Data"), (std::vector<std::int32_t>{1, 2, 3}));
    // One real makes the whole list real: the 4.5 turns its integer-looking neighbour into 6.0
    // instead of splitting the list or rounding it.
    EXPECT_EQ(Reals("Main.Input.Contents.Trial.Marker_01._Data"), (std::vector<double>{4.5, 6.0}));
    // An attribute is a value directly under its element's folder, without the _Data member that
    // holds element text.
    EXPECT_EQ(Ints("Main.Input.Contents.Trial.id"), (std::vector<std::int32_t>{7}));
    auto* id = Find("Main.Input.Contents.Trial.id");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->GetMemberSpec().GetEvalMoment(), EvalMoment::DesignVar);
    EXPECT_EQ(id->GetMemberSpec().GetInitDemand(), InitDemand::Optional);
    EXPECT_EQ(Find("Main.Input.Contents.Trial")->GetMemberSpec().GetInitDemand(), InitDemand::Denied);

    const auto& contents = Input()->GetContentRegistry();
    ASSERT_EQ(contents.size(), 2u);
    // Matching on local-name() ignores namespace prefixes, so Select can evaluate these paths
    // without registering any namespace in its context.
    const std::string marker = "/*[local-name()='Trial']/*[local-name()='Marker']";
    // XPath positions count from 1 but the folder suffixes from 0, so [1] belongs to Marker_00 and
    // [2] to Marker_01. Pointers are compared because the registry must refer to the very objects
    // in the tree, not to copies.
    EXPECT_EQ(contents.at(marker + "[1]"), Find("Main.Input.Contents.Trial.Marker_00._Data"));
    EXPECT_EQ(contents.at(marker + "[2]"), Find("Main.Input.Contents.Trial.Marker_01._Data"));
    const auto& attributes = Input()->GetAttributeRegistry();
    ASSERT_EQ(attributes.size(), 1u);
    // An element without namesakes, here the root, gets no position in its path.
    EXPECT_EQ(attributes.at("/*[local-name()='Trial']/@id"), id);
    ExpectPathsSelectOneNode(contents);
    ExpectPathsSelectOneNode(attributes);
    EXPECT_NE(Find("Main.After"), nullptr);
}

TEST_F(KivInputXMLTest, TextsAreClassifiedAsIntegersRealsOrStrings) {
    const auto stopped = LoadFixture("xml_texts.xml");
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    const std::string base = "Main.Input.Contents.Texts.";
    // A minus sign with blanks around it is no number, so the whole text stays one string and is
    // not cut down to the integers 1 and 2.
    EXPECT_EQ(Text((base + "Dash._Data").c_str()), "1 - 2");
    // An exponent is enough to make a number real: 1e5 is a whole number, but the list still
    // becomes a KivFloat.
    EXPECT_EQ(Reals((base + "Exp._Data").c_str()), (std::vector<double>{1e5, 2.0}));
    EXPECT_EQ(Ints((base + "Octal._Data").c_str()), (std::vector<std::int32_t>{7}));
    EXPECT_EQ(Reals((base + "Half._Data").c_str()), (std::vector<double>{0.5}));
    // A decimal point with no digit after it does not count as a real, so the text is kept
    // unchanged, point included.
    EXPECT_EQ(Text((base + "Point._Data").c_str()), "5.");
    // White space around a list, as in an indented file, does not make it a string.
    EXPECT_EQ(Ints((base + "Indented._Data").c_str()), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(Ints((base + "Mixed._Data").c_str()), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Text((base + "Stats.unit").c_str()), "m & s");
    EXPECT_EQ(Ints((base + "Stats.max_00").c_str()), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(Find((base + "Stats.max").c_str()), nullptr);

    // The order is that of the file. Repeated elements such as Item are indexed from 00, and a
    // comment node shows up under the name comment.
    EXPECT_EQ(CompleteMemberNames(Find("Main.Input.Contents.Texts")),
              (std::vector<std::string>{"Dash", "Exp", "Octal", "Half", "Point", "Indented", "Empty", "Blank",
                                        "comment", "Item_00", "Item_01", "Data", "Mixed", "Stats"}));
    // Empty and blank elements, comments and CDATA sections give empty folders or nothing.
    for (const char* empty : {"Empty", "Blank", "comment", "Data"})
        EXPECT_TRUE(CompleteMemberNames(Find((base + empty).c_str())).empty()) << empty;
    EXPECT_EQ(Text((base + "Item_01._Data").c_str()), "b");
    // Mixed content: one value per text run, around the element between them.
    EXPECT_EQ(CompleteMemberNames(Find((base + "Mixed").c_str())),
              (std::vector<std::string>{"_Data", "Break", "_Data"}));
    // Both runs are named _Data, so a lookup by path reaches the first one. The second has to be
    // fetched by position: 0 is the first run, 1 the Break element, 2 the second run.
    auto* mixed = dynamic_cast<KivFolder*>(Find((base + "Mixed").c_str()));
    auto* secondRun = dynamic_cast<KivString*>(mixed->GetMember(2));
    ASSERT_NE(secondRun, nullptr);
    EXPECT_EQ(secondRun->GetStringAt(0).GetView(), "two words");
    ExpectPathsSelectOneNode(Input()->GetContentRegistry());
    ExpectPathsSelectOneNode(Input()->GetAttributeRegistry());
    // Each run of the mixed content has its own path.
    EXPECT_EQ(Input()->GetContentRegistry().at("/*[local-name()='Texts']/*[local-name()='Mixed']/text()[1]"),
              Find((base + "Mixed._Data").c_str()));
    // In mixed content the element's own path would cover both runs and the text of Break, so the
    // keys go down to text()[n]. Elements with a single run are registered under the element path
    // itself, as the Marker paths of the trial file show.
    EXPECT_EQ(Input()->GetContentRegistry().at("/*[local-name()='Texts']/*[local-name()='Mixed']/text()[2]"),
              secondRun);
}

TEST_F(KivInputXMLTest, SeparatorsAndAttributeFoldersFollowTheSettings) {
    const auto stopped =
        LoadFixture("xml_commas.xml", "NumberSeparationPattern = \",\"; AttributeFolderName = \"Attr\";");
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    EXPECT_EQ(Ints("Main.Input.Contents.Rows.Plain._Data"), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(Ints("Main.Input.Contents.Rows.Spaced._Data"), (std::vector<std::int32_t>{1, 2}));
    Close();

    const auto trial =
        LoadFixture("xml_trial.xml", "AttributeFolderName = \"Attr\"; ContentVariableName = \"v\";");
    ASSERT_FALSE(trial.has_value()) << trial->ToString() << log.Text();
    // The setting moves the attributes one level down, into a folder named Attr beside the
    // element's other members.
    EXPECT_EQ(Ints("Main.Input.Contents.Trial.Attr.id"), (std::vector<std::int32_t>{7}));
    // ContentVariableName replaces the default member name _Data, so the list is now found under
    // v.
    EXPECT_EQ(Ints("Main.Input.Contents.Trial.Marker_00.v"), (std::vector<std::int32_t>{1, 2, 3}));
    // The attribute must have moved, not been duplicated at its old place.
    EXPECT_EQ(Find("Main.Input.Contents.Trial.id"), nullptr);
    // Registry paths follow the XML, not the folders of the model. The extra Attr level must not
    // appear in them, or they would select nothing.
    ExpectPathsSelectOneNode(Input()->GetAttributeRegistry());
}

TEST_F(KivInputXMLTest, PathsUseTheChildAxisSoNestedNamesakesStayApart) {
    const auto stopped = LoadFixture("xml_nested.xml");
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    const auto& contents = Input()->GetContentRegistry();
    ASSERT_EQ(contents.size(), 2u);
    // The file holds two elements named c, one directly under a and one under a/b. A path that
    // searched all descendants of a would select both, so the node count and the text comparison
    // each guard against the mix-up.
    for (const auto& [path, value] : contents) {
        SCOPED_TRACE(path);
        const auto nodes = Select(Input()->GetDocument(), path);
        ASSERT_EQ(nodes.size(), 1u);
        // The node's text is parsed independently of the input object: the path through b leads to
        // the text 1 and must be registered with the value {1}, the direct child c with {2}.
        EXPECT_EQ(std::vector<std::int32_t>{std::stoi(NodeText(nodes[0]))},
                  dynamic_cast<KivInt*>(value)->Data().ElementVector());
    }
    EXPECT_EQ(Ints("Main.Input.Contents.a.c._Data"), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(Ints("Main.Input.Contents.a.b.c._Data"), (std::vector<std::int32_t>{1}));
}

TEST_F(KivInputXMLTest, FlatteningMakesLeavesValuesOrStopsWithItsReason) {
    // An empty content name asks for flattening: a leaf element becomes a value itself instead of
    // a folder with a content member.
    const auto flat = LoadFixture("xml_flat.xml", "ContentVariableName = \"\";");
    ASSERT_FALSE(flat.has_value()) << flat->ToString() << log.Text();
    // Repeated leaves keep their name without an index; a name that is no identifier is encoded.
    EXPECT_EQ(CompleteMemberNames(Find("Main.Input.Contents.Leaves")),
              (std::vector<std::string>{"a", "a", "b&#45;c"}));
    auto* leaves = dynamic_cast<KivFolder*>(Find("Main.Input.Contents.Leaves"));
    ASSERT_NE(leaves, nullptr);
    // Two members are called a, so they are reached by position. They also show that each leaf is
    // classified on its own: 1 is an integer, 2.5 a real.
    EXPECT_EQ(dynamic_cast<KivInt*>(leaves->GetMember(0))->Data().ElementVector(),
              std::vector<std::int32_t>{1});
    EXPECT_EQ(dynamic_cast<KivFloat*>(leaves->GetMember(1))->Data().ElementVector(),
              std::vector<double>{2.5});
    EXPECT_EQ(dynamic_cast<KivString*>(leaves->GetMember(2))->GetStringAt(0).GetView(), "x");
    // Although two values share a member name, their registry keys differ, so none overwrites
    // another and all three leaves are counted.
    EXPECT_EQ(Input()->GetContentRegistry().size(), 3u);
    ExpectPathsSelectOneNode(Input()->GetContentRegistry());
    Close();

    struct Case {
        const char* what;
        const char* text;
        const char* message;
    };
    // Each text breaks one condition of flattening. The tail needs a content member that has no
    // name; the line breaks of the indented file are text nodes and so count as further children
    // of Root; a leaf that is a plain value has no folder in which to put the attribute k; and a
    // blank leaf has no value to give.
    const Case cases[] = {
        {"a text beside elements", "<Root><a>1</a>tail</Root>",
         "ContentVariableName should not be empty to create a content member!"},
        {"an indented file", "<Root>\n  <a>1</a>\n</Root>",
         "Flattening is not possible due to multiple children!"},
        {"a leaf with attributes", "<Root><a k=\"1\">1</a></Root>",
         "Flattening is not possible because leaf nodes contain attributes!"},
        {"a blank leaf", "<Root><a> </a></Root>",
         "Flattening is not possible because of the empty leaf node content!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto stopped = LoadReading(Write("flat_case.xml", c.text), "ContentVariableName = \"\";");
        ASSERT_TRUE(stopped.has_value()) << log.Text();
        EXPECT_NE(stopped->ToString().find(c.message), std::string::npos) << stopped->ToString();
        // The message must also name the FileName member, so that the user sees which setting led
        // to it.
        EXPECT_NE(stopped->ToString().find("FileName"), std::string::npos) << stopped->ToString();
        Close();
    }
}

TEST_F(KivInputXMLTest, TheIndexingPatternNeedsExactlyOneIntegerConversion) {
    struct Case {
        const char* pattern;
        const char* first; // the first Marker folder's name; none when the pattern fails
    };
    // The expected names show the pattern applied to index 0: %3d pads to three places with
    // blanks, %02d pads to two with zeros, and %% gives a literal percent sign. Patterns with no
    // integer conversion, with a second conversion or with an excessive width are refused, since
    // the pattern is a printf format that receives a single integer.
    const Case cases[] = {
        {"%d", "Marker0"},      {"_%3d", "Marker_  0"}, {"_%02d", "Marker_00"},
        {"%%_%d", "Marker%_0"}, {"_%s", nullptr},       {"_", nullptr},
        {"_%d%s", nullptr},     {"_%d_%d", nullptr},    {"_%9999d", nullptr},
    };
    const std::string file = CopyFixture("xml_trial.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto stopped = LoadReading(file, std::string("IndexingPattern = \"") + c.pattern + "\";");
        if (c.first != nullptr) {
            ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
            // The first member is the Marker with index 0, so one name is enough to check the
            // formatting.
            EXPECT_EQ(CompleteMemberNames(Find("Main.Input.Contents.Trial")).front(), c.first);
        } else {
            ASSERT_TRUE(stopped.has_value()) << log.Text();
            const std::string text = stopped->ToString();
            EXPECT_NE(text.find("Indexing pattern needs to contain an integer format specifier, i.e. %3d!"),
                      std::string::npos)
                << text;
            // The message must name the offending member besides explaining the rule.
            EXPECT_NE(text.find("IndexingPattern"), std::string::npos) << text;
        }
        Close();
    }
}

// Covers a path with no file, a file that is not well-formed and a file that loads although it
// declares entities.
TEST_F(KivInputXMLTest, MissingAndMalformedFilesStopTheLoadWithTheirTexts) {
    const auto missing = LoadReading(Path("missing.xml"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_NE(missing->ToString().find("File could not be found! Please check the path!"), std::string::npos)
        << missing->ToString();
    Close();
    // The closing tag of Trial arrives while Marker is still open, so a parser must reject the
    // text.
    const auto malformed = LoadReading(Write("broken.xml", "<Trial><Marker>1 2</Trial>"));
    ASSERT_TRUE(malformed.has_value());
    EXPECT_NE(malformed->ToString().find(
                  "The document could not be parsed sucessfully! Please provide a valid XML file!"),
              std::string::npos)
        << malformed->ToString();
    Close();
    // No file is fetched over the network and declared entities are not expanded.
    const auto entities = LoadReading(
        Write("entities.xml",
              "<!DOCTYPE r [<!ENTITY a \"1 2 3\"><!ENTITY b \"&a;&a;&a;&a;\">]><r k=\"&b;\">&b;</r>"));
    ASSERT_FALSE(entities.has_value()) << entities->ToString() << log.Text();
    // Expanded, b would be four copies of a, that is twelve numbers. The attribute instead keeps
    // the reference as literal text.
    EXPECT_EQ(Text("Main.Input.Contents.r.k"), "&b;");
    // The reference inside the element must not contribute any values either.
    EXPECT_TRUE(CompleteMemberNames(Find("Main.Input.Contents.r.b")).empty());
}

// The text of the first node that the expression selects in the XML file.
std::string TextInFile(const std::string& file, const std::string& path) {
    // Parses with libxml2 directly, not through KivInputXML, so a mistake shared by its reading
    // and saving would still show up.
    xmlDoc* document = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
    if (document == nullptr)
        return "<not parsed>";
    const auto nodes = Select(document, path);
    // Text is returned for exactly one match; otherwise the result is a marker such as <0 nodes>
    // or <2 nodes>, which makes a failed comparison explain itself. The text must be taken before
    // xmlFreeDoc, because the nodes die with the document.
    std::string text =
        nodes.size() == 1 ? NodeText(nodes[0]) : "<" + std::to_string(nodes.size()) + " nodes>";
    xmlFreeDoc(document);
    return text;
}

// The output of a command, run by the shell.
std::string CommandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // The output may arrive in pieces of up to 4096 bytes; a read of 0 bytes marks its end.
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        // pclose gives the exit status, so a failing command leaves a visible mark in the text
        // that is compared.
        if (pclose(pipe) != 0)
            output += "<failed>";
    }
    return output;
}

// Stops before the position, so that tests append [1] or [2] to choose a Marker.
const std::string kMarker = "/*[local-name()='Trial']/*[local-name()='Marker']";

TEST_F(KivInputXMLTest, RereadUpdatesTheValuesInPlace) {
    const std::string file = CopyFixture("xml_trial.xml");
    ASSERT_FALSE(LoadReading(file).has_value()) << log.Text();
    KivObject* first = Find("Main.Input.Contents.Trial.Marker_00._Data");
    // The new text has the same elements, the same types and the same list lengths as the old one;
    // only the numbers and the white space differ. That is the condition for a reread to succeed.
    Write("xml_trial.xml", "<Trial id=\"8\">\n <Marker>4 5 6</Marker><Marker>-1e-3 2.5</Marker>\n</Trial>");
    const auto stopped = Run("Reread XML file");
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString();
    // The object must be the same one as before, so that pointers and references into the tree
    // stay valid across a reread.
    EXPECT_EQ(Find("Main.Input.Contents.Trial.Marker_00._Data"), first);
    EXPECT_EQ(Ints("Main.Input.Contents.Trial.Marker_00._Data"), (std::vector<std::int32_t>{4, 5, 6}));
    EXPECT_EQ(Reals("Main.Input.Contents.Trial.Marker_01._Data"), (std::vector<double>{-1e-3, 2.5}));
    EXPECT_EQ(Ints("Main.Input.Contents.Trial.id"), (std::vector<std::int32_t>{8}));
    EXPECT_EQ(log.Count("Rereading XML file ..."), 1) << log.Text();
    EXPECT_EQ(log.Count("... Successfully reread (" + file + ");"), 1) << log.Text();
}

TEST_F(KivInputXMLTest, RereadStopsAtAChangedTreeOrValueShape) {
    struct Case {
        const char* what;
        const char* text;
        std::string message;
    };
    // A reread may change numbers but not the shape. The text 1 2 would fit two reals, yet it is
    // classified as integers and refused for a KivFloat. Four numbers do not fit a list of three,
    // and without the second Marker the path ending in [2] selects no node.
    const Case cases[] = {
        {"reals became integers", "<Trial id=\"7\"><Marker>1 2 3</Marker><Marker>1 2</Marker></Trial>",
         " Reread value does not match object type (found an integer)!"},
        {"an integer became a text",
         "<Trial id=\"seven\"><Marker>1 2 3</Marker><Marker>4.5 6</Marker></Trial>",
         " Reread value does not match object type (found a string)!"},
        {"a list gained an element", "<Trial id=\"7\"><Marker>1 2 3 4</Marker><Marker>4.5 6</Marker></Trial>",
         " Reread values need to have the same dimensions !"},
        {"an element was removed", "<Trial id=\"7\"><Marker>1 2 3</Marker></Trial>",
         "Unable reread the XML file, XML tree is not the same! Problematic XPath pattern: (" + kMarker +
             "[2]);"},
        {"a broken file", "<Trial>", "Unable to parse XML file for rereading! ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous round overwrote the file, so the fixture is copied again before each load.
        const std::string file = CopyFixture("xml_trial.xml");
        ASSERT_FALSE(LoadReading(file).has_value()) << log.Text();
        Write("xml_trial.xml", c.text);
        const auto stopped = Run("Reread XML file");
        ASSERT_TRUE(stopped.has_value());
        EXPECT_NE(stopped->ToString().find(c.message), std::string::npos) << stopped->ToString();
        EXPECT_EQ(log.Count("... Successfully reread ("), 0);
        Close();
    }
}

TEST_F(KivInputXMLTest, NestedNamesakesAreRereadAndSavedAtTheirOwnNodes) {
    const std::string file = CopyFixture("xml_nested.xml");
    ASSERT_FALSE(LoadReading(file).has_value()) << log.Text();
    Write("xml_nested.xml", "<a><b><c>10</c></b><c>20</c></a>");
    ASSERT_FALSE(Run("Reread XML file").has_value());
    EXPECT_EQ(Ints("Main.Input.Contents.a.b.c._Data"), (std::vector<std::int32_t>{10}));
    EXPECT_EQ(Ints("Main.Input.Contents.a.c._Data"), (std::vector<std::int32_t>{20}));
    // Changes one c in memory after the reread. The saved file must show 30 there and still 10 in
    // the other c, so values are written from the model and to their own nodes.
    dynamic_cast<KivInt*>(Find("Main.Input.Contents.a.c._Data"))->Data()[0] = 30;
    const std::string saved = Path("nested_saved.xml");
    ASSERT_FALSE(SaveAs("Save as XML", saved).has_value());
    EXPECT_EQ(TextInFile(saved, "/a/b/c"), "10");
    EXPECT_EQ(TextInFile(saved, "/a/c"), "30");
}

TEST_F(KivInputXMLTest, SaveAsXmlWritesTheValuesBackExactly) {
    const std::string file = CopyFixture("xml_trial.xml");
    ASSERT_FALSE(LoadReading(file).has_value()) << log.Text();
    // An unchanged save holds the same document.
    const std::string unchanged = Path("unchanged.xml");
    ASSERT_FALSE(SaveAs("Save as XML", unchanged).has_value());
    EXPECT_EQ(log.Count("... Successfully saved an XML file (" + unchanged + ");"), 1) << log.Text();
    // Canonical form evens out differences that carry no meaning, such as the quoting of
    // attributes, while a changed value, element or text would still differ.
    EXPECT_EQ(CommandOutput("xmllint --c14n '" + unchanged + "'"),
              CommandOutput("xmllint --c14n '" + file + "'"));

    auto* reals = dynamic_cast<KivFloat*>(Find("Main.Input.Contents.Trial.Marker_01._Data"));
    ASSERT_NE(reals, nullptr);
    reals->Data()[0] = 3.14159265;
    // One third has no finite decimal form. It reads back as the same double only if enough digits
    // are written, up to 17 significant ones; 0.333333 would fail the exact comparison below.
    reals->Data()[1] = 1.0 / 3.0;
    dynamic_cast<KivInt*>(Find("Main.Input.Contents.Trial.id"))->Data()[0] = -12;
    // The ending is added once: "saved" and "saved.xml" name the same file.
    ASSERT_FALSE(SaveAs("Save as XML", Path("saved")).has_value());
    const std::string saved = Path("saved.xml");
    // With --noout xmllint prints nothing for a well-formed file, so the output is just the echoed
    // word.
    EXPECT_EQ(CommandOutput("xmllint --noout '" + saved + "' && echo valid"), "valid\n");
    const std::string text = TextInFile(saved, kMarker + "[2]");
    std::istringstream numbers(text);
    double pi = 0.0;
    double third = 0.0;
    numbers >> pi >> third;
    EXPECT_EQ(pi, 3.14159265) << text;
    EXPECT_EQ(third, 1.0 / 3.0) << text;
    EXPECT_EQ(TextInFile(saved, "/Trial/@id"), "-12");
    // The list that was not touched must come out with its old text, next to the changed ones.
    EXPECT_EQ(TextInFile(saved, kMarker + "[1]"), "1 2 3");
}

TEST_F(KivInputXMLTest, SavedNumbersStaySeparatedAndTextsStayText) {
    const std::string file = Write("texts.xml", "<r><n>1 2 3</n><s>plain</s></r>");
    ASSERT_FALSE(LoadReading(file, "NumberSeparationPattern = \"\";").has_value()) << log.Text();
    auto* text = dynamic_cast<KivString*>(Find("Main.Input.Contents.r.s._Data"));
    ASSERT_NE(text, nullptr);
    // The characters < and & cannot stand bare in XML text, so saving has to escape them.
    // TextInFile parses the file and thus gives back the unescaped text.
    text->SetStringValue(ACollectedStr::Collect("a < b & c"));
    const std::string saved = Path("texts_saved.xml");
    ASSERT_FALSE(SaveAs("Save as XML", saved).has_value());
    // Without a separator the list would be saved as 123 and be read back as a single integer.
    EXPECT_EQ(TextInFile(saved, "/r/n"), "1 2 3");
    EXPECT_EQ(TextInFile(saved, "/r/s"), "a < b & c");
}

TEST_F(KivInputXMLTest, MixedContentIsSavedAndRereadRunByRunWithItsElementsKept) {
    const std::string file = Write("mixed.xml", "<r><m>1 2<b>7</b>two &amp; three</m></r>");
    ASSERT_FALSE(LoadReading(file).has_value()) << log.Text();
    // The folder m holds three members in file order: the integers 1 2, the folder b and the
    // string after it.
    auto* mixed = dynamic_cast<KivFolder*>(Find("Main.Input.Contents.r.m"));
    ASSERT_NE(mixed, nullptr);
    auto* firstRun = dynamic_cast<KivInt*>(mixed->GetMember(0));
    auto* secondRun = dynamic_cast<KivString*>(mixed->GetMember(2));
    ASSERT_NE(firstRun, nullptr);
    ASSERT_NE(secondRun, nullptr);
    firstRun->Data()[1] = 5;
    secondRun->SetStringValue(ACollectedStr::Collect("a < b"));
    const std::string saved = Path("mixed_saved.xml");
    ASSERT_FALSE(SaveAs("Save as XML", saved).has_value()) << log.Text();
    // The element between the runs survives, and each run holds its own value.
    EXPECT_EQ(TextInFile(saved, "/r/m/b"), "7");
    // Setting the content of m as a whole would remove b and merge the runs, so each value must go
    // to its own text node: 1 2 becomes 1 5 in the first and the string replaces the second.
    EXPECT_EQ(TextInFile(saved, "/r/m/text()[1]"), "1 5");
    EXPECT_EQ(TextInFile(saved, "/r/m/text()[2]"), "a < b");

    // A reread takes each run from its own text.
    Write("mixed.xml", "<r><m>3 4<b>7</b>other words</m></r>");
    ASSERT_FALSE(Run("Reread XML file").has_value()) << log.Text();
    EXPECT_EQ(Ints("Main.Input.Contents.r.m._Data"), (std::vector<std::int32_t>{3, 4}));
    // The pointer was fetched before the reread and is used again, which works because the reread
    // changes the objects in place.
    EXPECT_EQ(secondRun->GetStringAt(0).GetView(), "other words");
    EXPECT_EQ(Ints("Main.Input.Contents.r.m.b._Data"), (std::vector<std::int32_t>{7}));
}

TEST_F(KivInputXMLTest, SaveAsKivlangWritesModelTextThatLoadsBack) {
    ASSERT_FALSE(LoadFixture("xml_trial.xml").has_value()) << log.Text();
    ASSERT_FALSE(SaveAs("Save as Kivlang", Path("data.KIV")).has_value());
    // The check for the ending respects case: .KIV does not count as .kiv, so the ending is added
    // and the file is called data.KIV.kiv.
    const std::string written = Path("data.KIV.kiv");
    ASSERT_TRUE(std::filesystem::exists(written)) << log.Text();
    // An unwritable target is reported.
    ASSERT_FALSE(SaveAs("Save as Kivlang", Path("no/such/folder/data.kiv")).has_value());
    EXPECT_EQ(log.Count("The file could not be written."), 1) << log.Text();
    Close();

    // The written text is included straight into Main with no XML object around it, so the values
    // now sit under Main.Contents instead of Main.Input.Contents.
    const auto stopped = LoadText("includes.kiv", "Main = {\n#include \"data.KIV.kiv\"\n};\n");
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text() << filetest::ReadFile(written);
    // Ints and Reals also check the types, so the written text must keep integers and reals apart.
    EXPECT_EQ(Ints("Main.Contents.Trial.Marker_00._Data"), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(Reals("Main.Contents.Trial.Marker_01._Data"), (std::vector<double>{4.5, 6.0}));
    EXPECT_EQ(Ints("Main.Contents.Trial.id"), (std::vector<std::int32_t>{7}));
}

} // namespace
