#pragma once
// One source of macro commands: a macro file, the macro text of a macro operation, a line typed
// at the console or text handed over by the user interface. The command interpreter reads it
// line by line; a source whose lines are all read is exhausted.

#include <cstdint>
#include <memory>
#include <string>

struct MacroContext;

class AMacroSource {
public:
    // A source with its origin (the file and first line its commands are reported at), the
    // context of the macro operation that runs it (may be null) and the echo flag (1: every
    // command taken from it is traced in the log).
    AMacroSource(std::string text, std::string fileName, std::int32_t firstLine,
                 std::shared_ptr<MacroContext> context, int echo);
    // Text without origin: no file name, first line -1, no context.
    AMacroSource(std::string text, int echo);

    const std::string& GetText() const { return m_text; }
    const std::string& GetFileName() const { return m_fileName; }
    std::int32_t GetFirstLine() const { return m_firstLine; }
    MacroContext* GetMacroContext() const { return m_context.get(); }
    const std::shared_ptr<MacroContext>& GetSharedContext() const { return m_context; }
    int GetEcho() const { return m_echo; }

    bool IsExhausted() const { return m_position >= m_text.size(); }
    // Copies the text from the read position up to (not including) the next line feed into
    // `line`, then moves past every consecutive line feed. False, with `line` empty, when the
    // source is exhausted.
    bool TakeLine(std::string& line);
    // The line of the text (from 1) that the last TakeLine copied; 0 before the first.
    std::int32_t GetTakenLine() const { return m_takenLine; }

private:
    std::string m_text;
    std::string m_fileName;
    std::int32_t m_firstLine;
    std::shared_ptr<MacroContext> m_context;
    int m_echo;
    std::size_t m_position = 0;
    std::int32_t m_takenLine = 0;
    std::int32_t m_nextLine = 1;
};
