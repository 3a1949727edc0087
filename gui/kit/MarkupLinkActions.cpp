/*
 * Keeps the process-wide link actions and the editor's file opener, and swaps action sets for a
 * scope.
 */
#include "gui/kit/MarkupLinkActions.h"

#include <utility>

MarkupLinkActions& GetMarkupLinkActions() {
    static MarkupLinkActions actions;
    return actions;
}

namespace {

ScriptFileOpener scriptFileOpener = nullptr;

} // namespace

void SetScriptFileOpener(ScriptFileOpener opener) {
    scriptFileOpener = opener;
}

ScriptFileOpener GetScriptFileOpener() {
    return scriptFileOpener;
}

// The whole set is replaced, so actions left empty are off for the scope. Nested scopes must end
// in reverse order.
ScopedMarkupLinkActions::ScopedMarkupLinkActions(MarkupLinkActions actions)
    : m_previous(std::exchange(GetMarkupLinkActions(), std::move(actions))) {}

ScopedMarkupLinkActions::~ScopedMarkupLinkActions() {
    GetMarkupLinkActions() = std::move(m_previous);
}
