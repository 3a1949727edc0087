#pragma once
// The benchmarks' settings from the environment (KIVANO_BENCH_ROUNDS and the like).

#include <cstdlib>

namespace benchenv {

// The whole number in the variable when it is one from 1 to `most`; `fallback` when the variable
// is unset, empty or anything else.
inline long PositiveNumber(const char* name, long fallback, long most = 0) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 && (most <= 0 || value <= most) ? value : fallback;
}

} // namespace benchenv
