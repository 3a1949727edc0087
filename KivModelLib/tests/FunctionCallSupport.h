#pragma once
// Calls of model functions for the tests of the transforms and matrix functions: argument data
// (as builtintest::FM, S, P, ... make it), the call made as a model expression would make it,
// and model text for lists of points. Free of GoogleTest, so benchmarks use it too.

#include "Kivlang/KivFunction.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AToken.h"
#include "core/AStdUsrMsg.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace functiontest {

// The result of a call: its sizes and elements, or the text of the message that ended it.
struct CallResult {
    std::vector<int> sizes;
    std::vector<double> elements;
    std::string raised;
};

// Calls the function object (null: raised says so) with the arguments, at /m/model.kiv(12).
inline CallResult Call(KivObject* object, const std::vector<std::shared_ptr<AData>>& arguments) {
    CallResult result;
    auto* function = dynamic_cast<KivFunction*>(object);
    if (function == nullptr) {
        result.raised = "no function";
        return result;
    }
    KivArgumentList list;
    for (const std::shared_ptr<AData>& argument : arguments)
        list.push_back(argument.get());
    const AToken token(261, function->GetName().GetView(), ACollectedStr::Collect("/m/model.kiv"), 12);
    const AToken scope(261, "Check", ACollectedStr::Collect("/m/model.kiv"), 12);
    try {
        const AData& data = *function->Call(AUsrIO::CallPlace{&token, &scope}, list)->GetData();
        for (int i = 0; i < data.GetRank(); ++i)
            result.sizes.push_back(data.GetSize(i));
        result.elements.assign(data.DoubleElements(), data.DoubleElements() + data.GetCount());
    } catch (const AUsrIO::AStdUsrMsg& message) {
        result.raised = message.ToString();
    }
    return result;
}

// Points (rows of three numbers) as a model's matrix text, every number with 17 digits.
inline std::string Rows3(const std::vector<double>& v) {
    std::string text = "{";
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
        char row[96];
        std::snprintf(row, sizeof row, "%s{%.17g, %.17g, %.17g}", i > 0 ? ", " : "", v[i], v[i + 1],
                      v[i + 2]);
        text += row;
    }
    return text + "}";
}

} // namespace functiontest
