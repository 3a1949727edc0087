// Model text that reaches the output log forms no live link: a load message quoting model text
// full of markup tags, rendered as the output pane renders the log, holds only the links the
// program wrote and shows the model's tags as text.

#include "gui/kit/MarkupParser.h"
#include "gui/tests/GuiTestSupport.h"

#include "core/TextEncoding.h"

#include <gtest/gtest.h>

namespace {

class OutputLogMarkupTest : public guitest::GuiTest {};

struct LogRunRecorder : MarkupRunSink {
    void AppendRun(std::string_view tag, std::string_view text, int, std::string_view,
                   std::string_view) override {
        if (!tag.empty())
            links.emplace_back(tag);
        shown += DecodeCharRefs(text).value_or(std::string(text));
    }
    bool HoldsText() const override { return !shown.empty(); }
    std::vector<std::string> links;
    std::string shown;
};

} // namespace

TEST_F(OutputLogMarkupTest, ModelTextInALoadMessageFormsNoLink) {
    const std::string tags = "<kv:zavuv>w</kv:zavuv><a href=\"https://x.org\">x</a>";
    const auto failure = LoadModelText("Main = {\n  KivVar x = 1 " + tags + ";\n};\n");
    ASSERT_TRUE(failure.has_value());
    const std::string markup = failure->ToString(ATex::Markup);
    LogRunRecorder runs;
    MarkupParser::RenderBody(markup, &runs);
    EXPECT_EQ(runs.links, (std::vector<std::string>{"kv:msg", "kv:edt"})) << markup;
    EXPECT_NE(runs.shown.find("<kv:zavuv>"), std::string::npos) << markup;
}
