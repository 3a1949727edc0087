// A data input whose file is missing: its message names the line of the member that holds the
// file name, whatever the input class and however deep the input stands in the model, also when
// the input reads its file while the model text declares it.

#include "KivModelLib/tests/MechTestSupport.h"

#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MissingInputFileTest : public mechtest::MechAppTest {};

TEST_F(MissingInputFileTest, TheMessageNamesTheLineOfTheFileName) {
    struct Case {
        const char* inputClass;
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"KivInputBVH", "missing.bvh", "Cannot find or open BVH file"},
        {"KivInputC3D", "missing.c3d", "Failed to open the specified c3d file"},
        {"KivInputKIVDATA", "missing.kivdata.h5", "Fail to open the file."},
        {"KivInputXML", "missing.xml", "File could not be found!"},
        {"KivInputFile", "missing.txt", "The data file does not exist."},
        {"KivDrawSTL", "missing.stl", "STL file is not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inputClass) + " " + c.file);
        // The file name stands on line 5, inside an input two folders down.
        const std::string model = std::string("Main = {\n") + "  KivFolder Inputs = {\n" + "    " +
                                  c.inputClass + " In = {\n" + "      // the recording\n" +
                                  "      FileName = \"" + c.file + "\";\n" + "    };\n" + "  };\n" + "};\n";
        const std::size_t logged = log.Text().size();
        const auto stopped = LoadText("model.kiv", model);
        const std::string said = (stopped ? stopped->ToString() : std::string()) + log.Text().substr(logged);
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        // The place as the console prints it, or as the Output pane's link shows it.
        EXPECT_NE(said.find("model.kiv(5)"), std::string::npos) << said;
        for (const int wrong : {1, 2, 3})
            EXPECT_EQ(said.find("model.kiv(" + std::to_string(wrong) + ")"), std::string::npos) << said;
        Close();
    }
}

} // namespace
