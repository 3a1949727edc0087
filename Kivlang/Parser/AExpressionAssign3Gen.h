#pragma once
// AExpressionAssign3Gen: the base of the two nodes that stand for a value's data: the whole
// initialiser of a value (AExpressionEqual3Gen, "= expression") and a name read in an expression
// (AExpressionIdRef3Gen). It holds the conversion of an expression's result into a value's data.
//
// Conversions, by the element types of target and source:
//   - the same type: a plain copy;
//   - an int into a double value: each int as a double;
//   - an int into an enumeration value: the state of that index (deprecated, with a warning);
//   - a state into an enumeration value: the state, when the value's class allows it;
//   - a string into a file value: the path text, relative to the folder of the file that wrote it.
// Every other pair has no conversion. The target's shape must accept the source's shape.

#include "Kivlang/Parser/AExpression3Gen.h"

class AData;

// The results of a conversion.
enum AConversionResult : int {
    ConversionNone = 0,      // no conversion from the source type to the target type
    ConversionShape = 1,     // the target's shape does not accept the source's shape
    ConversionConverted = 2, // converted from another type
    ConversionCopied = 3,    // copied from the same type
};

class AExpressionAssign3Gen : public AExpression3Gen {
public:
    using AExpression3Gen::AExpression3Gen;

    // Converts `source` into `target`, the data of `targetValue` (null for data of no value, whose
    // own shape must then accept the source's). Returns an AConversionResult; when the conversion
    // does not take place (ConversionNone, ConversionShape) the target is left unchanged. `token`
    // locates the messages of enumeration and file conversions.
    static int Convert(AData& target, const AData& source, const KivValue* targetValue, const AToken* token);
    // Whether a conversion from `sourceType` into `targetType` exists.
    static bool HasConversion(int targetType, int sourceType);
};

// How well an actual argument fits a declared parameter of a function: 0 no conversion between
// their types, 1 a conversion exists but the declared shape does not accept the actual one, 2 a
// conversion from another type with the shape accepted, 3 the same type with the shape accepted.
// Overloads are chosen by 3 only, so an int never selects a double parameter.
int ArgumentMatch(const AData& declared, const AData& actual);
