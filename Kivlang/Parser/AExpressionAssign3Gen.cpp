/*
 * Carries out the conversion of an expression's result into a value's data and rates how well an
 * argument fits a parameter. Convert settles first whether the pair of element types has a
 * conversion, then whether the target accepts the source's shape, and only then hands the data to
 * a helper or to the data's own assignment. The element helpers give the target the source's shape
 * before they fetch its element pointer and write. HasConversion is the one table of permitted
 * pairs, shared by Convert and ArgumentMatch, so overload choice and assignment agree on the
 * types.
 */
#include "Kivlang/Parser/AExpressionAssign3Gen.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpressionOperators.h"
#include "Kivlang/Parser/AFileData.h"
#include "Kivlang/Parser/AToken.h"
#include "core/PathHelpers.h"

#include <algorithm>

namespace {

// A value is tested by its declared shape, not by the dimensions of its data: ShapeLike overwrites
// those with each source's shape, so they tell what was stored last and not what the declaration
// allows.
const ADimensions* AcceptingShape(const AData& target, const KivValue* targetValue) {
    return targetValue != nullptr ? targetValue->GetDeclaredShape() : target.GetDimensions();
}

// The shape is set first so that the target holds GetCount() elements when its pointer is taken. A
// double holds any int32_t exactly, so no value is rounded.
void IntsToDoubles(AData& target, const AData& source) {
    ShapeLike(target, source.GetDimensions());
    const int32_t* from = source.IntElements();
    double* to = target.DoubleElements();
    for (int i = 0; i < source.GetCount(); ++i)
        to[i] = static_cast<double>(from[i]);
}

// Each int becomes the state of that position in the target's state list (a deprecated
// conversion, with a warning); an int outside the list is reported.
int IntsToStates(AData& target, const AData& source, const KivValue* targetValue, const AToken* token) {
    // Reported once for the whole data and before the loop, so the warning comes even when an
    // index is refused afterwards.
    AError_IllegalTypeConversion(
        AUsrIO::Warning, token, KivInt::GetRuntimeClass(), KivEnum::GetRuntimeClass(),
        "This assignment conversion is deprecated and it may be an error in future version")
        .Report(__FILE__, __LINE__);
    const std::vector<KivEnumState*>* states = target.GetEnumStates();
    // Without a state list the count is 0, and any int is then refused by the range test below.
    const int stateCount = states != nullptr ? static_cast<int>(states->size()) : 0;
    ShapeLike(target, source.GetDimensions());
    const int32_t* from = source.IntElements();
    KivEnumState** to = target.EnumElements();
    for (int i = 0; i < source.GetCount(); ++i) {
        // With three states the ints 0 to 2 pass, while 3 and -1 are reported. The test must
        // precede the cast to size_t, which would turn -1 into a huge index.
        if (from[i] < 0 || from[i] >= stateCount) {
            AError_OperationIntToEnumConversionIncompatibility(token, targetValue, from[i])
                .Report(__FILE__, __LINE__);
            return ConversionNone;
        }
        to[i] = (*states)[static_cast<size_t>(from[i])];
    }
    return ConversionConverted;
}

// Each state is copied when the target's state list allows it; another state is reported.
int StatesToStates(AData& target, const AData& source, const KivValue* targetValue, const AToken* token) {
    const std::vector<KivEnumState*>* states = target.GetEnumStates();
    ShapeLike(target, source.GetDimensions());
    const auto* from = static_cast<KivEnumState* const*>(source.Elements());
    KivEnumState** to = target.EnumElements();
    for (int i = 0; i < source.GetCount(); ++i) {
        // States are compared by pointer, so a state of another enumeration is refused even if its
        // name is the same.
        if (states == nullptr || std::find(states->begin(), states->end(), from[i]) == states->end()) {
            AError_OperationEnumToEnumAssignmentIncompatibility(token, targetValue, from[i])
                .Report(__FILE__, __LINE__);
            return ConversionNone;
        }
        to[i] = from[i];
    }
    return ConversionConverted;
}

// The folder of the model file in which the token's text is written; empty without a token.
ACollectedStr FolderOfToken(const AToken* token) {
    if (token == nullptr)
        return ACollectedStr::Empty();
    // The root file name takes precedence; the token's own file serves only when the root is
    // empty.
    const ACollectedStr& root = token->GetRootFileName();
    return ACollectedStr::Collect(GetParentPath((root.IsEmpty() ? token->GetFileName() : root).GetView()));
}

} // namespace

// The pairs are directed: an int goes into a double, but a double never goes into an int. Equal
// types outside the range from ADataDouble to ADataObjectPtr have no conversion either.
bool AExpressionAssign3Gen::HasConversion(int targetType, int sourceType) {
    if (targetType == sourceType)
        return targetType >= ADataDouble && targetType <= ADataObjectPtr;
    return (targetType == ADataDouble && sourceType == ADataInt) ||
           (targetType == ADataEnum && sourceType == ADataInt) ||
           (targetType == ADataFile && sourceType == ADataString);
}

int AExpressionAssign3Gen::Convert(AData& target, const AData& source, const KivValue* targetValue,
                                   const AToken* token) {
    const int targetType = target.GetElementType();
    const int sourceType = source.GetElementType();
    if (!HasConversion(targetType, sourceType))
        return ConversionNone;
    // This test has to come before any write, because the steps below replace the target's
    // dimensions.
    if (!AcceptingShape(target, targetValue)->IsCompatible(*source.GetDimensions()))
        return ConversionShape;
    // File data is handled ahead of the same-type branch, which would otherwise send a file source
    // through the general Assign instead of AssignFromFiles.
    if (targetType == ADataFile) {
        // File names written in a model resolve against the folder of the file that holds them.
        auto& files = static_cast<AFileData&>(target);
        if (sourceType == ADataString)
            files.AssignFromStrings(source, FolderOfToken(token));
        else
            files.AssignFromFiles(static_cast<const AFileData&>(source));
        return sourceType == ADataString ? ConversionConverted : ConversionCopied;
    }
    // Enumerations are left out of the plain copy because each state must first be found in the
    // target's own state list.
    if (targetType == sourceType && targetType != ADataEnum) {
        target.Assign(source);
        return ConversionCopied;
    }
    if (targetType == ADataDouble) {
        IntsToDoubles(target, source);
        return ConversionConverted;
    }
    if (targetType == ADataEnum)
        return sourceType == ADataInt ? IntsToStates(target, source, targetValue, token)
                                      : StatesToStates(target, source, targetValue, token);
    // A pair added to HasConversion needs a branch above; without one it ends here as if it had no
    // conversion.
    return ConversionNone;
}

// Makes the same two tests as Convert in the same order but writes nothing, so it can be tried on
// one overload after another.
int ArgumentMatch(const AData& declared, const AData& actual) {
    if (!AExpressionAssign3Gen::HasConversion(declared.GetElementType(), actual.GetElementType()))
        return ConversionNone;
    if (!declared.GetDimensions()->IsCompatible(*actual.GetDimensions()))
        return ConversionShape;
    return declared.GetElementType() == actual.GetElementType() ? ConversionCopied : ConversionConverted;
}
