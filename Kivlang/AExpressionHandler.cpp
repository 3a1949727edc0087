#include "Kivlang/AExpressionHandler.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"

#include <exception>

namespace {

// The passes of any handler that ended by an exception so far.
std::uint64_t gBrokenPasses = 0;

// Counts the pass as broken when it ends by an exception.
class BrokenPassCount {
public:
    BrokenPassCount() : m_exceptions(std::uncaught_exceptions()) {}
    ~BrokenPassCount() {
        if (std::uncaught_exceptions() > m_exceptions)
            ++gBrokenPasses;
    }
    BrokenPassCount(const BrokenPassCount&) = delete;
    BrokenPassCount& operator=(const BrokenPassCount&) = delete;

private:
    int m_exceptions;
};

EvalMoment Previous(EvalMoment moment) {
    return static_cast<EvalMoment>(static_cast<std::int32_t>(moment) - 1);
}

EvalMoment Next(EvalMoment moment) {
    return static_cast<EvalMoment>(static_cast<std::int32_t>(moment) + 1);
}

bool IsLater(EvalMoment a, EvalMoment b) {
    return static_cast<std::int32_t>(a) > static_cast<std::int32_t>(b);
}

bool HasSomethingToCompute(const KivValue& value) {
    return value.GetDefiningExpression() != nullptr || value.HasEvaluationFunction() ||
           value.GetComputedSource() != nullptr;
}

void LogErrorInExpression(const KivValue& value) {
    if (const AToken* token = value.GetDefiningToken())
        AUsrIO::AUsrMsg::WriteToLog(AError_ErrorInExpression(token));
}

} // namespace

AExpressionHandler::AExpressionHandler(EvalMoment target, KivFolder* folder,
                                       const AExpressionHandler* previous)
    : m_folder(folder), m_target(target),
      m_start(previous != nullptr ? previous->GetTargetMoment() : Previous(target)) {}

AExpressionHandler::AExpressionHandler(EvalMoment first, EvalMoment target, KivFolder* folder)
    : m_folder(folder), m_target(target), m_start(Previous(first)) {}

void AExpressionHandler::Clear() {
    m_values.clear();
    m_earlyValues.clear();
    m_plainValues.clear();
    m_hookFolders.clear();
    m_visited.clear();
    m_order.clear();
    m_stepOrder.clear();
    m_orderBuilt = false;
}

void AExpressionHandler::Collect() {
    // Each Collect visits every folder once; the visits of one handler never hinder another.
    m_visited.clear();
    if (m_folder != nullptr)
        CollectFolder(m_folder);
}

void AExpressionHandler::CollectAlso(KivFolder* folder) {
    if (folder != nullptr)
        CollectFolder(folder);
}

void AExpressionHandler::CollectFolder(KivFolder* folder) {
    if (!m_visited.insert(folder).second)
        return;
    m_orderBuilt = false;
    folder->SetClaimingHandler(this);
    // Members put off have nothing to compute and no model names them: the folder is passed by
    // as it stands (its members, when made, take the moments that went by it).
    if (folder->HasMembersPutOff())
        return;
    bool tookValue = false;
    for (std::size_t i = 0; i < folder->GetMemberCount(); ++i) {
        KivObject* member = folder->GetMember(i);
        if (member->IsValue()) {
            auto* value = static_cast<KivValue*>(member);
            const EvalMoment declared = value->GetMemberSpec().GetEvalMoment();
            if (IsLater(declared, m_start) && !IsLater(declared, m_target)) {
                if (!HasSomethingToCompute(*value))
                    m_plainValues.push_back(value);
                else if (IsLater(EvalMoment::ConfigVar, value->GetEvaluationMoment()))
                    m_earlyValues.push_back(value);
                else
                    m_values.push_back(value);
                tookValue = true;
            }
            continue;
        }
        if (member->IsReferenceFlagSet())
            member = member->GetLinkedTarget();
        if (member != nullptr && member->IsKindOfFolder())
            CollectFolder(static_cast<KivFolder*>(member));
    }
    if (tookValue)
        m_hookFolders.push_back(HookFolder{folder});
}

std::vector<KivFolder*> AExpressionHandler::GetHookFolders() const {
    std::vector<KivFolder*> folders;
    for (const HookFolder& entry : m_hookFolders)
        if (!entry.dropped)
            folders.push_back(entry.folder);
    return folders;
}

void AExpressionHandler::RunHooks(EvalMoment moment, bool before) {
    for (HookFolder& entry : m_hookFolders) {
        if (entry.dropped || (!before && entry.afterDropped))
            continue;
        const bool yes = before ? entry.folder->MomentHook(moment) : entry.folder->ReevaluationHook(moment);
        std::int32_t& count = before ? entry.beforeCount : entry.afterCount;
        if (yes)
            ++count;
        else if (moment == m_target && count == 0)
            (before ? entry.dropped : entry.afterDropped) = true;
    }
}

void AExpressionHandler::BuildEvaluationOrder() {
    const std::unordered_set<const KivValue*> collected(m_values.begin(), m_values.end());
    std::unordered_set<const KivValue*> entered;
    std::vector<std::pair<KivValue*, std::size_t>> path;
    m_order.clear();
    m_order.reserve(m_values.size());
    for (KivValue* root : m_values) {
        if (!entered.insert(root).second)
            continue;
        path.emplace_back(root, 0);
        while (!path.empty()) {
            KivValue* value = path.back().first;
            const std::size_t i = path.back().second++;
            const std::vector<KivObject*>& dependencies = value->GetDependencies();
            if (i < dependencies.size()) {
                auto* dependency = dynamic_cast<KivValue*>(dependencies[i]);
                if (dependency != nullptr && entered.insert(dependency).second)
                    path.emplace_back(dependency, 0);
                continue;
            }
            path.pop_back();
            if (collected.count(value) != 0)
                m_order.push_back(value);
        }
    }
    // A value with nothing of its own to compute, due at the target moment, whose dependencies
    // are all values of the handler: once marked evaluated, evaluating it again does nothing, and
    // what it follows is evaluated before any value that reads it.
    const auto followsOnly = [&](KivValue* value) {
        if (value->GetDefiningExpression() != nullptr || value->HasEvaluationFunction() ||
            IsLater(value->GetEvaluationMoment(), m_target))
            return false;
        for (KivObject* object : value->GetDependencies()) {
            const auto* dependency = dynamic_cast<const KivValue*>(object);
            if (dependency != nullptr && collected.count(dependency) == 0)
                return false;
        }
        return true;
    };
    // With step roots, a step needs the roots and what they depend on among the collected values.
    std::unordered_set<const KivValue*> needed;
    if (m_stepRoot) {
        std::vector<const KivValue*> stack;
        for (const KivValue* value : m_order)
            if (m_stepRoot(value) && needed.insert(value).second)
                stack.push_back(value);
        while (!stack.empty()) {
            const KivValue* value = stack.back();
            stack.pop_back();
            for (KivObject* object : value->GetDependencies()) {
                const auto* dependency = dynamic_cast<const KivValue*>(object);
                if (dependency != nullptr && needed.insert(dependency).second)
                    stack.push_back(dependency);
            }
        }
    }
    m_stepOrder.clear();
    for (KivValue* value : m_order)
        if (!followsOnly(value) && (!m_stepRoot || needed.count(value) != 0))
            m_stepOrder.push_back(value);
}

void AExpressionHandler::SetStepRoots(std::function<bool(const KivValue*)> isRoot) {
    m_stepRoot = std::move(isRoot);
    m_orderBuilt = false;
}

void AExpressionHandler::Evaluate() {
    // A pass that some handler broke off may have left values of this one in the middle of their
    // evaluation, also values that keep their mark: the next pass takes every value again.
    const bool first = !m_orderBuilt || m_brokenPassesSeen != gBrokenPasses;
    m_brokenPassesSeen = gBrokenPasses;
    const BrokenPassCount counter;
    if (first)
        BuildEvaluationOrder();
    const std::vector<KivValue*>& order = first ? m_order : m_stepOrder;
    for (KivValue* value : order) {
        value->ClearEvaluated();
        value->ResetForMoment(m_target);
    }
    for (EvalMoment moment = Next(m_start); !IsLater(moment, m_target); moment = Next(moment)) {
        RunHooks(moment, true);
        for (KivValue* value : order) {
            try {
                value->Evaluate(m_target, true);
            } catch (const AUsrIO::AStdUsrMsg&) {
                LogErrorInExpression(*value);
                throw;
            }
        }
        RunHooks(moment, false);
    }
    // Only a pass that went through has marked every value.
    m_orderBuilt = true;
}
