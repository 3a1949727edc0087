#pragma once
// How a floating-point value is written as text. The number styles of a model implement it;
// data arrays, value texts and dumps take one wherever they write numbers.

#include <string>

class ANumberFormat {
public:
    virtual ~ANumberFormat() = default;
    virtual std::string FormatNumber(double value) const = 0;
};

// Writes the shortest digits that read back as the same double, without an exponent for numbers
// from 1e-5 to below 1e16 ("0.1", "100000", "1e+30", "1.5e-07"); the non-finite values as the
// names of the global constants that hold them ("nan", "inf", "-inf").
std::string FormatNumberRoundTrip(double value);
