/*
 * Gives each running instance its own pair of log files, one for output and one for the full log.
 * Opening searches the log folder for a pair whose two locks are free, empties both files, points
 * the engine and the log system at them, and only then publishes the paths. The locks are held
 * until Close, so a second instance moves on to the next numbered pair. A folder set with
 * SetLogFolder takes effect at the next Open.
 */
#include "gui/shell/KivanoLogs.h"

#include "Kivlang/I2KivanoApp.h"
#include "core/LogSystem.h"
#include "core/ProgramFolders.h"
#include "gui/shell/FormatText.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One log file made afresh and locked for this process: the lock descriptor stays open while
// the log is in use.
class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile() { Release(); }
    // A copy would close the same descriptor a second time.
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // 0 when the file is locked, EWOULDBLOCK when another process holds it, else the error.
    int Take(const std::string& path) {
        Release();
        // Opened without truncating, because at this point another instance may be writing the
        // file; Empty cuts it once the lock is held. O_CLOEXEC keeps the descriptor, and the lock
        // with it, from programs started by exec.
        m_descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_descriptor < 0)
            return errno;
        // Does not wait for a holder. The system drops the lock when the descriptor closes, also
        // at a crash, so leftover files do not block a pair.
        if (flock(m_descriptor, LOCK_EX | LOCK_NB) != 0) {
            // Saved first, because the close in Release may change errno.
            const int error = errno;
            Release();
            return error == EWOULDBLOCK ? EWOULDBLOCK : error;
        }
        return 0;
    }
    bool Empty() const { return m_descriptor >= 0 && ftruncate(m_descriptor, 0) == 0; }
    void Release() {
        if (m_descriptor >= 0)
            close(m_descriptor);
        m_descriptor = -1;
    }

private:
    int m_descriptor = -1;
};

class CKivanoLogs_Implementation : public CKivanoLogs {
public:
    ~CKivanoLogs_Implementation() override { Close(); }

    std::FILE* GetOutputLogFile() override { return m_outputLogFile; }
    std::ostream* GetFullLogStream() override { return m_fullLogStream.get(); }
    const std::string& GetOutputLogPath() const override { return m_openOutputLogPath; }
    const std::string& GetFullLogPath() const override { return m_openFullLogPath; }
    const std::string& GetRoamingDataFolder() const override { return m_roamingDataFolder; }
    const std::string& GetLocalDataFolder() const override { return m_localDataFolder; }

    // Both log handles are closed before the locks go, so that no other instance takes the files
    // while this one still has them open. Calling it again, or with nothing open, does no harm to
    // the state.
    void Close() override {
        if (m_outputLogFile != nullptr)
            std::fclose(m_outputLogFile);
        m_outputLogFile = nullptr;
        m_fullLogStream.reset();
        m_outputLock.Release();
        m_fullLock.Release();
        m_open = false;
    }

    bool SetLogFolder(const std::optional<std::string>& folder) override {
        const std::string wanted = folder ? *folder : GetAppDataFolder();
        std::error_code error;
        std::filesystem::create_directories(wanted, error);
        // This check decides, not the error of the creation; on false the folders set earlier
        // stay.
        if (!std::filesystem::is_directory(wanted, error))
            return false;
        m_roamingDataFolder = wanted;
        // A folder given by the caller replaces only the roaming one; without one, both become the
        // application data folder.
        if (!folder)
            m_localDataFolder = wanted;
        return true;
    }

    bool Open() override {
        Close();
        const std::string folder =
            (m_roamingDataFolder.empty() ? GetAppDataFolder() : m_roamingDataFolder) + "/logs";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!TakeFreePair(folder))
            return false;
        // Reached with both locks held, so neither file is emptied while another instance uses it.
        if (!m_outputLock.Empty() || !m_fullLock.Empty())
            return Abandon();
        // Logs can be opened without an engine; with one, a refused output file ends the attempt.
        if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance())
            if (engine->SetOutputFile(m_fullLogPath.c_str()) == -1)
                return Abandon();
        LogSystem::Instance().SetOutputLog(m_outputLogPath);
        // The file already exists from the locking step, so opening it for reading succeeds even
        // before anything is logged.
        m_outputLogFile = std::fopen(m_outputLogPath.c_str(), "r");
        if (m_outputLogFile == nullptr)
            return Abandon();
        // Appending: the engine's output and this stream write the same file side by side.
        m_fullLogStream = std::make_unique<std::ofstream>(m_fullLogPath, std::ios::binary | std::ios::app);
        // The getters answer these copies, taken only at the end, so the names tried during a
        // failed search never show through them.
        m_openOutputLogPath = m_outputLogPath;
        m_openFullLogPath = m_fullLogPath;
        m_open = true;
        return true;
    }

private:
    // Locks the first pair that no other instance holds; false when none is free or a file
    // could not be made.
    bool TakeFreePair(const std::string& folder) {
        // Tries the unnumbered pair at -1, then 00 to 99, 101 pairs in all. Choice 3 gives
        // "Kivano03.output.log" and "Kivano.03.full.log".
        for (int choice = -1; choice < 100; ++choice) {
            m_outputLogPath =
                choice < 0 ? FormatText("%s/%s.%s", folder.c_str(), "Kivano", "output.log")
                           : FormatText("%s/%s%.2i.%s", folder.c_str(), "Kivano", choice, "output.log");
            m_fullLogPath = choice < 0
                                ? FormatText("%s/%s.%s", folder.c_str(), "Kivano", "full.log")
                                : FormatText("%s/%s.%.2i.%s", folder.c_str(), "Kivano", choice, "full.log");
            const int outputResult = m_outputLock.Take(m_outputLogPath);
            // The full log is tried only once the output log is locked; otherwise it takes over
            // the first result, so the test below sees one cause.
            const int fullResult = outputResult == 0 ? m_fullLock.Take(m_fullLogPath) : outputResult;
            if (outputResult == 0 && fullResult == 0)
                return true;
            // A pair counts only as a whole, so a half-taken one is given back before the next
            // try.
            m_outputLock.Release();
            m_fullLock.Release();
            // Only a file held elsewhere is worth another number; an error such as a denied folder
            // ends the search.
            if (outputResult != EWOULDBLOCK && fullResult != EWOULDBLOCK)
                break;
        }
        m_outputLogPath.clear();
        m_fullLogPath.clear();
        return false;
    }

    // Answers false so that a failing step in Open can release both locks and return in one
    // statement.
    bool Abandon() {
        m_outputLock.Release();
        m_fullLock.Release();
        return false;
    }

    std::FILE* m_outputLogFile = nullptr;
    std::unique_ptr<std::ofstream> m_fullLogStream;
    std::string m_outputLogPath;
    std::string m_fullLogPath;
    std::string m_roamingDataFolder;
    std::string m_localDataFolder;
    std::string m_openOutputLogPath;
    std::string m_openFullLogPath;
    bool m_open = false;
    LockedFile m_outputLock;
    LockedFile m_fullLock;
};

} // namespace

std::unique_ptr<CKivanoLogs> CKivanoLogs::CreateLogs() {
    return std::make_unique<CKivanoLogs_Implementation>();
}
