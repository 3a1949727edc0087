/*
 * Holds what the array functions share: the check that an argument has a shape, the limit on the
 * size of a result, and the errors raised for bad arguments. Evaluate methods check their
 * arguments, call SetSizes and then write elements, so an oversized result is refused before its
 * dimensions are set. The limit is one process-wide value that each SetSizes call reads once at
 * its start. Argument indexes count from 0 here and from 1 in messages, where 0 stands for no
 * particular argument.
 */
#include "KivStd/functions/KivFunInit.h"

#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/MessageTextParts.h"
#include "Kivlang/Parser/AData.h"
#include "core/AStdUsrMsg.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>

namespace ArrayFunctions {

void RaiseNoElement(KivFunction& function, const AUsrIO::CallPlace& call, const KivArgumentList& arguments,
                    int index) {
    RaiseFatal(AErrorInFunction_General(&function, call, "The argument has no element to read", index + 1,
                                        arguments[static_cast<std::size_t>(index)]));
}

const AData& ShapedArgument(KivFunction& function, const AUsrIO::CallPlace& call,
                            const KivArgumentList& arguments, int index) {
    const AData& data = *arguments[static_cast<std::size_t>(index)];
    // Tests the kind of the shape, not the number of elements.
    if (data.GetDimensions()->GetKind() == ADimensions::KindUndefined)
        RaiseNoElement(function, call, arguments, index);
    return data;
}

namespace {

constexpr std::int64_t kLargestShape = std::numeric_limits<std::int32_t>::max();

std::atomic<std::int64_t>& MaxArrayElements() {
    // A static inside a function is initialised on first use, so the limit is ready even when code
    // run during static initialisation asks for it. Being atomic, it can be read and set from
    // several threads.
    static std::atomic<std::int64_t> limit{kDefaultMaxArrayElements};
    return limit;
}

} // namespace

std::int64_t GetMaxArrayElements() {
    return MaxArrayElements().load();
}

void SetMaxArrayElements(std::int64_t count) {
    // The upper bound keeps each accepted size within 32 bits, which SetDimensions takes.
    MaxArrayElements().store(std::clamp<std::int64_t>(count, 0, kLargestShape));
}

void SetSizes(AData& data, KivFunction& function, const AUsrIO::CallPlace& call,
              const std::vector<std::int64_t>& sizes) {
    const std::int64_t limit = GetMaxArrayElements();
    std::int64_t count = 1;
    bool empty = false;
    for (const std::int64_t size : sizes) {
        empty = empty || size == 0;
        // The count stops at limit + 1, which is enough to know that it is too large and keeps the
        // 64-bit product from overflowing. A size of 0 counts as 1 and is remembered in `empty`.
        // With a limit of 1000, sizes {2000, 3} end at 1001 and are refused, while {2000, 0} also
        // reach 1001 but pass, as the result holds nothing.
        count = size > limit ? limit + 1 : std::min(count * std::max<std::int64_t>(size, 1), limit + 1);
    }
    if (!empty && count > limit) {
        const std::string text = "The result would hold more than " + std::to_string(limit) + " elements";
        RaiseFatal(AErrorInFunction_General(&function, call, text.c_str(), 0, nullptr));
    }
    data.SetDimensions(std::vector<std::int32_t>(sizes.begin(), sizes.end()));
}

namespace {

// "Value of argument 'Name' is out of range :  <range>" for the overload's argument.
std::string OutOfRangeText(const KivMonoFunction& overload, int argument, const std::string& range) {
    const KivObject* named = MessageTextParts::FunctionArgument(&overload, argument);
    // If no argument object is found, the message shows an empty name between the quotes.
    const std::string name = named != nullptr ? std::string(named->GetName().GetView()) : std::string();
    return "Value of argument '" + name + "' is out of range :  " + range;
}

} // namespace

void RaiseCountOutOfRange(KivFunction& function, const AUsrIO::CallPlace& call,
                          const KivMonoFunction& overload, const KivArgumentList& arguments, int argument,
                          int lower) {
    std::string range;
    // The flag after `lower` is true here and false in RaisePositiveOutOfRange. That matches the
    // callers: a size equal to its bound is accepted, a step equal to 0 is not.
    AUsrIO::FormatRangeText(range, "%i", lower, true, false, 0, false, true);
    RaiseCallError(function, call, arguments, argument, OutOfRangeText(overload, argument, range).c_str());
}

void RaisePositiveOutOfRange(KivFunction& function, const AUsrIO::CallPlace& call,
                             const KivMonoFunction& overload, const KivArgumentList& arguments, int argument,
                             double lower) {
    std::string range;
    AUsrIO::FormatRangeText(range, "%g", lower, false, false, 0.0, false, true);
    RaiseCallError(function, call, arguments, argument, OutOfRangeText(overload, argument, range).c_str());
}

void RaiseCallError(KivFunction& function, const AUsrIO::CallPlace& call, const KivArgumentList& arguments,
                    int argument, const char* text) {
    // An index outside the list, such as the -1 passed by iarr, gives position 0 and no data.
    // Testing it first keeps the list from being read out of bounds.
    const bool named = argument >= 0 && static_cast<std::size_t>(argument) < arguments.size();
    RaiseFatal(AErrorInFunction_General(&function, call, text, named ? argument + 1 : 0,
                                        named ? arguments[static_cast<std::size_t>(argument)] : nullptr));
}

} // namespace ArrayFunctions
