#pragma once
// What the worker's job-state notifications leave for the windows: the process-wide load counter
// (how many notifications so far began a model load) and the record that travels with the
// update-bus hint 400 (the notification's type with its job-kind, phase and step-end bits, and the
// head job's step and step count). The notification handler fills them on the user-interface
// thread while the worker waits; the views read them there.

#include "Kivlang/WorkerNotificationCodes.h"

#include <cstdint>

struct CWorkerNotifyArguments {
    std::uint32_t type = 0;
    std::int32_t step = 0;
    std::int32_t stepCount = 0;
};

// The number of notifications received so far whose code had the load-begin bit (LoadBegin).
std::int64_t GetWorkerNotifyCount();
// Counts one notification (the load counter grows for a code with LoadBegin) and fills the
// record with its code, step and step count. User-interface thread.
void RecordWorkerNotification(CWorkerNotifyArguments& arguments, std::uint32_t code, std::int32_t step,
                              std::int32_t stepCount);
// The notification type of an update-bus call: the record's type for hint 400 with a record,
// else 0.
std::uint32_t GetWorkerNotifyType(std::int64_t hint, const void* object);
// Back to no notification received, for the tests that start the program anew.
void ResetWorkerNotifyCountForTests();
