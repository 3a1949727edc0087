#pragma once
// AGlobalNameScope: a scope whose object exists before the model is constructed: the model root
// (the scope of the Main block, and "Main" written as a name) and the global objects with their
// members (sin, eqfun, On, ...). The model root's scope runs the construct pass of the model.

#include "Kivlang/Parser/ANameScope.h"

class AGlobalNameScope : public ANameScope {
public:
    using ANameScope::ANameScope;

    // Sets flags, parent and name token and takes the object's declaration record (made at once
    // when the object has none) as its record, joining its scope list; the scope is not one of
    // the parent's children.
    void AttachToObject(ANameScope* parent, AToken* nameToken, uint32_t flags, KivObject* object);

    // Constructs every child of every scope of the record.
    void Construct() override;
    void WriteFileLocXml(std::ostream& out, int level) const override { WriteInitFileLocXml(out, level); }
    void WriteLocationText(std::ostream& out, int level) const override { WriteInitLocationText(out, level); }
};
