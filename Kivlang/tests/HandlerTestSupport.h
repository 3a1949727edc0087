#pragma once
// What an expression handler covers, found by walking its folder tree as a reader of the model
// would, independently of the lists the handler keeps.

#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace handlertest {

// Every value of the handler's folder tree whose declared moment lies in the handler's range,
// each folder once (references to folders followed), members in order.
inline std::vector<KivValue*> ValuesInRange(const AExpressionHandler& handler) {
    std::vector<KivValue*> values;
    std::vector<const KivFolder*> seen;
    const auto start = static_cast<int>(handler.GetStartMoment());
    const auto target = static_cast<int>(handler.GetTargetMoment());
    const std::function<void(KivFolder*)> walk = [&](KivFolder* folder) {
        if (std::find(seen.begin(), seen.end(), folder) != seen.end())
            return;
        seen.push_back(folder);
        const KivMemberList& members = folder->GetMembersMade();
        for (std::size_t i = 0; i < members.size(); ++i) {
            KivObject* member = members[i];
            if (member->IsValue()) {
                const auto moment = static_cast<int>(member->GetMemberSpec().GetEvalMoment());
                if (moment > start && moment <= target)
                    values.push_back(static_cast<KivValue*>(member));
                continue;
            }
            if (member->IsReferenceFlagSet())
                member = member->GetLinkedTarget();
            if (member != nullptr && member->IsKindOfFolder())
                walk(static_cast<KivFolder*>(member));
        }
    };
    walk(handler.GetFolder());
    return values;
}

} // namespace handlertest
