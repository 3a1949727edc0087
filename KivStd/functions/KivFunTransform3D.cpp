/*
 * Maps 3-D points through chains of transforms and keeps a counter that tells users when a mapping
 * has changed. A call reaches the single overload, which checks the shape and passes the bare
 * coordinates to TransformPoints; this runs the pre-transforms, each with its own chain, and then
 * TransformPoint on each point. The chain is a list of pointers built from "PreTransforms" at the
 * Const moment, so that evaluation has to come before any mapping. The counters of the
 * pre-transforms feed the counter of the transform that lists them, which carries a change deep in
 * a chain outwards.
 */
#include "KivStd/functions/KivFunTransform3D.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/AValueDependencyCache.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace {

constexpr const char* kCircularPreTransforms =
    "The transform is among its own pre-transforms (directly or through other transforms); the "
    "circular chain of transforms cannot be evaluated";

// The transform that element i of a pre-transform list names, or null for none or an object of
// another class.
KivFunTransform3D* TransformAt(const KivObjectPtrArray& list, int i) {
    KivObject* object = list.GetObjectAt(i);
    // The registered runtime class decides first; the dynamic_cast then gives null, not a wrong
    // pointer, should the C++ type disagree.
    if (object == nullptr || object->GetDynamicRuntimeClass() == nullptr ||
        !object->GetDynamicRuntimeClass()->IsDerivedFrom(KivFunTransform3D::GetRuntimeClass()))
        return nullptr;
    return dynamic_cast<KivFunTransform3D*>(object);
}

// Whether `target` is reached from the pre-transforms that `from` lists, at any depth.
bool ReachesThroughPreTransforms(const KivFunTransform3D& from, const KivFunTransform3D* target,
                                 std::unordered_set<const KivFunTransform3D*>& visited) {
    // Reads the member and not GetPreTransforms(), because another transform's built list stays
    // empty until its own Const evaluation.
    const KivObjectPtrArray& list = from.GetPreTransformsMember();
    for (int i = 0; i < list.Data().GetCount(); ++i) {
        const KivFunTransform3D* next = TransformAt(list, i);
        if (next == nullptr)
            continue;
        // If A lists B and B lists A, the search for A starts in A, goes down into B and finds A
        // there.
        if (next == target)
            return true;
        // The set makes the search go into each transform once. Without it a circle that does not
        // contain the target, such as A to B to C to B, would never end.
        if (visited.insert(next).second && ReachesThroughPreTransforms(*next, target, visited))
            return true;
    }
    return false;
}

// Clears a flag when the scope ends, also by an exception.
class FlagScope {
public:
    // The flag is cleared at the end, not set back to its earlier value, so callers must test it
    // before they open a scope. A nested scope on the same flag would clear it too early.
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

// --- KivMonoFunTransform3D ---------------------------------------------------------------------

KivMonoFunTransform3D::KivMonoFunTransform3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMonoFunction(owner, name, std::move(spec)),
      m_return(CreateReturnObject<KivFloat>(EvalMoment::DesignVar)) {
    CreateArgument<KivFloat>("Arg");
    SetEvaluationMoment(EvalMoment::DesignVar);
}

KivValue* KivMonoFunTransform3D::GetReturnObject() {
    return m_return;
}

KivValue* KivMonoFunTransform3D::Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                                          const KivArgumentList& arguments) {
    const AData& points = *arguments.at(0);
    const int rank = points.GetRank();
    // The rank is tested first, because a scalar has no last size to ask for. Shapes {3}, {5, 3}
    // and {2, 5, 3} pass; {3, 5} is refused.
    if (rank == 0 || points.GetSize(rank - 1) != 3)
        RaiseFatal(AErrorInFunction_WrongDimensionalityOfArgument(
            &function, call, 1, &points, "Argument must be a 3D vector or a structure of 3D vectors"));
    std::vector<std::int32_t> sizes;
    for (int i = 0; i < rank; ++i)
        sizes.push_back(points.GetSize(i));
    m_return->Data().SetDimensions(sizes);
    // Counts doubles, not points: the shape {2, 5, 3} has 30 doubles and so 10 points. The
    // division by 3 below leaves no remainder, since the last size is 3.
    const int count = m_return->Data().GetCount();
    static_cast<KivFunTransform3D&>(function).TransformPoints(m_return->Data().DoubleElements(),
                                                              points.DoubleElements(), count / 3, this);
    return m_return;
}

// --- KivFunTransform3D -------------------------------------------------------------------------

KivFunTransform3D::KivFunTransform3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFun3D(owner, name, std::move(spec)),
      m_function(
          CreateMember<KivMonoFunTransform3D>(this, "Function", InitDemand::Denied, EvalMoment::DesignVar)),
      m_preTransformsMember(
          CreateMember<KivObjectPtrArray>(this, "PreTransforms", InitDemand::Optional, EvalMoment::Const)),
      m_updFunData(KivIntVar::CreateMember(this, "UpdFunData", InitDemand::Denied, EvalMoment::DesignVar,
                                           AccessLevel::System)),
      m_updateCache(std::make_unique<AValueDependencyCache>(m_updFunData)) {
    m_function->SetRuntimeClass(KivMonoFunction::GetRuntimeClass());
    m_preTransformsMember->AllowClass(KivFunTransform3D::GetRuntimeClass());
    // Starts above the -1 of FittedVersion, so a new transform does not pass for one already
    // fitted.
    m_updFunData->Data()[0] = 0;
    // The list is itself an input of the mapping: naming other transforms changes the result even
    // when none of their counters moves.
    m_updFunData->AddValueDependency(m_preTransformsMember);
    AddExtraDependency(m_updFunData);
    // UpdateFunctionData is virtual, so the override of a derived class runs through this pointer
    // as well.
    m_updFunData->SetEvaluationFunction(this, &KivFunTransform3D::UpdateFunctionData);
    SetEvaluationMoment(EvalMoment::DesignVar);
}

// Defined here because destroying the unique_ptr needs the complete AValueDependencyCache, which
// the header only declares.
KivFunTransform3D::~KivFunTransform3D() = default;

std::uint32_t KivFunTransform3D::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivFun3D::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::Const)
        return result;
    // Cleared first, so a repeated Const evaluation does not list the pre-transforms twice. The
    // circle check comes before the filling, which leaves the list empty when it fails.
    m_preTransforms.clear();
    std::unordered_set<const KivFunTransform3D*> visited;
    if (ReachesThroughPreTransforms(*this, this, visited))
        RaiseFatal(KivErrorInObject_IncompleteCodedError(m_preTransformsMember, kCircularPreTransforms,
                                                         AUsrIO::FatalError));
    for (int i = 0; i < m_preTransformsMember->Data().GetCount(); ++i) {
        KivFunTransform3D* transform = TransformAt(*m_preTransformsMember, i);
        if (transform == nullptr)
            continue;
        // The pointers are not owned. A transform named twice is entered twice and so applied
        // twice.
        m_preTransforms.push_back(transform);
        m_updFunData->AddValueDependency(&transform->GetUpdFunData());
    }
    return 1;
}

void KivFunTransform3D::EvaluateExtraDependencies(EvalMoment moment, bool once) {
    // A circle of pre-transforms is refused at load; should one arise anyway, each transform is
    // visited once.
    if (m_evaluatingDependencies)
        return;
    // The flag covers only the running call: a pre-transform shared by two branches is still
    // evaluated once for each of them.
    const FlagScope scope(m_evaluatingDependencies);
    KivFun3D::EvaluateExtraDependencies(moment, once);
    for (KivFunTransform3D* transform : m_preTransforms)
        transform->EvaluateExtraDependencies(moment, once);
}

void KivFunTransform3D::AddExtraDependencies(KivValue& dependent) {
    KivFun3D::AddExtraDependencies(dependent);
    // The member is read, not m_preTransforms, so the result does not depend on whether the Const
    // moment has passed. Leaving out `this` keeps a transform that lists itself from calling
    // itself without end.
    for (int i = 0; i < m_preTransformsMember->Data().GetCount(); ++i) {
        auto* function = dynamic_cast<KivFunction*>(m_preTransformsMember->GetObjectAt(i));
        if (function != nullptr && function != this)
            function->AddExtraDependencies(dependent);
    }
}

void KivFunTransform3D::UpdateFunctionData() {
    if (m_updateCache->IsUpToDate())
        return;
    // The order matters: if this call throws, the counter has not grown and the cache is not
    // refreshed, so the next evaluation tries again. An override still sees the old counter value
    // here.
    OnFunctionDataChanged();
    ++m_updFunData->Data()[0];
    m_updateCache->Refresh();
}

void KivFunTransform3D::TransformPoint(double* out, const double* in, KivMonoFunction* caller) {
    std::copy(in, in + 3, out);
}

void KivFunTransform3D::ApplyPreTransforms(double* out, const double* in, int count,
                                           KivMonoFunction* caller) {
    // A negative count would turn into a huge size when converted, so it is taken as 0 and nothing
    // is copied.
    const std::size_t n = 3 * static_cast<std::size_t>(std::max(count, 0));
    // The scratch points are kept from call to call: repeated mappings allocate nothing.
    std::array<double, 3> local{};
    double* scratch = local.data();
    // A single point, as PointMap sends it, fits into the local array. m_scratch only grows and
    // may be longer than needed; only its first n values belong to this call.
    if (count > 1) {
        if (m_scratch.size() < n)
            m_scratch.resize(n);
        scratch = m_scratch.data();
    }
    std::copy(in, in + n, scratch);
    // Needed even without pre-transforms, since TransformPoints goes on working on `out`.
    std::copy(in, in + n, out);
    // Copying `out` back gives the next transform an input apart from its output. With {&A, &B}, A
    // writes A(p) to `out`, the copy goes to scratch, and B reads it there and writes B(A(p)).
    for (KivFunTransform3D* transform : m_preTransforms) {
        transform->TransformPoints(out, scratch, count, caller);
        std::copy(out, out + n, scratch);
    }
}

void KivFunTransform3D::TransformPoints(double* out, const double* in, int count, KivMonoFunction* caller) {
    // The flag and m_scratch belong to the object, so a transform serves one mapping at a time; a
    // second entry before the first has ended is an error.
    if (m_mapping)
        RaiseFatal(KivErrorInObject_IncompleteCodedError(this, kCircularPreTransforms, AUsrIO::FatalError));
    const FlagScope scope(m_mapping);
    ApplyPreTransforms(out, in, count, caller);
    for (int i = 0; i < count; ++i) {
        double* point = out + 3 * static_cast<std::ptrdiff_t>(i);
        // An override may write out[0] before it has read all of `in`, so it gets a copy of the
        // point and not the place it writes to.
        const double copy[3] = {point[0], point[1], point[2]};
        TransformPoint(point, copy, caller);
    }
}

std::function<void(double* out, const double* in)> KivFunTransform3D::PointMap(KivMonoFunction* caller) {
    // The map keeps the bare pointer `caller` too, which must stay valid as long as the map is
    // used.
    return [this, caller](double* out, const double* in) { TransformPoints(out, in, 1, caller); };
}

// --- KivFunTransform3DIdentity -----------------------------------------------------------------

bool KivFunTransform3DIdentity::IsIdentity() {
    // Goes by the list built at the Const moment, not by what its entries do: an identity that
    // lists another identity gives false.
    return GetPreTransforms().empty();
}

// --- KivFunTransform3DLin ----------------------------------------------------------------------

KivFunTransform3DLin::KivFunTransform3DLin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunTransform3D(owner, name, std::move(spec)),
      m_scaleMat(CreateMember<KivMat33>(this, "ScaleMat", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_offset(CreateMember<KivVec3>(this, "Offset", InitDemand::Obligatory, EvalMoment::DesignVar)) {
    // Without these two dependencies a new matrix or offset would leave the counter unchanged, and
    // users would keep points mapped with the old values.
    GetUpdFunData().AddValueDependency(m_scaleMat);
    GetUpdFunData().AddValueDependency(m_offset);
}

void KivFunTransform3DLin::TransformPoint(double* out, const double* in, KivMonoFunction* caller) {
    const double* m = m_scaleMat->Data().DoubleElements();
    const double* o = m_offset->Data().DoubleElements();
    // The offset is added before the matrix is applied, so it is scaled as well: with twice the
    // unit matrix and the offset (1, 0, 0), the point (1, 2, 3) becomes q = (2, 2, 3) and then (4,
    // 4, 6).
    const double q[3] = {in[0] + o[0], in[1] + o[1], in[2] + o[2]};
    for (int i = 0; i < 3; ++i)
        out[i] = m[3 * i] * q[0] + m[3 * i + 1] * q[1] + m[3 * i + 2] * q[2];
}
