#pragma once
// What follows the copy of a recorded row back into the model (RestoreOutputRow, a replay): the
// model's objects derive again what they keep beside their recorded values, so that the model
// stands wholly at the restored step (a frame's Euler parameters follow its restored Axes). The
// application that knows those objects sets the follow-up for as long as it lives; without one
// nothing follows. Run under the model's data lock, on the thread that restores the row.

#include <functional>

// Sets the follow-up (an empty function: none).
void SetRestoredRowFollowUp(std::function<void()> followUp);
// Runs the follow-up, when one is set.
void RunRestoredRowFollowUp();
