/*
 * Keeps one port and token behind a mutex, so a host and the waiting starts may run on different
 * threads. A port above 0 is the only mark of a publication: withdrawing puts back the default 0,
 * and later waits block again.
 */
#include "KivGUIPlugin/PluginServiceRecord.h"

#include <condition_variable>
#include <mutex>

namespace {

struct Record {
    std::mutex lock;
    std::condition_variable published;
    PluginServiceAccess access;
    std::chrono::milliseconds patience{5000};
};

Record& TheRecord() {
    static Record record;
    return record;
}

} // namespace

void PublishPluginService(int port, const std::string& token) {
    Record& record = TheRecord();
    {
        const std::lock_guard guard(record.lock);
        record.access = {port, token};
    }
    record.published.notify_all();
}

void WithdrawPluginService() {
    Record& record = TheRecord();
    const std::lock_guard guard(record.lock);
    record.access = {};
}

std::optional<PluginServiceAccess> WaitForPluginService(std::chrono::milliseconds patience) {
    Record& record = TheRecord();
    std::unique_lock guard(record.lock);
    // The predicate is tested before any sleep, so a patience of 0 still answers an existing
    // publication, and a spurious wake-up just waits on.
    if (!record.published.wait_for(guard, patience, [&] { return record.access.port > 0; }))
        return std::nullopt;
    return record.access;
}

std::chrono::milliseconds GetPluginServicePatience() {
    Record& record = TheRecord();
    const std::lock_guard guard(record.lock);
    return record.patience;
}

void SetPluginServicePatience(std::chrono::milliseconds patience) {
    Record& record = TheRecord();
    const std::lock_guard guard(record.lock);
    record.patience = patience;
}
