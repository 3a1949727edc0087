/*
 * Ties the "Val" of a design variable to the model value its defining expression names, so that
 * setting a design value also changes the model. At load DoLoad_LinkIds finds the target by name
 * alone, to register the dependency and pass on the evaluation moment. LinkTarget searches again
 * once index values and data are needed, checks that a single real number is meant and keeps its
 * element index. This must happen before the expression is evaluated into the scalar, and m_linked
 * prevents a repeat. SetDesignValue then writes through the target and element found.
 */
#include "KivModelLib/studies/KivDesVar.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivStd/values/GlobalStates.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ADimensions.h"
#include "Kivlang/Parser/AExpression2Operator3Gen.h"
#include "Kivlang/Parser/AExpressionEqual3Gen.h"
#include "Kivlang/Parser/AExpressionIdRef3Gen.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// No sizes before the end marker: rank 0, a single value.
constexpr std::int32_t kScalar[] = {ADimensions::EndMarker};
constexpr const char* kNotAScalar = "Right-hand side is a multidimensional value, not a scalar";
constexpr const char* kNotReal = "Right-hand side is not a real-number value";

// The linked value of an identifier node; null for other nodes.
KivValue* LinkedValue(const AExpression3Gen* node) {
    return node != nullptr && node->IsIdRef()
               ? static_cast<const AExpressionIdRef3Gen*>(node)->GetLinkedValue()
               : nullptr;
}

// The innermost left operand of a chain of indexing nodes.
const AExpression3Gen* IndexedOperand(const AExpression3Gen* node) {
    // For A[i][j] the walk goes from the node of j to that of i and ends at A.
    while (node != nullptr && node->IsIndexing())
        node = static_cast<const AExpression2Operator3Gen*>(node)->GetLeft();
    return node;
}

// The current integer value of an index operand; false when it has none.
bool IndexValue(AExpression3Gen& operand, EvalMoment moment, std::int32_t& index) {
    // An operand that already has a result is not evaluated again.
    if (operand.GetResult() == nullptr)
        operand.Evaluate(moment, true, false);
    const AData* result = operand.GetResult();
    if (result == nullptr || result->GetCount() != 1)
        return false;
    int asInt = 0;
    if (result->GetInt(&asInt, 0) == IKivano::IADataDone) {
        index = asInt;
        return true;
    }
    double asDouble = 0.0;
    // An index computed as a real number is accepted when it is whole: 2.0 gives 2, 2.5 is
    // refused. The limit of 1e9 keeps the conversion within 32 bits, as an out-of-range cast is
    // undefined.
    if (result->GetDouble(&asDouble, 0) == IKivano::IADataDone && std::isfinite(asDouble) &&
        asDouble == std::floor(asDouble) && std::abs(asDouble) < 1e9) {
        index = static_cast<std::int32_t>(asDouble);
        return true;
    }
    return false;
}

} // namespace

// --- KivVarRef ---------------------------------------------------------------------------------------

KivVarRef::KivVarRef(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivVar(owner, name, std::move(spec)) {}

KivVarRef::~KivVarRef() = default;

// The stored list ends with a marker that callers must not see: for A[1][2] it holds 1, 2 and the
// marker, the count is 2, and the answer is {1, 2}.
std::vector<std::int32_t> KivVarRef::GetSubscripts() const {
    return {m_subscripts.begin(), m_subscripts.begin() + m_subscriptCount};
}

// For a definition held as an assignment only the right side says what is linked. Null when there
// is no definition.
AExpression3Gen* KivVarRef::RootExpression() const {
    AExpression3Gen* expression = GetDefiningExpression();
    if (auto* equal = dynamic_cast<AExpressionEqual3Gen*>(expression))
        return equal->GetRightSide();
    return expression;
}

void KivVarRef::ReportWrongLink(const KivObject* target, const char* text) const {
    const AErrorInDesignStudy_WrongVarLink message(this, target, text, nullptr, AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    // Thrown after reporting, so that linking ends here even if Report returns.
    throw message;
}

void KivVarRef::LinkTarget(bool check) {
    // Everything found earlier is cleared first, so a link that fails below leaves no stale target
    // or index behind.
    m_target = nullptr;
    m_elementIndex = 0;
    m_subscriptCount = 0;
    m_subscripts.clear();
    AExpression3Gen* root = RootExpression();
    // m_linked stays false here, so linking is tried again once a definition exists.
    if (GetDefiningExpression() == nullptr)
        return;

    KivValue* target = nullptr;
    std::vector<std::int32_t> subscripts;
    bool fits = true;
    if (root != nullptr && root->IsIdRef()) {
        target = LinkedValue(root);
        // A plain name fits only when its data holds exactly one element; a name for a whole
        // vector of three is refused.
        fits = target != nullptr && target->GetData() != nullptr && target->GetData()->GetCount() == 1;
    } else if (root != nullptr && root->IsIndexing()) {
        // Collected outermost first: A[i][j] is the index j applied to A[i].
        for (AExpression3Gen* node = root; node->IsIndexing();
             node = static_cast<AExpression2Operator3Gen*>(node)->GetLeft()) {
            std::int32_t index = 0;
            if (!IndexValue(*static_cast<AExpression2Operator3Gen*>(node)->GetRight(),
                            GetMemberSpec().GetEvalMoment(), index)) {
                fits = false;
                break;
            }
            subscripts.push_back(index);
        }
        // A[1][2] was collected as 2, 1; reversed, position d is the subscript of dimension d, as
        // the range check below needs.
        std::reverse(subscripts.begin(), subscripts.end());
        target = LinkedValue(IndexedOperand(root));
        const AData* data = target != nullptr ? target->GetData() : nullptr;
        // There must be one subscript per dimension, otherwise a row instead of an element would
        // be meant: A[1] on a matrix is refused.
        fits = fits && data != nullptr && data->GetRank() == static_cast<int>(subscripts.size());
        for (std::size_t d = 0; fits && d < subscripts.size(); ++d)
            fits = subscripts[d] >= 0 && subscripts[d] < data->GetSize(static_cast<int>(d));
    } else {
        // A number or a formula: the design value lives in "Val" alone.
        m_linked = true;
        // Marked as linked although there is no target, so the search is not repeated.
        return;
    }
    // The order matters: target may be null when fits is false, and its data is looked at only
    // after that case is ruled out. Integer data is refused because design values are written as
    // doubles.
    const char* problem = !fits                                                ? kNotAScalar
                          : target->GetData()->GetElementType() != ADataDouble ? kNotReal
                                                                               : nullptr;
    if (problem != nullptr) {
        if (check)
            ReportWrongLink(target, problem);
        return;
    }
    m_target = target;
    if (!subscripts.empty()) {
        // The count is taken before the marker is appended, so that it covers the subscripts
        // alone.
        m_subscriptCount = static_cast<int>(subscripts.size());
        m_subscripts = std::move(subscripts);
        m_subscripts.push_back(ADimensions::EndMarker);
        m_elementIndex = target->GetData()->LinearIndex(m_subscripts.data());
    }
    m_linked = true;
}

void KivVarRef::Evaluate(EvalMoment moment, bool once) {
    // Linked when the expression is due, before it is converted into the scalar.
    if (!m_linked && static_cast<std::int32_t>(GetEvaluationMoment()) <= static_cast<std::int32_t>(moment))
        LinkTarget(true);
    KivVar::Evaluate(moment, once);
}

void KivVarRef::Update() {
    if (!m_linked)
        LinkTarget(true);
    InheritEvalMoment(m_target);
    KivVar::Update();
}

void KivVarRef::DoLoad_LinkIds(int flag) {
    // The base class comes first: it links the identifiers that LinkedValue reads below.
    KivVar::DoLoad_LinkIds(flag);
    m_target = nullptr;
    if (GetDefiningExpression() == nullptr)
        return;
    // Subscripts are neither evaluated nor checked here, and m_linked is left alone, so LinkTarget
    // still does the full search later.
    const AExpression3Gen* root = RootExpression();
    if (root != nullptr && root->IsIdRef())
        m_target = LinkedValue(root);
    else if (root != nullptr && root->IsIndexing())
        m_target = LinkedValue(IndexedOperand(root));
    if (m_target == nullptr)
        return;
    m_target->AddRefDependency(this);
    // Given before the load settles the moments, so that a model value declared without one is
    // evaluated at design time, when design studies write it.
    InheritEvalMoment(m_target);
}

// --- KivDesMeasureType -------------------------------------------------------------------------------

KivDesMeasureType::KivDesMeasureType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                     const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetEnumStates());
}

const KivEnumStateTable& KivDesMeasureType::GetEnumStates() {
    // One table for the run (enumeration data keeps a pointer to it), refreshed when the global
    // root was replaced.
    static KivEnumStateTable states;
    return GlobalStateTable(states,
                            {"OutputFun", "ObjectiveFun", "EqualToZero", "LessThanZero", "GreaterThanZero"});
}

// --- KivDesignDef, KivDesVar and KivDesMeasure -------------------------------------------------------

KivDesignDef::KivDesignDef(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)) {}

KivDesVar::KivDesVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDesignDef(owner, name, std::move(spec)),
      m_val(CreateMember<KivVarRef>(this, "Val", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_min(CreateMember<KivVar>(this, "Min", InitDemand::Optional, EvalMoment::DesignVar)),
      m_max(CreateMember<KivVar>(this, "Max", InitDemand::Optional, EvalMoment::DesignVar)) {
    // The defaults are finite on purpose for the checks: they pass the test for finite bounds, and
    // practically every value lies between them. Infinity is still out of bounds.
    m_min->Data()[0] = -1e300;
    m_max->Data()[0] = 1e300;
}

KivDesVar::~KivDesVar() = default;

double KivDesVar::GetDesignValue() const {
    return m_val->Data()[0];
}

double KivDesVar::GetLowerBound() const {
    return m_min->Data()[0];
}

double KivDesVar::GetUpperBound() const {
    return m_max->Data()[0];
}

// Asks the model, not the number, since a Min that was not given also holds a value, the default
// -1e300.
bool KivDesVar::HasLowerBound() const {
    return m_min->IsDefinedInModel();
}

bool KivDesVar::HasUpperBound() const {
    return m_max->IsDefinedInModel();
}

void KivDesVar::SetDesignValue(double x) {
    // The new element goes into a copy of the target's data, so that a target that refuses Set
    // Value keeps its data, and Reset Value brings back the data from before the first design.
    KivValue* target = m_val->GetTarget();
    // Position in the target's data, 0 for a target named without subscripts.
    const int index = m_val->GetElementIndex();
    if (target != nullptr && target->GetData() != nullptr) {
        std::unique_ptr<AData> changed = target->NewDataCopy();
        // Only the one element differs in the copy; when it cannot be set, the target is not
        // touched.
        if (index >= 0 && changed->SetDouble(x, index) == IKivano::IADataDone)
            target->SetValue(changed.get(), false);
    }
    // "Val" is a scalar, so its element is 0 whatever the index in the target. GetDesignValue
    // reads this number, which must therefore follow each change, with or without a target.
    m_val->Data()[0] = x;
}

// "Val" has the moment DesignMeasureVar because it depends on the results of an analysis, while
// "Type" is constant.
KivDesMeasure::KivDesMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDesignDef(owner, name, std::move(spec)),
      m_val(CreateMember<KivVar>(this, "Val", InitDemand::Obligatory, EvalMoment::DesignMeasureVar)),
      m_type(new KivDesMeasureType(this, ACollectedStr::Collect("Type"),
                                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                                   kScalar)) {
    m_type->SetRuntimeClass(KivDesMeasureType::GetRuntimeClass());
}

KivDesMeasure::~KivDesMeasure() = default;

double KivDesMeasure::GetValue() const {
    return m_val->Data()[0];
}

std::int32_t KivDesMeasure::GetRole() const {
    return m_type->GetValue();
}
