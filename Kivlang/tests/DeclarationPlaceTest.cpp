#include "Kivlang/DeclarationPlace.h"

#include "LoadTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DeclarationPlaceTest : public loadtest::LoadTest {
protected:
    // The places as "file:line:column-endColumn", blank-separated; files inside the test's folder
    // by their names there.
    std::string Describe(const std::vector<DeclarationPlace>& places) const {
        const std::string folder = m_folder.string() + "/";
        std::string text;
        for (const DeclarationPlace& place : places) {
            const bool inFolder = place.file.compare(0, folder.size(), folder) == 0;
            text += (text.empty() ? "" : " ") + (inFolder ? place.file.substr(folder.size()) : place.file) +
                    ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + "-" +
                    std::to_string(place.endColumn);
        }
        return text;
    }
};

// A folder declared, opened again in an included file (twice on one line) and in the main file,
// through a reference and through a dotted name; a value declared once; a study whose class makes
// its members (one given a value, one the text never names); names used in an expression; a
// declaration that a macro writes; a name beyond ASCII.
const char* const kPlacesMain = "#define DECLARE(n) KivVar n = 6;\n"
                                "Main = {\n"
                                "  KivFolder Group = {\n"
                                "    KivVar a = 1.0; KivFolder Inner = {};\n"
                                "  };\n"
                                "  KivVar once = 2;\n"
                                "  #include \"more.kiv\"\n"
                                "  Group = { KivVar c = 3.0; };\n"
                                "  KivFolder & Alias = Group;\n"
                                "  Alias = { KivVar e = 5; };\n"
                                "  TestStudy Study = {\n"
                                "    nStep = 10;\n"
                                "  };\n"
                                "  Group.Inner = { KivVar z = 1; };\n"
                                "  KivVar uses = Study.nStep + Group.a;\n"
                                "  DECLARE(fromMacro)\n"
                                "  KivVar M\xC3\xBCller = 7;\n"
                                "};\n";
const char* const kPlacesIncluded = "Group = { KivVar b = 2.0; }; Group = { KivVar d = 4; };\n";

} // namespace

TEST_F(DeclarationPlaceTest, EveryPlaceThatDeclaresTheObjectOnceItsDeclarationFirst) {
    Write("more.kiv", kPlacesIncluded);
    const auto message = Load(Write("main.kiv", kPlacesMain));
    ASSERT_FALSE(message) << message->ToString();
    struct Case {
        const char* path; // from Main; empty for Main itself
        const char* places;
        const char* statementOf; // the object its declaring statement declares, from Main
        bool namesClass;
    };
    const Case cases[] = {
        // The Main block.
        {"", "main.kiv:2:1-5", "", false},
        // Declared, then opened again in the included file (two statements on one line: one
        // place), in the main file, through the reference and through a dotted name.
        {"Group", "main.kiv:3:13-18 more.kiv:1:1-6 main.kiv:8:3-8 main.kiv:10:3-8 main.kiv:14:3-8", "Group",
         true},
        // Opened again through a dotted name, which opens the folder that leads to it too.
        {"Group.Inner", "main.kiv:4:31-36 main.kiv:14:9-14", "Group.Inner", true},
        {"Group.b", "more.kiv:1:18-19", "Group.b", true},
        {"Group.d", "more.kiv:1:47-48", "Group.d", true},
        {"Group.e", "main.kiv:10:20-21", "Group.e", true},
        // Declared once; its use in an expression is no place of it.
        {"Group.a", "main.kiv:4:12-13", "Group.a", true},
        {"once", "main.kiv:6:10-14", "once", true},
        // A reference: its own declaration, none of its target's places.
        {"Alias", "main.kiv:9:15-20", "Alias", false},
        // "Study.nStep" in an expression only uses the study and its member.
        {"Study", "main.kiv:11:13-18", "Study", true},
        // Made by the study's class: the statement that gives it a value.
        {"Study.nStep", "main.kiv:12:5-10", "Study", true},
        // Made by the class and never named: no place (its declaring statement is its owner's).
        {"Study.Data", "", "Study", true},
        // Written by a macro: the line of the use, the column unknown.
        {"fromMacro", "main.kiv:16:-1--1", "fromMacro", true},
        // A name beyond ASCII takes its bytes of UTF-8.
        {"M&#252;ller", "main.kiv:17:10-17", "M&#252;ller", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const KivObject* object = *c.path != '\0' ? Main().FindByPath(c.path) : &Main();
        ASSERT_NE(object, nullptr);
        const std::vector<DeclarationPlace> places = GetDeclarationPlaces(*object);
        EXPECT_EQ(Describe(places), c.places);
        const std::vector<std::string> texts = LocationTextsOf(places);
        ASSERT_EQ(texts.size(), places.size());
        for (std::size_t i = 0; i < places.size(); ++i)
            EXPECT_EQ(texts[i], places[i].file + " ( " + std::to_string(places[i].line) + " )");
        const std::optional<DeclaringStatement> statement = FindDeclaringStatement(*object);
        ASSERT_TRUE(statement.has_value());
        EXPECT_EQ(statement->object, *c.statementOf != '\0' ? Main().FindByPath(c.statementOf) : &Main());
        EXPECT_EQ(statement->namesClass, c.namesClass);
    }
}

TEST_F(DeclarationPlaceTest, AnObjectOutsideTheModelTextHasNoPlaceAndNoStatement) {
    KivFolder loose(nullptr, ACollectedStr::Collect("Loose"),
                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    EXPECT_TRUE(GetDeclarationPlaces(loose).empty());
    EXPECT_FALSE(FindDeclaringStatement(loose).has_value());
}
