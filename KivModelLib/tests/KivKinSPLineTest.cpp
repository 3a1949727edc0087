// The shortest-path wrapping line in a loaded model: its configuration checks and messages, the
// mesh counts, the size of P, the initial wrap positions and the accessors of the drawing.

#include "MechTestSupport.h"

#include "KivModelLib/KivKinSPLine.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class KivKinSPLineTest : public mechtest::MechAppTest {
protected:
    // Loads "Main = { frames; line }" with the line's members `members` (after its two via
    // points); answers the message that ended the load, if any.
    std::optional<AUsrIO::AStdUsrMsg> LoadLine(const std::string& members, const std::string& extra = "") {
        const std::string text =
            "Main = {\n"
            "  KivFixedRefFrame P0 = { Origin = {1.5, 0.0, 4.0}; };\n"
            "  KivFixedRefFrame P1 = { Origin = {1.5*cos(2.5), 1.5*sin(2.5), 6.0}; };\n" +
            extra +
            "  KivKinSPLine Line = {\n"
            "    KivRefFrame &F0 = Main.P0;\n"
            "    KivRefFrame &F1 = Main.P1;\n" +
            members + "\n  };\n};\n";
        filetest::WriteFile(folder / "line.kiv", text);
        return Load((folder / "line.kiv").string());
    }
};

TEST_F(KivKinSPLineTest, ALineWithoutSurfaceIsRefused) {
    const auto message = LoadLine("StringMesh = 10;");
    ASSERT_TRUE(message.has_value()) << log.Text();
    EXPECT_NE(
        message->ToString().find(
            "There must be a least one surface to wrap about defined in this object. Alternatively, use "
            "KivKinPLine for defining a polyline without wrapping capailities."),
        std::string::npos)
        << message->ToString();
}

} // namespace
