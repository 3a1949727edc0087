#pragma once
// The outcome of a numerics routine: a factorisation, an equation or optimisation solver, a
// kinematic or wrapping solver, a filter or a data reader returns it (or throws it) to say
// whether it succeeded and, if not, why.

#include <exception>
#include <memory>
#include <string>

// An error value carries a shared, reference-counted reason text, or none. A value without a
// reason means success. Kivano defines each reason once, as a named constant error value built
// at start-up; a failing routine hands out a copy of that constant, and a caller recognises the
// outcome by comparing the values: two values are the same error exactly when they share one
// reason record, whatever their texts. Copying shares the record (one atomic increment, no
// allocation); moving hands it over and leaves the source without a reason.
class t_ErrVal : public std::exception {
public:
    // Success: no reason.
    t_ErrVal() noexcept = default;
    // A new reason record holding a copy of the text; a null text makes a success value.
    explicit t_ErrVal(const char* text);
    explicit t_ErrVal(const std::string& text);

    t_ErrVal(const t_ErrVal& other) noexcept = default;
    t_ErrVal(t_ErrVal&& other) noexcept = default;
    t_ErrVal& operator=(const t_ErrVal& other) noexcept = default;
    t_ErrVal& operator=(t_ErrVal&& other) noexcept = default;
    ~t_ErrVal() override = default;

    // The reason text, or "unintialized t_ErrVal" for a success value.
    const char* what() const noexcept override;

    // True for a success value (no reason).
    bool IsEmpty() const noexcept { return !reason; }
    // True when the value holds a reason, i.e. reports a failure.
    bool IsError() const noexcept { return static_cast<bool>(reason); }

    // Identity: the same reason record (or both success values).
    friend bool operator==(const t_ErrVal& a, const t_ErrVal& b) noexcept { return a.reason == b.reason; }

private:
    std::shared_ptr<const std::string> reason;
};
