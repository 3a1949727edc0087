#include "Kivlang/EvaluateTreeAtMoment.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"

#include <vector>

namespace {

// Logs where the failed value is defined; the caller raises the message itself on.
void LogErrorInExpression(const KivValue& value) {
    if (const AToken* token = value.GetDefiningToken())
        AUsrIO::AUsrMsg::WriteToLog(AError_ErrorInExpression(token));
}

} // namespace

void EvaluateTreeAtMoment(KivObject* root, EvalMoment moment, bool once) {
    // An explicit stack: deep model trees do not grow the call stack.
    std::vector<KivObject*> stack;
    if (root != nullptr)
        stack.push_back(root);
    while (!stack.empty()) {
        KivObject* object = stack.back();
        stack.pop_back();
        if (object->IsValue()) {
            auto* value = static_cast<KivValue*>(object);
            try {
                value->Evaluate(moment, once);
            } catch (const AUsrIO::AStdUsrMsg&) {
                LogErrorInExpression(*value);
                throw;
            }
        } else if (object->IsFolder()) {
            const std::deque<KivObject*>& members = static_cast<KivFolder*>(object)->GetMembers();
            stack.insert(stack.end(), members.rbegin(), members.rend());
        }
    }
}
