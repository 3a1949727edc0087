/*
 * Gives each value built from a non-null text, even an empty one, its own new reason record.
 */
#include "core/t_ErrVal.h"

t_ErrVal::t_ErrVal(const char* text) {
    if (text != nullptr)
        reason = std::make_shared<const std::string>(text);
}

t_ErrVal::t_ErrVal(const std::string& text) : reason(std::make_shared<const std::string>(text)) {}

const char* t_ErrVal::what() const noexcept {
    return reason ? reason->c_str() : "unintialized t_ErrVal";
}
