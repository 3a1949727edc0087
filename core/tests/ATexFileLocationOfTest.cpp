/*
 * Pins the exact text that FileLocationOf and its derived class FileNameOf write for a path with
 * an optional line, column and label. Blocks go through ToString in the plain, markup and HTML
 * modes, and in the template view, where a fixed placeholder replaces their data. Further tests
 * cover how a path is escaped inside a link and how cloning carries the fields over.
 */
#include "core/ATexFileLocationOf.h"

#include <gtest/gtest.h>
#include <memory>

using namespace ATex;

TEST(ATexFileLocationOf, WritesInEveryMode) {
    struct Case {
        const char* name;
        std::unique_ptr<FileLocationOf> block;
        const char* plain;
        const char* markup;
        const char* html;
        const char* htmlLinks;
    };
    const Case cases[] = {
        {"path and line", std::make_unique<FileLocationOf>("D:\\m\\a.kiv", 12), "D:\\m\\a.kiv(12)",
         "<kv:edt file=\"D:\\m\\a.kiv\" line=\"12\">a.kiv(12)</kv:edt>", "D:\\m\\a.kiv(12)",
         "<a href=\"about:Kivano -ed &quot;D:\\m\\a.kiv:12&quot;\">a.kiv(12)</a>"},
        {"line 0", std::make_unique<FileLocationOf>("/m/b.kiv", 0), "/m/b.kiv",
         "<kv:edt file=\"/m/b.kiv\">b.kiv</kv:edt>", "/m/b.kiv",
         "<a href=\"about:Kivano -ed &quot;/m/b.kiv&quot;\">b.kiv</a>"},
        {"no line", std::make_unique<FileLocationOf>("/m/b.kiv", std::nullopt), "/m/b.kiv",
         "<kv:edt file=\"/m/b.kiv\">b.kiv</kv:edt>", "/m/b.kiv",
         "<a href=\"about:Kivano -ed &quot;/m/b.kiv&quot;\">b.kiv</a>"},
        {"column", std::make_unique<FileLocationOf>("c.kiv", 3, 7, ""), "c.kiv(3,7)",
         "<kv:edt file=\"c.kiv\" line=\"3\">c.kiv(3,7)</kv:edt>", "c.kiv(3,7)",
         "<a href=\"about:Kivano -ed &quot;c.kiv:3&quot;\">c.kiv(3,7)</a>"},
        {"column 0", std::make_unique<FileLocationOf>("c.kiv", 3, 0, ""), "c.kiv(3)",
         "<kv:edt file=\"c.kiv\" line=\"3\">c.kiv(3)</kv:edt>", "c.kiv(3)",
         "<a href=\"about:Kivano -ed &quot;c.kiv:3&quot;\">c.kiv(3)</a>"},
        {"label", std::make_unique<FileLocationOf>("/m/a.kiv", 5, "the model"), "/m/a.kiv(5)",
         "<kv:edt file=\"/m/a.kiv\" line=\"5\">the model</kv:edt>", "/m/a.kiv(5)",
         "<a href=\"about:Kivano -ed &quot;/m/a.kiv:5&quot;\">the model</a>"},
        {"file name", std::make_unique<FileNameOf>("/d/x y.txt", 2), "/d/x y.txt(2)",
         "<a href=\"/d/x y.txt\">x y.txt(2)</a>", "/d/x y.txt(2)",
         "<a href=\"file:///d/x y.txt\">x y.txt(2)</a>"},
        {"empty", std::make_unique<FileLocationOf>(), "", "<kv:edt file=\"\"></kv:edt>", "",
         "<a href=\"about:Kivano -ed &quot;&quot;\"></a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToString(*c.block, Plain), c.plain);
        EXPECT_EQ(ToString(*c.block, Markup), c.markup);
        EXPECT_EQ(ToString(*c.block, Html), c.html);
        EXPECT_EQ(ToString(*c.block, HtmlLinks), c.htmlLinks);
        EXPECT_EQ(ToString(*c.block, 9), c.plain) << "an unknown mode writes as mode 0";
        // The template view depends on none of the fields, so one expected text serves each case,
        // even the empty block.
        EXPECT_EQ(ToString(*c.block, Plain, TemplateView), "'FileName(LineNo)'");
        EXPECT_EQ(ToString(*c.block, Html, TemplateView), "&apos;FileName(LineNo)&apos;");
    }
}

// A path is text from the user's file system: it must not break out of the link it stands in.
TEST(ATexFileLocationOf, PathsCannotBreakOutOfTheirLinks) {
    // The visible name starts after the last slash, so it holds the whole injected element. In the
    // markup attribute the quote and both angle brackets are replaced; in the element's text only
    // the opening bracket is.
    const FileLocationOf location("/m/a\"><kv:obj name=\"x\">.kiv", 4);
    EXPECT_EQ(
        ToString(location, Markup),
        "<kv:edt file=\"/m/a&#34;&#62;&#60;kv:obj name=&#34;x&#34;&#62;.kiv\" line=\"4\">a\">&#60;kv:obj "
        "name=\"x\">.kiv(4)</kv:edt>");
    EXPECT_EQ(ToString(location, HtmlLinks), "<a href=\"about:Kivano -ed &quot;/m/a&quot;&gt;&lt;kv:obj "
                                             "name=&quot;x&quot;&gt;.kiv:4&quot;\">a&quot;&gt;"
                                             "&lt;kv:obj name=&quot;x&quot;&gt;.kiv(4)</a>");
    EXPECT_EQ(ToString(location, Html), "/m/a&quot;&gt;&lt;kv:obj name=&quot;x&quot;&gt;.kiv(4)");
}

TEST(ATexFileLocationOf, ClonesKeepEveryField) {
    const FileNameOf source("/d/f.txt", 9, "label");
    std::unique_ptr<TextObject> copy = source.CloneUnique();
    // CloneUnique returns a base pointer, so the cast shows that the copy is still a FileNameOf
    // and was not cut down to a base class.
    const auto* typed = dynamic_cast<const FileNameOf*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetPath(), "/d/f.txt");
    EXPECT_EQ(typed->GetLine(), 9);
    EXPECT_EQ(typed->GetLabel(), "label");
    EXPECT_FALSE(typed->HasEditorLink());
    EXPECT_EQ(ToString(*copy, Markup), ToString(source, Markup));

    FileLocationOf location;
    // A FileLocationOf target is refused although it is the base class of the source: the classes
    // must match exactly. On success Clone returns the target it filled.
    EXPECT_EQ(source.Clone(&location), nullptr) << "a target of another class is refused";
    EXPECT_EQ(FileLocationOf("a.kiv", 1).Clone(&location), &location);
    EXPECT_EQ(location.GetPath(), "a.kiv");
    EXPECT_TRUE(location.HasEditorLink());
}
