// The interpolation function: its data files and its values against an independent reference
// (tools/make_interpol_function_reference.py).

#include "KivStd/tests/ParamFunTestSupport.h"

#include "KivStd/functions/KivFunInterpol.h"
#include "KivStd/functions/KivInterPolType.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

using paramfuntest::ParamFunModelTest;

namespace {

// The build has to define the macro as a string. Each use appends a slash and the file name
// itself.
const std::string kDataDir = KIVANO_TEST_DATA_DIR;

class KivFunInterpolTest : public ParamFunModelTest {
protected:
    // A file of the text in the test's temporary folder; its path.
    std::string Write(const std::string& name, const std::string& text) {
        // Binary mode keeps the line ends exactly as given, which the CR LF case depends on. The
        // stream is a temporary that closes at the end of its statement, so the file is complete
        // before its path is returned. Writing the same name again replaces the text.
        const std::string path = (temp.Path() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The message of a call of the function at t, or "" when it went through.
    std::string Call(const char* function, double t, int order, std::vector<double>* out = nullptr) {
        // Only user messages are turned into text; any other exception leaves the helper and fails
        // the test. When the call raises, out keeps its earlier contents, so read it only after
        // checking that the result is "".
        try {
            std::vector<double> values = Derivative(function, t, order);
            if (out != nullptr)
                *out = values;
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message.ToString();
        }
        return "";
    }
};

// The path goes into the model text between quotes without any escaping. The extra text lands
// after the FileName setting and has to bring its own closing semicolon, as in "T = {0.0, 1.0};".
std::string FileModel(const std::string& path, const char* extra = "") {
    return "KivFunInterpol F = { Type = PiecewiseLinear; FileName = \"" + path + "\"; " + extra + " };";
}

} // namespace

TEST_F(KivFunInterpolTest, DataFilesGiveTheParameterValuesAndOneDataRowPerFurtherColumn) {
    // Builds a line of exactly 300 characters: "1." with 280 zeros and " 3" make 284, then 14
    // blanks and " 4" fill the rest. The last value sits at the very end, so a reader that cuts
    // the line early would lose the 4 and see a short line.
    const std::string tail300 = [] {
        std::string line = "1." + std::string(280, '0') + " 3";
        line += std::string(300 - line.size() - 2, ' ') + " 4";
        return line;
    }();
    ASSERT_EQ(tail300.size(), 300u);
    struct Case {
        const char* what;
        std::string path;
        std::vector<double> t;
        std::vector<std::int32_t> dataSizes;
        std::vector<double> data;
    };
    // The expected values of the three-line files. Data is stored row after row, one row per
    // column after the first: the lines "0 1 2", "1 3 4", "2 5 6" give the row 1, 3, 5 and then
    // the row 2, 4, 6, so the sizes are {2, 3}.
    const std::vector<double> t3 = {0.0, 1.0, 2.0};
    const std::vector<double> d3 = {1.0, 3.0, 5.0, 2.0, 4.0, 6.0};
    const Case cases[] = {
        {"written by hand", kDataDir + "/interpol_three.txt", t3, {2, 3}, d3},
        {"written by numpy.savetxt with a header", kDataDir + "/interpol_savetxt.txt", t3, {2, 3}, d3},
        {"commas", Write("commas.txt", "0,1,2\n1,3,4\n2,5,6\n"), t3, {2, 3}, d3},
        {"a header line of words", Write("header.txt", "time x y\n0 1 2\n1 3 4\n2 5 6\n"), t3, {2, 3}, d3},
        {"CR LF line ends", Write("crlf.txt", "0 1 2\r\n1 3 4\r\n2 5 6\r\n"), t3, {2, 3}, d3},
        {"a word after the numbers, no last line end",
         Write("word.txt", "0 1 2 first\n1 3 4\n2 5 6"),
         t3,
         {2, 3},
         d3},
        {"a line of 300 characters",
         Write("long.txt", "0 1 2\n" + tail300 + "\n2 5 6\n"),
         t3,
         {2, 3},
         {1.0, 3.0, 5.0, 2.0, 4.0, 6.0}},
        {"a single data line with no line after it", Write("single.txt", "0 1 2"), {0.0}, {2, 1}, {1.0, 2.0}},
    };
    // The sizes are checked apart from the values because Values gives a flat list, in which a 2
    // by 3 and a 3 by 2 matrix with the same elements look alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load(FileModel(c.path)), "");
        EXPECT_EQ(Values("F.T"), c.t);
        EXPECT_EQ(Sizes("F.Data"), c.dataSizes);
        EXPECT_EQ(Values("F.Data"), c.data);
        // Filling T from the file must not mark it as assigned by the model. The two sources
        // exclude each other, as the "file and points" case of the next test shows.
        EXPECT_FALSE(At<KivValue>("F.T").IsDefinedInModel());
    }
}

TEST_F(KivFunInterpolTest, BrokenDataFilesAreReportedWithTheirLines) {
    // In both files the second line is the bad one, so the "(2)" expected in the messages is a
    // line number counted from 1.
    const std::string shortLine = Write("short.txt", "0 1 2\n1 3\n2 5 6\n");
    const std::string longLine = Write("long.txt", "0 1 2\n1 3 4 9\n2 5 6\n");
    struct Case {
        const char* what;
        std::string model;
        std::vector<const char*> parts; // in the message that stops the load
    };
    // The missing file is named by adding a suffix to the path of a file that was just written, so
    // its folder exists and only the file itself is absent. In the last case the file is a good
    // one, and the T given beside it is what stops the load.
    const Case cases[] = {
        {"short line", FileModel(shortLine), {"Unexpected end of line in data file.", "(2)"}},
        {"long line", FileModel(longLine), {"Too many values on line in data file.", "(2)"}},
        {"missing file", FileModel(Write("x", "") + ".missing"), {"The data file does not exist."}},
        {"no numbers",
         FileModel(Write("words.txt", "a b c\nno numbers here\n")),
         {"No data points found in file. Each row in data file is a data point that is entered in 'T' and "
          "'Data'"}},
        {"only a parameter value",
         FileModel(Write("one.txt", "0\n1\n")),
         {"There appears to be no data point values in the first line containing data, only the parameter "
          "value "
          "was found.",
          "(2)"}},
        {"file and points",
         FileModel(kDataDir + "/interpol_three.txt", "T = {0.0, 1.0};"),
         {"Data points cannot be specified by both 'FileName' and by initialization of 'T' and 'Data'"}},
    };
    // Each part has to occur somewhere in the message. A load that goes through returns "", in
    // which no part is found, so a broken file that is accepted fails here too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = Load(c.model);
        for (const char* part : c.parts)
            EXPECT_NE(error.find(part), std::string::npos) << part << " in [" << error << "]";
    }
}

TEST_F(KivFunInterpolTest, WithTheSwitchOnBrokenLinesAreErrorsTwiceAndTheLoadGoesOn) {
    const std::string shortLines = Write("short.txt", "0 1 2\n1 3\n2 5\n3 7\n4 9 9\n");
    ASSERT_EQ(Load(FileModel(shortLines, "FileErrorContinueOnOff = On;")), "");
    EXPECT_EQ(Values("F.T"), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Values("F.Data"), (std::vector<double>{1, 3, 5, 7, 9, 2, DBL_MAX, DBL_MAX, DBL_MAX, 9}));
    // Element 6 is the second row's second column (5 + 1), the first gap. It is compared with the
    // written-out number so that the fill value is pinned independently of the DBL_MAX macro.
    EXPECT_EQ(Values("F.Data")[6], 1.7976931348623157e308);
    // Three short lines give two messages, not three: one for a single line and one that covers
    // multiple lines.
    EXPECT_EQ(Logged("Unexpected end of line in data file."), 1);
    EXPECT_EQ(Logged("Unexpected end of multiple lines in data file."), 1);

    // Here three lines have one value too many. The width is that of the first line, one parameter
    // and two values, so the trailing 9, 7 and 1 are dropped and Data stays at two rows.
    const std::string longLines = Write("long.txt", "0 1 2\n1 3 4 9\n2 5 6 7\n3 1 1 1\n");
    ASSERT_EQ(Load(FileModel(longLines, "FileErrorContinueOnOff = On;")), "");
    EXPECT_EQ(Values("F.T"), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(Values("F.Data"), (std::vector<double>{1, 3, 5, 1, 2, 4, 6, 1}));
    EXPECT_EQ(Logged("Too many values on line in data file."), 1);
    EXPECT_EQ(Logged("Too many values on multiple lines in data file."), 1);
}

TEST_F(KivFunInterpolTest, ValuesEqualTheIndependentReference) {
    std::ifstream in(kDataDir + "/interpol_function_reference.txt");
    ASSERT_TRUE(in) << "the reference file is missing";
    std::vector<double> t;
    std::vector<std::vector<double>> rows;
    struct Record {
        std::string function;
        double t;
        std::vector<double> values;
    };
    std::vector<Record> records;
    // A line is a tag followed by numbers, read until no further number follows. "T" holds the
    // parameter values and each "D" line one row of Data. Other lines are records whose second
    // number is the parameter and whose remaining numbers are the expected values. The first
    // number is used only for Bspline, as the order: "Bspline 3 0.7 x y" becomes function B3 at
    // 0.7 with the values x and y.
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        std::vector<double> numbers;
        for (double v; words >> v;)
            numbers.push_back(v);
        if (tag == "T")
            t = numbers;
        else if (tag == "D")
            rows.push_back(numbers);
        else
            records.push_back({tag == "Bspline"  ? "B" + std::to_string(static_cast<int>(numbers[0]))
                               : tag == "Bezier" ? std::string("Bez")
                                                 : std::string("PL"),
                               numbers[1],
                               {numbers.begin() + 2, numbers.end()}});
    }
    // These counts keep a truncated or wrongly parsed reference file from passing with few or no
    // comparisons. The two rows are also needed by the model text below, which indexes rows[0] and
    // rows[1].
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(records.size(), 300u);
    // Seventeen significant digits are enough for a double to survive the way through decimal
    // text, so the model gets the same points that the reference was made from.
    const auto list = [](const std::vector<double>& values) {
        std::ostringstream text;
        text.precision(17);
        for (std::size_t i = 0; i < values.size(); ++i)
            text << (i > 0 ? ", " : "") << values[i];
        return "{" + text.str() + "}";
    };
    const std::string points = "T = " + list(t) + "; Data = {" + list(rows[0]) + ", " + list(rows[1]) + "};";
    std::string modelText = "KivFunInterpol PL = { Type = PiecewiseLinear; " + points + " };\n" +
                            "KivFunInterpol Bez = { Type = Bezier; " + points + " };\n";
    // The names B2 to B5 have to match those built from the records above, because the comparison
    // looks each function up by the record's name.
    for (int k = 2; k <= 5; ++k)
        modelText += "KivFunInterpol B" + std::to_string(k) +
                     " = { Type = Bspline; BsplineOrder = " + std::to_string(k) + "; " + points + " };\n";
    ASSERT_EQ(Load(modelText), "");

    // Evaluate writes one value per Data row into the buffer, so it needs room for two.
    for (const Record& record : records) {
        SCOPED_TRACE(record.function + " at " + std::to_string(record.t));
        std::vector<double> got(2);
        At<KivParamFun>(record.function.c_str()).Evaluate(got.data(), record.t);
        EXPECT_NEAR(got[0], record.values[0], 1e-9);
        EXPECT_NEAR(got[1], record.values[1], 1e-9);
    }

    // Derivatives against central differences, where the curves are smooth enough.
    // Order 3 is smooth to its first derivative only, and only away from the points where the
    // curve parameter passes a knot.
    struct Smooth {
        const char* function;
        int orders; // 1: the first derivative, 2: also the second
        std::vector<double> at;
    };
    // All of these lie between data ends that also admit the steps to either side. B3 gets a
    // shorter list, without 1.3 and 3.45.
    const std::vector<double> at = {0.7, 1.3, 2.2, 3.45, 4.4};
    const Smooth smooth[] = {
        {"PL", 1, at}, {"Bez", 2, at}, {"B3", 1, {0.7, 2.2, 4.4}}, {"B4", 2, at}, {"B5", 2, at}};
    for (const Smooth& s : smooth)
        for (const double at : s.at) {
            SCOPED_TRACE(std::string(s.function) + " at " + std::to_string(at));
            // Steps large against the tolerance of the curve parameter search (1e-12 of the range).
            const double h1 = 1e-4;
            // The second difference divides by the square of the step, so it needs a larger one.
            // An error of 1e-12 in the values can grow to about 4e-6 with a step of 1e-3, but to
            // 4e-4 with 1e-4, which is close to the tolerance of 5e-4 used below.
            const double h2 = 1e-3;
            const auto value = [&](double x) { return Derivative(s.function, x, 0); };
            const std::vector<double> d1 = Derivative(s.function, at, 1);
            // The second derivative is requested for every function, so it must at least be
            // computable, but it is compared only where orders is 2.
            const std::vector<double> d2 = Derivative(s.function, at, 2);
            for (int r = 0; r < 2; ++r) {
                const double central1 = (value(at + h1)[r] - value(at - h1)[r]) / (2 * h1);
                // The tolerance is nearly absolute for small slopes and relative for large ones,
                // so a slope of zero does not demand an exact match.
                EXPECT_NEAR(d1[r], central1, 1e-5 * (1 + std::abs(central1)));
                if (s.orders == 2) {
                    const double central2 =
                        (value(at + h2)[r] - 2 * value(at)[r] + value(at - h2)[r]) / (h2 * h2);
                    EXPECT_NEAR(d2[r], central2, 5e-4 * (1 + std::abs(central2)));
                }
            }
        }

    // Outside the data: the curves refuse, the piecewise-linear type holds the end values.
    const char* refused =
        "Parameter has an invalid value for this interpolation; extrapolations are not allowed.";
    // 5.5 lies above and -0.1 below the parameter range. The third call is inside it, at 2.0, so
    // there it is the derivative order 3 that is refused.
    for (const char* curve : {"Bez", "B2", "B4"}) {
        SCOPED_TRACE(curve);
        EXPECT_NE(Call(curve, 5.5, 0).find(refused), std::string::npos);
        EXPECT_NE(Call(curve, -0.1, 0).find(refused), std::string::npos);
        EXPECT_NE(Call(curve, 2.0, 3).find("Interpolation failed !"), std::string::npos);
    }
    std::vector<double> out;
    // Beyond the last point the value stays at the last column of Data, and before the first point
    // at the first column. A held value has the slope zero, which the order 1 call confirms.
    EXPECT_EQ(Call("PL", 7.0, 0, &out), "");
    EXPECT_EQ(out, (std::vector<double>{3.0, 1.5}));
    EXPECT_EQ(Call("PL", 7.0, 1, &out), "");
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(Call("PL", -1.0, 0, &out), "");
    EXPECT_EQ(out, (std::vector<double>{0.0, 1.0}));
}

TEST_F(KivFunInterpolTest, FewPointsWarnAndWrongSettingsStopWithTheirTexts) {
    // One has a single point and Three gives no order for its three points, while Order3 asks for
    // an order that just fits. Each warning is expected exactly once, so Order3 must not add a
    // second one about the order.
    ASSERT_EQ(
        Load("KivFunInterpol One = { Type = Bspline; T = {0.0}; Data = {{2.0}, {3.0}}; };\n"
             "KivFunInterpol Three = { Type = Bspline; T = {0.0, 1.0, 2.0}; Data = {{0.0, 2.0, 0.0}}; };\n"
             "KivFunInterpol Order3 = { Type = Bspline; BsplineOrder = 3; T = {0.0, 1.0, 2.0}; "
             "Data = {{0.0, 2.0, 0.0}}; };\n"
             "KivFunInterpol Constant = { Type = ConstantValue; T = {0.0, 1.0}; Data = {{4.0, 5.0}}; };"),
        "");
    EXPECT_EQ(
        Logged("The time array T must have at least two elements for a proper interpolation. A constant "
               "function will be used instead"),
        1);
    EXPECT_EQ(
        Logged("The order of the B-spline interpolation cannot exceed the number of data points. The order "
               "used internally has been decreased to the amount of data points."),
        1);
    // With a single point the value holds everywhere, even far outside T, and the derivative is
    // zero. ConstantValue takes the first column: 4 and never 5, also at 10, beyond its last
    // parameter value.
    for (const double at : {-5.0, 0.0, 10.0}) {
        EXPECT_EQ(Derivative("One", at, 0), (std::vector<double>{2.0, 3.0}));
        EXPECT_EQ(Derivative("One", at, 1), (std::vector<double>{0.0, 0.0}));
        EXPECT_EQ(Derivative("Constant", at, 0), (std::vector<double>{4.0}));
    }
    // No tolerance is used: the order reduced to the three points has to give the same curve, to
    // the last bit, as asking for order 3.
    for (const double at : {0.25, 1.0, 1.6})
        EXPECT_EQ(Derivative("Three", at, 0), Derivative("Order3", at, 0));

    struct Case {
        const char* model;
        const char* text;
    };
    // Each model breaks one rule and keeps the others. The Bezier case has as many columns as
    // parameter values, so only the repeated 1.0 in T can stop it: equal neighbours are refused as
    // well as falling ones.
    const Case cases[] = {
        {"KivFunInterpol F = { Type = PiecewiseLinear; BsplineOrder = 4; T = {0.0, 1.0}; Data = {{0.0, "
         "1.0}}; };",
         "'BsplineOrder' can only be set for Type=Bspline."},
        {"KivFunInterpol F = { Type = Bezier; T = {0.0, 1.0, 1.0}; Data = {{0.0, 1.0, 2.0}}; };",
         "Parameter values are not monotonically increasing."},
        {"KivFunInterpol F = { Type = PiecewiseLinear; T = {0.0, 1.0, 2.0}; Data = {{0.0, 1.0}}; };",
         "The matrix must contain the same number of columns as T has elements"},
        {"KivFunInterpol F = { Type = PiecewiseLinear; T = {0.0, 1.0}; };",
         "Data points must be specified by either 'FileName' or by initialization of both 'T' and 'Data'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string error = Load(c.model);
        EXPECT_NE(error.find(c.text), std::string::npos) << "[" << error << "]";
    }
}

// The function compares its members with the copies its numeric interpolation reads: a new
// design pass rebuilds it exactly when a shape, an element or a setting changed.
TEST_F(KivFunInterpolTest, ANewDesignPassRebuildsWhenTheMembersChanged) {
    // F is the function that gets changed. The other five are never touched; each holds the
    // members that F should have after one of the steps below, and so supplies the expected
    // values.
    ASSERT_EQ(Load("KivFunInterpol F = { Type = PiecewiseLinear; T = {0.0, 1.0, 2.0}; "
                   "Data = {{0.0, 2.0, 0.0}, {1.0, 1.0, 1.0}}; };\n"
                   "KivFunInterpol Linear = { Type = PiecewiseLinear; T = {0.0, 1.0, 2.0}; "
                   "Data = {{0.0, 2.0, 0.0}, {1.0, 1.0, 1.0}}; };\n"
                   "KivFunInterpol NewData = { Type = PiecewiseLinear; T = {0.0, 1.0, 2.0}; "
                   "Data = {{0.0, 3.0, 0.0}, {1.0, 1.0, 1.0}}; };\n"
                   "KivFunInterpol NewT = { Type = PiecewiseLinear; T = {0.0, 0.5, 2.0}; "
                   "Data = {{0.0, 3.0, 0.0}, {1.0, 1.0, 1.0}}; };\n"
                   "KivFunInterpol Spline3 = { Type = Bspline; BsplineOrder = 3; T = {0.0, 0.5, 2.0}; "
                   "Data = {{0.0, 3.0, 0.0}, {1.0, 1.0, 1.0}}; };\n"
                   "KivFunInterpol Spline2 = { Type = Bspline; BsplineOrder = 2; T = {0.0, 0.5, 2.0}; "
                   "Data = {{0.0, 3.0, 0.0}, {1.0, 1.0, 1.0}}; };"),
              "");
    auto& f = At<KivFunInterpol>("F");
    // One new design pass: the hook announces the moment first, then the function data is brought
    // up to date.
    const auto pass = [&f] {
        f.ReevaluationHook(EvalMoment::DesignVar);
        f.UpdateFunctionData();
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* reference;
        bool rebuilt;
    };
    // The steps build on each other and their order matters: each reference includes all changes
    // made before it. Index 1 of Data is the second element of the first row, 2.0 becoming 3.0.
    // Type and order change together in one step, and the last step writes the order it already
    // has.
    const std::vector<Step> steps = {
        {"nothing", [] {}, "Linear", false},
        {"an element of Data", [&f] { f.GetDataMember().Data()[1] = 3.0; }, "NewData", true},
        {"an element of T", [&f] { f.GetT().Data()[1] = 0.5; }, "NewT", true},
        {"the type",
         [&f] {
             f.GetType().Data()[0] = KivInterPolType::GetInterPolStates()[3];
             f.GetBsplineOrder().Data()[0] = 3;
         },
         "Spline3", true},
        {"the order", [&f] { f.GetBsplineOrder().Data()[0] = 2; }, "Spline2", true},
        {"the same values written again", [&f] { f.GetBsplineOrder().Data()[0] = 2; }, "Spline2", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Taken before the change and only compared, never followed, since a rebuild may have
        // ended the life of that object.
        const RUzod::AFunction* before = f.GetNumericFunction();
        step.change();
        pass();
        // Only the steps without a real change check the pointer. After a rebuild a new object may
        // get the old address, so there the values alone decide.
        if (!step.rebuilt) {
            EXPECT_EQ(f.GetNumericFunction(), before);
        }
        // The values of one rebuild from the same members, exactly.
        for (const double t : {0.0, 0.3, 0.5, 1.2, 2.0})
            EXPECT_EQ(Derivative("F", t, 0), Derivative(step.reference, t, 0)) << t;
    }
    // Data of another shape with the same elements is no longer the data prepared.
    f.GetDataMember().Data().SetDimensions(std::vector<std::int32_t>{3, 2});
    // T still has three elements while Data now has two columns, so the pass has to notice the new
    // shape and refuse it. Reaching ADD_FAILURE means that only the elements were compared.
    try {
        pass();
        ADD_FAILURE() << "the reshaped data was taken as prepared";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(
            message.ToString().find("The matrix must contain the same number of columns as T has elements"),
            std::string::npos)
            << message.ToString();
    }
}
