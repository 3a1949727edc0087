#pragma once
// ZavuvCompositeName: one dotted object name that a pane keeps between sessions (the object it
// shows). The value side is the text variable it derives from; evaluation splits its text at
// "." into the native name. Written as one string literal of the parts joined by ".".

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivString.h"

class ZavuvCompositeName : public KivStringVar {
    KIV_RUNTIME_CLASS(ZavuvCompositeName)
    using KivStringVar::KivStringVar;

    void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const override;
    // Evaluates the text as every value does, then splits it into the native name.
    void Evaluate(EvalMoment moment, bool once) override;
    bool IsDoneOnceEvaluated() const override { return false; }

    // The native name becomes a copy of `name`; null empties it.
    void SetName(const ANamePath* name);
    const ANamePath& GetNamePath() const { return m_name; }

private:
    ANamePath m_name;
};
