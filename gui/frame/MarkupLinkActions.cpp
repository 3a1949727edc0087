/*
 * Holds one program-wide set of link actions, which a ScopedMarkupLinkActions replaces for its
 * lifetime; nested scopes must end in reverse order.
 */
#include "gui/frame/MarkupLinkActions.h"

#include <utility>

MarkupLinkActions& GetMarkupLinkActions() {
    static MarkupLinkActions actions;
    return actions;
}

ScopedMarkupLinkActions::ScopedMarkupLinkActions(MarkupLinkActions actions)
    : m_previous(std::exchange(GetMarkupLinkActions(), std::move(actions))) {}

ScopedMarkupLinkActions::~ScopedMarkupLinkActions() {
    GetMarkupLinkActions() = std::move(m_previous);
}
