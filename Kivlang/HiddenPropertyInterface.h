#pragma once
// Whether a model has decided that an object is hidden from the user's view. Every language
// object carries this query (as a virtual base, so that mix-ins such as a "Hidden" switch member
// can answer it for the object); without a mix-in the answer is decided: not hidden.

#include <optional>

class HiddenPropertyInterface {
public:
    virtual ~HiddenPropertyInterface() = default;

    // A decided yes or no, or no value when the object leaves the question to its class's rule.
    virtual std::optional<bool> QueryHiddenProperty() const { return false; }
};
