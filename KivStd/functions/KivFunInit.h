#pragma once
// KivFunInit: the base of the functions of the modelling language that build, repeat, reshape and
// join arrays ("linspace", "repmat", "reshape", "flatten", "arrcat", "eye", "ones", "zeros",
// "farr", "iarr", "DesignVar") and of the set functions. It adds nothing to a function.
//
// The helpers below serve their overloads: arguments read as their first element, result shapes
// checked against the 32-bit element count, and the messages that end a call.

#include "Kivlang/KivFunction.h"
#include "Kivlang/Parser/AData.h"

#include <cstdint>
#include <vector>

class KivFunInit : public KivFunction {
    KIV_RUNTIME_CLASS(KivFunInit)
    using KivFunction::KivFunction;
};

namespace ArrayFunctions {

// Ends the call: argument number `index` + 1 has no element to read.
[[noreturn]] void RaiseNoElement(KivFunction& function, const AUsrIO::CallPlace& call,
                                 const KivArgumentList& arguments, int index);

// The first element of argument `index` (from 0), of value class C; a message ends the call when
// the argument has no element.
template <typename C>
typename C::DataType::Element FirstElement(KivFunction& function, const AUsrIO::CallPlace& call,
                                           const KivArgumentList& arguments, int index) {
    const AData& data = *arguments[static_cast<std::size_t>(index)];
    if (data.GetCount() == 0)
        RaiseNoElement(function, call, arguments, index);
    return static_cast<const typename C::DataType&>(data)[0];
}

// Argument `index` (from 0); one without a shape (a value never given one) ends the call.
const AData& ShapedArgument(KivFunction& function, const AUsrIO::CallPlace& call,
                            const KivArgumentList& arguments, int index);

// The most elements an array-building function (linspace, farr, iarr, zeros, ones, eye, repmat,
// the array concatenations) gives its result: kDefaultMaxArrayElements unless changed. A larger
// result ends the call with a message before anything is allocated. Process-wide; a count is
// kept within 0 … 2147483647.
inline constexpr std::int64_t kDefaultMaxArrayElements = 100'000'000;
std::int64_t GetMaxArrayElements();
void SetMaxArrayElements(std::int64_t count);

// Gives the data the sizes (each at least 0). A shape of more elements than GetMaxArrayElements
// ends the call with a message instead, before the data grows.
void SetSizes(AData& data, KivFunction& function, const AUsrIO::CallPlace& call,
              const std::vector<std::int64_t>& sizes);

// Ends the call: the integer argument `argument` (from 0) of the overload lies below `lower`.
// The message names the model's function and stands at the call.
[[noreturn]] void RaiseCountOutOfRange(KivFunction& function, const AUsrIO::CallPlace& call,
                                       const KivMonoFunction& overload, const KivArgumentList& arguments,
                                       int argument, int lower);

// Ends the call: the real argument `argument` (from 0) of the overload is not above `lower`.
[[noreturn]] void RaisePositiveOutOfRange(KivFunction& function, const AUsrIO::CallPlace& call,
                                          const KivMonoFunction& overload, const KivArgumentList& arguments,
                                          int argument, double lower);

// Ends the call with the given text about the call of the model's function, at the call; about
// the argument `argument` (from 0) when it is not negative.
[[noreturn]] void RaiseCallError(KivFunction& function, const AUsrIO::CallPlace& call,
                                 const KivArgumentList& arguments, int argument, const char* text);

} // namespace ArrayFunctions
