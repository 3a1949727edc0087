/*
 * Formats one-argument log lines and tests an object's class by asking its runtime class
 * descriptor for a base of the given name; both class tests share one helper, which answers false
 * when object or descriptor is null.
 */
#include "KivModelLib/studies/KivLogFormat.h"

#include "Kivlang/KivObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "core/LogSystem.h"
#include "core/LogTarget.h"

void LogFormatted(const LogTarget& target, const char* format, const char* text) {
    target.Log(FormatString(format, text));
}

namespace {

bool IsOfClassNamed(const KivObject* object, std::string_view name) {
    if (object == nullptr)
        return false;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    return runtimeClass != nullptr && runtimeClass->IsDerivedFromName(name);
}

} // namespace

bool IsKivDesVar(const KivObject* object) {
    return IsOfClassNamed(object, "KivDesVar");
}

bool IsKivDesMeasure(const KivObject* object) {
    return IsOfClassNamed(object, "KivDesMeasure");
}
