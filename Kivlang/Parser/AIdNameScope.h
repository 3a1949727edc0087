#pragma once
// AIdNameScope: a component of a name written in the model text ("a" and "b" of "a.b = 1;", or a
// name in an expression). Its object is the object that a declaration, a member binding or the
// reference merge gives its record; the tree check reports it when there is none.

#include "Kivlang/Parser/ANameScope.h"

class AIdNameScope : public ANameScope {
public:
    using ANameScope::ANameScope;

    // "<FileLoc loc = "INIT" .../>" for an initialised complete name; nothing otherwise.
    void WriteFileLocXml(std::ostream& out, int level) const override { WriteInitFileLocXml(out, level); }
    // "INIT LOCATION : " and the location, for an initialised complete name.
    void WriteLocationText(std::ostream& out, int level) const override { WriteInitLocationText(out, level); }
    bool IsIdentifierScope() const override { return true; }
};
