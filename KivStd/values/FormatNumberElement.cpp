/*
 * Checks data and format first, then formats element 0 and interns the text; the two public
 * functions differ in value kind.
 */
#include "KivStd/values/FormatNumberElement.h"

#include "Kivlang/Parser/AData.h"
#include "core/Format.h"
#include "core/PrintfFormatCheck.h"

#include <stdexcept>
#include <string>

namespace {

void CheckArguments(const AData& data, std::string_view format, PrintfValueKind kind) {
    if (data.GetCount() == 0)
        throw std::invalid_argument("a number to format has no elements");
    // A conversion that mismatches its argument, such as %s given a double, is undefined in
    // printf-style calls, so this check must precede StringPrintf.
    if (const auto problem = FindPrintfFormatProblem(format, kind))
        throw std::invalid_argument(*problem);
}

} // namespace

ACollectedStr FormatFloatElement(const AData& data, std::string_view format) {
    CheckArguments(data, format, PrintfValueKind::Double);
    // A string_view need not end in a zero byte, so the format is copied to get one.
    const std::string text = StringPrintf(std::string(format).c_str(), data.DoubleElements()[0]);
    return ACollectedStr::Collect(text);
}

ACollectedStr FormatIntElement(const AData& data, std::string_view format) {
    CheckArguments(data, format, PrintfValueKind::Int);
    const std::string text =
        StringPrintf(std::string(format).c_str(), static_cast<int>(data.IntElements()[0]));
    return ACollectedStr::Collect(text);
}
