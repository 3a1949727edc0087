#pragma once
// Expressions for the value tests. The model-text parser builds the real expression trees; here
// an expression is a list of operand values and a function that computes the target's data from
// them, behaving towards values as an expression of model text does: its moment is the latest
// declared moment of its operands (Const for literals), it adds its operands as dependencies and
// writes its target's data when evaluated.

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivlangMessageCatalogue.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "core/AStdUsrMsg.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace valuetest {

class TestExpression : public AExpression3Gen {
public:
    // `compute` writes the target's data; `journal`, when given, receives the target's name at
    // every evaluation; `token`, when given, is where the expression stands in the model text.
    TestExpression(KivValue* target, std::vector<KivValue*> operands, std::function<void(KivValue&)> compute,
                   std::string source, std::vector<std::string>* journal = nullptr,
                   const AToken* token = nullptr)
        : AExpression3Gen(nullptr, token), m_target(target), m_operands(std::move(operands)),
          m_compute(std::move(compute)), m_source(std::move(source)), m_journal(journal) {}

    void Print(std::ostream& out) const override { out << m_source; }

    EvalMoment GetEvalMoment(KivMomentDecision& decision) override {
        EvalMoment moment = EvalMoment::Const;
        decision = {nullptr, KivMomentDecision::Constant};
        for (KivValue* operand : m_operands) {
            if (operand == nullptr)
                return EvalMoment::NotDefined;
            operand->UpdateValidEvaluationMoment();
            const EvalMoment declared = operand->GetMemberSpec().GetEvalMoment();
            if (static_cast<int>(declared) > static_cast<int>(moment)) {
                moment = declared;
                decision = {operand, KivMomentDecision::ReferencedObject};
            }
        }
        return moment;
    }
    EvalMoment GetFunctionMoment() const override { return demanded; }

    void Evaluate(EvalMoment moment, bool once, bool refreshTarget) override {
        ++evaluations;
        if (m_journal != nullptr)
            m_journal->emplace_back(m_target->GetName().GetView());
        m_compute(*m_target);
    }
    void Link(bool tolerant) override { ++links; }
    void AddDependencies(KivValue& value) override {
        for (KivValue* operand : m_operands)
            value.AddDependency(operand);
    }
    void CheckCircular(KivDependencyChain* chain, bool add, bool pass) override {
        for (KivValue* operand : m_operands) {
            if (add)
                m_target->AddDependency(operand);
            if (operand != nullptr)
                operand->CheckCircularChain(chain, add, pass);
        }
    }

    int evaluations = 0;
    int links = 0;
    EvalMoment demanded = EvalMoment::NotDefinedDemand;

private:
    KivValue* m_target;
    std::vector<KivValue*> m_operands;
    std::function<void(KivValue&)> m_compute;
    std::string m_source;
    std::vector<std::string>* m_journal;
};

// A message that a call raised: the catalogue id of the message ("PRS10"), or the name of the
// catalogue class that a stand-in message names; and its text. Both empty when nothing was raised.
struct Raised {
    std::string name;
    std::string text;
};

template <typename Run> Raised RaisedMessage(Run run) {
    static const bool numbered = [] {
        std::vector<MessageTypeGetter> getters;
        RegisterKivlangMessages(getters);
        return true;
    }();
    static_cast<void>(numbered);
    try {
        run();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        // The headline names the id: "ERROR(PRS10) :   ...".
        const std::string text = message.ToString();
        const std::size_t open = text.find('('), close = text.find(')');
        return {open < close && close != std::string::npos ? text.substr(open + 1, close - open - 1) : text,
                text};
    }
    return {};
}

// Reads each element text of `from` into the same element of `to`; answers how many elements
// `to` accepted.
inline int ReadElementTexts(const KivValue& from, KivValue& to) {
    int accepted = 0;
    std::string element;
    for (int i = 0; i < from.GetData()->GetCount(); ++i) {
        from.GetData()->ElementToText(element, i, nullptr, false);
        accepted += to.AssignFromText(element, i, 1);
    }
    return accepted;
}

// Element 0 of a float value.
inline double Scalar(const KivValue& value) {
    return value.GetData()->DoubleElements()[0];
}

// A scalar float member of `owner` with the given demand and moment.
inline KivFloat* MakeFloat(KivFolder* owner, const char* name, EvalMoment moment,
                           InitDemand demand = InitDemand::Optional) {
    static constexpr std::int32_t scalar[] = {-2};
    auto* value = new KivFloat(owner, ACollectedStr::Collect(name),
                               MemberSpec(demand, moment, AccessLevel::Normal), scalar);
    value->SetRuntimeClass(KivFloat::GetRuntimeClass());
    return value;
}

// Gives `target` the expression "constant + operand + ...", owned by `keep`.
inline TestExpression* DefineSum(std::vector<std::unique_ptr<TestExpression>>& keep, KivValue* target,
                                 std::vector<KivValue*> operands, double constant,
                                 std::vector<std::string>* journal = nullptr) {
    std::string source = std::to_string(static_cast<int>(constant));
    for (KivValue* operand : operands)
        source += " + " + std::string(operand != nullptr ? operand->GetName().GetView() : "?");
    auto compute = [operands, constant](KivValue& value) {
        double sum = constant;
        for (KivValue* operand : operands)
            sum += Scalar(*operand);
        value.SetFloatElement(sum, 0);
    };
    keep.push_back(std::make_unique<TestExpression>(target, operands, compute, source, journal));
    target->SetDefiningExpression(keep.back().get());
    return keep.back().get();
}

// The load steps that prepare values for evaluation: linking, dependencies, the circular check,
// the demand check and the moments.
inline void PrepareForEvaluation(KivFolder& root) {
    root.DoLoad_LinkIds(0);
    root.CollectDependencies();
    root.CheckCircularDependency();
    root.UpdateValidEvaluationMoment();
}

// A global root with the switch constants Off and On, named as the global root while it lives.
class GlobalWithSwitchStates {
public:
    GlobalWithSwitchStates() {
        new KivEnumState(m_root.get(), ACollectedStr::Collect("Off"), 0);
        new KivEnumState(m_root.get(), ACollectedStr::Collect("On"), 1);
        KivTreeRoots::SetGlobalRoot(m_root.get());
    }
    ~GlobalWithSwitchStates() { KivTreeRoots::SetGlobalRoot(nullptr); }
    KivFolder* Get() const { return m_root.get(); }

private:
    std::unique_ptr<KivFolder> m_root = std::make_unique<KivFolder>(
        nullptr, ACollectedStr::Collect("Global"),
        MemberSpec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal));
};

} // namespace valuetest
