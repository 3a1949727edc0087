#pragma once
// How the element-wise built-in functions of two arguments ("eqfun", "ltfun", "andfun", ...)
// pair the elements of their arguments. An argument with exactly one element is broadcast: its
// element meets every element of the other argument, whose shape the result takes (when both
// have one element, the first argument's shape). Otherwise both arguments must have the same
// shape, and elements meet in storage order. Arguments of different shapes are refused: a model
// never gets a result computed over the first elements only.

#include "Kivlang/Parser/AData.h"

#include <optional>

class KivFunction;
namespace AUsrIO {
struct CallPlace;
}

struct KivElementPairing {
    int count = 0;                      // the number of result elements
    const ADimensions* shape = nullptr; // the result's shape (an argument's descriptor)
    bool broadcastFirst = false;        // the first argument's element 0 meets every element
    bool broadcastSecond = false;       // the second argument's element 0 meets every element

    // The element of each argument that result element i reads.
    int FirstIndex(int i) const { return broadcastFirst ? 0 : i; }
    int SecondIndex(int i) const { return broadcastSecond ? 0 : i; }
};

// The pairing of the two arguments; none when their shapes do not fit.
std::optional<KivElementPairing> PairElements(const AData& first, const AData& second);

// Raises the fatal error of a call whose argument number `argument` (counted from 1) has a shape
// that does not pair with `other`, the shape of an argument it must pair with. The message is
// thrown even when the message settings would only log it: the call cannot go on.
[[noreturn]] void ReportUnpairedArgument(KivFunction& function, const AUsrIO::CallPlace& call, int argument,
                                         const AData& data, const ADimensions& other);
