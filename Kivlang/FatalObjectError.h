#pragma once
// The fatal form of the general object error, whose whole text the raising object gives: what an
// object says when a model value it was given cannot be used and the load has to stop.

#include <source_location>
#include <string_view>

class KivObject;

// Reports the general object error on `object` with `text` as a fatal error, which throws it. The
// reporting place is the caller's.
[[noreturn]] void FatalObjectError(const KivObject* object, std::string_view text,
                                   std::source_location where = std::source_location::current());
