/*
 * Evaluates a braced list by evaluating its elements in order and stacking their results into one
 * block of data. Linking, dependencies and the circularity check are passed on to the elements,
 * and the moments are the latest found among them. Nested braces work by recursion: the inner
 * vectors have stacked their own results before the outer one reads them.
 */
#include "Kivlang/Parser/AExpressionVector.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpressionOperators.h"

#include <ostream>

void AExpressionVector::Print(std::ostream& out) const {
    out << "{ ";
    for (size_t i = 0; i < m_elements.size(); ++i) {
        if (i > 0)
            out << ", ";
        m_elements[i]->Print(out);
    }
    out << "} ";
}

EvalMoment AExpressionVector::GetEvalMoment(KivMomentDecision& record) {
    EvalMoment latest = EvalMoment::SysConst;
    for (size_t i = 0; i < m_elements.size(); ++i) {
        KivMomentDecision elementRecord;
        const EvalMoment moment = m_elements[i]->GetEvalMoment(elementRecord);
        // The first record is taken even if its moment is no later than SysConst, since the
        // comparison below would then leave the record unset. Empty braces do not touch the
        // caller's record.
        if (i == 0)
            record = elementRecord;
        if (static_cast<int>(moment) > static_cast<int>(latest)) {
            latest = moment;
            record = elementRecord;
        }
    }
    return latest;
}

EvalMoment AExpressionVector::GetFunctionMoment() const {
    EvalMoment latest = EvalMoment::NotDefinedDemand;
    for (const AExpression3Gen* element : m_elements) {
        const EvalMoment moment = element->GetFunctionMoment();
        // The comparison relies on the enum's numbers rising with lateness; without elements the
        // answer stays NotDefinedDemand.
        if (static_cast<int>(moment) > static_cast<int>(latest))
            latest = moment;
    }
    return latest;
}

void AExpressionVector::EvaluateImmediate() {
    for (AExpression3Gen* element : m_elements)
        element->EvaluateImmediate();
    Stack();
}

void AExpressionVector::Evaluate(EvalMoment moment, bool once, bool refreshTarget) {
    for (AExpression3Gen* element : m_elements)
        element->Evaluate(moment, once, refreshTarget);
    Stack();
}

void AExpressionVector::Link(bool tolerant) {
    for (AExpression3Gen* element : m_elements)
        element->Link(tolerant);
}

void AExpressionVector::AddDependencies(KivValue& value) {
    for (AExpression3Gen* element : m_elements)
        element->AddDependencies(value);
}

void AExpressionVector::CheckCircular(KivDependencyChain* chain, bool registerDependencies,
                                      bool skipUnlinked) {
    for (AExpression3Gen* element : m_elements)
        element->CheckCircular(chain, registerDependencies, skipUnlinked);
}

void AExpressionVector::Stack() {
    std::vector<const AData*> list;
    list.reserve(m_elements.size());
    bool anyDouble = false;
    bool anyInt = false;
    for (const AExpression3Gen* element : m_elements) {
        const AData* data = element->GetResult();
        // One element without a result stops the stacking, and the node's previous result is left
        // as it was.
        if (data == nullptr)
            return;
        anyDouble = anyDouble || data->GetElementType() == ADataDouble;
        anyInt = anyInt || data->GetElementType() == ADataInt;
        list.push_back(data);
    }
    if (list.empty())
        return;
    // Ints among doubles are stacked as doubles of the same shape.
    std::vector<std::unique_ptr<AData>> converted;
    if (anyDouble && anyInt) {
        // The reference lets the loop swap the list entry itself, so the operand's int data stays
        // unchanged. `converted` owns the copies until stacking is done. For {1, 2.5} the 1
        // becomes a scalar 1.0.
        for (const AData*& data : list) {
            if (data->GetElementType() != ADataInt)
                continue;
            auto doubles = std::make_unique<AFloatData>();
            ShapeLike(*doubles, data->GetDimensions());
            const int32_t* from = data->IntElements();
            for (int i = 0; i < data->GetCount(); ++i)
                (*doubles)[i] = static_cast<double>(from[i]);
            data = doubles.get();
            converted.push_back(std::move(doubles));
        }
    }
    // Must follow the conversion: the first entry is the model for the result, and in {1, 2.5} it
    // was an int before.
    AData& result = ResultLike(*list.front());
    try {
        result.AssignStacked(list);
    } catch (const ADataInitializationError&) {
        // Elements that cannot be stacked, such as a string beside a number, end up here as a
        // language error on the braces' token.
        AError_IllegalOperation(GetToken(), &list).Report(__FILE__, __LINE__);
    }
}
