#pragma once
// ZavuvStringVector: a list of texts that a pane keeps between sessions (recent names, column
// titles). Written as a braced list of string literals, one a line.

#include "gui/workspace/ZavuvNameVector.h"

#include <string>

class ZavuvStringVector : public ZavuvNameVectorTemplate<std::string> {
    KIV_RUNTIME_CLASS(ZavuvStringVector)
    using ZavuvNameVectorTemplate::ZavuvNameVectorTemplate;

    void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const override;
    // Appends a copy of the text; the new number of elements.
    int AddItem(const char* text) override;
};
