#pragma once
// The golden texts of the message catalogue (Kivlang/tests/data/message_catalogue_golden.json):
// one entry per message class of every library, with the library whose catalogue holds it
// ("library", Kivlang when left out). Each library's catalogue test checks its own entries with
// ExpectCatalogueMatchesGolden after Kivano has started with that library.

#include "Kivlang/KivlangMessageCatalogue.h"
#include "core/AStdUsrMsg.h"
#include "core/MessageGroup.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace messagetest {

// The source root, from the folder of the running test's fixtures.
inline std::filesystem::path SourceRoot() {
    return std::filesystem::path(KIVANO_TEST_DATA_DIR) / ".." / "..";
}

// One prototype as the catalogue must show it: its id, its class, its template (mode 0, template
// view) and its explanation (mode 0). The texts are those of Kivano's message catalogue.
struct Golden {
    std::string library;
    std::string id;
    std::string className;
    std::string templateText;
    std::string explanation;
};

inline std::vector<Golden> ReadGolden() {
    boost::property_tree::ptree root;
    boost::property_tree::read_json(
        (SourceRoot() / ".." / "Kivlang" / "tests" / "data" / "message_catalogue_golden.json").string(),
        root);
    std::vector<Golden> golden;
    for (const auto& [key, entry] : root)
        golden.push_back({entry.get<std::string>("library", "Kivlang"), entry.get<std::string>("id"),
                          entry.get<std::string>("class"), entry.get<std::string>("template"),
                          entry.get<std::string>("explanation")});
    return golden;
}

// Checks every golden entry of `library` against the library's message classes: one entry per
// class, the id its registration gave, the prototype's template and explanation, the lookup by
// id and the explanation page.
inline void ExpectCatalogueMatchesGolden(const std::vector<KivlangMessageClass>& classes,
                                         std::string_view library) {
    std::vector<Golden> golden = ReadGolden();
    std::erase_if(golden, [&](const Golden& g) { return g.library != library; });
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(golden.size(), classes.size()) << "every message class has its golden text";
    for (const Golden& g : golden) {
        SCOPED_TRACE(g.id + " " + g.className);
        const KivlangMessageClass* c = nullptr;
        for (const KivlangMessageClass& candidate : classes)
            if (candidate.className == g.className)
                c = &candidate;
        ASSERT_NE(c, nullptr) << "the class exists";
        MessageType* type = c->getter();
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type, c->getter()) << "the getter answers one record";
        EXPECT_EQ(type->GetId(), g.id);
        EXPECT_EQ(c->numbered, g.id != "0");
        ASSERT_NE(type->GetPrototype(), nullptr);
        EXPECT_EQ(type->GetPrototype()->ToString(ATex::Plain, ATex::TemplateView), g.templateText);
        EXPECT_EQ(type->GetPrototype()->ExplanationString(), g.explanation);
        if (g.id == "0") {
            EXPECT_EQ(FindMessageTypeById("0"), nullptr);
            continue;
        }
        EXPECT_EQ(FindMessageTypeById(g.id), type);
        const std::string headline = g.templateText.substr(0, g.templateText.find('('));
        MessageType* found = nullptr;
        std::string page;
        ASSERT_TRUE(AUsrIO::GetMessageExplanationText(headline + "(" + g.id + ")", found, page));
        EXPECT_EQ(found, type);
        EXPECT_EQ(page, g.templateText + "\n\nExplanation:\n" + g.explanation);
    }
}

} // namespace messagetest
