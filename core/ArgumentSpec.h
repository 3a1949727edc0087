#pragma once
// ArgumentSpec: one row of an option table, as class operations, the model loader and the
// applications declare the options they accept. A table is an array of rows ended by a
// default-constructed row (one without a short name); CProgramArgParser reads it.

#include "core/ACollectedStr.h"

#include <cstdint>

struct ArgumentSpec {
    // The row that ends a table: no names, no texts, type 0.
    ArgumentSpec() = default;
    // Absent (null) texts become the empty text. The type is one of ProgramArgOption::Type.
    ArgumentSpec(const char* shortName, const char* longName, const char* description, std::int32_t type,
                 const char* valueHint)
        : shortName(ACollectedStr::Collect(shortName)), longName(ACollectedStr::Collect(longName)),
          description(ACollectedStr::Collect(description)), type(type),
          valueHint(ACollectedStr::Collect(valueHint)) {}

    ACollectedStr shortName;
    ACollectedStr longName;
    ACollectedStr description;
    std::int32_t type = 0;
    ACollectedStr valueHint;
};
