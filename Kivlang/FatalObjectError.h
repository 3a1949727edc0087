#pragma once
// The fatal form of the general object error, whose whole text the raising object gives: what an
// object says when a model value it was given cannot be used and the load has to stop.

#include <string_view>

class KivObject;

// Reports the general object error on `object` with `text` as a fatal error, which throws it. The
// reporting place is the caller's (the builtins rather than std::source_location, which clang 14
// lacks with GCC's library).
[[noreturn]] void FatalObjectError(const KivObject* object, std::string_view text,
                                   const char* file = __builtin_FILE(), int line = __builtin_LINE());
