#pragma once
// ZavuvCompositeNameVector: a list of dotted object names that a pane keeps between sessions
// (the objects it shows). Each element is split at "." when it is added and joined again when
// it is written; an element without parts writes an empty literal.

#include "Kivlang/ANamePath.h"
#include "gui/workspace/ZavuvNameVector.h"

class ZavuvCompositeNameVector : public ZavuvNameVectorTemplate<ANamePath> {
    KIV_RUNTIME_CLASS(ZavuvCompositeNameVector)
    using ZavuvNameVectorTemplate::ZavuvNameVectorTemplate;

    // Nothing for no elements; otherwise a line break, "{" and a line break, each element's
    // literal one level deeper on a line of its own (a comma after every one but the last), "}".
    void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const override;
    // Appends the text split at "."; the new number of elements.
    int AddItem(const char* text) override;
};
