#pragma once
// How a floating-point value is written as text. The number styles of a model implement it;
// data arrays, value texts and dumps take one wherever they write numbers.

#include <string>

class ANumberFormat {
public:
    virtual ~ANumberFormat() = default;
    virtual std::string FormatNumber(double value) const = 0;
};

// Writes the shortest text that reads back as the same double ("0.1", "1e+30", "nan", "inf").
std::string FormatNumberRoundTrip(double value);
