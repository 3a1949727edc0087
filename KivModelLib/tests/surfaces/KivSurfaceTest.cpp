// Surfaces in a loaded model: the solver surfaces the closed-form classes build, the cylinder's
// second cap following the first, the change count across a design update, the messages (a
// circular cap of ratio 1, a surface outside a frame, a closest point that is not unique), the
// default visibility of "viewSurface" and the grid its drawing samples.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/surfaces/KivSurface.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/surfaces/KivDrawParamSurf.h"
#include "KivModelLib/wrapping/KivKinPointSurface.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/geometry/Cylinder.h"
#include "RUzod/geometry/Ellipsoid.h"
#include "RUzod/geometry/Sphere.h"
#include "RUzod/geometry/Torus.h"

#include <cmath>
#include <string>

namespace {

// Models come from a shared fixture or from short texts built around one frame; the tests fetch
// their objects by path and compare what the load, a design update or a query left in them. A
// surface gets its solver surface during the load and a new one on a design update, and its change
// count tells its drawing when the sampled mesh is out of date. The last two tests create surfaces
// after the load, where that step has not run, and check how queries and a measure respond.
// Warnings and errors are found by counting texts in the log, which keeps growing during a test.
// Tests that load several models close each one before the next.
class KivSurfaceTest : public mechtest::MechAppTest {
protected:
    // ASSERT needs a function returning void, and a failure leaves just this helper, not the test
    // that called it. The tests therefore check the pointers they fetch before using them.
    void LoadFixture() { ASSERT_FALSE(Load(CopyFixture("surfaces.kiv")).has_value()) << log.Text(); }
    // A model of a fixed frame "F" holding `inside`, beside `outside`.
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& inside, const std::string& outside = "") {
        const std::filesystem::path file = folder / "surface.kiv";
        filetest::WriteFile(file, "Main = {\n  KivFixedRefFrame F = {\n    " + inside + "\n  };\n  " +
                                      outside + "\n};\n");
        return Load(file.string());
    }
    // The result is null both when nothing is found at the path and when the object there is of
    // another type.
    template <typename T> T* Get(const char* path) { return dynamic_cast<T*>(Find(path)); }
};

TEST_F(KivSurfaceTest, TheClosedFormClassesBuildTheirSolverSurfacesAtTheDesignMoment) {
    LoadFixture();
    auto* ball = Get<KivSurfSphere>("A.Ball");
    auto* egg = Get<KivSurfEllipsoid>("A.Egg");
    auto* can = Get<KivSurfCylinder>("A.Can");
    auto* ring = Get<KivSurfTorus>("A.Ring");
    ASSERT_NE(ball, nullptr);
    ASSERT_NE(egg, nullptr);
    ASSERT_NE(can, nullptr);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ball->GetRefFrame(), Find("A"));
    EXPECT_NE(dynamic_cast<AMech::Sphere*>(ball->GetSolverSurface()), nullptr);
    EXPECT_EQ(dynamic_cast<AMech::Sphere*>(ball->GetSolverSurface())->GetRadius(), 0.3);
    EXPECT_NE(dynamic_cast<AMech::Ellipsoid*>(egg->GetSolverSurface()), nullptr);
    EXPECT_NE(dynamic_cast<AMech::Cylinder*>(can->GetSolverSurface()), nullptr);
    EXPECT_NE(dynamic_cast<AMech::Torus*>(ring->GetSolverSurface()), nullptr);
    // The four pointers have different types, and the braced list needs a single one, hence the
    // casts to the common base.
    for (KivParamSurf* surface : {static_cast<KivParamSurf*>(ball), static_cast<KivParamSurf*>(egg),
                                  static_cast<KivParamSurf*>(can), static_cast<KivParamSurf*>(ring)}) {
        // The load builds the solver surface once, so counting starts at 1, not 0.
        EXPECT_EQ(surface->GetChangeCount(), 1);
        EXPECT_EQ(surface->GetParamCount(), 2);
        double lower[2], upper[2];
        surface->GetParamLowerBounds(lower);
        surface->GetParamUpperBounds(upper);
        EXPECT_EQ(lower[0], -1.0);
        EXPECT_EQ(lower[1], -1.0);
        EXPECT_EQ(upper[0], 1.0);
        EXPECT_EQ(upper[1], 1.0);
        // A study that collects the surface collects its frame.
        ASSERT_EQ(surface->GetReferencedObjects().size(), 1u);
        EXPECT_EQ(surface->GetReferencedObjects()[0], Find("A"));
    }
    // Points and normals come from the solver surface, in the frame's coordinates.
    const double q[2] = {0.0, 1.0};
    // A second parameter of 1, its upper bound, is the pole of the ball on the z axis: with radius
    // 0.3 the point is (0, 0, 0.3) and the normal (0, 0, 1).
    double point[3], normal[3];
    ball->EvalPoint(point, q, ball);
    ball->EvalNormal(normal, q, ball);
    EXPECT_NEAR(point[2], 0.3, 1e-15);
    EXPECT_NEAR(normal[2], 1.0, 1e-15);
    // Seen from (0, 0, 2) the nearest point of the ball is that same pole. The search starts from
    // 0.5 and has to move the second parameter to 1. The first one is not checked, because at a
    // pole all its values give the same point.
    double p[3] = {0.0, 0.0, 2.0}, found[2] = {0.5, 0.5};
    EXPECT_TRUE(ball->ClosestPoint(p, found, ball, true));
    EXPECT_NEAR(found[1], 1.0, 1e-12);

    // The cylinder's second cap takes the first cap's ratio and kind unless the model sets them.
    EXPECT_EQ(can->GetCapRatio(), 0.5);
    EXPECT_EQ(can->GetCapRatio2(), 0.5);
    // The ratio taken over from the first cap is also written into the member's data, so readers
    // of the member and callers of the accessor see the same number.
    EXPECT_EQ(can->GetCapRatio2Member().Data()[0], 0.5);
    EXPECT_EQ(can->GetRadius(), 0.2);
    EXPECT_EQ(can->GetLength(), 0.6);
    EXPECT_FALSE(can->IsCircularCap());
    EXPECT_FALSE(can->IsCircularCap2());
    Close();

    struct Case {
        const char* settings;
        double ratio2;
        bool circular, circular2;
    };
    // With CapRatio2 absent the second cap follows: 0.3 gives 0.3. A value set in the model wins,
    // so 0.6 stays 0.6, and an explicit Off keeps the second cap from turning circular with the
    // first. The 0.99 row is just under the limit for circular caps.
    const Case cases[] = {
        {"CapRatio = 0.3;", 0.3, false, false},
        {"CapRatio = 0.3; CapRatio2 = 0.6;", 0.6, false, false},
        {"CapRatio = 0.3; CircularCap = On;", 0.3, true, true},
        {"CapRatio = 0.3; CircularCap = On; CircularCap2 = Off;", 0.3, true, false},
        {"CapRatio = 0.99; CircularCap = On;", 0.99, true, true},
        // An ellipsoidal cap may be higher than the radius.
        {"CapRatio = 1.5;", 1.5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_FALSE(
            LoadText(std::string("KivSurfCylinder C = { Radius = 0.1; Length = 1.0; ") + c.settings + " };")
                .has_value())
            << log.Text();
        auto* cylinder = Get<KivSurfCylinder>("F.C");
        ASSERT_NE(cylinder, nullptr);
        EXPECT_EQ(cylinder->GetCapRatio2(), c.ratio2);
        EXPECT_EQ(cylinder->GetCapRatio2Member().Data()[0], c.ratio2);
        EXPECT_EQ(cylinder->IsCircularCap(), c.circular);
        EXPECT_EQ(cylinder->IsCircularCap2(), c.circular2);
        EXPECT_NE(cylinder->GetSolverSurface(), nullptr);
        Close();
    }
}

TEST_F(KivSurfaceTest, BadSurfacesStopTheLoadWithTheirMessages) {
    // Shared by both caps: the first row below breaks the rule with the first cap, the second with
    // the second cap alone.
    const std::string circular =
        "Circular cap is set and CapRatio is higher than 1.0. Circular cap can't have a CapRatio above 1.0.";
    struct Case {
        const char* inside;
        const char* outside;
        std::string expected;
    };
    // Limits are tested at their edge. A circular cap is refused at a ratio of exactly 1.0, and
    // the outward brackets in ]0..Inf[ and ]1..Inf[ mean the bound itself is excluded. An exponent
    // of -2.0 is reported against 0, while 1.0 passes that bound and is reported against 1. The
    // last row gives the measure two surfaces where it takes one, and its expected text is just a
    // class name found somewhere in the message.
    const Case cases[] = {
        {"KivSurfCylinder C = { Radius = 0.1; Length = 1.0; CapRatio = 1.0; CircularCap = On; };", "",
         circular},
        {"KivSurfCylinder C = { Radius = 0.1; Length = 1.0; CapRatio2 = 1.2; CircularCap2 = On; };", "",
         circular},
        {"", "KivFolder G = { KivSurfSphere S = { Radius = 1.0; }; };",
         "Wrong owner class for 'KivSurfSphere'.  Accepted owner: 'KivRefFrame' or derived"},
        {"KivSurfSphere S = { Radius = 1.0; }; KivRefNode N = { sRel = {2.0, 0.0, 0.0}; };",
         "KivKinPointSurface M = { Base = 0.0; KivRefFrame &P = Main.F.N; KivSurfSphere &S = Main.F.S; };",
         "'M.Base'  :  Numerical value of 'Base' is out of range :  ]0.0000e+00..Inf["},
        {"KivSurfSphere S = { Radius = 1.0; }; KivRefNode N = { sRel = {2.0, 0.0, 0.0}; };",
         "KivKinPointSurface M = { Exponent = 1.0; KivRefFrame &P = Main.F.N; KivSurfSphere &S = Main.F.S; "
         "};",
         "'M.Exponent'  :  Numerical value of 'Exponent' is out of range :  ]1.0000e+00..Inf["},
        {"KivSurfSphere S = { Radius = 1.0; }; KivRefNode N = { sRel = {2.0, 0.0, 0.0}; };",
         "KivKinPointSurface M = { Exponent = -2.0; KivRefFrame &P = Main.F.N; KivSurfSphere &S = Main.F.S; "
         "};",
         "'M.Exponent'  :  Numerical value of 'Exponent' is out of range :  ]0.0000e+00..Inf["},
        {"KivSurfSphere S = { Radius = 1.0; }; KivSurfSphere T = { Radius = 2.0; }; "
         "KivRefNode N = { sRel = {2.0, 0.0, 0.0}; };",
         "KivKinPointSurface M = { KivRefFrame &P = Main.F.N; KivSurfSphere &S = Main.F.S; "
         "KivSurfSphere &T = Main.F.T; };",
         "KivParamSurfAnalytical"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inside) + c.outside);
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText(c.inside, c.outside);
        ASSERT_TRUE(failure.has_value()) << log.Text();
        // The expected text is searched for, not compared whole, because the full message may
        // carry more around it.
        EXPECT_NE(failure->ToString().find(c.expected), std::string::npos) << failure->ToString();
        Close();
    }
}

TEST_F(KivSurfaceTest, AClosestPointThatIsNotUniqueIsAWarningNamingTheMeasure) {
    LoadFixture();
    // The warning is the measure's (it asked), names the surface and carries the solver's reason.
    const std::string warning =
        "<kv:obj name=\"Main.AtCentre\">AtCentre</kv:obj>  :  Problems finding closest "
        "point on surface :  <kv:obj name=\"Main.Ground.Ball\">Ball</kv:obj> :  Reference "
        "point in center of the sphere has more than one closest point!";
    // The first count wants the exact warning once. The second uses the part without names, so the
    // same warning from another measure or about another surface would raise it above 1.
    EXPECT_EQ(log.Count(warning), 1) << log.Text();
    EXPECT_EQ(log.Count("Problems finding closest point on surface"), 1) << log.Text();

    // The measure goes on with the parameters the solver wrote: a point of the sphere, distance -1.
    // Asking again says nothing more until the surface is made ready for the next analysis.
    auto* centre = Get<KivKinPointSurface>("AtCentre");
    ASSERT_NE(centre, nullptr);
    // Later checks are relative to this count, since the log still holds the warning given during
    // the load.
    const int before = log.Count(warning);
    mechtest::UpdatePasses(*centre);
    EXPECT_EQ(log.Count(warning), before);
    // The point sits at the centre of a sphere of radius 1, and distances inside the surface are
    // negative, hence -1. The result is valid although the closest point is not unique.
    EXPECT_NEAR(centre->GetDistances()[0], -1.0, 1e-12);
    // The longer text is found as often as the shorter one, so each warning logged so far ends
    // with this sentence.
    EXPECT_EQ(log.Count(warning + " This warning is given once per analysis."), before);
    auto* ball = Get<KivSurfSphere>("Ground.Ball");
    ASSERT_NE(ball, nullptr);
    // Clearing the stamps on the surface, not on the measure, is what lets the warning appear
    // again: the next passes bring the count to before + 1.
    ball->ClearUpdateStamps();
    mechtest::UpdatePasses(*centre);
    EXPECT_EQ(log.Count(warning), before + 1);
}

TEST_F(KivSurfaceTest, ADesignUpdateBehindTheRadiusRebuildsTheSurfaceAndCountsTheChange) {
    LoadFixture();
    auto* ball = Get<KivSurfSphere>("Ground.Ball");
    ASSERT_NE(ball, nullptr);
    // Kept for comparing addresses at the end. It must not be dereferenced after the update,
    // because the rebuild may have released the object.
    const AMech::Surface* first = ball->GetSolverSurface();
    EXPECT_EQ(ball->GetChangeCount(), 1);
    auto* r = Get<KivVar>("R");
    ASSERT_NE(r, nullptr);
    // The new value is prepared in a copy, so R itself does not change until SetValue. The copy
    // stays owned by the test and is used a second time further down.
    std::unique_ptr<AData> changed = r->NewDataCopy();
    ASSERT_EQ(changed->SetDouble(1.5, 0), IKivano::IADataDone);
    ASSERT_EQ(r->SetValue(changed.get(), false), 0);
    // Setting R is followed by a re-evaluation from the main folder, which carries the value on to
    // the ball's radius. The checks on the ball have to come after it.
    app->GetMainFolder().ReevaluateValues();
    EXPECT_EQ(ball->GetChangeCount(), 2);
    EXPECT_EQ(ball->GetRadius(), 1.5);
    ASSERT_NE(dynamic_cast<AMech::Sphere*>(ball->GetSolverSurface()), nullptr);
    EXPECT_EQ(dynamic_cast<AMech::Sphere*>(ball->GetSolverSurface())->GetRadius(), 1.5);
    EXPECT_NE(ball->GetSolverSurface(), first);

    // The drawing samples its grid again after the change.
    KivDrawParamSurf& view = ball->GetViewSurface();
    // R goes back to the model's value, which gives a radius of 1.0. The count still rises to 3,
    // since it counts rebuilds and not different shapes.
    r->ResetValue();
    app->GetMainFolder().ReevaluateValues();
    EXPECT_EQ(ball->GetChangeCount(), 3);
    const std::vector<float>& points = view.GetMeshPoints();
    const int n = KivDrawParamSurf::kGridSize;
    // The grid has (n - 1) by (n - 1) cells, each drawn as two triangles of three corners with
    // three coordinates, 2 * 3 * 3 = 18 floats. With n = 30 that makes 18 * 841 = 15138.
    ASSERT_EQ(points.size(), static_cast<std::size_t>(18 * (n - 1) * (n - 1)));
    ASSERT_EQ(view.GetMeshNormals().size(), points.size());
    EXPECT_EQ(view.GetMeshChangeCount(), 3);
    // Every vertex of a sphere about the origin lies one radius away from it. The tolerance is
    // that of float data, and ASSERT stops at the first bad vertex instead of reporting thousands.
    for (std::size_t k = 0; k < points.size(); k += 3)
        ASSERT_NEAR(std::hypot(points[k], points[k + 1], points[k + 2]), 1.0, 1e-6);
    // The copy still holds 1.5, so this is the fourth build. The drawing's own count must follow
    // to 4 and its vertices move out to 1.5, which shows that the old mesh was not reused.
    ASSERT_EQ(r->SetValue(changed.get(), false), 0);
    app->GetMainFolder().ReevaluateValues();
    const std::vector<float>& again = view.GetMeshPoints();
    EXPECT_EQ(view.GetMeshChangeCount(), 4);
    for (std::size_t k = 0; k < again.size(); k += 3)
        ASSERT_NEAR(std::hypot(again[k], again[k + 1], again[k + 2]), 1.5, 1e-6);
    // The first corners: (u, v) = (-1, -1), (-1 + 2/29, -1), (-1 + 2/29, -1 + 2/29).
    double corner[3];
    // The step between grid lines is the parameter range 2 divided by 29 cells. This is the second
    // corner of the first triangle, so its coordinates are elements 3 to 5 of the mesh.
    const double q[2] = {-1.0 + 2.0 / 29.0, -1.0};
    ball->EvalPoint(corner, q, ball);
    // The surface computes in double and the mesh stores float, so the expected value is narrowed
    // before comparing.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(again[3 + k], static_cast<float>(corner[k]));
}

TEST_F(KivSurfaceTest, TheDefaultDrawingShowsUnderEitherSwitchUnlessTheSurfaceHasItsOwn) {
    struct Case {
        const char* onOff;
        const char* inside;
        bool shown;
    };
    // The surface's own switch or the general one shows the drawing, and a switch for another kind
    // of object does not. What the model says about the surface comes first: a drawing of its own
    // or an explicit Off hides the default one even with a switch on, and an explicit On shows it
    // with no switch at all.
    const Case cases[] = {
        {nullptr, "", false},
        {"KivParamSurfOnOff", "", true},
        {"AllOnOff", "", true},
        {"KivMuscleOnOff", "", false},
        {"KivParamSurfOnOff", "KivDrawParamSurf Draw = {};", false},
        {"AllOnOff", "viewSurface.Visible = Off;", false},
        {nullptr, "viewSurface.Visible = On;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.onOff != nullptr ? c.onOff : "none") + " " + c.inside);
        KivSwitchVar* onOff = c.onOff != nullptr ? mechtest::DefaultVisibilitySwitch(c.onOff) : nullptr;
        if (c.onOff != nullptr) {
            ASSERT_NE(onOff, nullptr);
            // The switch has to be on before the load, because that is when the default visibility
            // is taken.
            onOff->SetOn(true);
        }
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText(
            std::string("KivSurfTorus T = { MajorRadius = 0.3; MinorRadius = 0.1; ") + c.inside + " };");
        // Switched off again before the ASSERT below, which may leave the test, so that the
        // setting does not reach later cases. The visibility checked afterwards still matches the
        // table, so it was fixed during the load and does not follow the switch.
        if (onOff != nullptr)
            onOff->SetOn(false);
        ASSERT_FALSE(failure.has_value()) << log.Text();
        auto* torus = Get<KivSurfTorus>("F.T");
        ASSERT_NE(torus, nullptr);
        KivDrawParamSurf& view = torus->GetViewSurface();
        EXPECT_EQ(view.GetVisible().IsOn(), c.shown);
        EXPECT_TRUE(view.IsBuiltIn());
        EXPECT_EQ(view.GetSurface(), torus);
        EXPECT_FALSE(view.GetWireFrameOnOff().IsOn());
        EXPECT_EQ(view.GetRGB().Data()[0], 0.65);
        const std::array<double, 3> scale = view.GetScaleXYZValues();
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // macro arguments.
        EXPECT_EQ(scale, (std::array<double, 3>{1.0, 1.0, 1.0}));
        KivDrawObjectSet views;
        torus->AddDrawObjects(views);
        // The drawing is handed over in all cases, including those where it is hidden; visibility
        // is kept apart from membership in the set.
        EXPECT_TRUE(views.Contains(&view));
        Close();
    }
}

// A surface made after the load has had no design-variable evaluation: no solver surface yet.
// Its closest point answers false with the parameters untouched, and the other queries leave
// their outputs and tell the log that the surface is not fully equipped.
TEST_F(KivSurfaceTest, ASurfaceWithoutItsSolverSurfaceAnswersNothingAndSaysSo) {
    ASSERT_FALSE(LoadText("KivRefNode N = { sRel = {1.0, 0.0, 0.0}; };").has_value()) << log.Text();
    auto* frame = Get<KivRefFrame>("F");
    ASSERT_NE(frame, nullptr);
    // The owner is given here, so the frame is known at once although nothing has been evaluated.
    auto* late = CreateMember<KivSurfEllipsoid>(frame, "Late", InitDemand::Optional, EvalMoment::Const);
    EXPECT_EQ(late->GetSolverSurface(), nullptr);
    EXPECT_EQ(late->GetRefFrame(), frame);
    const double p[3] = {1.0, 2.0, 3.0};
    // Start values unlike any likely result, so that a write to them would show.
    double q[2] = {0.25, -0.5};
    EXPECT_FALSE(late->ClosestPoint(p, q, late, true));
    EXPECT_EQ(q[0], 0.25);
    EXPECT_EQ(q[1], -0.5);
    // One signature covers the three queries, with the point p used just by the derivatives. The
    // lambdas capture nothing, which lets them convert to a plain function pointer. The size is
    // the number of outputs to check: 3 for a point or a normal, 9 for the derivatives.
    struct Case {
        const char* word;
        void (*query)(KivSurface&, double*, const double*, const double*);
        int size;
    };
    const Case cases[] = {
        {"points",
         [](KivSurface& s, double* out, const double* q, const double*) { s.EvalPoint(out, q, &s); }, 3},
        {"normals",
         [](KivSurface& s, double* out, const double* q, const double*) { s.EvalNormal(out, q, &s); }, 3},
        {"normal derivatives",
         [](KivSurface& s, double* out, const double* q, const double* p) {
             s.EvalNormalDerivatives(out, q, p, &s);
         },
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Sized for the largest query and filled with 7.0, so an output that was set to zero would
        // be noticed as well as one that was computed.
        std::array<double, 9> out;
        out.fill(7.0);
        c.query(*late, out.data(), q, p);
        for (int k = 0; k < c.size; ++k)
            EXPECT_EQ(out[static_cast<std::size_t>(k)], 7.0);
        // The quoted word is part of the text, so the three errors are counted apart although they
        // share one log. Each has to appear once.
        EXPECT_EQ(
            log.Count(std::string("ERROR  :   Surface 'Main.F.Late' is not fully equipped: The function for "
                                  "finding '") +
                      c.word + "' is not ready for this type (KivSurfEllipsoid) of surface yet"),
            1)
            << log.Text();
    }
}

// A measure over a surface that has no solver surface stops its position update with the fatal
// error naming the frame, the measure and the surface.
TEST_F(KivSurfaceTest, AMeasureOverASurfaceWithoutItsSolverSurfaceStops) {
    ASSERT_FALSE(LoadText("KivRefNode N = { sRel = {1.0, 0.0, 0.0}; };").has_value()) << log.Text();
    auto* frame = Get<KivRefFrame>("F");
    ASSERT_NE(frame, nullptr);
    auto* late = CreateMember<KivSurfSphere>(frame, "Late", InitDemand::Optional, EvalMoment::Const);
    // The measure is made in the main folder, beside the frame, as in the texts of the load test
    // above.
    auto* measure =
        CreateMember<KivKinPointSurface>(&app->GetMainFolder(), "M", InitDemand::Optional, EvalMoment::Const);
    // The point and the surface are attached by hand, in place of the references a model text
    // would give. Both must be there before Configure, which looks for them.
    ASSERT_TRUE(MakeUniqueMemberName(Find("F.N"), measure, false, nullptr));
    ASSERT_TRUE(MakeUniqueMemberName(late, measure, false, nullptr));
    // Created after the load, the measure has missed the evaluation of this member, so it is done
    // here, ahead of Configure.
    measure->GetNDimMember().Evaluate(EvalMoment::Const, true);
    measure->Configure();
    // Shows that the measure did find its surface, so the stop below comes from the absent solver
    // surface and not from a measure without input.
    ASSERT_EQ(measure->GetSurface(), late);
    // Stays empty if the update does not throw, and the search below then fails.
    std::string text;
    try {
        mechtest::UpdatePasses(*measure);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        text = message.ToString();
    }
    EXPECT_NE(text.find("Closest point could not be found for point 'Main.F.N' on 'Main.M' for surface "
                        "'Main.F.Late."),
              std::string::npos)
        << text;
}

} // namespace
