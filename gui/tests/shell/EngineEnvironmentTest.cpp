// The environment the desktop hands to the engine: each folder under its own KIVANO_ definition,
// and names outside ASCII as character references.

#include "gui/shell/EngineEnvironment.h"

#include "gui/tests/GuiTestSupport.h"

#include <gtest/gtest.h>

// The UTF-8 bytes are decoded to a code point, which is written in decimal. C3 B6 gives 3 * 64 +
// 54 = 246, and the three bytes E5 B1 B1 give 5 * 4096 + 49 * 64 + 49 = 23665.
TEST(EngineEnvironment, NamesOutsideAsciiBecomeCharacterReferences) {
    EXPECT_EQ(AsciiWithCharRefs("host-1"), "host-1");
    EXPECT_EQ(AsciiWithCharRefs("J\xC3\xB6rg"), "J&#246;rg");
    EXPECT_EQ(AsciiWithCharRefs("\xE5\xB1\xB1\xE7\x94\xB0"), "&#23665;&#30000;");
    EXPECT_EQ(AsciiWithCharRefs(""), "");
}

class EngineEnvironmentTest : public guitest::GuiTest {};

TEST_F(EngineEnvironmentTest, EachFolderReachesItsDefinition) {
    // The values are matched by position, so each one is different and a swapped pair would show
    // up under the wrong definition. The program's folder is not passed on its own: "/prog" is
    // derived from "/prog/kivano".
    HandEnvironmentToEngine(*app, {"/inst", "/prog/kivano", "/common", "/roaming", "/local", "/docs",
                                   "/tmp-root", "h\xC3\xB4te", "J\xC3\xB6rg"});
    std::string text;
    app->GetProductSystemDefinitions(text, nullptr);
    for (const char* expected :
         {"KIVANO_PATH_INSTALLDIR =---\"/inst", "KIVANO_PATH_EXEDIR =---\"/prog",
          "KIVANO_PATH_EXE =---\"\\\"/prog/kivano", "KIVANO_PATH_APPDATA =---\"/roaming",
          "KIVANO_PATH_APPDATA_COMMON =---\"/common", "KIVANO_PATH_APPDATA_LOCAL =---\"/local",
          "KIVANO_PATH_MYFILES =---\"/docs", "KIVANO_HOSTNAME =---\"\\\"h&#244;te",
          "KIVANO_USERNAME =---\"\\\"J&#246;rg"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}
