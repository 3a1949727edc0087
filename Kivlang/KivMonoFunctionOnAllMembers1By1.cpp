#include "Kivlang/KivMonoFunctionOnAllMembers1By1.h"

#include "Kivlang/KivFunction.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

KivValue* KivMonoFunctionOnAllMembers1By1::Evaluate(KivFunction& function, const AToken* callToken,
                                                    const KivArgumentList& arguments) {
    KivValue* result = GetReturnObject();
    if (arguments.empty() || result == nullptr || result->GetData() == nullptr)
        function.ReportUnsupportedArguments(callToken, arguments);
    const ADimensions* shape = arguments.front()->GetDimensions();
    for (const AData* argument : arguments) {
        if (!argument->GetDimensions()->IsEqual(*shape))
            function.ReportUnsupportedArguments(callToken, arguments);
    }
    result->GetData()->SetDimensions(shape->SizeList());
    ApplyToElements(arguments);
    return result;
}
