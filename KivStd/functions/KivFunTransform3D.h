#pragma once
// KivFunTransform3D: the 3-D transform functions of a model, which map points to points. A model
// declares one (KivFunTransform3DLin with a matrix and an offset, or the identity) and calls it
// with a 3-vector or any array whose last size is 3 (a list of points, or a deeper structure of
// points); the call returns the mapped points in the argument's shape:
//
//   KivFunTransform3DLin Scale = { ScaleMat = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}; Offset = {1, 0, 0}; };
//   Scale({0, 0, 0})                      {2, 0, 0}
//   KivFunTransform3DIdentity Chain = { PreTransforms = {&A, &B}; };   // Chain(p) = B(A(p))
//
// "PreTransforms" lists transforms applied first, in order. The counter "UpdFunData" grows by one
// whenever an input of the mapping (a member, or a pre-transform's counter) changed, so users
// that cache mapped points (surfaces, fitted transforms) take it as a dependency. A transform
// that lists itself among its pre-transforms, directly or through others, is refused at load.

#include "KivStd/functions/KivFun3D.h"

#include <functional>
#include <memory>
#include <vector>

class AValueDependencyCache;
class KivFloat;
class KivIntVar;
class KivMat33;
class KivObjectPtrArray;
class KivVec3;
class KivFunTransform3D;

// The single overload "Function" of a transform: one real argument whose last size is 3.
// Not a class of its own in the registry: it reports the descriptor of KivMonoFunction.
class KivMonoFunTransform3D : public KivMonoFunction {
public:
    KivMonoFunTransform3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivValue* GetReturnObject() override;
    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override;

private:
    KivFloat* m_return; // member "Return"
};

class KivFunTransform3D : public KivFun3D {
    KIV_RUNTIME_CLASS(KivFunTransform3D)
    KivFunTransform3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivFunTransform3D() override;

    KivMonoFunTransform3D& GetMonoFunction() const { return *m_function; }
    KivObjectPtrArray& GetPreTransformsMember() const { return *m_preTransformsMember; }
    KivIntVar& GetUpdFunData() const { return *m_updFunData; }
    // The pre-transforms in the order they apply; built at the Const moment.
    const std::vector<KivFunTransform3D*>& GetPreTransforms() const { return m_preTransforms; }

    // The value of "UpdFunData" for which a fitted transform built its coefficients; -1 for none.
    int FittedVersion = -1;

    // --- Operations of transforms ----------------------------------------------------------------

    // The folder's evaluation; at the Const moment also rebuilds the pre-transform list from
    // "PreTransforms" (null entries and objects that are not transforms are skipped) and hangs
    // the counter on the counters of the pre-transforms. A transform that reaches itself
    // through its pre-transforms is a fatal error on "PreTransforms".
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The function's extra dependencies (the counter), then those of every pre-transform.
    void EvaluateExtraDependencies(EvalMoment moment, bool once) override;
    // The function's extra dependencies, then those of every transform listed in "PreTransforms".
    void AddExtraDependencies(KivValue& dependent) override;

    // The evaluation of "UpdFunData": one more when an input of the mapping changed since the
    // last evaluation, unchanged otherwise.
    virtual void UpdateFunctionData();
    // Maps one point (three doubles); the base copies it. `caller` is the overload that started
    // the mapping, or null.
    virtual void TransformPoint(double* out, const double* in, KivMonoFunction* caller);
    // Called when the function data changed; nothing here.
    virtual void OnFunctionDataChanged() {}
    // Maps `count` points from `in` to `out`: the pre-transforms in order, then TransformPoint.
    virtual void TransformPoints(double* out, const double* in, int count, KivMonoFunction* caller);
    // Whether the transform leaves every point where it is; false here.
    virtual bool IsIdentity() { return false; }

    // The transform as a map of single points, the form in which surface files take it
    // (`TransformByFunction`): each point goes through TransformPoints. The map refers to the
    // transform, which must outlive it.
    std::function<void(double* out, const double* in)> PointMap(KivMonoFunction* caller = nullptr);

    // Applies only the pre-transforms to `count` points.
    void ApplyPreTransforms(double* out, const double* in, int count, KivMonoFunction* caller);

private:
    KivMonoFunTransform3D* m_function;
    KivObjectPtrArray* m_preTransformsMember;
    KivIntVar* m_updFunData;
    std::vector<KivFunTransform3D*> m_preTransforms;
    std::unique_ptr<AValueDependencyCache> m_updateCache;
    std::vector<double> m_scratch; // the points between pre-transforms
    // Set while the transform maps points or evaluates its dependencies: a second entry means a
    // circle of pre-transforms that the load did not stop.
    bool m_mapping = false;
    bool m_evaluatingDependencies = false;
};

// The identity: the points unchanged, after the pre-transforms if there are any.
class KivFunTransform3DIdentity : public KivFunTransform3D {
    KIV_RUNTIME_CLASS(KivFunTransform3DIdentity)
    using KivFunTransform3D::KivFunTransform3D;

    // True when there are no pre-transforms.
    bool IsIdentity() override;
};

// The linear transform M·(p + o): "ScaleMat" M (3×3, row-major) applied after "Offset" o.
class KivFunTransform3DLin : public KivFunTransform3D {
    KIV_RUNTIME_CLASS(KivFunTransform3DLin)
    KivFunTransform3DLin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivMat33& GetScaleMat() const { return *m_scaleMat; }
    KivVec3& GetOffset() const { return *m_offset; }

    void TransformPoint(double* out, const double* in, KivMonoFunction* caller) override;

private:
    KivMat33* m_scaleMat;
    KivVec3* m_offset;
};
