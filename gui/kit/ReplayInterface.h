#pragma once
// The replay of an operation's recorded steps as the main window's toolbars and status line drive
// it: the replay toolbar implements it, the main window hands it out (CMainFrame::
// GetReplayInterface). User-interface thread only.

class ReplayInterface {
public:
    virtual ~ReplayInterface() = default;
    // Replay was possible at the last Update.
    virtual bool IsEnabled() const = 0;
    // Playing, or a seek request is pending.
    virtual bool IsBusy() const = 0;
    // The position is below the last step, a model is loaded and the selected operation has the
    // next step.
    virtual bool CanStepForward() = 0;
    virtual int GetPosition() const = 0;
    // The last step (step count - 1); 0 without a toolbar.
    virtual int GetMaximum() const = 0;
    // Plays one step at a time towards the target.
    virtual void PlayTo(int target) = 0;
    // Stops playing; a pending seek request stays.
    virtual void Stop() = 0;
    // Asks for a step, unless a request is pending already (the first one stays).
    virtual void SeekTo(int step) = 0;
    // One pass: takes a pending request or the next step of playing, loads it and shows it;
    // answers whether it is still playing.
    virtual bool Update() = 0;
    // The step count and step of a running operation: count > 0 sets the range (and, when idle,
    // the position), 0 resets the range to the selected operation's record with the position at
    // the step given (within the record); a negative step puts it at the first step and has the
    // model load that step once the record may be replayed. A negative count changes nothing.
    virtual void SetSteps(int count, int position) = 0;
};
