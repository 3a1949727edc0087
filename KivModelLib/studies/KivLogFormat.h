#pragma once
// Small helpers of the design studies and the model view: a log line formatted with one text
// argument, and the class tests of design variables and design measures.

#include "core/Format.h"

struct LogTarget;
class KivObject;

// Formats `format` with `text` as its one argument (printf rules) and logs the line on the
// target's channel at the target's level. Lines of any length are logged whole.
void LogFormatted(const LogTarget& target, const char* format, const char* text);

// Whether the object's class is KivDesVar (resp. KivDesMeasure) or derives from it, by the
// class registry: the object's class descriptor (stamped, else found by its type) is asked
// whether it derives from the class of that name. False for null and for classes the
// registry does not know.
bool IsKivDesVar(const KivObject* object);
bool IsKivDesMeasure(const KivObject* object);
