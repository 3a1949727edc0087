// The markup parser: runs of bodies fed whole and split at every position, documents with their
// header, and the elements a list read keeps.

#include "gui/kit/MarkupParser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One piece of output as the sink received it. An empty tag and style 0 mean plain text; target
// and line are filled from the attributes of links and stay empty otherwise. Different tags can
// share a style: h4 and b both have 4.
struct MarkupRun {
    std::string tag;
    std::string text;
    int style = 0;
    std::string target;
    std::string line;
    friend bool operator==(const MarkupRun&, const MarkupRun&) = default;
    // GoogleTest prints runs through this operator when a comparison fails.
    friend std::ostream& operator<<(std::ostream& out, const MarkupRun& run) {
        return out << "{" << run.tag << "|" << run.text << "|" << run.style << "|" << run.target << "|"
                   << run.line << "}";
    }
};

// Keeps the runs; adjacent plain runs are one (a chunk's end may cut plain text anywhere).
class RunRecorder : public MarkupRunSink {
public:
    void AppendRun(std::string_view tag, std::string_view text, int style, std::string_view target,
                   std::string_view line) override {
        // Collected before the merge below, so it holds the text of tagged and plain runs alike.
        all += text;
        // Merges only when both runs are plain. Tagged runs stay apart even with equal tags,
        // because each stands for one element.
        if (tag.empty() && !runs.empty() && runs.back().tag.empty()) {
            runs.back().text += text;
            return;
        }
        // The views are copied: the tests pass temporary strings to the parser, so the views may
        // not outlive the call.
        runs.push_back({std::string(tag), std::string(text), style, std::string(target), std::string(line)});
    }
    // Covers text from earlier ParseBody calls too. The cases for headings depend on what came
    // before: "<h1>Title</h1>" alone gives "Title\n", while a heading after "ab" starts with two
    // line breaks.
    bool HoldsText() const override { return !all.empty(); }
    std::vector<MarkupRun> runs;
    std::string all;
};

// The single run that the recorder makes of any sequence of plain pieces.
std::vector<MarkupRun> PlainRuns(const std::string& text) {
    return {{"", text, 0, "", ""}};
}

struct BodyCase {
    const char* name;
    std::string body;
    std::vector<MarkupRun> runs;
};

const std::vector<BodyCase>& BodyCases() {
    // Errors are part of the output: the tags appear literally with the message behind them, and
    // the element loses its style. Thus "x</code>y" gives one plain run with the message between
    // the tag and "y". A kv:edt fills target and line only when it has exactly the attributes file
    // and line, in either order; with one or three attributes both stay empty, but the text keeps
    // style 9.
    static const std::vector<BodyCase> cases = {
        {"unknown element shown literally", "x<foo>y</foo>z", PlainRuns("x<foo>y</foo>z")},
        {"a < before a letter of no tag", "1 <q 2 <bx</bq", PlainRuns("1 <q 2 <bx</bq")},
        {"heading first", "<h1>Title</h1>", {{"h1", "Title\n", 1, "", ""}}},
        {"heading after text", "ab<h2>Sub</h2>", {{"", "ab", 0, "", ""}, {"h2", "\n\nSub\n", 2, "", ""}}},
        {"h3 and h4", "<h3>a</h3><h4>b</h4>", {{"h3", "a\n", 3, "", ""}, {"h4", "\n\nb\n", 4, "", ""}}},
        {"line break", "a<br/>b", PlainRuns("a\nb")},
        {"line break with a blank is text", "a<br />b", PlainRuns("a<br />b")},
        {"line break inside an element", "<b>a<br/>b</b>", {{"b", "a\nb", 4, "", ""}}},
        {"em closed by code", "<em>t</code>",
         PlainRuns("<em>t</code> - ERROR : END TAG DOES NOT MATCH START TAG. ")},
        {"two start tags", "<b><em>t</em>",
         PlainRuns("<b><em> ERROR : START TAG UNEXPECTED.t</em> ERROR : END TAG UNEXPECTED.")},
        {"start tag inside text", "<b>t<em>u", PlainRuns("<b>t<em> ERROR : END TAG EXPECTED.u")},
        {"malformed end tag", "x</em y>z", PlainRuns("x<em y> - ERROR : MALFORMED END TAG. z")},
        {"end tag without start", "x</code>y", PlainRuns("x</code> ERROR : END TAG UNEXPECTED.y")},
        {"styles",
         "<em>e</em><code>c</code><kv:codecomment>m</kv:codecomment><kv:systemtext>s</kv:systemtext>",
         {{"em", "e", 5, "", ""},
          {"code", "c", 6, "", ""},
          {"kv:codecomment", "m", 7, "", ""},
          {"kv:systemtext", "s", 8, "", ""}}},
        {"attributes of an element that takes none are ignored", "<b x=\"1\">t</b>", {{"b", "t", 4, "", ""}}},
        {"edt with both attributes",
         "<kv:edt file=\"/m/a.kiv\" line=\"12\">a.kiv(12)</kv:edt>",
         {{"kv:edt", "a.kiv(12)", 9, "/m/a.kiv", "12"}}},
        {"edt with the attributes the other way",
         "<kv:edt line=\"3\"  file = \"b.kiv\" >b</kv:edt>",
         {{"kv:edt", "b", 9, "b.kiv", "3"}}},
        {"edt with file only", "<kv:edt file=\"/m/a.kiv\">a.kiv</kv:edt>", {{"kv:edt", "a.kiv", 9, "", ""}}},
        {"edt with a third attribute",
         "<kv:edt file=\"f\" line=\"1\" x=\"2\">t</kv:edt>",
         {{"kv:edt", "t", 9, "", ""}}},
        {"links with their attribute",
         "<a href=\"https://kivano.org/\">site</a><kv:os_explorer file=\"/m\">m</kv:os_explorer>"
         "<kv:cmd cmd=\"go\">c</kv:cmd><kv:obj name=\"Main.A\">A</kv:obj><kv:cls; name=\"KivSeg\">S</kv:cls;>"
         "<kv:loadmain file=\"/m/x.main.kiv\">l</kv:loadmain>",
         {{"a", "site", 9, "https://kivano.org/", ""},
          {"kv:os_explorer", "m", 9, "/m", ""},
          {"kv:cmd", "c", 9, "go", ""},
          {"kv:obj", "A", 9, "Main.A", ""},
          {"kv:cls;", "S", 9, "KivSeg", ""},
          {"kv:loadmain", "l", 9, "/m/x.main.kiv", ""}}},
        {"a link with a broken attribute takes its text",
         "<a href=\"\">t</a><a hr ef=\"u\">v</a>",
         {{"a", "t", 9, "", ""}, {"a", "v", 9, "", ""}}},
        {"links without attributes",
         "<kv:zavuv>w.ws</kv:zavuv><kv:kivproj>p.kivproj</kv:kivproj><kv:msg>ERROR(OBJ1)</kv:msg>",
         {{"kv:zavuv", "w.ws", 9, "", ""},
          {"kv:kivproj", "p.kivproj", 9, "", ""},
          {"kv:msg", "ERROR(OBJ1)", 9, "", ""}}},
        {"hlp renders nothing", "a<kv:hlp></kv:hlp>b<kv:hlp>x</kv:hlp>c", PlainRuns("abc")},
        {"character reference stays text", "&#60;b>x&#60;/b>", PlainRuns("&#60;b>x&#60;/b>")},
        {"root end stops the body", "a</kv:kivml> \n\t", PlainRuns("a")},
        {"text after the root end", "a</kv:kivml>\n zz<b>q</b>",
         PlainRuns("aERROR : UNEXPECTED TEXT FOLLOWED BY KIVML FILE END TAG.")},
        {"root end inside an element", "<b x=\"1\">t</kv:kivml>u",
         PlainRuns("<b  x=\"1\">t</kv:kivml> ERROR : <kv:kivml> END TAG UNEXPECTED.u")},
        {"tags match with case", "<B>x</B><Em>", PlainRuns("<B>x</B><Em>")},
    };
    return cases;
}

} // namespace

TEST(MarkupParser, BodiesFedWholeAndSplitAtEveryPositionGiveTheSameRuns) {
    for (const BodyCase& c : BodyCases()) {
        RunRecorder whole;
        MarkupParser parser;
        // The streaming form, given the whole body in one call.
        parser.ParseBody(c.body, &whole);
        EXPECT_EQ(whole.runs, c.runs) << c.name;

        RunRecorder once;
        // The one-shot form must give the same runs without a parser object of the caller's own.
        MarkupParser::RenderBody(c.body, &once);
        EXPECT_EQ(once.runs, c.runs) << c.name;

        // Both ends are included, so an empty first or last piece must change nothing. A body of 4
        // bytes is split in 5 ways.
        for (std::size_t split = 0; split <= c.body.size(); ++split) {
            RunRecorder pieces;
            MarkupParser streaming;
            // The piece is a temporary that ends with the statement, so the parser has to keep its
            // own copy of an unfinished tag for the next call.
            streaming.ParseBody(c.body.substr(0, split), &pieces);
            streaming.ParseBody(c.body.substr(split), &pieces);
            EXPECT_EQ(pieces.runs, c.runs) << c.name << ", split at " << split;
        }
    }
}

TEST(MarkupParser, ChunksOfEverySizeGiveTheRunsOfTheWhole) {
    // Every case's body, one after the other, fed in chunks of 1 to 17 bytes: a chunk may end
    // inside any tag of the earlier cases.
    std::string all;
    for (const BodyCase& c : BodyCases()) {
        // Bodies with the root end tag are left out, because it stops the body and the text of
        // later cases would turn into an error.
        if (c.body.find("kv:kivml") == std::string::npos)
            all += c.body + "\n";
    }
    RunRecorder whole;
    MarkupParser parser;
    // The reference comes from the parser itself, not from the table: joined bodies give other
    // runs, as headings now follow text and plain runs of neighbouring cases merge.
    parser.ParseBody(all, &whole);
    for (std::size_t size = 1; size <= 17; ++size) {
        RunRecorder pieces;
        MarkupParser streaming;
        // substr stops at the end of the text, so the last chunk may be shorter than size.
        for (std::size_t at = 0; at < all.size(); at += size)
            streaming.ParseBody(all.substr(at, size), &pieces);
        EXPECT_EQ(pieces.runs, whole.runs) << "chunks of " << size;
    }
}

TEST(MarkupParser, APartialTagAtTheEndOfAOneShotRenderingIsDropped) {
    // A cut tag name, an element without its end and a cut attribute. In the second body the text
    // "open" goes too, since it belongs to the element that never closed.
    for (const char* body : {"ab<kv:ed", "ab<b>open", "ab<a href=\"x"}) {
        RunRecorder runs;
        MarkupParser::RenderBody(body, &runs);
        EXPECT_EQ(runs.runs, PlainRuns("ab")) << body;
    }
    RunRecorder none;
    MarkupParser::RenderBody("", &none);
    // An empty body gives no run at all, not a run with empty text.
    EXPECT_TRUE(none.runs.empty());
}

TEST(MarkupParser, ResetForgetsAPendingElement) {
    RunRecorder runs;
    MarkupParser parser;
    // The element is not closed, so its tag and text wait in the parser.
    parser.ParseBody("<b>half", &runs);
    parser.Reset();
    parser.ParseBody("x</b>", &runs);
    // "half" is gone, and the end tag no longer finds a start. Without the reset, the two pieces
    // would have closed as one element with the text "halfx".
    EXPECT_EQ(runs.runs, PlainRuns("x</b> ERROR : END TAG UNEXPECTED."));
}

TEST(MarkupParser, DocumentsNeedTheirHeader) {
    const std::string header = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kv:kivml xmlns:kv=\"uri:1\">\n";
    // A document with a bad header gives this one run and nothing of its content.
    const std::vector<MarkupRun> formatError = PlainRuns(std::string(MarkupParser::FormatError));
    struct Case {
        const char* name;
        std::string text;
        std::vector<MarkupRun> runs;
    };
    // The rows with another version or encoding write "<kv:kivml >" with a blank, so the
    // declaration alone is what fails there; the root tag without a blank has its own row.
    // Whitespace only gives no runs and no error, and neither does a header with no body after it.
    const Case cases[] = {
        {"plain header", header + "<b>x</b></kv:kivml>", {{"b", "x", 4, "", ""}}},
        {"capital UTF-8 and blanks",
         "\r\n <?  xml  version = \"1.0\"\tencoding=\"UTF-8\" ?>\n\n<kv:kivml\txmlns:kv=\"uri:1\"\n xmlns:a "
         "= \"b\">  \n\nt"
         "</kv:kivml>\n",
         PlainRuns("t")},
        {"root without a blank",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kv:kivml>\n<b>x</b></kv:kivml>", formatError},
        {"no header", "<b>x</b>", formatError},
        {"another version", "<?xml version=\"1.1\" encoding=\"utf-8\"?><kv:kivml >x</kv:kivml>", formatError},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"latin1\"?><kv:kivml >x</kv:kivml>",
         formatError},
        {"whitespace only", " \r\n\t", {}},
        {"text after the root end",
         header + "<b>x</b></kv:kivml>\n\nmore",
         {{"b", "x", 4, "", ""}, {"", std::string(MarkupParser::TrailingTextError), 0, "", ""}}},
        {"a header alone", header, {}},
    };
    for (const Case& c : cases) {
        RunRecorder runs;
        // The document form checks the header first and then renders what follows the root tag as
        // a body.
        MarkupParser::RenderDocument(c.text, &runs);
        EXPECT_EQ(runs.runs, c.runs) << c.name;
    }
}

TEST(MarkupParser, AListReadKeepsEveryElementInOrder) {
    // The blanks between the elements and the loose text give no records, so three elements make
    // three records in their order.
    const auto records = MarkupParser::ReadList(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kv:kivml xmlns:kv=\"uri:1\">\n"
        "  <kv:edt>/m/a.kiv</kv:edt>    <kv:loadmain file=\"/m/a.kiv\">(Load as main file)</kv:loadmain>\n"
        "  <kv:kivproj>/p/b.kivproj</kv:kivproj>\nloose text\n</kv:kivml>");
    // An ASSERT, because the checks below index into the list.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].tag, "kv:edt");
    EXPECT_EQ(records[0].text, "/m/a.kiv");
    EXPECT_EQ(records[1].tag, "kv:loadmain");
    // The text is what stands between the tags, not the file attribute.
    EXPECT_EQ(records[1].text, "(Load as main file)");
    EXPECT_EQ(records[2].tag, "kv:kivproj");
    EXPECT_EQ(records[2].text, "/p/b.kivproj");
    // The element itself is well formed; without the header the list is empty.
    EXPECT_TRUE(MarkupParser::ReadList("<kv:edt>/m/a.kiv</kv:edt>").empty());
}
