#pragma once
// Kivano's numeric function of one real argument, the abscissa: set the abscissa, then evaluate the
// values or their derivatives into an output array. The interpolation, polynomial and square-wave
// function classes of a model and the interpolation driver hold such objects.

#include <string>

namespace RUzod {

class AFunction {
public:
    AFunction() = default;
    AFunction(const AFunction&) = delete;
    AFunction& operator=(const AFunction&) = delete;

    // Sets argument `index` from args[index]; only index 0 (the abscissa) exists, any other index
    // answers false and changes nothing.
    virtual bool SetArgument(const double* args, int index) = 0;
    // Writes the values (order 0) or the derivative of the given order at the current abscissa.
    virtual bool Evaluate(double* out, int order) = 0;
    // Number of output values; 0 unless a subclass says otherwise.
    virtual int GetOutputCount() const { return 0; }
    virtual ~AFunction() = default;

    // The message a constructor left about bad input, or null when there is none. The owner reads
    // it right after construction and reports it.
    const char* GetErrorText() const { return hasError ? errorText.c_str() : nullptr; }
    void SetErrorText(const char* text);

    double GetTolerance() const { return tolerance; }

protected:
    std::string errorText;
    bool hasError = false;
    double tolerance = 1e-12;
};

} // namespace RUzod
