/*
 * Checks the 3D point transforms: the identity, the linear map, chains of pre-transforms, the
 * version counter and the refusal of circles. Transforms are built by hand under main, given their
 * members, evaluated at the moment Const and then called. After a later change to a member, a
 * further CallOn brings the result and the counter up to date. The mapping is also handed to a
 * surface file, whose vertices and bounds are compared with a separate calculation.
 */
#include "KivStd/functions/KivFunTransform3D.h"

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace builtintest;

namespace {

// A transform that maps each point through another transform named by "Through", as the
// landmark transforms map their landmarks: a model that makes it name itself must not hang.
class TestThroughTransform : public KivFunTransform3D {
public:
    using KivFunTransform3D::KivFunTransform3D;
    // The pointer must be set before the first call. When it names this object, TransformPoints is
    // entered a second time before the first entry has returned.
    void TransformPoint(double* out, const double* in, KivMonoFunction* caller) override {
        through->TransformPoints(out, in, 1, caller);
    }
    KivFunTransform3D* through = nullptr;
};

class KivFunTransform3DTest : public BuiltinFunctionTest {
protected:
    template <typename T> T* MakeTransform(const char* name) {
        auto* transform = new T(main.get(), ACollectedStr::Collect(name), Spec());
        // The object is built with new and not with CreateMember, so its runtime class is set
        // here. TestThroughTransform declares none of its own and takes that of KivFunTransform3D.
        transform->SetRuntimeClass(T::GetRuntimeClass());
        return transform;
    }
    // Fills the member alone. The tests read the list from GetPreTransforms after
    // EvaluateMembersAtMoment, so call this before that step. A null object makes an empty entry.
    static void SetPreTransforms(KivFunTransform3D& transform, const std::vector<KivObject*>& objects) {
        KivObjectPtrArray& list = transform.GetPreTransformsMember();
        list.Data().SetVectorSize(static_cast<int>(objects.size()));
        for (std::size_t i = 0; i < objects.size(); ++i)
            list.Data()[static_cast<int>(i)].object = objects[i];
    }
    // The nine numbers go in row by row: a first row {0, -2, 0} makes the new x equal to -2 times
    // y. A list that is too short throws.
    static void SetLinear(KivFunTransform3DLin& transform, const std::vector<double>& matrix,
                          const std::vector<double>& offset) {
        for (int i = 0; i < 9; ++i)
            transform.GetScaleMat().Data()[i] = matrix.at(static_cast<std::size_t>(i));
        for (int i = 0; i < 3; ++i)
            transform.GetOffset().Data()[i] = offset.at(static_cast<std::size_t>(i));
    }
    // The call of the transform as an expression makes it: its dependencies for DesignVar, then
    // the overload. The result described, or "raised: " and the message.
    std::string CallOn(KivFunTransform3D& transform, const Arg& argument) {
        const AToken token(261, "T", ACollectedStr::Collect("/m/model.kiv"), 12);
        try {
            // Comes before the overload, so that members changed since the last call are taken
            // into account. It stands inside the try, so a refusal raised here becomes text too.
            transform.EvaluateExtraDependencies(EvalMoment::DesignVar, false);
            KivValue* result = transform.Call(AUsrIO::CallPlace{&token, &scopeName}, {argument.get()});
            return Describe(*result->GetData());
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return "raised: " + message.ToString();
        }
    }
    std::vector<double> PointsOf(KivFunTransform3D& transform, const Arg& argument) {
        // The described text is dropped and the numbers are read from the return object of the
        // overload, so they can be compared with a tolerance. A raised message is dropped with it,
        // so this suits calls that are expected to succeed.
        CallOn(transform, argument);
        const AData& data = *transform.GetMonoFunction().GetReturnObject()->GetData();
        return {data.DoubleElements(), data.DoubleElements() + data.GetCount()};
    }
    static int Version(const KivFunTransform3D& transform) { return transform.GetUpdFunData().Data()[0]; }
};

} // namespace

TEST_F(KivFunTransform3DTest, TheIdentityReturnsPointArraysUnchangedAndRefusesOtherShapes) {
    KivFunTransform3DIdentity& identity = *MakeTransform<KivFunTransform3DIdentity>("Id");
    identity.EvaluateMembersAtMoment(EvalMoment::Const);
    EXPECT_TRUE(identity.IsIdentity());
    EXPECT_EQ(identity.GetEvaluationMoment(), EvalMoment::DesignVar);
    const std::string refused = "Argument must be a 3D vector or a structure of 3D vectors";
    // The function field is a label for failures here, not a function name. The last dimension
    // must be 3: the 3 x 2 array is refused although its six numbers would make two vectors.
    const CallCase cases[] = {
        {"3-vector", {Fs({1, 2, 3})}, "KivFloat[3] {1, 2, 3}"},
        {"n x 3", {FM(2, 3, {1, 2, 3, 4, 5, 6})}, "KivFloat[2][3] {{1, 2, 3}, {4, 5, 6}}"},
        {"2 x 2 x 3",
         {Make<AFloatData, double>({2, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
         "KivFloat[2][2][3] {{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {10, 11, 12}}}"},
        {"n x 2", {FM(3, 2, {1, 2, 3, 4, 5, 6})}, refused},
        {"scalar", {F(1.5)}, refused},
    };
    for (const CallCase& c : cases) {
        const std::string result = CallOn(identity, c.arguments[0]);
        if (c.expected == refused)
            EXPECT_NE(result.find("raised: ERROR(FUN1)"), std::string::npos) << c.function << ": " << result;
        else
            EXPECT_EQ(result, c.expected) << c.function;
        if (c.expected == refused) {
            EXPECT_NE(result.find(refused), std::string::npos) << c.function << ": " << result;
        }
    }
    // The overload is not a registered class of its own.
    EXPECT_EQ(identity.GetMonoFunction().GetDynamicRuntimeClass(), KivMonoFunction::GetRuntimeClass());
}

TEST_F(KivFunTransform3DTest, TheLinearTransformAddsTheOffsetBeforeTheMatrix) {
    KivFunTransform3DLin& lin = *MakeTransform<KivFunTransform3DLin>("Lin");
    SetLinear(lin, {2, 0, 0, 0, 2, 0, 0, 0, 2}, {1, 0, 0});
    lin.EvaluateMembersAtMoment(EvalMoment::Const);
    EXPECT_FALSE(lin.IsIdentity());
    // (0, 0, 0) plus the offset is (1, 0, 0), which doubles to (2, 0, 0). With the offset added
    // after the matrix the result would be (1, 0, 0).
    EXPECT_EQ(CallOn(lin, Fs({0, 0, 0})), "KivFloat[3] {2, 0, 0}");
    EXPECT_EQ(CallOn(lin, FM(2, 3, {1, 1, 1, -1, 0, 2})), "KivFloat[2][3] {{4, 2, 2}, {0, 0, 4}}");
}

TEST_F(KivFunTransform3DTest, PreTransformsApplyInOrderBeforeTheTransformItself) {
    const std::vector<ReferenceRecord> records =
        readReferenceRecords("linfilter_reference.txt", "transforms");
    ASSERT_EQ(records.size(), 1u);
    const ReferenceRecord& r = records[0];
    KivFunTransform3DLin& a = *MakeTransform<KivFunTransform3DLin>("A");
    KivFunTransform3DLin& b = *MakeTransform<KivFunTransform3DLin>("B");
    SetLinear(a, r.at("m1"), r.at("o1"));
    SetLinear(b, r.at("m2"), r.at("o2"));
    KivFunTransform3DIdentity& chain = *MakeTransform<KivFunTransform3DIdentity>("Chain");
    // a maps the points first and b maps its results. Linear maps do not commute in general, so
    // the order of the entries matters for reaching the recorded q.
    SetPreTransforms(chain, {&a, nullptr, &b});
    for (KivFunTransform3D* t : {static_cast<KivFunTransform3D*>(&a), static_cast<KivFunTransform3D*>(&b),
                                 static_cast<KivFunTransform3D*>(&chain)})
        t->EvaluateMembersAtMoment(EvalMoment::Const);
    // The null entry is skipped; an identity with pre-transforms is no identity.
    EXPECT_EQ(chain.GetPreTransforms(), (std::vector<KivFunTransform3D*>{&a, &b}));
    EXPECT_FALSE(chain.IsIdentity());

    const std::vector<double> mapped = PointsOf(chain, FM(4, 3, r.at("p")));
    const std::vector<double>& expected = r.at("q");
    ASSERT_EQ(mapped.size(), expected.size());
    // The tolerance is relative for large values and about 1e-13 for values near 0.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(mapped[i], expected[i], 1e-13 * (1 + std::abs(expected[i]))) << i;

    // One point goes the same way as a list of points.
    const std::vector<double>& p = r.at("p");
    // This is the second point of p, so its results stand at 3, 4 and 5 in q.
    const std::vector<double> one = PointsOf(chain, Fs({p[3], p[4], p[5]}));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(one[i], expected[3 + i], 1e-13 * (1 + std::abs(expected[3 + i])));
}

TEST_F(KivFunTransform3DTest, TheVersionCounterGrowsByOnePerChangedInputAndNotOtherwise) {
    KivFunTransform3DLin& inner = *MakeTransform<KivFunTransform3DLin>("Inner");
    KivFunTransform3DLin& outer = *MakeTransform<KivFunTransform3DLin>("Outer");
    SetLinear(inner, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    SetLinear(outer, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    SetPreTransforms(outer, {&inner});
    inner.EvaluateMembersAtMoment(EvalMoment::Const);
    outer.EvaluateMembersAtMoment(EvalMoment::Const);

    // After this first call both counters stand at 1, that of inner too, although inner is reached
    // only as a pre-transform of outer.
    EXPECT_EQ(CallOn(outer, Fs({1, 2, 3})), "KivFloat[3] {1, 2, 3}");
    const int innerFirst = Version(inner);
    const int outerFirst = Version(outer);
    EXPECT_EQ(innerFirst, 1);
    EXPECT_EQ(outerFirst, 1);

    // No change: no new version.
    CallOn(outer, Fs({1, 2, 3}));
    EXPECT_EQ(Version(inner), innerFirst);
    EXPECT_EQ(Version(outer), outerFirst);

    // A member of the transform itself.
    outer.GetOffset().Data()[0] = 1.0;
    // The offset was written straight into the data without a further call on the transform, so
    // the change has to be found during this call. It moves x from 1 to 2.
    EXPECT_EQ(CallOn(outer, Fs({1, 2, 3})), "KivFloat[3] {2, 2, 3}");
    EXPECT_EQ(Version(outer), outerFirst + 1);
    EXPECT_EQ(Version(inner), innerFirst);

    // A member of a pre-transform changes both counters, each by one.
    inner.GetScaleMat().Data()[0] = 3.0;
    // inner triples x to 3 and outer adds its offset 1, which gives 4. outer now stands two above
    // its first version: one for its own offset and one for the change in inner.
    EXPECT_EQ(CallOn(outer, Fs({1, 2, 3})), "KivFloat[3] {4, 2, 3}");
    EXPECT_EQ(Version(inner), innerFirst + 1);
    EXPECT_EQ(Version(outer), outerFirst + 2);
    CallOn(outer, Fs({1, 2, 3}));
    EXPECT_EQ(Version(outer), outerFirst + 2);
}

// A surface file moved by a transform: every vertex goes through the pre-transforms and then the
// transform itself, and the bounds follow once the geometry is updated.
TEST_F(KivFunTransform3DTest, ASurfaceFileMapsEveryVertexThroughTheTransformAndItsPreTransforms) {
    const std::string path =
        std::string(KIVANO_TEST_DATA_DIR) + "/../../../RUzod/tests/data/stl/tetra_text.stl";
    RUzod::CKivSurfFile_Implementation surface(u"tetra");
    ASSERT_TRUE(surface.LoadSTL(std::u16string(path.begin(), path.end())));
    const int count = surface.GetNumVertices();
    ASSERT_EQ(count, 4);
    const std::vector<double> original(surface.GetVertices(), surface.GetVertices() + 3 * count);

    KivFunTransform3DLin& lin = *MakeTransform<KivFunTransform3DLin>("Lin");
    SetLinear(lin, {0, -2, 0, 2, 0, 0, 0, 0, 3}, {1, 0, -1}); // p -> M (p + o)
    KivFunTransform3DIdentity& chain = *MakeTransform<KivFunTransform3DIdentity>("Chain");
    // The same transform listed twice is no circle; it is applied twice. The point (0, 0, 0) goes
    // to (0, 2, -3) and then to (-4, 2, -12).
    SetPreTransforms(chain, {&lin, &lin});
    lin.EvaluateMembersAtMoment(EvalMoment::Const);
    chain.EvaluateMembersAtMoment(EvalMoment::Const);
    CallOn(chain, Fs({0, 0, 0})); // evaluates the counters

    // The matrix and offset of lin are written out by hand, so the expected vertices do not come
    // from the transform under test.
    const auto once = [](const double* p, double* q) {
        const double x = p[0] + 1, y = p[1], z = p[2] - 1;
        q[0] = -2 * y;
        q[1] = 2 * x;
        q[2] = 3 * z;
    };
    surface.TransformByFunction(chain.PointMap());
    surface.UpdateGeometry();
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int v = 0; v < count; ++v) {
        double first[3], twice[3];
        once(&original[3 * static_cast<std::size_t>(v)], first);
        once(first, twice);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(surface.GetVertices()[3 * v + k], twice[k], 1e-12) << v << " " << k;
            lo[k] = std::min(lo[k], twice[k]);
            hi[k] = std::max(hi[k], twice[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(surface.GetBoundsMin()[k], lo[k], 1e-12) << k;
        EXPECT_NEAR(surface.GetBoundsMax()[k], hi[k], 1e-12) << k;
    }

    // The identity without pre-transforms leaves the vertices where they are.
    const std::vector<double> moved(surface.GetVertices(), surface.GetVertices() + 3 * count);
    KivFunTransform3DIdentity& identity = *MakeTransform<KivFunTransform3DIdentity>("Id");
    identity.EvaluateMembersAtMoment(EvalMoment::Const);
    surface.TransformByFunction(identity.PointMap());
    // Compared without a tolerance: the mapping must hand back exactly the same numbers.
    EXPECT_EQ(std::vector<double>(surface.GetVertices(), surface.GetVertices() + 3 * count), moved);
}

TEST_F(KivFunTransform3DTest, ACircleOfPreTransformsIsRefusedAtLoadAndCannotHangTheMapping) {
    const std::string circular = "The transform is among its own pre-transforms";
    struct Case {
        const char* what;
        int length; // transforms T0 ... T(length-1), each listing the next, the last listing T0
    };
    for (const Case c : {Case{"itself", 1}, Case{"through two", 2}, Case{"through three", 3}}) {
        SCOPED_TRACE(c.what);
        std::vector<KivFunTransform3DIdentity*> ring;
        // The label is part of the names, so the rings of the three rounds share no name under
        // main.
        for (int i = 0; i < c.length; ++i)
            ring.push_back(MakeTransform<KivFunTransform3DIdentity>(
                ("T" + std::string(c.what) + std::to_string(i)).c_str()));
        for (int i = 0; i < c.length; ++i)
            SetPreTransforms(*ring[static_cast<std::size_t>(i)],
                             {ring[static_cast<std::size_t>((i + 1) % c.length)]});
        try {
            // Evaluating one transform of the ring is enough to find the circle, at all three
            // lengths.
            ring[0]->EvaluateMembersAtMoment(EvalMoment::Const);
            ADD_FAILURE() << "a circle of pre-transforms was accepted";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find(circular), std::string::npos) << message.ToString();
        }
        // After the refusal the list is empty, so a mapping of this transform has no pre-transform
        // to follow round the ring.
        EXPECT_TRUE(ring[0]->GetPreTransforms().empty());
    }

    // A transform whose own mapping comes back to it: the second entry is refused, no recursion.
    TestThroughTransform& self = *MakeTransform<TestThroughTransform>("Self");
    // This circle does not run through the pre-transforms, so the evaluation below accepts it. It
    // comes to light in the call, when the mapping enters the same transform again.
    self.through = &self;
    self.EvaluateMembersAtMoment(EvalMoment::Const);
    const std::string result = CallOn(self, Fs({1, 2, 3}));
    EXPECT_NE(result.find(circular), std::string::npos) << result;
    // The guard is released: a sound call works afterwards.
    KivFunTransform3DIdentity& identity = *MakeTransform<KivFunTransform3DIdentity>("Plain");
    self.through = &identity;
    EXPECT_EQ(CallOn(self, Fs({1, 2, 3})), "KivFloat[3] {1, 2, 3}");
}
