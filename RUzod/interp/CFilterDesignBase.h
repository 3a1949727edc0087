#pragma once
// The base of the filter design classes: a direct-form II transposed filter whose coefficients are
// computed by the design in its constructor.

#include "RUzod/interp/CFilterDirectFormIITransposed.h"

namespace RUzod::DataIO {

class CFilterDesignBase : public CFilterDirectFormIITransposed {
public:
    ~CFilterDesignBase() override = default;

protected:
    CFilterDesignBase() = default;
};

} // namespace RUzod::DataIO
