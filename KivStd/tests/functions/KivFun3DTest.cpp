/*
 * Calls cross and RotMat through overload selection and evaluation, and checks the chosen
 * overload, the resulting numbers and the messages of refused calls. Arguments are built as data
 * objects, put into an argument list and passed with a token that supplies the file and line for
 * messages. Successful results come back as flat vectors, matrices row by row, and are compared
 * with hand-made values or with stored reference records. Bad calls fall into two groups: those
 * that fit no overload, and those that an overload accepts by type but cannot compute.
 */
#include "KivStd/functions/KivFun3D.h"

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivRuntimeClass.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <cmath>
#include <string>
#include <vector>

using namespace builtintest;

namespace {

class KivFun3DTest : public BuiltinFunctionTest {
protected:
    // The elements of the call's result; empty when the call raised (the message is recorded).
    std::vector<double> Elements(const char* name, const std::vector<Arg>& arguments) {
        const AToken token(261, name, ACollectedStr::Collect("/m/model.kiv"), 12);
        try {
            const AData& data =
                *Function(name).Call(AUsrIO::CallPlace{&token, &scopeName}, List(arguments))->GetData();
            // The elements are copied into the returned vector, so a later call of the same
            // function cannot change a result that a test still holds.
            return {data.DoubleElements(), data.DoubleElements() + data.GetCount()};
        } catch (const AUsrIO::AStdUsrMsg& message) {
            ADD_FAILURE() << message.ToString();
            // The empty vector fails the size checks of ExpectMatrixNear and of the cross product
            // records, so they stop before reading elements.
            return {};
        }
    }
    // The name of the overload that the arguments select.
    std::string Selected(const char* name, const std::vector<Arg>& arguments) {
        // Only selects the overload and does not run it, so the name shows the outcome of the
        // selection alone.
        const AToken token(261, name, ACollectedStr::Collect("/m/model.kiv"), 12);
        return std::string(Function(name).SelectOverload(&token, List(arguments))->GetName().GetView());
    }
    static KivArgumentList List(const std::vector<Arg>& arguments) {
        KivArgumentList list;
        for (const Arg& argument : arguments)
            list.push_back(argument.get());
        return list;
    }
};

// A wrong size ends this helper only, and the calling test goes on with its next case. In the
// failure text the flat index becomes row and column: index 5 is [1][2].
void ExpectMatrixNear(const std::vector<double>& expected, const std::vector<double>& actual,
                      const std::string& what, double tolerance = 1e-15) {
    ASSERT_EQ(actual.size(), 9u) << what;
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i / 3 << "][" << i % 3 << "]";
}

const std::vector<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

} // namespace

TEST_F(KivFun3DTest, CrossProductOfRealThreeVectors) {
    // The last case by components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3. The second
    // one has parallel vectors, whose product is zero.
    const CallCase cases[] = {
        {"cross", {Fs({1, 0, 0}), Fs({0, 1, 0})}, "KivFloat[3] {0, 0, 1}"},
        {"cross", {Fs({2, 3, 4}), Fs({2, 3, 4})}, "KivFloat[3] {0, 0, 0}"},
        {"cross", {Fs({1, 2, 3}), Fs({4, 5, 6})}, "KivFloat[3] {-3, 6, -3}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected);
    // Refused are integer vectors, which are not converted, vectors of four elements, a 3 by 1
    // matrix although it also has three elements, and a single argument.
    for (const std::vector<Arg>& refused : std::vector<std::vector<Arg>>{{Is({1, 0, 0}), Is({0, 1, 0})},
                                                                         {Fs({1, 0, 0, 0}), Fs({0, 1, 0, 0})},
                                                                         {Fs({1, 0, 0}), FM(3, 1, {0, 1, 0})},
                                                                         {Fs({1, 0, 0})}}) {
        const std::string raised = Call("cross", refused);
        // Position 0 means that the text begins with this error code; the rest of the message is
        // left open.
        EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << raised;
    }
}

TEST_F(KivFun3DTest, RotationAboutACoordinateAxis) {
    // The arc cosine of 0 is a quarter turn in radians, as exactly as a double can hold it.
    const double half = std::acos(0.0);
    // An integer angle is in radians too: 90 is 90 radians, with a cosine near -0.448, and not a
    // quarter turn.
    const double c90 = std::cos(90.0), s90 = std::sin(90.0);
    struct Case {
        Arg angle;
        const char* axis;
        std::vector<double> matrix;
        const char* overload;
    };
    // The two angle types select different overloads, so the last case covers the integer one.
    // Angle 0 must give the identity.
    const Case cases[] = {
        {F(half), "z", {0, -1, 0, 1, 0, 0, 0, 0, 1}, "RotMatXYZFloat"},
        {F(half), "y", {0, 0, 1, 0, 1, 0, -1, 0, 0}, "RotMatXYZFloat"},
        {F(half), "x", {1, 0, 0, 0, 0, -1, 0, 1, 0}, "RotMatXYZFloat"},
        {F(0.0), "x", kIdentity, "RotMatXYZFloat"},
        {I(90), "y", {c90, 0, s90, 0, 1, 0, -s90, 0, c90}, "RotMatXYZInt"},
    };
    for (const Case& c : cases) {
        const std::vector<Arg> arguments = {c.angle, E({State(c.axis)})};
        EXPECT_EQ(Selected("RotMat", arguments), c.overload);
        ExpectMatrixNear(c.matrix, Elements("RotMat", arguments), std::string("axis ") + c.axis);
    }
    // {1, 0, 0} turned a quarter about z is {0, 1, 0}: the matrix's first column.
    const std::vector<double> m = Elements("RotMat", {F(half), E({State("z")})});
    // The cosine of the rounded quarter turn is about 6e-17, not 0, so this element needs a
    // tolerance. The sine rounds to exactly 1, so the next check can be exact.
    EXPECT_NEAR(m[0], 0.0, 1e-16);
    EXPECT_EQ(m[3], 1.0);
    EXPECT_EQ(m[6], 0.0);
}

TEST_F(KivFun3DTest, AnAxisOtherThanXYOrZIsRefused) {
    // These calls do select an overload and fail inside it, because an axis is any enumeration by
    // type. The message is the same for a float and an integer angle.
    const std::string wrong = "raised: ERROR(OBJ1) :     :   'RotMat'  :  Wrong axis specification.\n";
    EXPECT_EQ(Call("RotMat", {F(1.0), E({State("On")})}), wrong);
    EXPECT_EQ(Call("RotMat", {I(1), E({State("Off")})}), wrong);
    // An enumeration argument without elements has no state to read as an axis and gets the same
    // message.
    EXPECT_EQ(Call("RotMat", {I(1), Make<AEnumData, KivEnumState*>({0}, {})}), wrong);
    // These fail earlier, at overload selection: a number in place of the axis, a vector as angle,
    // and one argument too many.
    for (const std::vector<Arg>& refused : std::vector<std::vector<Arg>>{
             {F(1.0), I(2)}, {Fs({1.0, 2.0}), E({State("x")})}, {F(1.0), E({State("x")}), F(1.0)}}) {
        const std::string raised = Call("RotMat", refused);
        EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << raised;
    }
}

TEST_F(KivFun3DTest, RotationOfTheFrameThatThreePointsSpan) {
    struct Case {
        std::vector<Arg> points;
        std::vector<double> matrix;
        const char* overload;
    };
    // The x axis points from the first point to the second, and the third fixes the side of y. For
    // {0, 0, 5}, {0, 0, 7}, {0, -3, 9}, x is {0, 0, 1}; the third point is {0, -3, 4} from the
    // first, and without its x part that leaves y as {0, -1, 0}; x cross y gives z as {1, 0, 0}.
    // Lengths do not matter, as the second case shows. Each of the eight mixes of integer and
    // float points has its own overload.
    const Case cases[] = {
        {{Is({0, 0, 0}), Is({1, 0, 0}), Is({0, 1, 0})}, kIdentity, "RotMat3PointsIntIntInt"},
        {{Is({0, 0, 0}), Is({2, 0, 0}), Is({5, 3, 0})}, kIdentity, "RotMat3PointsIntIntInt"},
        {{Is({0, 0, 0}), Is({0, 1, 0}), Is({1, 0, 0})},
         {0, 1, 0, 1, 0, 0, 0, 0, -1},
         "RotMat3PointsIntIntInt"},
        {{Fs({0, 0, 0}), Is({1, 0, 0}), Fs({0, 1, 0})}, kIdentity, "RotMat3PointsVec3IntVec3"},
        {{Is({0, 0, 0}), Is({1, 0, 0}), Fs({0, 1, 0})}, kIdentity, "RotMat3PointsIntIntVec3"},
        {{Is({0, 0, 0}), Fs({1, 0, 0}), Is({0, 1, 0})}, kIdentity, "RotMat3PointsIntVec3Int"},
        {{Is({0, 0, 0}), Fs({1, 0, 0}), Fs({0, 1, 0})}, kIdentity, "RotMat3PointsIntVec3Vec3"},
        {{Fs({0, 0, 0}), Is({1, 0, 0}), Is({0, 1, 0})}, kIdentity, "RotMat3PointsVec3IntInt"},
        {{Fs({0, 0, 0}), Fs({1, 0, 0}), Is({0, 1, 0})}, kIdentity, "RotMat3PointsVec3Vec3Int"},
        {{Fs({0, 0, 5}), Fs({0, 0, 7}), Fs({0, -3, 9})},
         {0, 0, 1, 0, -1, 0, 1, 0, 0},
         "RotMat3PointsVec3Vec3Vec3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Selected("RotMat", c.points), c.overload);
        ExpectMatrixNear(c.matrix, Elements("RotMat", c.points), c.overload);
    }
    const std::string raised = Call("RotMat", {Is({0, 0}), Is({1, 0}), Is({0, 1})});
    EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << "points are 3-vectors: " << raised;
}

TEST_F(KivFun3DTest, PointsThatSpanNoFrameAreReported) {
    const std::string at = "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'RotMat' :  ";
    const std::string second = "The second point coincides with the first or a point is not finite, so the x "
                               "axis has no direction\n";
    const std::string third =
        "The third point lies on the line through the first two or is not finite, so the "
        "x-y plane has no direction\n";
    // The report names the argument at fault and the type it was passed with. When the first two
    // points coincide, there is no line to test the third against, so argument 2 is named. The
    // decimals of the last case have no exact binary form, so those points are in line only up to
    // rounding and must still be recognised.
    const CallCase cases[] = {
        {"RotMat",
         {Is({1, 2, 3}), Is({1, 2, 3}), Is({0, 1, 0})},
         at + "Argument no. 2 ('KivInt[3]') :  " + second},
        {"RotMat",
         {Fs({1, 2, 3}), Is({2, 2, 3}), Fs({1, 2, 3})},
         at + "Argument no. 3 ('KivFloat[3]') :  " + third},
        {"RotMat",
         {Is({0, 0, 0}), Is({1, 1, 1}), Is({-3, -3, -3})},
         at + "Argument no. 3 ('KivInt[3]') :  " + third},
        {"RotMat",
         {Fs({0.1, 0.2, 0.3}), Fs({0.4, 0.5, 0.6}), Fs({0.7, 0.8, 0.9})},
         at + "Argument no. 3 ('KivFloat[3]') :  " + third},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected);
    // The failed calls left the matrix of the last good call.
    ExpectMatrixNear(kIdentity, Elements("RotMat", {Is({0, 0, 0}), Is({1, 0, 0}), Is({0, 1, 0})}), "after");
}

TEST_F(KivFun3DTest, AgreeWithNumpy) {
    int checked = 0;
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "rotpoints")) {
        // The points are stored flat, three numbers each. The bound is written as a sum because
        // the size is unsigned and a subtraction would wrap on an empty list.
        for (std::size_t i = 0; i + 2 < r.at("p1").size(); i += 3) {
            auto point = [&](const char* tag) {
                const double* p = r.at(tag).data() + i;
                return Fs({p[0], p[1], p[2]});
            };
            // A matrix takes nine numbers for every three of a point, hence 3 * i: the second
            // point starts at i = 3 and its matrix covers 9 to 17.
            const std::vector<double> expected(r.at("m").begin() + static_cast<std::ptrdiff_t>(3 * i),
                                               r.at("m").begin() + static_cast<std::ptrdiff_t>(3 * i + 9));
            ExpectMatrixNear(expected, Elements("RotMat", {point("p1"), point("p2"), point("p3")}),
                             "points " + std::to_string(i / 3), 1e-13);
            ++checked;
        }
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "cross")) {
        for (std::size_t i = 0; i + 2 < r.at("a").size(); i += 3) {
            const double* a = r.at("a").data() + i;
            const double* b = r.at("b").data() + i;
            const std::vector<double> v = Elements("cross", {Fs({a[0], a[1], a[2]}), Fs({b[0], b[1], b[2]})});
            // Elements gives an empty vector when the call raised, and the loop below would read
            // past its end.
            ASSERT_EQ(v.size(), 3u);
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(v[k], r.at("r")[i + k], 1e-13);
            ++checked;
        }
    }
    // With missing records the loops would pass without comparing anything, so the number of
    // comparisons from both groups is checked as well.
    EXPECT_EQ(checked, 20);
}

TEST_F(KivFun3DTest, ClassesAndOverloads) {
    KivFunction& cross = Function("cross");
    KivFunction& rotMat = Function("RotMat");
    EXPECT_EQ(cross.GetDynamicRuntimeClass(), KivFunCross::GetRuntimeClass());
    EXPECT_EQ(rotMat.GetDynamicRuntimeClass(), KivFunRotMat::GetRuntimeClass());
    // The kinds differ on purpose of use: the abstract KivFunCross has its one object in Global,
    // while the creatable KivFunRotMat can also be instantiated, as done below.
    EXPECT_EQ(KivFunCross::GetRuntimeClass()->GetKind(), KivClassKind::Abstract);
    EXPECT_EQ(KivFunRotMat::GetRuntimeClass()->GetKind(), KivClassKind::Creatable);
    EXPECT_EQ(KivFun3D::GetRuntimeClass()->GetKind(), KivClassKind::Abstract);
    EXPECT_TRUE(KivFunCross::GetRuntimeClass()->IsDerivedFrom(KivFun3D::GetRuntimeClass()));
    EXPECT_TRUE(KivFunRotMat::GetRuntimeClass()->IsDerivedFrom(KivFun3D::GetRuntimeClass()));
    ASSERT_EQ(cross.GetOverloads().GetSize(), 1);
    EXPECT_EQ(cross.GetOverloads().GetAt(0)->GetName().GetView(), "FloatFloatFunction");
    // Two overloads for an angle with an axis and eight for the mixes of three points.
    EXPECT_EQ(rotMat.GetOverloads().GetSize(), 10);
    EXPECT_EQ(rotMat.GetOverloads().GetAt(9)->GetName().GetView(), "RotMat3PointsVec3Vec3Vec3");
    // A model may declare its own RotMat objects; each carries the same overloads.
    KivObject* declared =
        KivFunRotMat::GetRuntimeClass()->CreateInstance(main.get(), ACollectedStr::Collect("R"), Spec());
    auto* own = dynamic_cast<KivFunRotMat*>(declared);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetOverloads().GetSize(), 10);
    const AToken token(261, "R", ACollectedStr::Collect("/m/model.kiv"), 12);
    // Both arguments are named locals because the call below receives only what get() returns, and
    // they have to last until it is done.
    const Arg angle = F(0.0);
    const Arg axis = E({State("z")});
    const AData& m = *own->Call(AUsrIO::CallPlace{&token, &scopeName}, {angle.get(), axis.get()})->GetData();
    // The sizes are checked separately, because the nine flat elements would look the same in
    // another shape.
    EXPECT_EQ(m.GetDimensions()->SizeVector(), (std::vector<std::int32_t>{3, 3}));
    // An exact comparison works here, since the cosine of 0 is exactly 1 and the sine exactly 0.
    EXPECT_EQ(std::vector<double>(m.DoubleElements(), m.DoubleElements() + 9), kIdentity);
}
