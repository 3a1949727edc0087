// The muscle along one string of a shortest-path sheet: its length is the selected string's, a
// SheetIndex outside the strings stops the load, and frames or surfaces the sheet does not hold
// are reported.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/muscles/KivMuscleSheet.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A sheet of three strings from a row of fixed nodes around a cylinder to a second row.
const char* const kNodes =
    R"(  KivFixedRefFrame Fix = { KivSurfCylinder Cyl = { Radius = 1.0; Length = 10.0; }; };
  KivFixedRefFrame Ball = { Origin = {0.0, -4.0, 0.0}; KivSurfSphere S = { Radius = 0.5; }; };
  KivFixedRefFrame A0 = { Origin = {1.5, 0.0, -0.5}; };
  KivFixedRefFrame A1 = { Origin = {1.5, 0.0, 0.0}; };
  KivFixedRefFrame A2 = { Origin = {1.5, 0.0, 0.5}; };
  KivFixedRefFrame B0 = { Origin = {-1.2, 0.9, 0.5}; };
  KivFixedRefFrame B1 = { Origin = {-1.2, 0.9, 1.5}; };
  KivFixedRefFrame B2 = { Origin = {-1.2, 0.9, 3.0}; };
  KivFixedRefFrame Other = { Origin = {3.0, 3.0, 3.0}; };
  KivKinSPSheet Sheet = {
    KivSurface &S = Main.Fix.Cyl;
    RefFrames = {{&Main.A0, &Main.A1, &Main.A2}, {&Main.B0, &Main.B1, &Main.B2}};
    MeshLong = {12};
  };
)";

class KivMuscleSheetTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        gSPSheetUpdateMode = gSPSheetInitMode = 0;
    }
    std::optional<AUsrIO::AStdUsrMsg> LoadMuscle(const std::string& members) {
        filetest::WriteFile(folder / "muscle.kiv",
                            std::string("Main = {\n") + kNodes +
                                "  KivMuscleSheet Muscle = {\n    KivKinSPSheet &Sheet = "
                                "Main.Sheet;\n    KivMuscleModel Model = { F0 = 10; };\n    " +
                                members + "\n  };\n};\n");
        return Load((folder / "muscle.kiv").string());
    }
};

// Each SheetIndex selects its string: the muscle's Lmt is that string's length.
TEST_F(KivMuscleSheetTest, LengthIsTheSelectedString) {
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const auto stopped = LoadMuscle("SheetIndex = " + std::to_string(index) + ";");
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
        auto& muscle = dynamic_cast<KivMuscleSheet&>(*Find("Muscle"));
        auto& sheet = dynamic_cast<KivKinSPSheet&>(*Find("Sheet"));
        ASSERT_EQ(muscle.GetSheet(), &sheet);
        EXPECT_EQ(muscle.GetDim(), 1);
        sheet.ResetForPosVar();
        ++gMechUpdateStamp;
        sheet.UpdatePos();
        muscle.UpdatePos();
        const std::vector<double> lengths = mechtest::Values(sheet, &KivKinMeasureBase::GetPos);
        ASSERT_EQ(lengths.size(), 3u);
        EXPECT_GT(sheet.GetContactRowCount(0), 0);
        EXPECT_EQ(muscle.GetScalar("Lmt")->Data()[0], lengths[static_cast<std::size_t>(index)]);
        Close();
    }
}

// A SheetIndex outside the strings stops the load with a range message on SheetIndex.
TEST_F(KivMuscleSheetTest, SheetIndexOutsideTheStringsIsRefused) {
    for (const char* index : {"3", "-1"}) {
        SCOPED_TRACE(index);
        const auto stopped = LoadMuscle(std::string("SheetIndex = ") + index + ";");
        ASSERT_TRUE(stopped.has_value()) << log.Text();
        const std::string text = stopped->ToString();
        EXPECT_NE(text.find("'Muscle.SheetIndex'"), std::string::npos) << text;
        EXPECT_NE(text.find("out of range :  [0..2]"), std::string::npos) << text;
        Close();
    }
}

// Frames and surfaces declared in the muscle that the sheet does not hold have no effect and are
// reported; those the sheet holds are not.
TEST_F(KivMuscleSheetTest, DeclarationsTheSheetDoesNotHoldAreReported) {
    const std::size_t before = log.Text().size();
    const auto stopped =
        LoadMuscle("KivRefFrame &Held = Main.A1; KivRefFrame &Stray = Main.Other; "
                   "KivSurface &Cyl = Main.Fix.Cyl; KivSurface &Ball = Main.Ball.S; SheetIndex = 1;");
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    const std::string logged = log.Text().substr(before);
    const std::string frame =
        "KivRefFrame no 1 not declared in measure KivKinSPSheet. Declaration does not have any effect";
    const std::string surface =
        "Surface no 1 not declared in measure KivKinSPSheet. Declaration does not have any effect";
    EXPECT_NE(logged.find(frame), std::string::npos) << logged;
    EXPECT_NE(logged.find(surface), std::string::npos) << logged;
    EXPECT_EQ(logged.find("KivRefFrame no 0 not declared"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Surface no 0 not declared"), std::string::npos) << logged;
}

} // namespace
