#pragma once
// ANamePath: a dotted object name split into its components, outermost first ("Main", "Model",
// "Seg1"). It is a plain value with no link to the objects it names: it is built from a text or
// from an object, turned back into text, shortened for display, and resolved again each time.

#include <deque>
#include <string>
#include <string_view>

class KivObject;

class ANamePath {
public:
    ANamePath() = default;
    // Split from a dotted text.
    explicit ANamePath(std::string_view text) { Split(text); }

    // Refills the path from a dotted text. Each leading dot gives a component "."; after that
    // every dot ends a component, so two dots in a row or a trailing dot give an empty one.
    void Split(std::string_view text);
    // The names of the object and all its owners, the root included.
    static ANamePath FromObject(const KivObject& object);
    void SetFromObject(const KivObject& object);

    const std::deque<std::string>& GetComponents() const { return m_components; }
    std::size_t GetCount() const { return m_components.size(); }
    bool IsEmpty() const { return m_components.empty(); }

    // The components joined with ".".
    std::string ToString() const;
    // For display: a path of one or two components as its dotted text, a longer one as "..."
    // followed by its last two components ("...Seg1.r").
    std::string ShortText() const;

    // The object the path names when its first component is `start`'s name: each further
    // component is a member of the one before, and a linked reference on the way continues in
    // its target. The last component's object is answered as it is (a reference as the
    // reference). Null for every miss.
    KivObject* ResolveFrom(KivObject* start) const;
    // ResolveFrom the model root "Main".
    KivObject* Resolve() const;

private:
    std::deque<std::string> m_components;
};
