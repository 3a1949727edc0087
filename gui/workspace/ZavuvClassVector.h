#pragma once
// ZavuvClassVector: a list of classes that a pane keeps between sessions (the classes a filter
// shows). Written as a braced list of class names; read back, only the names of classes a model
// may name survive: creatable and abstract classes. A hidden class or an unknown name is dropped
// without a message.

#include "gui/workspace/ZavuvNameVector.h"

class KivRuntimeClass;

class ZavuvClassVector : public ZavuvNameVectorTemplate<const KivRuntimeClass*> {
    KIV_RUNTIME_CLASS(ZavuvClassVector)
    using ZavuvNameVectorTemplate::ZavuvNameVectorTemplate;

    void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const override;
    // Appends the class of that name, looked up among the creatable classes, then among the
    // abstract classes: the new number of elements; -1 and nothing appended when neither holds it.
    int AddItem(const char* text) override;
};
