#pragma once
// What the ZIVor library (curves and surfaces of the wrapping objects) reports when one of its
// routines fails: the kind of failure and its description.

#include <string>

struct ZIVorException {
    std::string kind;
    std::string description;
};
