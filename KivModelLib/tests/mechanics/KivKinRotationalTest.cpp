// Rotational measures in a loaded model: the example positions of each coordinate type, angle
// branches, the axis-angle decomposition of known rotations, the gimbal-lock warning once per
// analysis with finite rates at the exact lock, and the load-time errors and warnings.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

class KivKinRotationalTest : public mechtest::MechAppTest {
protected:
    KivKinRotational* Measure(const char* path) { return dynamic_cast<KivKinRotational*>(Find(path)); }
    static std::vector<double> Pos(const KivKinMeasureBase& measure) {
        std::vector<double> pos(static_cast<std::size_t>(measure.GetDim()));
        measure.GetPos(pos.data());
        return pos;
    }
    static void Pass(KivKinMeasureBase& measure) { mechtest::UpdatePasses(measure); }
    // Loads a model of one rotational measure on a segment, declared with `settings`.
    std::optional<AUsrIO::AStdUsrMsg> LoadMeasure(const std::string& settings,
                                                  const std::string& frames = "KivRefFrame &F = Main.S;") {
        const std::filesystem::path file = folder / "rotational.kiv";
        filetest::WriteFile(file, "Main = {\n  KivSeg S = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                                  "  KivSeg T = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                                  "  KivSeg U = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                                  "  KivKinRotational R = { " +
                                      settings + " " + frames + " };\n};\n");
        return Load(file.string());
    }
    int Count(const std::string& text) {
        const std::string all = log.Text();
        int n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(KivKinRotationalTest, LoadedMeasuresGiveTheExamplePositions) {
    ASSERT_FALSE(Load(CopyFixture("measures.kiv")).has_value()) << log.Text();
    const double c = std::cos(0.3), s = std::sin(0.3);
    struct Case {
        const char* path;
        std::vector<double> pos;
    };
    const Case cases[] = {
        {"AxesZYX", {0.3, 0.0, 0.0}},         {"Planar", {3.0, 0.0, 0.0}},
        {"RotVectorX", {-0.1, 0.0, 0.0}},     {"Identity", {1.0, 0.0, 0.0, 0.0}},
        {"SameFrames", {1.0, 0.0, 0.0, 0.0}}, {"AllCosines", {c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        KivKinRotational* measure = Measure(k.path);
        ASSERT_NE(measure, nullptr);
        ASSERT_EQ(measure->GetDim(), static_cast<int>(k.pos.size()));
        const std::vector<double> pos = Pos(*measure);
        for (std::size_t i = 0; i < pos.size(); ++i)
            EXPECT_NEAR(std::fabs(pos[i]) < 1e-15 ? 0.0 : pos[i], k.pos[i], 1e-12) << i;
    }
    // A one-frame measure's Jacobian has zero linear columns.
    KivKinRotational* planar = Measure("Planar");
    planar->ComputeJacobians();
    for (int k = 0; k < 3; ++k)
        for (int c2 = 0; c2 < 3; ++c2)
            EXPECT_EQ(planar->GetJacobians()[k * 6 + c2], 0.0);
}

TEST_F(KivKinRotationalTest, PlanarJacobiansAreRefusedWhereTheAngleIsUndefined) {
    // Planar angles about x between S (unturned) and T: the angle's rate divides by e0² + e1², zero
    // when T is turned by half a turn about an axis across x, and the Jacobians are then refused
    // (their rates are not finite).
    ASSERT_FALSE(
        LoadMeasure("Type = PlanarAngles; Axis1 = x;", "KivRefFrame &F0 = Main.S; KivRefFrame &F1 = Main.T;")
            .has_value())
        << log.Text();
    auto* measure = dynamic_cast<KivKinMeasureReal*>(Find("R"));
    auto* s = dynamic_cast<KivSeg*>(Find("S"));
    auto* t = dynamic_cast<KivSeg*>(Find("T"));
    ASSERT_NE(measure, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(t, nullptr);
    const double c = std::cos(0.35), sn = std::sin(0.35);
    struct Case {
        std::array<double, 4> e;
        bool finite;
    };
    const Case cases[] = {{{0.0, 0.0, 1.0, 0.0}, false},
                          {{0.0, 0.0, 0.6, 0.8}, false},
                          {{c, sn, 0.0, 0.0}, true},
                          {{0.0, 1.0, 0.0, 0.0}, true},
                          {{0.5, 0.5, 0.5, 0.5}, true}};
    const double unturned[7] = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.e[0] + 10.0 * k.e[1] + 100.0 * k.e[2] + 1000.0 * k.e[3]);
        s->SetPosCoordinates(unturned);
        const double turned[7] = {0.5, -0.2, 0.1, k.e[0], k.e[1], k.e[2], k.e[3]};
        t->SetPosCoordinates(turned);
        Pass(*measure);
        std::vector<double> written(measure->GetDepRefFrames().size() * 18, 0.0);
        ASSERT_EQ(written.size(), 36u);
        EXPECT_EQ(measure->ComputeVelocityJacobians(written.data()), k.finite);
    }
}

TEST_F(KivKinRotationalTest, AnglesStayOnTheBranchOfTheApproximatePosition) {
    ASSERT_FALSE(Load(CopyFixture("measures.kiv")).has_value()) << log.Text();
    KivKinRotational* axes = Measure("AxesZYX");
    axes->SetApproxPos(0.3 + 2 * std::numbers::pi, 0);
    Pass(*axes);
    EXPECT_NEAR(Pos(*axes)[0], 0.3 + 2 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(Pos(*axes)[1], 0.0, 1e-12);
    KivKinRotational* planar = Measure("Planar65");
    EXPECT_NEAR(Pos(*planar)[0], 6.5 - 2 * std::numbers::pi, 1e-12);
    planar->SetApproxPos(6.4, 0);
    Pass(*planar);
    EXPECT_NEAR(Pos(*planar)[0], 6.5, 1e-12);
}

TEST_F(KivKinRotationalTest, ApproximatePositionsFollowAConfigurationThatLaysTheValuesOutAnew) {
    // A measure keeps its three approximate positions across configurations of another type, and
    // each configuration lays its values out anew: in the measure's own room for up to five
    // components, in storage of their own beyond. Storing the approximate positions copies the
    // first min(nDim, 3) numbers of the position as it is now, bit for bit, and leaves the others.
    ASSERT_FALSE(LoadMeasure("Type = RotVector; DirCosineAxes = {{x, y}};").has_value()) << log.Text();
    KivKinRotational* measure = Measure("R");
    auto* segment = dynamic_cast<KivSeg*>(Find("S"));
    auto* type = dynamic_cast<KivEnum*>(Find("R.Type"));
    auto* pairs = dynamic_cast<KivEnum*>(Find("R.DirCosineAxes"));
    ASSERT_NE(measure, nullptr);
    ASSERT_NE(segment, nullptr);
    ASSERT_NE(type, nullptr);
    ASSERT_NE(pairs, nullptr);
    const double norm = std::sqrt(0.9 * 0.9 + 0.1 * 0.1 + 0.3 * 0.3 + 0.2 * 0.2);
    const double q[7] = {0.1, 0.2, 0.3, 0.9 / norm, 0.1 / norm, -0.3 / norm, 0.2 / norm};
    segment->SetPosCoordinates(q);
    struct Case {
        const char* type;
        std::vector<const char*> axes; // the pairs of DirCosineAxes, one after the other
        int dim;
    };
    const std::vector<const char*> onePair = {"x", "y"};
    const std::vector<const char*> sixPairs = {"x", "x", "x", "y", "x", "z", "y", "x", "y", "y", "y", "z"};
    // Three, one (the model's pair), four, six (out of the room) and three components again.
    const Case cases[] = {{"RotVector", onePair, 3},
                          {"DirCosines", onePair, 1},
                          {"EulerParam", onePair, 4},
                          {"DirCosines", sixPairs, 6},
                          {"RotVector", sixPairs, 3}};
    std::mt19937 random(20261222);
    std::uniform_real_distribution<double> kept(-4.0, 4.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NE(type->Data().ElementFromText(c.type, 0), 0);
        const auto count = static_cast<std::int32_t>(c.axes.size() / 2);
        pairs->Data().SetDimensions(std::vector<std::int32_t>{count, 2});
        for (std::size_t i = 0; i < c.axes.size(); ++i)
            ASSERT_NE(pairs->Data().ElementFromText(c.axes[i], static_cast<int>(i)), 0);
        measure->EvaluateNDim();
        static_cast<KivConfigFolder&>(*measure).ConfigureHook(); // as a change of the model does
        ASSERT_EQ(measure->GetConfiguredDim(), c.dim);
        Pass(*measure);
        const std::vector<double> pos = Pos(*measure);
        std::vector<double> before(3);
        for (int i = 0; i < 3; ++i) {
            before[static_cast<std::size_t>(i)] = kept(random);
            measure->SetApproxPos(before[static_cast<std::size_t>(i)], i);
        }
        measure->StoreApproxPos();
        const std::vector<double> approx = measure->GetApproxPos();
        ASSERT_EQ(approx.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const double expected = i < pos.size() ? pos[i] : before[i];
            EXPECT_EQ(std::bit_cast<std::uint64_t>(approx[i]), std::bit_cast<std::uint64_t>(expected)) << i;
        }
    }
}

TEST_F(KivKinRotationalTest, PlanarAnglesBetweenTwoFramesFollowTheFramesWhereverTheirStorageMoves) {
    // A joint's orientation: planar angles about z between two segments turning about z. The
    // updates read the frames' rates and axes through places they keep; those must follow the
    // frames when storage moves. The angle, its rate and its acceleration are the differences of
    // the segments' (the relative turn's Euler parameters about x and y stay zero; the angles stay
    // within π of the approximate position, 0); each number is a few roundings of numbers below 4
    // from them: 1e-13 holds it.
    ASSERT_FALSE(LoadMeasure("Type = PlanarAngles;", "KivRefFrame &F0 = Main.S; KivRefFrame &F1 = Main.T;")
                     .has_value())
        << log.Text();
    KivKinRotational* measure = Measure("R");
    auto* s = KivSeg::DynamicCast(Find("S"));
    auto* t = KivSeg::DynamicCast(Find("T"));
    ASSERT_TRUE(measure != nullptr && s != nullptr && t != nullptr);
    ASSERT_EQ(measure->GetDim(), 3);
    std::mt19937 generator(20261221);
    std::uniform_real_distribution<double> number(-1.0, 1.0);
    AFloatData moving;
    for (int pass = 0; pass < 8; ++pass) {
        SCOPED_TRACE(pass);
        struct Turn {
            double angle, rate, acceleration;
        };
        Turn turns[2];
        for (int k = 0; k < 2; ++k) {
            KivSeg* segment = k == 0 ? s : t;
            Turn& turn = turns[k];
            turn = {(k == 0 ? 0.0 : turns[0].angle) + 1.5 * number(generator), 2.0 * number(generator),
                    2.0 * number(generator)};
            const double q[7] = {number(generator),
                                 number(generator),
                                 number(generator),
                                 std::cos(0.5 * turn.angle),
                                 0.0,
                                 0.0,
                                 std::sin(0.5 * turn.angle)};
            const double v[6] = {number(generator), number(generator), number(generator), 0.0, 0.0,
                                 turn.rate};
            const double w[6] = {number(generator), number(generator), number(generator), 0.0, 0.0,
                                 turn.acceleration};
            segment->SetPosCoordinates(q);
            segment->SetVelCoordinates(v);
            segment->SetAccCoordinates(w);
        }
        const std::uint64_t moves = AFloatData::GetStorageMoveCount();
        if (pass % 2 == 1) {
            moving.SetVectorSize(64 * (pass + 1));
            moving.SetVectorSize(0);
            ASSERT_NE(AFloatData::GetStorageMoveCount(), moves);
        }
        Pass(*measure);
        const double expected[3][3] = {{turns[1].angle - turns[0].angle, 0.0, 0.0},
                                       {turns[1].rate - turns[0].rate, 0.0, 0.0},
                                       {turns[1].acceleration - turns[0].acceleration, 0.0, 0.0}};
        const double* values[3] = {measure->GetPosValues(), measure->GetVelValues(), measure->GetAccValues()};
        for (int kind = 0; kind < 3; ++kind)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(values[kind][i], expected[kind][i], 1e-13) << kind << " " << i;
    }
    gMechUpdateStamp = 0;
}

TEST_F(KivKinRotationalTest, PlanarAnglesAboutEachAxisAgreeWithTheirJacobians) {
    // Planar angles about x, y and z between two segments in general turns: the angle is
    // 2·atan2(e_c, e_0) of the relative turn's Euler parameters, and the rates are the Jacobians
    // times the frames' velocities (the same linear map of the angular velocities, summed in
    // another order). Numbers below 8 in a few dozen roundings: 1e-12 holds both.
    struct Axis {
        const char* settings;
        int component;
    };
    const Axis axes[] = {{"Type = PlanarAngles; Axis1 = x;", 1},
                         {"Type = PlanarAngles; Axis1 = y;", 2},
                         {"Type = PlanarAngles; Axis1 = z;", 3}};
    std::mt19937 generator(20261222);
    std::uniform_real_distribution<double> number(-1.0, 1.0);
    for (const Axis& axis : axes) {
        SCOPED_TRACE(axis.settings);
        ASSERT_FALSE(
            LoadMeasure(axis.settings, "KivRefFrame &F0 = Main.S; KivRefFrame &F1 = Main.T;").has_value())
            << log.Text();
        KivKinRotational* measure = Measure("R");
        auto* s = KivSeg::DynamicCast(Find("S"));
        auto* t = KivSeg::DynamicCast(Find("T"));
        ASSERT_TRUE(measure != nullptr && s != nullptr && t != nullptr);
        ASSERT_EQ(measure->GetDim(), 3);
        for (int pass = 0; pass < 6; ++pass) {
            SCOPED_TRACE(pass);
            double turns[2][4];
            for (int k = 0; k < 2; ++k) {
                double q[7], v[6];
                for (double& x : q)
                    x = number(generator);
                const double norm = std::sqrt(q[3] * q[3] + q[4] * q[4] + q[5] * q[5] + q[6] * q[6]);
                for (int i = 3; i < 7; ++i)
                    q[i] /= norm;
                std::copy_n(q + 3, 4, turns[k]);
                for (double& x : v)
                    x = 2.0 * number(generator);
                (k == 0 ? s : t)->SetPosCoordinates(q);
                (k == 0 ? s : t)->SetVelCoordinates(v);
            }
            Pass(*measure);
            // The relative turn: the conjugate of frame 0's turn times frame 1's.
            const double* p = turns[0];
            const double* q = turns[1];
            const double e[4] = {p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3],
                                 p[0] * q[1] - p[1] * q[0] + p[3] * q[2] - p[2] * q[3],
                                 p[0] * q[2] - p[2] * q[0] + p[1] * q[3] - p[3] * q[1],
                                 p[0] * q[3] - p[3] * q[0] + p[2] * q[1] - p[1] * q[2]};
            const double angle = 2.0 * std::atan2(e[axis.component], e[0]);
            const double pos = measure->GetPosValues()[0];
            const double turnsOff = std::round((pos - angle) / (2.0 * std::numbers::pi));
            EXPECT_NEAR(pos - turnsOff * 2.0 * std::numbers::pi, angle, 1e-12);
            const std::vector<KivRefFrame*>& frames = measure->GetDepRefFrames();
            ASSERT_EQ(frames.size(), 2u);
            std::vector<double> jacobians(36, 0.0);
            ASSERT_TRUE(static_cast<KivKinMeasureReal*>(measure)->ComputeVelocityJacobians(jacobians.data()));
            for (int m = 0; m < 3; ++m) {
                double rate = 0.0;
                for (std::size_t b = 0; b < 2; ++b) {
                    const double* row = jacobians.data() + b * 18 + m * 6;
                    for (int j = 0; j < 3; ++j)
                        rate += row[j] * frames[b]->GetVelocity()[j] + row[3 + j] * frames[b]->GetOmega()[j];
                }
                EXPECT_NEAR(measure->GetVelValues()[m], rate, 1e-12) << m;
            }
        }
        Close();
    }
    gMechUpdateStamp = 0;
}

TEST_F(KivKinRotationalTest, AxesAnglesRecoverTheAnglesOfKnownRotations) {
    ASSERT_FALSE(LoadMeasure("Type = RotAxesAngles;").has_value()) << log.Text();
    struct Sequence {
        const char* axes;
        int i, j, k;
    };
    const Sequence sequences[] = {{"Axis1 = z; Axis2 = y; Axis3 = x;", 2, 1, 0},
                                  {"Axis1 = x; Axis2 = y; Axis3 = z;", 0, 1, 2},
                                  {"Axis1 = y; Axis2 = x; Axis3 = z;", 1, 0, 2},
                                  {"Axis1 = z; Axis2 = x; Axis3 = z;", 2, 0, 2},
                                  {"Axis1 = x; Axis2 = z; Axis3 = x;", 0, 2, 0}};
    const double angles[][3] = {{0.4, -0.3, 1.2}, {-2.5, 0.7, 0.1}, {1.9, 1.1, -2.8}};
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.axes);
        Close();
        ASSERT_FALSE(LoadMeasure(std::string("Type = RotAxesAngles; ") + sequence.axes).has_value())
            << log.Text();
        KivKinRotational* measure = Measure("R");
        auto* segment = dynamic_cast<KivSeg*>(Find("S"));
        for (const auto& a : angles) {
            const bool euler = sequence.i == sequence.k;
            const double theta[3] = {a[0], euler ? std::fabs(a[1]) : a[1], a[2]};
            // e = q(i, θ1) ⊗ q(j, θ2) ⊗ q(k, θ3).
            double e[4] = {1, 0, 0, 0}, q[4], product[4];
            const int axis[3] = {sequence.i, sequence.j, sequence.k};
            for (int r = 0; r < 3; ++r) {
                q[0] = std::cos(theta[r] / 2);
                q[1] = q[2] = q[3] = 0.0;
                q[axis[r] + 1] = std::sin(theta[r] / 2);
                MultiplyEulerParameters(e, q, product);
                std::copy_n(product, 4, e);
            }
            const double coordinates[7] = {0, 0, 0, e[0], e[1], e[2], e[3]};
            segment->SetPosCoordinates(coordinates);
            measure->ClearApproxPos();
            for (int r = 0; r < 3; ++r)
                measure->SetApproxPos(theta[r] + 0.2, r);
            Pass(*measure);
            const std::vector<double> pos = Pos(*measure);
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(pos[static_cast<std::size_t>(r)], theta[r], 1e-10) << r;
        }
    }
}

TEST_F(KivKinRotationalTest, GimbalLockWarnsOncePerAnalysisAndKeepsRatesFinite) {
    ASSERT_FALSE(Load(CopyFixture("measures.kiv")).has_value()) << log.Text();
    const std::string warning =
        "Orientation close to Gimbal Lock, i.e., first and third axis of rotation being parallel";
    KivKinRotational* locked = Measure("GimbalLock");
    ASSERT_NE(locked, nullptr);
    const int atLoad = Count(warning);
    EXPECT_GE(atLoad, 1);
    auto* segment = dynamic_cast<KivSeg*>(Find("Locked"));
    const double v[6] = {0.0, 0.0, 0.0, 0.3, -0.2, 0.5};
    segment->SetVelCoordinates(v);
    Pass(*locked);
    Pass(*locked);
    EXPECT_EQ(Count(warning), atLoad);
    const std::vector<double> pos = Pos(*locked);
    EXPECT_NEAR(pos[1], std::numbers::pi / 2, 1e-12);
    std::vector<double> vel(3), acc(3);
    locked->GetVel(vel.data());
    locked->GetAcc(acc.data());
    for (int r = 0; r < 3; ++r) {
        EXPECT_TRUE(std::isfinite(pos[static_cast<std::size_t>(r)]));
        EXPECT_TRUE(std::isfinite(vel[static_cast<std::size_t>(r)]));
        EXPECT_TRUE(std::isfinite(acc[static_cast<std::size_t>(r)]));
    }
    EXPECT_NE(log.Text().find("their rates are undefined"), std::string::npos);
    // The stamp reset re-arms the warning.
    locked->ClearUpdateStamps();
    Pass(*locked);
    EXPECT_EQ(Count(warning), atLoad + 1);
}

TEST_F(KivKinRotationalTest, EveryTypeAnswersTheSameRelativeAxesOfTheLastPosition) {
    // Measures of every type between the segments S and T: the direction cosines keep the relative
    // axes in their position update (their values are those axes), the other types find them when
    // asked. All answer the same numbers to the last bit, for each orientation in turn, and they are
    // Aₛᵀ·Aₜ to the rounding of the two ways (a few products and sums of numbers up to 1 each way:
    // 16 units of the last place).
    const std::filesystem::path file = folder / "relative.kiv";
    std::string text = "Main = {\n  KivSeg S = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                       "  KivSeg T = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n";
    const char* types[] = {"DirCosines", "RotAxesAngles", "RotVector", "EulerParam", "PlanarAngles"};
    for (const char* type : types)
        text += std::string("  KivKinRotational Of") + type + " = { Type = " + type +
                "; KivRefFrame &F0 = Main.S; KivRefFrame &F1 = Main.T; };\n";
    filetest::WriteFile(file, text + "};\n");
    ASSERT_FALSE(Load(file.string()).has_value()) << log.Text();
    auto* s = dynamic_cast<KivSeg*>(Find("S"));
    auto* t = dynamic_cast<KivSeg*>(Find("T"));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(t, nullptr);
    const std::array<double, 4> orientations[][2] = {
        {{0.9, 0.1, -0.3, 0.2}, {0.7, -0.2, 0.4, 0.5}},
        {{1.0, 0.0, 0.0, 0.0}, {std::cos(0.35), 0.0, 0.0, std::sin(0.35)}},
        {{0.5, 0.5, 0.5, 0.5}, {0.2, -0.6, 0.1, 0.7}},
    };
    const double tolerance = 16 * std::numeric_limits<double>::epsilon();
    for (const auto& pair : orientations) {
        SCOPED_TRACE(pair[1][1]);
        const double sq[7] = {0.1, 0.2, 0.3, pair[0][0], pair[0][1], pair[0][2], pair[0][3]};
        const double tq[7] = {-0.4, 0.5, 0.0, pair[1][0], pair[1][1], pair[1][2], pair[1][3]};
        s->SetPosCoordinates(sq);
        t->SetPosCoordinates(tq);
        KivKinRotational* cosines = Measure("OfDirCosines");
        ASSERT_NE(cosines, nullptr);
        Pass(*cosines);
        const std::vector<double> values = Pos(*cosines);
        const double* kept = cosines->GetRelativeAxes();
        ASSERT_EQ(values.size(), 9u);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(values[static_cast<std::size_t>(i)], kept[i]) << i;
        const double* a = s->GetAxes();
        const double* b = t->GetAxes();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const double expected = a[r] * b[c] + a[3 + r] * b[3 + c] + a[6 + r] * b[6 + c];
                EXPECT_NEAR(kept[3 * r + c], expected, tolerance) << r << c;
            }
        for (const char* type : types) {
            SCOPED_TRACE(type);
            KivKinRotational* measure = Measure(("Of" + std::string(type)).c_str());
            ASSERT_NE(measure, nullptr);
            Pass(*measure);
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(measure->GetRelativeAxes()[i], kept[i]) << i;
        }
    }
}

TEST_F(KivKinRotationalTest, LoadTimeErrorsAndWarnings) {
    struct Case {
        const char* settings;
        const char* frames;
        const char* text; // the fatal error, or null when the model loads
    };
    const Case cases[] = {
        {"Type = RotAxesAngles; Axis1 = x; Axis2 = x;", "KivRefFrame &F = Main.S;",
         "Axis1 and Axis2 must not be the same"},
        {"Type = RotAxesAngles; Axis2 = x; Axis3 = x;", "KivRefFrame &F = Main.S;",
         "Axis2 and Axis3 must not be the same"},
        {"Type = EulerParam; AngVelOnOff = On;", "KivRefFrame &F = Main.S;",
         "AngVelOnOff cannot be 'On' when Type is set to 'EulerParam'"},
        {"Type = DirCosines; AngVelOnOff = On;", "KivRefFrame &F = Main.S;",
         "AngVelOnOff cannot be 'On' when Type is set to 'DirCosines'"},
        {"Type = EulerParam;", "", nullptr},
        {"Type = EulerParam;",
         "KivRefFrame &F0 = Main.S; KivRefFrame &F1 = Main.T; KivRefFrame &F2 = Main.U;", nullptr},
        {"Type = RotAxesAngles; Axis1 = z; Axis2 = x; Axis3 = z;", "KivRefFrame &F = Main.S;", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + std::string(" ") + c.frames);
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadMeasure(c.settings, c.frames);
        const bool frameCountOk = std::string(c.frames).find("F2") == std::string::npos && *c.frames != '\0';
        if (c.text != nullptr) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->GetKind(), AUsrIO::FatalError);
            EXPECT_NE(failure->ToString().find(c.text), std::string::npos) << failure->ToString();
        } else if (!frameCountOk) {
            // The expected-member check refuses a count other than 1 or 2: nothing is configured.
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->GetKind(), AUsrIO::FatalError);
            EXPECT_EQ(Find("R"), nullptr);
        } else {
            EXPECT_FALSE(failure.has_value()) << failure->ToString();
        }
        Close();
    }

    // AngVelGlobal without AngVelOnOff: an important warning; the outputs are the angle rates.
    ASSERT_FALSE(LoadMeasure("Type = RotAxesAngles; AngVelGlobal = On;").has_value()) << log.Text();
    EXPECT_EQ(Count("'AngVelGlobal' has no effect when 'AngVelOnOff' is not 'On'"), 1);
    KivKinRotational* measure = Measure("R");
    auto* segment = dynamic_cast<KivSeg*>(Find("S"));
    const double q[7] = {0, 0, 0, std::cos(0.2), 0, 0, std::sin(0.2)};
    segment->SetPosCoordinates(q);
    const double v[6] = {0, 0, 0, 0.0, 0.0, 0.7};
    segment->SetVelCoordinates(v);
    Pass(*measure);
    std::vector<double> vel(3);
    measure->GetVel(vel.data());
    EXPECT_NEAR(vel[0], 0.7, 1e-12);
}

} // namespace
