/*
 * Finds the shape that the arguments combine to in one pass, comparing later arguments with a
 * reference shape, and touches the result only after the last check has passed.
 */
#include "KivStd/functions/KivMonoFunElemOprBase.h"

#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AData.h"

void KivMonoFunElemOprBase::CheckArgumentDimensions(KivValue& result, KivFunction& function,
                                                    const AUsrIO::CallPlace& call,
                                                    const KivArgumentList& arguments,
                                                    bool singleElementPairing) {
    const ADimensions* reference = nullptr;
    int referenceCount = 0;
    for (const AData* argument : arguments) {
        const ADimensions* shape = argument->GetDimensions();
        // With pairing, the reference moves on while it has fewer than two elements: for counts 1,
        // 3, 1 it becomes the second argument's shape, and the third passes below as a single
        // element.
        if (reference == nullptr || (singleElementPairing && referenceCount < 2)) {
            // An argument without elements has nothing to pair with the elements of another.
            if (reference != nullptr && referenceCount == 0 && argument->GetCount() > 0)
                function.ReportUnsupportedArguments(call.token, arguments);
            reference = shape;
            referenceCount = argument->GetCount();
            continue;
        }
        if (!shape->IsEqual(*reference) && (!singleElementPairing || argument->GetCount() != 1))
            function.ReportUnsupportedArguments(call.token, arguments);
    }
    if (reference != nullptr)
        result.GetData()->SetShape(reference);
}
