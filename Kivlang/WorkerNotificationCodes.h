#pragma once
// The worker's notifications to the user interface by name, for the engine that sends them and
// the desktop that reads them alike (the worker itself is Kivlang/AWorker.h): the notification
// codes, the marks a step's end carries beside them, the records of a job's phase and of the
// operation sequence that travel with them, and how far the load of the model has come.
//
//   JobState | phase    a job begins, is in a middle phase or ends; the phase bits by job kind:
//                       load LoadBegin / LoadMiddle / LoadEnd, operation OperationBegin ...,
//                       class operation ClassOperationBegin ...; the data is the PhaseData of
//                       the head job. A step's end adds its marks (StepEnd) to its middle phase.
//   JobState            alone, with no data: the job list is empty
//   SequenceStep        one job of the user interface's operation sequence finished (UISequence)
//   CloseRequest        close the main window
//   TextWindow ...      dialog requests in the top byte (see WorkerDialogRequests.h)
//
//   worker.NotifyJobState(EventStepEnd, WorkerNotification::OperationStep, job);
//   // the user interface:  JobState | OperationMiddle | SceneChanged | ValuesChanged

#include <cstdint>

namespace WorkerNotification {

// A job's state changed; the phase bits below say which kind of job and which phase.
inline constexpr std::uint32_t JobState = 0x80000;
inline constexpr std::uint32_t LoadBegin = 0x100, LoadMiddle = 0x200, LoadEnd = 0x400;
inline constexpr std::uint32_t OperationBegin = 0x800, OperationMiddle = 0x1000, OperationEnd = 0x2000;
inline constexpr std::uint32_t ClassOperationBegin = 0x4000, ClassOperationMiddle = 0x8000,
                               ClassOperationEnd = 0x10000;
// The phases of one job kind together, and the ends of every kind.
inline constexpr std::uint32_t LoadPhases = LoadBegin | LoadMiddle | LoadEnd;
inline constexpr std::uint32_t OperationPhases = OperationBegin | OperationMiddle | OperationEnd;
inline constexpr std::uint32_t ClassOperationPhases =
    ClassOperationBegin | ClassOperationMiddle | ClassOperationEnd;
inline constexpr std::uint32_t JobEnds = LoadEnd | OperationEnd | ClassOperationEnd;

// The whole code: the list of jobs changed.
inline constexpr std::uint32_t JobListChanged = 0x20;
inline constexpr std::uint32_t SequenceStep = 0x100000;
inline constexpr std::uint32_t CloseRequest = 0x800000;

// Dialog requests: the top byte. A progress request may carry a job's state bits beside it.
inline constexpr std::uint32_t TextWindow = 0x81000000, MessageBox = 0x82000000, TextInput = 0x83000000,
                               FileDialog = 0x84000000, Choice = 0x85000000, Folder = 0x86000000,
                               ProgressBegin = 0x87000000, ProgressStep = 0x88000000,
                               ProgressEnd = 0x89000000;
// The bits of a code that name its dialog request.
inline constexpr std::uint32_t RequestMask = 0x8F000000;

// The dialog request of a code, 0 for none.
constexpr std::uint32_t DialogRequestOf(std::uint32_t code) {
    const std::uint32_t request = code & RequestMask;
    return request >= TextWindow && request <= ProgressEnd ? request : 0;
}

// What a step that ends has changed, for the windows that show it: the marks its job-state
// notification carries beside the middle phase. The windows that show the model read them.
enum class StepEnd : std::uint32_t {
    None = 0,
    // The model's state moved: the scene draws a frame of it (the model views).
    SceneChanged = 0x1,
    // The model tree has its members at last: the trees that list them are built again.
    TreeChanged = 0x2,
    // The model's values changed: the charts and the value grids show the new ones.
    ValuesChanged = 0x4,
    // The studies' output trees were made.
    OutputChanged = 0x8,
    // The model's files were scanned: the files it is made of are known.
    FilesScanned = 0x10,
};
// Every mark a code may carry.
inline constexpr std::uint32_t StepEndMask = 0x1F;

constexpr StepEnd operator|(StepEnd a, StepEnd b) {
    return static_cast<StepEnd>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr std::uint32_t Bits(StepEnd marks) {
    return static_cast<std::uint32_t>(marks);
}
// The marks of a code.
constexpr StepEnd StepEndOf(std::uint32_t code) {
    return static_cast<StepEnd>(code & StepEndMask);
}
// Whether the code carries any of the marks.
constexpr bool HasAny(std::uint32_t code, StepEnd marks) {
    return (code & Bits(marks)) != 0;
}

// The end of an operation's step: the model moved and its values changed, so the model views
// draw a frame of it.
inline constexpr StepEnd OperationStep = StepEnd::SceneChanged | StepEnd::ValuesChanged;
// The ends of the load's steps: the scanning, the configured output (the whole model is there),
// and the file of modified values read (or not) after it.
inline constexpr StepEnd ScanningEnd = StepEnd::FilesScanned;
inline constexpr StepEnd OutputEnd =
    StepEnd::SceneChanged | StepEnd::TreeChanged | StepEnd::ValuesChanged | StepEnd::OutputChanged;
inline constexpr StepEnd ValuesFileEnd = StepEnd::SceneChanged | StepEnd::ValuesChanged;

} // namespace WorkerNotification

// The step and step count of the head job, sent with every phase notification.
struct PhaseData {
    std::int32_t step = -1;
    std::int32_t stepCount = 0;
};

// The user interface's operation sequence: its value and the number of jobs finished; both -1
// while no sequence runs.
struct UISequence {
    std::int32_t value = -1;
    std::int32_t count = -1;
};

namespace WorkerProtocol {

// How far the load of the model has come (KivMainFolder::GetLoadState): no model (before the
// first load, and after a load that failed or a close), scanned and tree constructed while a load
// runs, and loaded when the whole model is there.
enum ModelLoadState : int { NoModel = 0, Scanned = 1, TreeConstructed = 2, Loaded = 3 };

} // namespace WorkerProtocol
