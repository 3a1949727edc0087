#pragma once
// Writes into the model's data that a thread holds back for a while (an output folder's rows,
// written a group of rows at a time), and the rule that keeps them out of sight: every reader of
// the model sees the data with them. A thread holds writes back only while it holds the model's
// data lock (ADataLock.h) and notes them here under that lock. Whoever may touch the holder
// then writes them out before reading:
//   - a thread that takes the first level of that lock (ADataLock does it), so that the user
//     interface, the remote service and plug-ins find complete data;
//   - the holding thread itself before it lets code that may read the data run: before it hands
//     a notification to the user interface, before a macro command (WriteAllHeld).
// A holder whose data an expression of the model reads while it is written holds nothing back.

#include <thread>

class ADataLock;

class AHeldWrites {
public:
    AHeldWrites() = default;
    AHeldWrites(const AHeldWrites&) = delete;
    AHeldWrites& operator=(const AHeldWrites&) = delete;

    // Writes what is held back into the model's data. Called on the holding thread, or on a thread
    // that holds the data lock the writes were noted under (the holding thread then waits).
    virtual void WriteHeld() = 0;

    // Notes that the calling thread, which holds `lock`, holds writes of this holder back; nothing
    // when noted already. Forgotten when they are written by another thread (WriteHeldOf,
    // WriteAllHeld) or when Forget is called.
    void Note(const ADataLock& lock);
    bool IsNoted() const { return m_noted; }
    // Removes the note; nothing when none. The holder's destructor must call it.
    void Forget();

    // Writes the held writes noted under `lock`, whoever holds them; the caller holds `lock`.
    static void WriteHeldOf(const ADataLock& lock);
    // Writes the held writes the calling thread may write: its own and those noted under a lock
    // it holds.
    static void WriteAllHeld();
    // Whether any holder is noted (a hint; exact under the lock the writes were noted under).
    static bool AnyHeld();

protected:
    ~AHeldWrites() = default;

private:
    bool m_noted = false; // changed under the registry's mutex
};
