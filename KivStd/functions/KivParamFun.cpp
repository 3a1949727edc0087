/*
 * Evaluates functions of one parameter and keeps their numeric data in step with the members that
 * define them. The counter m_updFunData drives this: its evaluation runs UpdateFunctionData, which
 * may rebuild the data and then gives the return object its dimensions. KivMonoParamFun::Evaluate
 * takes the size of one value from those dimensions, so the counter has to be evaluated before a
 * call. Resets and new design values only clear m_dataUpToDate; the rebuild waits for the
 * counter's next evaluation.
 */
#include "KivStd/functions/KivParamFun.h"

#include "Kivlang/AValueDependencyCache.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/Parser/AData.h"

#include <algorithm>
#include <utility>

// --- KivMonoParamFun ---------------------------------------------------------------------------

KivMonoParamFun::KivMonoParamFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMonoFunction(owner, name, std::move(spec)),
      m_return(CreateReturnObject<KivFloat>(EvalMoment::ConfigVar)),
      m_returnTensor(std::make_unique<KivFloat>(
          nullptr, ACollectedStr::Collect("ReturnTensor"),
          MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal))) {
    CreateArgument<KivFloat>("Arg");
}

KivMonoParamFun::~KivMonoParamFun() = default;

KivValue* KivMonoParamFun::GetReturnObject() {
    return m_return;
}

KivValue* KivMonoParamFun::Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                                    const KivArgumentList& arguments) {
    auto* parametric = dynamic_cast<KivParamFun*>(&function);
    if (parametric == nullptr || arguments.empty() || arguments[0] == nullptr)
        return nullptr;
    const AData& x = *arguments[0];
    const double* t = x.DoubleElements();
    const int n = x.GetCount();
    if (n == 1 && t != nullptr) {
        parametric->Evaluate(m_return->Data().DoubleElements(), t[0]);
        return m_return;
    }
    // An argument of sizes {2, 3} and a function value of size {3} give a tensor of {2, 3, 3}.
    // Then m is 3, and element 4 writes its three numbers from offset 12. Without elements the
    // loop writes nothing.
    std::vector<std::int32_t> sizes;
    for (int i = 0; i < x.GetRank(); ++i)
        sizes.push_back(x.GetSize(i));
    const AData& single = m_return->Data();
    for (int i = 0; i < single.GetRank(); ++i)
        sizes.push_back(single.GetSize(i));
    m_returnTensor->Data().SetDimensions(sizes);
    const int m = single.GetCount();
    double* out = m_returnTensor->Data().DoubleElements();
    if (t != nullptr && out != nullptr)
        for (int i = 0; i < n; ++i)
            parametric->Evaluate(out + static_cast<std::ptrdiff_t>(i) * m, t[i]);
    return m_returnTensor.get();
}

// --- KivParamFun -------------------------------------------------------------------------------

KivParamFun::KivParamFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunction(owner, name, std::move(spec)),
      m_function(CreateMember<KivMonoParamFun>(this, "Function", InitDemand::Denied, EvalMoment::Const)),
      m_updFunData(KivIntVar::CreateMember(this, "UpdFunData", InitDemand::Denied, EvalMoment::DesignVar,
                                           AccessLevel::System)),
      m_dependencyCache(std::make_unique<AValueDependencyCache>(m_updFunData)) {
    m_updFunData->Data()[0] = 0;
    AddExtraDependency(m_updFunData);
    m_updFunData->SetEvaluationFunction(this, &KivParamFun::UpdateFunctionData);
}

KivParamFun::~KivParamFun() = default;

std::vector<std::int32_t> KivParamFun::GetOutputShape() const {
    std::vector<std::int32_t> shape = m_outputSizes;
    shape.push_back(-2);
    return shape;
}

std::int32_t KivParamFun::GetOutputCount() const {
    // A scalar has no sizes either, so the flag tells it from a shape not yet set; its empty
    // product gives 1.
    if (!m_hasOutputShape)
        return 0;
    std::int32_t count = 1;
    for (const std::int32_t size : m_outputSizes)
        count *= size;
    return count;
}

void KivParamFun::AddDefiningMember(KivValue& member) {
    if (std::find(m_definingMembers.begin(), m_definingMembers.end(), &member) == m_definingMembers.end())
        m_definingMembers.push_back(&member);
    m_updFunData->AddValueDependency(&member);
}

void KivParamFun::SetOutputSizes(std::vector<std::int32_t> sizes) {
    m_outputSizes = std::move(sizes);
    m_hasOutputShape = true;
}

void KivParamFun::UpdateFunctionData() {
    // The count rises before the early returns, so it changes even when nothing is rebuilt.
    ++m_updFunData->Data()[0];
    if (m_dataUpToDate || m_updFunData->GetComputedMoment() < m_dataMoment)
        return;
    // Returning here leaves m_dataUpToDate false, so the comparison is repeated at each evaluation
    // until a rebuild.
    if (IsPreparedDataCurrent())
        return;
    // A failing preparation throws its fatal error here: the data stays out of date and the
    // kept state unchanged, so the next evaluation tries again.
    PrepareFunctionData();
    m_dataUpToDate = true;
    // PrepareFunctionData has to call SetOutputSizes before this point if the shape changes,
    // because Evaluate spaces its blocks by these dimensions.
    m_function->GetReturn().Data().SetDimensions(m_outputSizes);
    KeepPreparedDataState();
}

bool KivParamFun::IsPreparedDataCurrent() const {
    return m_dependencyCache->IsUpToDate();
}

void KivParamFun::KeepPreparedDataState() {
    m_dependencyCache->Refresh();
}

void KivParamFun::ResetForMoment(EvalMoment moment) {
    KivFunction::ResetForMoment(moment);
    EvalMoment dataMoment = EvalMoment::NotDefinedDemand;
    // The latest moment among the members counts, since the data needs all of them.
    for (const KivValue* member : m_definingMembers)
        dataMoment = std::max(dataMoment, member->GetComputedMoment());
    m_dataMoment = m_definingMembers.empty() ? EvalMoment::NotDefined : dataMoment;
    if (moment == m_dataMoment)
        m_dataUpToDate = false;
}

bool KivParamFun::ReevaluationHook(EvalMoment moment) {
    if (moment != EvalMoment::DesignVar)
        return false;
    // Clearing the flag forces no rebuild by itself: IsPreparedDataCurrent can still find the kept
    // data valid.
    m_dataUpToDate = false;
    return m_dataMoment >= EvalMoment::DesignVar;
}
