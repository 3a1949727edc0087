/*
 * Runs an element-wise overload: checks the arguments' shapes, sizes the return data to match,
 * then lets the subclass's ApplyToElements fill it.
 */
#include "Kivlang/KivMonoFunctionOnAllMembers1By1.h"

#include "Kivlang/KivFunction.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AData.h"

KivValue* KivMonoFunctionOnAllMembers1By1::Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                                                    const KivArgumentList& arguments) {
    KivValue* result = GetReturnObject();
    if (arguments.empty() || result == nullptr || result->GetData() == nullptr)
        function.ReportUnsupportedArguments(call.token, arguments);
    const ADimensions* shape = arguments.front()->GetDimensions();
    for (const AData* argument : arguments) {
        if (!argument->GetDimensions()->IsEqual(*shape))
            function.ReportUnsupportedArguments(call.token, arguments);
    }
    // The shape must be set before the fill, because the one-argument overload takes its loop
    // count from the result's data.
    result->GetData()->SetShape(shape);
    ApplyToElements(arguments);
    return result;
}
