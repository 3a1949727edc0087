/*
 * Hands out macro text line by line and keeps the number of the line copied last.
 */
#include "Kivlang/Parser/AMacroSource.h"

AMacroSource::AMacroSource(std::string text, std::string fileName, std::int32_t firstLine,
                           std::shared_ptr<MacroContext> context, int echo)
    : m_text(std::move(text)), m_fileName(std::move(fileName)), m_firstLine(firstLine),
      m_context(std::move(context)), m_echo(echo) {}

AMacroSource::AMacroSource(std::string text, int echo)
    : AMacroSource(std::move(text), {}, -1, nullptr, echo) {}

bool AMacroSource::TakeLine(std::string& line) {
    line.clear();
    if (IsExhausted())
        return false;
    std::size_t end = m_text.find('\n', m_position);
    if (end == std::string::npos)
        end = m_text.size();
    line.assign(m_text, m_position, end - m_position);
    m_takenLine = m_nextLine;
    m_position = end;
    while (m_position < m_text.size() && m_text[m_position] == '\n') {
        ++m_position;
        ++m_nextLine;
    }
    return true;
}
