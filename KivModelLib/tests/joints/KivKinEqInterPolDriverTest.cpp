// The interpolation driver in loaded models: points from the model and from data files, line
// ends and long lines, the data-file and validation errors with their lines, times outside the
// curve, a single point, and rates against finite differences of the drive position.

#include "KivModelLib/tests/DriverTestSupport.h"

#include "KivModelLib/joints/KivKinEqInterPolDriver.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

using mechtest::Vec;

// Loads models whose drivers sit on a linear measure of segment A and checks them through SetTime
// and the value getters. SetTime alone brings position, velocity and acceleration up to date, so
// no test here calls a position update. Data files go into the fixture's folder, where a bare
// FileName finds them.
class KivKinEqInterPolDriverTest : public drivertest::DriverAppTest {
protected:
    // A model with drivers on the position of a segment: each declaration is placed in Main.
    std::string Model(const std::string& drivers) const {
        // The drivers' text lands inside Main, so several drivers in one model need different
        // names. L measures three components, and a driver's MeasureOrganizer picks which of them
        // it drives.
        return "Main = {\n"
               "  KivSeg A = { r0 = {1.0, 2.0, 3.0}; Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
               "  KivKinLinear L = { KivRefFrame &F = Main.A; };\n" +
               drivers + "\n};\n";
    }
    // One driver D of the given rows (a MeasureOrganizer) and body.
    std::string Driver(const std::string& body, const char* rows = "{0}", const char* name = "D") const {
        // With the default {0} the driver has one coordinate and needs one row in Data; {0, 1}
        // needs two rows, or three columns in a data file, because the time takes the first.
        return std::string("  KivKinEqInterPolDriver ") + name +
               " = { KivKinMeasure &M = Main.L; MeasureOrganizer = " + rows + "; " + body + " };\n";
    }
    KivKinEqInterPolDriver& Get(const char* path) {
        auto* driver = dynamic_cast<KivKinEqInterPolDriver*>(Find(path));
        EXPECT_NE(driver, nullptr) << path;
        return *driver;
    }
    // Gives the member's numbers in storage order, so a matrix such as Data comes out row by row.
    // A member that is missing or not a KivFloat gives an empty vector, which then fails the
    // caller's comparison instead of crashing here.
    static Vec Elements(KivFolder& driver, const char* member) {
        auto* value = dynamic_cast<KivFloat*>(driver.FindMemberByName(ACollectedStr::Collect(member)));
        Vec out;
        if (value != nullptr)
            for (int i = 0; i < value->Data().GetCount(); ++i)
                out.push_back(value->Data()[i]);
        return out;
    }
    void WriteData(const char* name, const std::string& text) { filetest::WriteFile(folder / name, text); }
};

} // namespace

TEST_F(KivKinEqInterPolDriverTest, TheFileExampleGivesItsPointsWhateverTheLineEnds) {
    const std::string example =
        filetest::ReadFile(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "interpol_example.txt");
    std::string windows, mac;
    for (char c : example) {
        // Both branches must be strings here, since one line end becomes two characters; the mac
        // text swaps one character for another and can stay with char.
        windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
        mac += c == '\n' ? '\r' : c;
    }
    WriteData("unix.txt", example);
    WriteData("windows.txt", windows);
    WriteData("mac.txt", mac);
    // A 1,000-character line: the value stands far behind the time.
    std::string longLine = "0.75" + std::string(993, ' ') + "0.375";
    ASSERT_EQ(longLine.size(), 1002u);
    // 4 + 993 + 5 characters make 1002. Erasing two at index 4 takes them from the blanks just
    // behind "0.75", so both numbers stay whole and 991 blanks remain.
    longLine.erase(4, 2);
    ASSERT_EQ(longLine.size(), 1000u);
    WriteData("long.txt", "0.0 0.0\n0.5 0.25\n" + longLine + "\n1.0 0.5\n");
    // LoadText returns a value only when something stopped the load, so an empty result means that
    // all four drivers were read.
    ASSERT_FALSE(
        LoadText(Model(Driver("Type = PiecewiseLinear; FileName = \"unix.txt\";", "{0}", "Unix") +
                       Driver("Type = PiecewiseLinear; FileName = \"windows.txt\";", "{0}", "Windows") +
                       Driver("Type = PiecewiseLinear; FileName = \"mac.txt\";", "{0}", "Mac") +
                       Driver("Type = PiecewiseLinear; FileName = \"long.txt\";", "{0}", "Long")))
            .has_value())
        << log.Text();
    // The long file is left out because it has a fourth point at 0.75; its arrays are compared
    // after the loop.
    for (const char* name : {"Unix", "Windows", "Mac"}) {
        SCOPED_TRACE(name);
        KivKinEqInterPolDriver& driver = Get(name);
        EXPECT_EQ(driver.GetPointCount(), 3);
        EXPECT_EQ(Elements(driver, "T"), (Vec{0.0, 0.5, 1.0}));
        EXPECT_EQ(Elements(driver, "Data"), (Vec{0.0, 0.25, 0.5}));
        driver.SetTime(0.25);
        // Time 0.25 lies halfway between the points (0, 0) and (0.5, 0.25): the position is 0.25 *
        // 0.25 / 0.5 = 0.125 and the slope 0.25 / 0.5 = 0.5.
        EXPECT_NEAR(driver.GetDriverPosValues()[0], 0.125, 1e-12);
        EXPECT_NEAR(driver.GetDriverVelValues()[0], 0.5, 1e-12);
    }
    KivKinEqInterPolDriver& driver = Get("Long");
    EXPECT_EQ(Elements(driver, "T"), (Vec{0.0, 0.5, 0.75, 1.0}));
    EXPECT_EQ(Elements(driver, "Data"), (Vec{0.0, 0.25, 0.375, 0.5}));
}

TEST_F(KivKinEqInterPolDriverTest, FileAndValidationErrorsGiveTheirTextsAndLines) {
    const std::string sameColumns = "The matrix must contain the same number of columns as T has elements, "
                                    "i.e., data points and time must match";
    // One faulty model and the message it must stop with. A case without a file leaves an earlier
    // data.txt in the folder, which does no harm because its body does not name that file.
    struct Case {
        const char* what;
        const char* file; // written as data.txt when given
        std::string body;
        const char* rows;
        std::string text;
        int line; // the line the message names, 0: none
    };
    const Case cases[] = {
        {"too many values", "0 1\n1 2 3   \n2 4\n", "Type = PiecewiseLinear; FileName = \"data.txt\";", "{0}",
         "Too many values on line in data file.", 2},
        {"text before the row is full", "t a b c\n0.5, 1.0 abc\n1 2 3 4\n",
         "Type = PiecewiseLinear; FileName = \"data.txt\";", "{0, 1, 2}",
         "Unexpected end of line in data file.", 2},
        {"a row that ends after a number", "0 1\n1 2\n2\n3 4\n",
         "Type = PiecewiseLinear; FileName = \"data.txt\";", "{0}", "Unexpected end of line in data file.",
         3},
        {"no data points", "time angle\n\n", "Type = PiecewiseLinear; FileName = \"data.txt\";", "{0}",
         "No data points found in file. Each row in data file is a data point that is entered in 'T' and "
         "'Data'",
         0},
        {"column count", "0 1\n1 2\n2 3\n", "Type = PiecewiseLinear; FileName = \"data.txt\";", "{0, 1}",
         "Number of values (columns) in file does not match the number of elements of the kinematic measure "
         "to "
         "be driven. One column for 'T' and one for each measure.",
         0},
        {"missing file", nullptr, "Type = PiecewiseLinear; FileName = \"missing.txt\";", "{0}",
         "The data file does not exist.", 0},
        {"file and points", "0 1\n1 2\n", "Type = PiecewiseLinear; FileName = \"data.txt\"; T = {0.0, 1.0};",
         "{0}", "Data points cannot be specified by both 'FileName' and by initialization of 'T' and 'Data'",
         0},
        {"no points", nullptr, "Type = PiecewiseLinear; T = {0.0, 1.0};", "{0}",
         "Data points must be specified by either 'FileName' or by initialization of both 'T' and 'Data'", 0},
        {"columns", nullptr, "Type = PiecewiseLinear; T = {0.0, 1.0, 2.0}; Data = {{0.0, 1.0}};", "{0}",
         sameColumns, 0},
        {"rows", nullptr, "Type = PiecewiseLinear; T = {0.0, 1.0}; Data = {{0.0, 1.0}};", "{0, 1}",
         "The matrix must contain the same number of rows as there are coordinates to be driven", 0},
        {"order above the points", nullptr, "Type = Bspline; T = {0.0, 1.0, 2.0}; Data = {{0.0, 1.0, 4.0}};",
         "{0}", "The order of the B-spline interpolation cannot exceed the number of data points.", 0},
        {"order below 4", nullptr,
         "Type = Bspline; BsplineOrder = 3; T = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; "
         "Data = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};",
         "{0}",
         "The order of the B-spline interpolation must be at least 4 for a kinematic driver "
         "(BsplineOrder>=4).",
         0},
        {"order of another type", nullptr,
         "Type = PiecewiseLinear; BsplineOrder = 4; T = {0, 1, 2, 3}; Data = {{0, 1, 2, 3}};", "{0}",
         "'BsplineOrder' can only be set for Type=Bspline.", 0},
        {"times not increasing", nullptr,
         "Type = PiecewiseLinear; T = {0.0, 1.0, 1.0, 2.0}; Data = {{0, 1, 2, 3}};", "{0}",
         "Parameter values are not monotonically increasing.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file != nullptr)
            WriteData("data.txt", c.file);
        // LoadError gives the text of the stop, empty if the model loaded. The assertion ends the
        // test there, as the searches below would have nothing to look in.
        const std::string text = LoadError(Model(Driver(c.body, c.rows)));
        ASSERT_FALSE(text.empty()) << "the model loaded";
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        if (c.line > 0) {
            // Messages name the place as the full path followed by the line in brackets, counted
            // from 1.
            const std::string place = (folder / "data.txt").string() + "(" + std::to_string(c.line) + ")";
            EXPECT_NE(text.find(place), std::string::npos) << text;
        }
    }
}

TEST_F(KivKinEqInterPolDriverTest, RowErrorsLetTheLoadGoOnWhenAskedAndNoMarkerEntersData) {
    // With {0, 1} a row holds a time and two values. Row 1 has one number too many and row 2 one
    // too few, so both kinds of row error occur in a single load.
    WriteData("data.txt", "0 10 20\n1 11 21 99\n2 12\n3 13 23\n");
    ASSERT_FALSE(
        LoadText(Model(Driver("Type = PiecewiseLinear; FileName = \"data.txt\"; FileErrorContinueOnOff = On;",
                              "{0, 1}")))
            .has_value())
        << log.Text();
    const std::string reports = log.Text();
    EXPECT_NE(reports.find("Too many values on line in data file."), std::string::npos) << reports;
    EXPECT_NE(reports.find("Unexpected end of line in data file."), std::string::npos) << reports;
    KivKinEqInterPolDriver& driver = Get("D");
    // The overlong row keeps its first three numbers and loses the 99, while the short row is
    // dropped whole, its time 2 included. T and Data therefore still have the same number of
    // columns.
    EXPECT_EQ(Elements(driver, "T"), (Vec{0.0, 1.0, 3.0}));
    const Vec data = Elements(driver, "Data");
    // The file has one row per point, but Data has one row per driven coordinate: first 10, 11, 13
    // from the second column, then 20, 21, 23 from the third.
    EXPECT_EQ(data, (Vec{10.0, 11.0, 13.0, 20.0, 21.0, 23.0}));
    for (const double value : data)
        EXPECT_LT(value, DBL_MAX);
}

TEST_F(KivKinEqInterPolDriverTest, BsplineCurvesRefuseTimesOutsideTheirPointsAndPiecewiseLinearOnesDoNot) {
    // The load itself does not stop at a time outside the points (t is 0 here).
    const std::string points = "T = {1.0, 1.5, 2.0, 2.5, 3.0}; Data = {{0.0, 1.0, 0.5, 2.0, 1.0}};";
    ASSERT_FALSE(LoadText(Model(Driver("Type = Bspline; " + points, "{0}", "Spline") +
                                Driver("Type = PiecewiseLinear; " + points, "{0}", "Linear")))
                     .has_value())
        << log.Text();
    KivKinEqInterPolDriver& spline = Get("Spline");
    KivKinEqInterPolDriver& linear = Get("Linear");
    // One time just before the first point at 1.0 and one just behind the last at 3.0.
    for (const double t : {0.9, 3.1}) {
        SCOPED_TRACE(t);
        try {
            spline.SetTime(t);
            // Reached only if SetTime did not throw. The try block is written out because the text
            // of the message is checked as well as the throw.
            ADD_FAILURE() << "a time outside the points was accepted";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find("Time, 't', has an invalid value for this interpolation"),
                      std::string::npos)
                << message.ToString();
        }
        EXPECT_NO_THROW(linear.SetTime(t));
        // Outside its points the linear curve holds the nearest end value: 0.0 at 0.9 and 1.0 at
        // 3.1, with no extrapolation of the end slopes.
        EXPECT_NEAR(linear.GetDriverPosValues()[0], t < 1.0 ? 0.0 : 1.0, 1e-12);
    }
    // The ends of the points are reached.
    EXPECT_NO_THROW(spline.SetTime(1.0));
    // The same spline has just refused two times, so this also shows that a refusal leaves it
    // usable.
    EXPECT_NEAR(spline.GetDriverPosValues()[0], 0.0, 1e-9);
    EXPECT_NO_THROW(spline.SetTime(3.0));
    EXPECT_NEAR(spline.GetDriverPosValues()[0], 1.0, 1e-9);
}

TEST_F(KivKinEqInterPolDriverTest, OneDataPointGivesAWarningAndAConstantCurve) {
    // Data has two rows of one column, one value for each driven coordinate. The lone point brings
    // a warning and not the error about the B-spline order, so the load goes on.
    ASSERT_FALSE(
        LoadText(Model(Driver("Type = Bspline; T = {0.5}; Data = {{0.7}, {-0.2}};", "{0, 1}"))).has_value())
        << log.Text();
    EXPECT_NE(
        log.Text().find("The time array T must have at least two elements for a proper interpolation. A "
                        "constant function will be used instead"),
        std::string::npos)
        << log.Text();
    KivKinEqInterPolDriver& driver = Get("D");
    // Times before, at and behind the only point. Although the type is Bspline, the constant curve
    // refuses none of them, and its rates are exactly zero.
    for (const double t : {-3.0, 0.5, 10.0}) {
        driver.SetTime(t);
        EXPECT_EQ(driver.GetDriverPosValues(), (Vec{0.7, -0.2}));
        EXPECT_EQ(driver.GetDriverVelValues(), (Vec{0.0, 0.0}));
        EXPECT_EQ(driver.GetDriverAccValues(), (Vec{0.0, 0.0}));
    }
}

TEST_F(KivKinEqInterPolDriverTest, RatesEqualFiniteDifferencesOfThePosition) {
    const std::string points = "T = {0.0, 0.4, 1.0, 1.3, 2.0, 2.6}; "
                               "Data = {{0.0, 0.5, -0.2, 0.8, 1.0, 0.1}, {1.0, 0.9, 0.7, 0.2, -0.4, 0.0}};";
    ASSERT_FALSE(LoadText(Model(Driver("Type = Bspline; " + points, "{0, 1}", "Spline") +
                                Driver("Type = Bspline; BsplineOrder = 5; " + points, "{0, 1}", "Spline5") +
                                Driver("Type = Bezier; " + points, "{0, 1}", "Curve") +
                                Driver("Type = PiecewiseLinear; " + points, "{0, 1}", "Linear")))
                     .has_value())
        << log.Text();
    // A central difference has an error of order h * h, and dividing by 2h raises rounding errors
    // to roughly 1e-10, both well inside the tolerances below.
    const double h = 1e-6;
    for (const char* name : {"Spline", "Spline5", "Curve", "Linear"}) {
        KivKinEqInterPolDriver& driver = Get(name);
        // The times lie inside four different intervals, more than h from any point. Across a
        // point the slope of the linear curve jumps, and a difference taken there would mix two
        // slopes.
        for (const double t : {0.2, 0.77, 1.61, 2.3}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(t));
            driver.SetTime(t - h);
            // The values are kept as copies, since the next SetTime replaces what the driver
            // holds.
            const Vec posBefore = driver.GetDriverPosValues(), velBefore = driver.GetDriverVelValues();
            driver.SetTime(t + h);
            const Vec posAfter = driver.GetDriverPosValues(), velAfter = driver.GetDriverVelValues();
            // Back to the middle time, so that the rates read below belong to t and not to t + h.
            driver.SetTime(t);
            for (std::size_t i = 0; i < 2; ++i) {
                const double vel = driver.GetDriverVelValues()[i], acc = driver.GetDriverAccValues()[i];
                EXPECT_NEAR((posAfter[i] - posBefore[i]) / (2 * h), vel, 1e-5 * (1.0 + std::fabs(vel))) << i;
                // The acceleration is compared with differences of the velocity. Second
                // differences of the position would divide rounding errors by h * h = 1e-12 and
                // drown the result. The factor 1 + |acc| keeps a usable tolerance where the
                // acceleration is zero, as on the linear curve.
                EXPECT_NEAR((velAfter[i] - velBefore[i]) / (2 * h), acc, 1e-4 * (1.0 + std::fabs(acc))) << i;
            }
        }
    }
}
