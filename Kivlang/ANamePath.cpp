/*
 * Turns dotted names into a list of components and back, and walks the object tree by them.
 * Splitting a text and climbing an object's owners both refill the same list, outermost first,
 * which the text and resolve methods only read.
 */
#include "Kivlang/ANamePath.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"

void ANamePath::Split(std::string_view text) {
    m_components.clear();
    std::size_t position = 0;
    while (position < text.size() && text[position] == '.') {
        m_components.emplace_back(".");
        ++position;
    }
    if (position == text.size() && position > 0)
        return; // only dots
    if (text.empty())
        return;
    for (;;) {
        const std::size_t dot = text.find('.', position);
        // The text "..a." gives ".", ".", "a" and "": after its last dot the position equals the
        // text's size, which substr accepts and answers with an empty piece.
        m_components.emplace_back(text.substr(position, dot - position));
        if (dot == std::string_view::npos)
            return;
        position = dot + 1;
    }
}

ANamePath ANamePath::FromObject(const KivObject& object) {
    ANamePath path;
    path.SetFromObject(object);
    return path;
}

void ANamePath::SetFromObject(const KivObject& object) {
    m_components.clear();
    for (const KivObject* current = &object; current != nullptr; current = current->GetOwner())
        m_components.emplace_front(current->GetName().GetView());
}

std::string ANamePath::ToString() const {
    std::string text;
    for (std::size_t i = 0; i < m_components.size(); ++i) {
        if (i > 0)
            text += '.';
        text += m_components[i];
    }
    return text;
}

std::string ANamePath::ShortText() const {
    std::string text;
    std::size_t taken = 0;
    for (auto it = m_components.rbegin(); it != m_components.rend() && taken < 2; ++it, ++taken)
        text = "." + *it + text;
    text = ".." + text;
    // Main, Model, Seg1 gives "...Model.Seg1" and keeps its dots; with Main, Model nothing was
    // left out, so the three dots go and "Main.Model" remains. An empty path loses its two dots
    // here.
    if (taken == m_components.size())
        text.erase(0, 3);
    return text;
}

KivObject* ANamePath::ResolveFrom(KivObject* start) const {
    if (start == nullptr || m_components.empty() || m_components.front().empty())
        return nullptr;
    if (start->GetName().GetView() != m_components.front())
        return nullptr;
    KivObject* current = start;
    KivObject* found = start;
    for (std::size_t i = 1; i < m_components.size(); ++i) {
        found = current->FindMemberByName(ACollectedStr::Collect(m_components[i]));
        if (found == nullptr)
            return nullptr;
        // Stops before a link is followed, so a reference named last is returned itself, even when
        // it has no target.
        if (i + 1 == m_components.size())
            break;
        current = found->IsReferenceFlagSet() ? found->GetLinkedTarget() : found;
        if (current == nullptr)
            return nullptr;
    }
    return found;
}

KivObject* ANamePath::Resolve() const {
    return ResolveFrom(KivTreeRoots::GetModelRoot());
}
