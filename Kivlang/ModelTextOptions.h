#pragma once
// The switches that select what the model-text writers put into a text: a model file written
// back, the settings script, the "Dump" of an object, the class template the editor inserts, the
// default answer of a value's Set Value dialog. One record is handed down through every level of
// a written tree. Each flag is 0 (off) or anything else (on).

#include <cstdint>

class ANumberFormat;

struct ModelTextOptions {
    std::int32_t classNameFirst = 0;            // the object's class name and a blank before its name
    std::int32_t completeNameAtTop = 0;         // at indentation 0 the dotted complete name, not the name
    std::int32_t expandFolders = 0;             // folders write their members; else "{...}"
    std::int32_t skipDenied = 0;                // leave out members whose initialisation is Denied
    std::int32_t commentOutOptional = 0;        // write Optional members as comments
    std::int32_t value = 0;                     // a value's data as brace text
    std::int32_t expression = 0;                // a value's defining expression
    std::int32_t dependencies = 0;              // the complete names of a value's dependencies
    std::int32_t locations = 0;                 // a comment with the object's model-text locations
    std::int32_t memberTemplates = 0;           // placeholder lines for expected members
    std::int32_t sorted = 0;                    // members in sorted order
    const ANumberFormat* numberStyle = nullptr; // formats real numbers; null: shortest round trip
    std::int32_t skipDeprecated = 0;            // leave out Deprecated members
    std::int32_t skipSystem = 0;                // leave out System members
};
