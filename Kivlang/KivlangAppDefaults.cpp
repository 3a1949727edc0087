#include "Kivlang/KivlangAppDefaults.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include <unistd.h>

namespace {

// The folder made on demand; removed when the process that made it ends. A child forked from that
// process (a test's death test, for example) shares the folder but leaves it to its maker.
class OnDemandFolder {
public:
    ~OnDemandFolder() {
        if (m_path.empty() || getpid() != m_owner)
            return;
        std::error_code ignored; // nothing to report to at process end
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::string& Get() {
        if (!m_path.empty())
            return m_path;
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            return m_path;
        const std::filesystem::path folder = base / ("kivano-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder, error);
        if (!error) {
            m_path = folder.string();
            m_owner = getpid();
        }
        return m_path;
    }

private:
    std::string m_path;
    pid_t m_owner = 0;
};

struct TemporaryFolders {
    std::mutex lock;
    std::string named;
    OnDemandFolder onDemand;
};

TemporaryFolders& Folders() {
    static TemporaryFolders folders;
    return folders;
}

} // namespace

std::string KivlangAppDefaults::GetTemporaryFolder() {
    TemporaryFolders& folders = Folders();
    const std::lock_guard<std::mutex> guard(folders.lock);
    return folders.named.empty() ? folders.onDemand.Get() : folders.named;
}

void KivlangAppDefaults::SetTemporaryFolder(const std::string& folder) {
    TemporaryFolders& folders = Folders();
    const std::lock_guard<std::mutex> guard(folders.lock);
    folders.named = folder;
}
