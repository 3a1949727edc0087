/*
 * Keeps the load count and fills the record that the windows later read back through the update
 * bus.
 */
#include "gui/kit/WorkerNotifyArguments.h"

#include "gui/kit/UpdateManager.h"

namespace {

std::int64_t g_loadCount = 0;

} // namespace

std::int64_t GetWorkerNotifyCount() {
    return g_loadCount;
}

void RecordWorkerNotification(CWorkerNotifyArguments& arguments, std::uint32_t code, std::int32_t step,
                              std::int32_t stepCount) {
    // Tests one bit, so a code that carries other bits as well still counts.
    if ((code & WorkerNotification::LoadBegin) != 0)
        ++g_loadCount;
    arguments.type = code;
    arguments.step = step;
    arguments.stepCount = stepCount;
}

std::uint32_t GetWorkerNotifyType(std::int64_t hint, const void* object) {
    // The hint is checked before the cast, because other hints may carry objects of another type.
    if (hint != HintWorkerNotify || object == nullptr)
        return 0;
    return static_cast<const CWorkerNotifyArguments*>(object)->type;
}

void ResetWorkerNotifyCountForTests() {
    g_loadCount = 0;
}
