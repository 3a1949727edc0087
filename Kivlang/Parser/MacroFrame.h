#pragma once
// A level of the worker's macro-frame stack and the context of a macro operation's commands.
//
// The worker runs macro commands from frames: frame 0, the base frame, holds what the console,
// the command line and the user interface hand in; every macro operation that runs queued
// sources gets a frame of its own above it. A frame queues at most 255 sources, and its stepping
// fields steer how Step walks through the commands of nested macros.

#include "Kivlang/Parser/AMacroSource.h"

#include <cstdint>
#include <deque>
#include <memory>

class KivObject;
class MacroFrame;

// Ties the commands of one queued source to the macro operation that runs them: its object, the
// frame that runs the source, the source's position among the queued sources (from 1) and their
// count plus one.
struct MacroContext {
    KivObject* object = nullptr;
    MacroFrame* frame = nullptr;
    std::int64_t position = 0;
    std::int64_t count = 0;
};

class MacroFrame {
public:
    static constexpr std::size_t MaxSources = 255;

    // Stepping modes: 0 not stepping, 1 counting steps, 2 step reached, 3 step deferred.
    std::int32_t steppingMode = 0;
    // Steps still to go while counting; -1 when not counting.
    std::int32_t remainingSteps = -1;

    // Appends a source with the four values of another source (echo 1); false, and nothing
    // appended, when the frame already holds 255 sources.
    bool PushSourceLike(const AMacroSource& source);
    // Appends a source; false when the frame is full (the source is dropped).
    bool PushSource(std::unique_ptr<AMacroSource> source);
    // Puts a source before every other, so that it is read next; false when the frame is full.
    bool PushSourceFront(std::unique_ptr<AMacroSource> source);
    // Drops exhausted sources from the front and answers the first with unread text, or null.
    AMacroSource* CurrentSource();
    // Removes the first source (when there is one).
    void DropFrontSource();
    bool HasNoUnreadText() { return CurrentSource() == nullptr; }
    // Moves every source of `other` to the front of this frame, keeping their order; `other` is
    // left empty.
    void TakeSourcesToFront(MacroFrame& other);
    void Clear() { m_sources.clear(); }
    std::size_t GetSourceCount() const { return m_sources.size(); }

private:
    std::deque<std::unique_ptr<AMacroSource>> m_sources;
};
