/*
 * Compares the data of two values and formats numbers through StringPrintf.
 */
#include "KivStd/values/ValueOperations.h"

#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"
#include "core/Format.h"

bool ValuesEqual(const KivValue& a, const KivValue& b) {
    const AData* da = a.GetData();
    const AData* db = b.GetData();
    return da != nullptr && db != nullptr && da->IsEqual(*db);
}

std::string FormatIntDouble(const char* format, int i, double value) {
    return StringPrintf(format, i, value);
}

void AssignFormatted(std::string& text, const char* format, double value) {
    // The new text is complete before the assignment, so the format may point into the old text.
    text = StringPrintf(format, value);
}
