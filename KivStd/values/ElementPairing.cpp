/*
 * Works out how two arguments' elements line up, as a count, a shape and two broadcast flags, and
 * words the fatal error for an argument that does not fit.
 */
#include "KivStd/values/ElementPairing.h"

#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/MessagePlaces.h"

#include <string>

std::optional<KivElementPairing> PairElements(const AData& first, const AData& second) {
    const int n1 = first.GetCount();
    const int n2 = second.GetCount();
    if (n1 == 1 && n2 == 1)
        return KivElementPairing{1, first.GetDimensions(), true, true};
    // The one-element cases come before the shape test because a single element pairs with any
    // shape, even an empty one: counts 1 and 0 give count 0, so no element is paired.
    if (n1 == 1)
        return KivElementPairing{n2, second.GetDimensions(), true, false};
    if (n2 == 1)
        return KivElementPairing{n1, first.GetDimensions(), false, true};
    if (!first.GetDimensions()->IsEqual(*second.GetDimensions()))
        return std::nullopt;
    return KivElementPairing{n1, first.GetDimensions(), false, false};
}

void ReportUnpairedArgument(KivFunction& function, const AUsrIO::CallPlace& call, int argument,
                            const AData& data, const ADimensions& other) {
    // A named string keeps the pointer from c_str() valid while the message is built.
    const std::string explanation = "Its dimensions " + data.GetDimensions()->ToString() +
                                    " differ from the dimensions " + other.ToString() +
                                    " it is paired with; arguments must have the same dimensions unless one "
                                    "of them has exactly one element";
    RaiseFatal(AErrorInFunction_WrongDimensionalityOfArgument(&function, call, argument, &data,
                                                              explanation.c_str()));
}
