/*
 * Holds a frame's macro sources in a deque that owns them and is read from the front, with the
 * push methods refusing a source once the limit is reached and CurrentSource discarding used-up
 * ones as it looks.
 */
#include "Kivlang/Parser/MacroFrame.h"

bool MacroFrame::PushSourceLike(const AMacroSource& source) {
    return PushSource(std::make_unique<AMacroSource>(source.GetText(), source.GetFileName(),
                                                     source.GetFirstLine(), source.GetSharedContext(), 1));
}

bool MacroFrame::PushSource(std::unique_ptr<AMacroSource> source) {
    if (m_sources.size() >= MaxSources)
        return false;
    m_sources.push_back(std::move(source));
    return true;
}

bool MacroFrame::PushSourceFront(std::unique_ptr<AMacroSource> source) {
    if (m_sources.size() >= MaxSources)
        return false;
    m_sources.push_front(std::move(source));
    return true;
}

AMacroSource* MacroFrame::CurrentSource() {
    while (!m_sources.empty() && m_sources.front()->IsExhausted())
        m_sources.pop_front();
    return m_sources.empty() ? nullptr : m_sources.front().get();
}

void MacroFrame::DropFrontSource() {
    if (!m_sources.empty())
        m_sources.pop_front();
}

void MacroFrame::TakeSourcesToFront(MacroFrame& other) {
    // Walking backwards keeps the order: a, b moved before c pushes b, then a, giving a, b, c.
    for (auto it = other.m_sources.rbegin(); it != other.m_sources.rend(); ++it)
        m_sources.push_front(std::move(*it));
    // The moved entries are null pointers by now.
    other.m_sources.clear();
}
