// The drawing bases in loaded models: where a drawing without a frame stands, the drawings a
// 3-D object owns in the model (not its built-in default drawing), the standard application's
// lists of drawing objects and 3-D objects, and the model's characteristic length.

#include "KivStd/tests/StdAppTestSupport.h"
#include "KivStd/tests/TestClassSupport.h"

#include "KivStd/scene/KivDrawObjectRigidFormatted.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"

#include <cmath>
#include <limits>

namespace stdapptest {

// A formatted drawing.
class TestPlate : public KivDrawObjectRigidFormatted {
    KIV_RUNTIME_CLASS(TestPlate)
    using KivDrawObjectRigidFormatted::KivDrawObjectRigidFormatted;
};

// A 3-D object at (1, 2, 3) that makes a built-in default drawing for itself, as segments do.
class TestHolder : public Kiv3DObject {
    KIV_RUNTIME_CLASS(TestHolder)
    TestHolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : Kiv3DObject(owner, name, std::move(spec)),
          m_default(CreateMember<TestPlate>(this, "Default", InitDemand::Optional, EvalMoment::Const)) {
        m_default->SetBuiltIn(true);
    }
    const double* GetPosition() const override { return m_position; }
    TestPlate& GetDefault() const { return *m_default; }

private:
    double m_position[3] = {1.0, 2.0, 3.0};
    TestPlate* m_default;
};

// A 3-D object whose size is its member "Size"; a negative "Size" stands for a size it does not
// know: the first question answers NaN, later ones the model's characteristic length.
class TestMeasured : public Kiv3DObject {
    KIV_RUNTIME_CLASS(TestMeasured)
    TestMeasured(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : Kiv3DObject(owner, name, std::move(spec)),
          m_size(CreateMember<KivVar>(this, "Size", InitDemand::Optional, EvalMoment::Const)) {}
    double GetDrawSize() const override {
        const double size = m_size->Data()[0];
        if (size >= 0.0)
            return size;
        return questions++ == 0 ? std::numeric_limits<double>::quiet_NaN() : Kiv3DObject::GetDrawSize();
    }
    void SetDrawDefaults() override { defaultsSetWith = GetDrawSize(); }

    mutable int questions = 0;
    double defaultsSetWith = -1.0;

private:
    KivVar* m_size;
};

namespace {

template <typename T> std::vector<std::string> Names(const std::vector<T*>& objects) {
    std::vector<std::string> names;
    for (const T* object : objects)
        names.push_back(KivObject::GetCompleteName(object));
    return names;
}

class DrawingBasesModelTest : public StdAppTest {
protected:
    DrawingBasesModelTest() {
        testModule = testclass::Module<TestPlate, TestHolder, TestMeasured>("DrawingBases");
    }
    void TearDown() override {
        StdAppTest::TearDown();
        Kiv3DObject::SetDefaultDrawSize(0.0);
    }
    // The fixture with the test classes' model names.
    std::string Fixture(const std::string& name) {
        std::string text = filetest::ReadFile(std::filesystem::path(KIVANO_TEST_DATA_DIR) / name);
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"TestCarrier", "TestHolder"},
                                       {"TestShape", "TestPlate"},
                                       {"TestSized", "TestMeasured"}}) {
            for (std::size_t at = text.find(from); at != std::string::npos;
                 at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        }
        const std::filesystem::path file = folder / name;
        filetest::WriteFile(file, text);
        return file.string();
    }
    template <typename T> T& Get(const char* path) {
        auto* object = dynamic_cast<T*>(Find(path));
        if (object == nullptr)
            throw std::runtime_error(std::string("no object ") + path);
        return *object;
    }
};

} // namespace

TEST_F(DrawingBasesModelTest, ListsAndOwnDrawingsOfALoadedModel) {
    const std::optional<AUsrIO::AStdUsrMsg> failure = Load(Fixture("drawing_bases.kiv"));
    ASSERT_FALSE(failure.has_value()) << failure->ToString();

    // Depth first, a drawing before the drawings inside it; the reference is not followed.
    const std::vector<std::string> drawings = {"Main.Seg.Default", "Main.Seg.Declared",
                                               "Main.Seg.Declared.Inner", "Main.Seg.Group.Deep",
                                               "Main.Bare.Default"};
    EXPECT_EQ(Names(app->GetDrawObjects()), drawings);
    std::vector<KivDrawObject*> collected;
    CollectDrawObjects(app->GetMainFolder(), collected);
    EXPECT_EQ(Names(collected), drawings);
    EXPECT_EQ(Names(app->Get3DObjects()),
              (std::vector<std::string>{"Main.Seg", "Main.Seg.Default", "Main.Seg.Declared",
                                        "Main.Seg.Declared.Inner", "Main.Seg.Group", "Main.Seg.Group.Deep",
                                        "Main.Bare", "Main.Bare.Default", "Main.Sized"}));

    // A carrier's own drawings are those the model declared directly in it.
    KivDrawObjectSet own;
    Get<TestHolder>("Seg").CollectDrawings(own);
    EXPECT_EQ(Names(own.GetObjects()), (std::vector<std::string>{"Main.Seg.Declared"}));
    own.clear();
    Get<TestHolder>("Bare").CollectOwnDrawObjects(own);
    EXPECT_TRUE(own.empty()) << "only the built-in default drawing";
    EXPECT_TRUE(Get<TestHolder>("Bare").GetDefault().IsBuiltIn());
    EXPECT_FALSE(Get<TestPlate>("Seg.Declared").IsBuiltIn());

    // Without a frame a drawing stands at the origin, unrotated; so does a 3-D object without one.
    for (const char* path : {"Seg.Declared", "Seg.Declared.Inner", "Seg.Group", "Sized"}) {
        SCOPED_TRACE(path);
        const auto& object = Get<Kiv3DObject>(path);
        EXPECT_EQ(object.GetDrawPosition(), (std::array<double, 3>{0, 0, 0}));
        EXPECT_EQ(object.GetDrawRotation(), (std::array<double, 4>{1, 0, 0, 0}));
    }
    // The carrier has a position and counts itself and the drawings that follow one.
    EXPECT_EQ(Get<TestHolder>("Seg").GetDrawPosition(), (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(Get<TestHolder>("Seg").CountDrawables(), 1);
    Get<TestPlate>("Seg.Group.Deep").RefreshDrawingFrame();
    EXPECT_EQ(Get<TestPlate>("Seg.Group.Deep").GetDrawPosition(), (std::array<double, 3>{0, 0, 0}))
        << "the owner of Deep has no position";
    Get<TestPlate>("Seg.Declared").RefreshDrawingFrame();
    EXPECT_EQ(Get<TestPlate>("Seg.Declared").GetDrawPosition(), (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(Get<TestHolder>("Seg").CountDrawables(), 2);

    Close();
    EXPECT_TRUE(app->GetDrawObjects().empty());
    EXPECT_TRUE(app->Get3DObjects().empty());
}

TEST_F(DrawingBasesModelTest, TheDrawScaleIsTheLargestSizeOfThe3DObjects) {
    ASSERT_FALSE(Load(Fixture("drawing_sizes.kiv")).has_value()) << log.Text();
    EXPECT_EQ(app->GetDrawScale(), 2.0);
    EXPECT_EQ(Kiv3DObject::GetDefaultDrawSize(), 2.0);
    // The object that did not know its size was asked again with the largest size before it.
    auto& unknown = Get<TestMeasured>("Unknown");
    EXPECT_EQ(unknown.questions, 3) << "twice for the scale, once for its drawing defaults";
    // Every 3-D object set its drawing defaults once the scale was known.
    for (const char* path : {"First", "Unknown", "Largest", "Zero"}) {
        SCOPED_TRACE(path);
        const double expected = std::string(path) == "Unknown" ? 2.0 : Get<TestMeasured>(path).GetDrawSize();
        EXPECT_EQ(Get<TestMeasured>(path).defaultsSetWith, expected);
    }
    Close();

    // Sizes of 0 or less give the scale 1.
    ASSERT_FALSE(Load(Fixture("drawing_zero_sizes.kiv")).has_value()) << log.Text();
    EXPECT_EQ(app->GetDrawScale(), 1.0);
    EXPECT_EQ(Kiv3DObject::GetDefaultDrawSize(), 1.0);
}

TEST_F(DrawingBasesModelTest, ModelsDeclareNoObjectsOfTheBases) {
    const Declaration cases[] = {
        {"KivDrawObject d = {};", "because it is an abstract class"},
        {"KivDrawObjectRigidFormatted d = {};", "because it is an abstract class"},
        {"KivModelViewObject d = {};", "because it is an abstract class"},
        {"Kiv3DObject d = {};", "Class name expected"},
        // A reference may name an abstract base.
        {"TestPlate &d = Main.Holder.Default;", ""},
    };
    ExpectDeclarations(cases, [&](const char* declaration) {
        filetest::WriteFile(folder / "bases.kiv",
                            std::string("Main = {\n  TestHolder Holder = {};\n  ") + declaration + "\n};\n");
        return Load((folder / "bases.kiv").string());
    });
}

} // namespace stdapptest

KIV_DEFINE_TEST_CLASS(stdapptest::TestPlate, "TestPlate", KivDrawObjectRigidFormatted)
KIV_DEFINE_TEST_CLASS(stdapptest::TestHolder, "TestHolder", Kiv3DObject)
KIV_DEFINE_TEST_CLASS(stdapptest::TestMeasured, "TestMeasured", Kiv3DObject)
