// Formatted rigid drawings loaded from small models: their members and defaults, the move of the
// old "Transparency" to "Opacity" (one deprecation message per load), the owner check and the
// binding to the owner at configuration.

#include "KivStd/scene/KivDrawObjectRigidFormatted.h"

#include "KivStd/tests/StdAppTestSupport.h"
#include "KivStd/tests/TestClassSupport.h"

#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace stdapptest {

// A 3-D object with a position and turned 0.3 rad about z.
class TestCarrier : public Kiv3DObject {
    // Needs the matching KIV_DEFINE_TEST_CLASS at the end of the file, which gives the class its
    // model name and its base.
    KIV_RUNTIME_CLASS(TestCarrier)
    using Kiv3DObject::Kiv3DObject;
    // Returns the address of the member array and no copy, so a test that changes `position` moves
    // whatever follows this object.
    const double* GetPosition() const override { return position; }
    const double* GetAxes() const override { return axes; }

    double position[3] = {1.0, 2.0, 3.0};
    // Row by row, with the turned axes as columns: the first column is (cos 0.3, sin 0.3, 0),
    // which is x turned by 0.3 towards y.
    double axes[9] = {std::cos(0.3), -std::sin(0.3), 0, std::sin(0.3), std::cos(0.3), 0, 0, 0, 1};
};

// A formatted drawing that counts its drawing updates.
class TestShape : public KivDrawObjectRigidFormatted {
    KIV_RUNTIME_CLASS(TestShape)
    using KivDrawObjectRigidFormatted::KivDrawObjectRigidFormatted;
    // Replaces the real update, so `updates` tells how often a refresh reached this hook.
    void UpdateDrawing() override { ++updates; }

    int updates = 0;
};

namespace {

class KivDrawObjectRigidFormattedTest : public StdAppTest {
protected:
    // googletest constructs the fixture before it calls SetUp, so the module is in place before
    // any set-up or load of the base class.
    KivDrawObjectRigidFormattedTest() {
        testModule = testclass::Module<TestCarrier, TestShape>("DrawingTest");
    }
    // Looks the name up below Body. A missing object or one of another class throws, which fails
    // the test with the name instead of crashing on a null pointer.
    TestShape& Shape(const char* name) {
        auto* shape = dynamic_cast<TestShape*>(Find((std::string("Body.") + name).c_str()));
        if (shape == nullptr)
            throw std::runtime_error(std::string("no shape ") + name);
        return *shape;
    }
    // Copies all elements as doubles, so a scalar gives a vector of one element and EXPECT_EQ
    // compares both length and values.
    static std::vector<double> Numbers(const KivFloat& value) {
        const AFloatData& data = value.Data();
        return std::vector<double>(data.DoubleElements(), data.DoubleElements() + data.GetCount());
    }
};

// Counts occurrences that do not overlap, as each search starts behind the last match. `piece`
// must not be empty, because the search would then never advance.
int CountIn(const std::string& text, const std::string& piece) {
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// Must match the logged text letter for letter, including its spelling. The line break matters
// too: the test splits the text there.
constexpr const char* kDeprecated =
    "KivDrawObjectRigidFormatted::Transparency is deprecated and will be removed in a future version; its "
    "value is being transferred to the 'Opacity' attribute. Alternatively use this parameter for future "
    "compatibility.\n  This message will only be shown once; there may be more occurances.";
constexpr const char* kOverride =
    "The 'Opacity' setting overrides the value of 'Transparency'. 'Transparency' is "
    "deprecated and will be removed in a future version of Kivano.";

} // namespace

TEST_F(KivDrawObjectRigidFormattedTest, TransparencyMovesToOpacityWithOneDeprecationMessagePerLoad) {
    // The second round shows that the "only once" rule starts afresh with each load and does not
    // last for the whole run.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        // The log grows over both rounds; cutting it here leaves only what this load wrote, so the
        // counts below can be exact.
        const std::size_t logBefore = log.Text().size();
        ASSERT_FALSE(Load(CopyFixture("drawing_formatted.kiv")).has_value()) << log.Text();
        const std::string text = log.Text().substr(logBefore);

        struct Case {
            const char* name;
            double opacity;
        };
        // C defines both: Opacity wins; D defines neither and keeps the default.
        for (const Case& c : {Case{"A", 0.3}, Case{"B", 0.6}, Case{"C", 0.8}, Case{"D", 1.0}}) {
            SCOPED_TRACE(c.name);
            // The member and the cached value are checked separately, since the cache would be
            // stale if it were taken before Transparency had been moved.
            EXPECT_EQ(Numbers(Shape(c.name).GetOpacity()), std::vector<double>{c.opacity});
            EXPECT_EQ(Shape(c.name).GetCachedOpacity(), c.opacity) << "taken at configuration";
        }
        // The deprecation message once, on the first drawing that defines Transparency; every
        // load (whose drawings are made anew) reports it again.
        EXPECT_EQ(CountIn(text, "WARNING(SYS4)"), 1) << text;
        // The searches below start at this position, so an earlier mention of the same name cannot
        // satisfy them.
        const std::size_t deprecated = text.find("WARNING(SYS4)");
        ASSERT_NE(deprecated, std::string::npos);
        EXPECT_NE(text.find("Main.Body.A.Transparency", deprecated), std::string::npos) << text;
        // The log writes each line of a message as a record of its own.
        const std::string deprecatedText = kDeprecated;
        const std::size_t lineBreak = deprecatedText.find('\n');
        EXPECT_NE(text.find(deprecatedText.substr(0, lineBreak), deprecated), std::string::npos) << text;
        // The second line of the message is a new record with its own "WARNING  " prefix, so the
        // whole text would never be found in one piece.
        EXPECT_NE(text.find("WARNING  " + deprecatedText.substr(lineBreak + 1), deprecated),
                  std::string::npos)
            << text;
        // The override warning beside Opacity, on C only.
        EXPECT_EQ(CountIn(text, kOverride), 1) << text;
        const std::size_t overrides = text.find(kOverride);
        // Searches backwards, because the log names the object ahead of the message. C must be
        // found there and B must not, which ties the warning to C.
        EXPECT_NE(text.rfind("Main.Body.C.Transparency", overrides), std::string::npos) << text;
        EXPECT_EQ(text.rfind("Main.Body.B.Transparency", overrides), std::string::npos) << text;
        // Ends the model so that the next round makes its drawings anew.
        Close();
    }
}

TEST_F(KivDrawObjectRigidFormattedTest, MembersDefaultsAndTheOwnersFrame) {
    ASSERT_FALSE(Load(CopyFixture("drawing_formatted.kiv")).has_value()) << log.Text();
    TestShape& d = Shape("D");
    EXPECT_EQ(Numbers(d.GetRGB()), (std::vector<double>{0.65, 0.65, 0.65}));
    EXPECT_EQ(Numbers(d.GetScaleXYZ()), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(Numbers(d.GetTransparency()), std::vector<double>{1.0});
    EXPECT_EQ(Numbers(d.GetFace()), std::vector<double>{2.0});
    // The moments differ on purpose: a colour may change during the run, a scale only with the
    // design, and Transparency and the face not at all.
    EXPECT_EQ(d.GetRGB().GetMemberSpec().GetEvalMoment(), EvalMoment::RuntimeVar);
    EXPECT_EQ(d.GetScaleXYZ().GetMemberSpec().GetEvalMoment(), EvalMoment::DesignVar);
    EXPECT_EQ(d.GetTransparency().GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
    EXPECT_EQ(d.GetFace().GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
    EXPECT_TRUE(d.GetVisible().IsOn());
    TestShape& b = Shape("B");
    EXPECT_EQ(Numbers(b.GetRGB()), (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(Numbers(b.GetScaleXYZ()), (std::vector<double>{1, 2, 3}));

    // A new scale runs the design-stage update again.
    const auto* designCounter =
        KivValue::DynamicCast(b.FindMemberByName(ACollectedStr::Collect("UpdDesign")));
    ASSERT_NE(designCounter, nullptr);
    // The scale must be among the dependencies of the design counter; otherwise a changed scale
    // would leave the drawing at its old size.
    const KivDependencyList& dependencies = designCounter->GetDependencies();
    EXPECT_NE(std::find(dependencies.begin(), dependencies.end(), &b.GetScaleXYZ()), dependencies.end());

    // Configuration bound the owner, configured first.
    auto* body = dynamic_cast<TestCarrier*>(Find("Body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(b.GetDrawOwner(), body);
    // The body is the only dependency, which is what makes it be configured before its drawing.
    EXPECT_EQ(b.GetConfigDependencies(), (std::vector<KivConfigFolder*>{body}));
    EXPECT_EQ(body->GetConfigurationState(), 1);

    // Before its frame is refreshed the drawing stands at the origin; after it, where its owner is.
    EXPECT_EQ(b.GetDrawPosition(), (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(b.GetDrawRotation(), (std::array<double, 4>{1, 0, 0, 0}));
    // Calls UpdateDrawing once and makes the drawing take its place from its owner from now on.
    b.RefreshDrawingFrame();
    EXPECT_EQ(b.updates, 1);
    EXPECT_EQ(b.GetDrawPosition(), (std::array<double, 3>{1, 2, 3}));
    const std::array<double, 4> turned = b.GetDrawRotation();
    // Euler parameters hold half the angle: 0.3 rad about z gives (cos 0.15, 0, 0, sin 0.15). They
    // are computed from the matrix, so the last digits may differ.
    EXPECT_NEAR(turned[0], std::cos(0.15), 1e-15);
    EXPECT_NEAR(turned[3], std::sin(0.15), 1e-15);
    // No refresh follows this change, so the new value can only come from reading the owner's
    // array directly.
    body->position[0] = 5.0;
    EXPECT_EQ(b.GetDrawPosition()[0], 5.0) << "the drawing follows its owner's data";

    // The body counts itself and its four drawings.
    EXPECT_EQ(body->CountDrawables(), 2);
    for (const char* name : {"A", "C", "D"})
        Shape(name).RefreshDrawingFrame();
    EXPECT_EQ(body->CountDrawables(), 5);
    // All four are the body's own drawings.
    KivDrawObjectSet own;
    // The set holds the drawings without the body itself, hence 4 where the count above gives 5.
    body->CollectOwnDrawObjects(own);
    EXPECT_EQ(own.size(), 4u);
}

TEST_F(KivDrawObjectRigidFormattedTest, AFormattedDrawingOutsideA3DObjectIsRefused) {
    const std::optional<AUsrIO::AStdUsrMsg> failure = Load(CopyFixture("drawing_wrong_owner.kiv"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->GetKind(), AUsrIO::FatalError);
    // The message has to name both the misplaced drawing and the class its owner should have, so
    // that a user can find the place in the model.
    EXPECT_NE(failure->ToString().find("Loose"), std::string::npos) << failure->ToString();
    EXPECT_NE(failure->ToString().find("Kiv3DObject"), std::string::npos) << failure->ToString();
}

TEST_F(KivDrawObjectRigidFormattedTest, DescriptorAndAncestors) {
    const KivRuntimeClass* formatted = KivDrawObjectRigidFormatted::GetRuntimeClass();
    EXPECT_EQ(formatted->GetKind(), KivClassKind::Abstract);
    EXPECT_EQ(formatted->GetDescription(), "");
    std::vector<std::string> names;
    // The list runs from the root class down and ends with the class itself, so a class inserted
    // anywhere in the chain changes the expected names.
    for (const KivRuntimeClass* ancestor : formatted->GetAncestors())
        names.push_back(ancestor->GetClassName());
    EXPECT_EQ(names, (std::vector<std::string>{"KivObjectGeneral", "KivObjectTreeElement", "KivObject",
                                               "KivRealObject", "KivFolder", "KivConfigFolder", "Kiv3DObject",
                                               "KivModelViewObject", "KivDrawObject", "KivDrawObjectRigid",
                                               "KivDrawObjectRigidFormatted"}));
    EXPECT_EQ(formatted->FindMemberDocumentation("RGB", KivMemberDocKind::Member),
              "Object color in RGB values between 0 and 1.");
}

} // namespace stdapptest

// Stands outside the namespace and therefore uses the full class names. The quoted names are the
// ones models use, and the Fixture function of DrawingBasesModelTest replaces the same words in
// its copies, so a rename has to be made there too.
KIV_DEFINE_TEST_CLASS(stdapptest::TestCarrier, "TestCarrier", Kiv3DObject)
KIV_DEFINE_TEST_CLASS(stdapptest::TestShape, "TestShape", KivDrawObjectRigidFormatted)
