#pragma once
// AParFun: the native interface of a function of one scalar parameter. The parametric functions
// of a model implement it, and the numerics that need such a function (the pressure law of
// surface contact, for one) take it through this interface without knowing the language.

class AParFun {
public:
    virtual ~AParFun() = default;
    // Writes the function's value at t into out (as many doubles as the output has elements).
    virtual void Evaluate(double* out, double t) = 0;
};
