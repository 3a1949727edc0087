/*
 * Handles the settings files through a run: it renews the user default from the factory default,
 * copies it to a session file, sets damaged files aside and clears out old sessions. The tracking
 * number stored in a file drives the renewal, by way of ReadFactoryTrackingNumber and
 * DecideUserDefaultRenewal. Session files and damaged files get their names through link(), which
 * refuses a name already in use. The session id is the one piece of state kept for the whole
 * process; everything else works from the paths passed in.
 */
#include "gui/shell/SettingsFiles.h"

#include "core/ProgramFolders.h"
#include "gui/shell/CompoundFile.h"

#include <boost/uuid/entropy_error.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kConfig = "Config";
constexpr const char* kTrackingNumber = "factorytrackingnumber.txt";

} // namespace

const char* GetUserDefaultSettingsName() {
    return "settings.kivproj";
}

std::string FormatSessionId(std::array<std::uint8_t, 16> bytes) {
    // These two lines set the version and variant bits of a UUID and keep the other bits. A byte 6
    // of 0xFF becomes 0x4F, and a byte 8 of 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
        // Dashes after bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and
        // 4 dashes, 36 characters.
        if (i == 3 || i == 5 || i == 7 || i == 9)
            text.push_back('-');
    }
    return text;
}

std::string MakeSessionId() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A call may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
        // goes on from where the last one stopped.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw boost::uuids::entropy_error(errno, "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return FormatSessionId(bytes);
}

std::string GetSessionFilePath() {
    // Made once, so every later call in this process names the same file. If MakeSessionId throws,
    // the static stays unmade and the next call tries again.
    static const std::string id = MakeSessionId();
    return (std::filesystem::path(GetAppDataFolder()) / "sessions" / (id + ".kivproj")).string();
}

std::optional<std::int64_t> ReadFactoryTrackingNumber(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored))
        return std::nullopt;
    std::string error;
    const auto root = ReadCompoundFile(path, error);
    if (root == nullptr)
        return std::nullopt;
    const CompoundNode* config = root->Find(kConfig);
    const CompoundNode* stream = config != nullptr ? config->Find(kTrackingNumber) : nullptr;
    // A readable file without a number counts as 0, below any positive factory number, so it can
    // be renewed. A file that cannot be read gives none, which leads to Keep.
    if (stream == nullptr || stream->IsStorage() || stream->Data().empty())
        return 0;
    const std::string& text = stream->Data();
    std::int64_t number = 0;
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The number must fill the whole stream: "9" is read as 9, while "9\n", " 9" and "9a" give
    // none.
    if (result != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

bool WriteFactoryTrackingNumber(const std::string& path, std::int64_t number) {
    std::string error;
    std::unique_ptr<CompoundNode> root;
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored))
        root = ReadCompoundFile(path, error);
    if (root == nullptr)
        root = std::make_unique<CompoundNode>("Root Entry", true);
    CompoundNode* config = root->Find(kConfig);
    if (config == nullptr)
        config = root->Add(kConfig, true);
    // An entry named "Config" that is a stream cannot hold the number's stream, so nothing is
    // written.
    if (!config->IsStorage())
        return false;
    CompoundNode* stream = config->Find(kTrackingNumber);
    if (stream == nullptr)
        stream = config->Add(kTrackingNumber, false);
    stream->Data() = std::to_string(number);
    return WriteCompoundFile(*root, path, error);
}

UserDefaultRenewal DecideUserDefaultRenewal(bool userDefaultExists, std::optional<std::int64_t> userNumber,
                                            std::optional<std::int64_t> factoryNumber) {
    if (!userDefaultExists)
        return UserDefaultRenewal::Copy;
    // Both numbers must be known and the user's strictly lower: 8 against 9 overwrites, 9 against
    // 9 keeps. An unknown number on either side keeps the user's file.
    if (userNumber && factoryNumber && *userNumber < *factoryNumber)
        return UserDefaultRenewal::Overwrite;
    return UserDefaultRenewal::Keep;
}

bool RenewUserDefault(const std::string& factoryPath, const std::string& userPath) {
    std::error_code error;
    const bool exists = std::filesystem::exists(userPath, error);
    const UserDefaultRenewal renewal = DecideUserDefaultRenewal(exists, ReadFactoryTrackingNumber(userPath),
                                                                ReadFactoryTrackingNumber(factoryPath));
    if (renewal == UserDefaultRenewal::Keep)
        return true;
    // With `none`, copy_file fails if a user default has appeared since the check, rather than
    // replacing it.
    const auto options = renewal == UserDefaultRenewal::Overwrite
                             ? std::filesystem::copy_options::overwrite_existing
                             : std::filesystem::copy_options::none;
    return std::filesystem::copy_file(factoryPath, userPath, options, error) && !error;
}

namespace {

// Writes all of `text` to the descriptor; false at the first failure (errno ENOSPC when the
// system wrote nothing without naming a reason).
bool WriteAll(int descriptor, const std::string& text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write() may take a part of the text, so the pointer and the remainder move on by what
        // was really written.
        const ssize_t got = write(descriptor, at, left);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = ENOSPC;
            return false;
        }
        at += got;
        left -= static_cast<std::size_t>(got);
    }
    return true;
}

// The whole content of a regular file, or none.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting if the path turns out to be a pipe with no writer.
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(descriptor);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(descriptor);
    return text;
}

} // namespace

// The order is what keeps half-written sessions from showing: write the temporary file, flush it,
// close it, and link it to the session's name last.
bool MakeSessionFile(const std::string& userPath, const std::string& sessionPath) {
    std::error_code error;
    const std::filesystem::path session(sessionPath);
    std::filesystem::path folder = session.parent_path();
    // A bare file name has no parent path, so the current folder is used. A failure to make the
    // folder shows up when mkstemp fails in it.
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    else
        folder = ".";
    if (!std::filesystem::is_regular_file(userPath, error))
        return false;
    const std::optional<std::string> text = ReadWholeFile(userPath);
    if (!text)
        return false;
    // It lies in the session's own folder because link() cannot cross file systems. Its extension
    // is the random suffix, not ".kivproj", so RemoveOldSessionFiles passes over a leftover one.
    // mkstemp replaces the six X in place.
    std::string temporary = (folder / ("." + session.filename().string() + ".XXXXXX")).string();
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return false;
    int failure = 0;
    // fsync comes before link(), so the session's name is not given to content the system has yet
    // to store.
    if (!WriteAll(descriptor, *text) || fsync(descriptor) != 0)
        failure = errno != 0 ? errno : ENOSPC;
    // close() can report a write error that came late. An earlier failure is kept, being the first
    // cause.
    if (close(descriptor) != 0 && failure == 0)
        failure = errno;
    // link() never replaces a file: a session file that exists already stays as it is.
    if (failure == 0 && link(temporary.c_str(), sessionPath.c_str()) != 0)
        failure = errno;
    // Done on success and on failure alike: after a successful link the content lives on under the
    // session's name. The call may change errno, which is why the reason waits in `failure`.
    unlink(temporary.c_str());
    // The reason stays in errno for the box that tells of the failure.
    errno = failure;
    return failure == 0;
}

bool IsReadableSettingsFile(const std::string& path, std::string& error) {
    return ReadCompoundFile(path, error) != nullptr;
}

std::string MoveDamagedFileAside(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".damaged-" + stamp;
    // Tries the plain name first, then "-1" to "-99". When all 100 are taken, the file stays where
    // it is and the answer is empty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // link() never replaces a file: an earlier copy of that name stays.
        if (link(path.c_str(), aside.c_str()) == 0) {
            unlink(path.c_str());
            return aside;
        }
        // EEXIST means that the name is taken, so the next number is tried. Any other error leads
        // to the rename, whose result is final.
        if (errno != EEXIST) {
            // A file system without hard links: a rename after the check.
            std::error_code ignored;
            if (std::filesystem::exists(aside, ignored))
                continue;
            std::error_code error;
            std::filesystem::rename(path, aside, error);
            return error ? std::string() : aside;
        }
    }
    return {};
}

int RemoveOldSessionFiles(const std::string& sessionsFolder, const std::string& current, int keep) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::pair<fs::file_time_type, fs::path>> sessions;
    // A missing or unreadable folder ends the walk through `error` without throwing; the files
    // gathered up to then are still considered.
    for (fs::directory_iterator it(sessionsFolder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code ignored;
        if (path.extension() != ".kivproj" || !it->is_regular_file(ignored))
            continue;
        // Compares the files themselves, not the spelling of their paths, so a relative path or a
        // link to the current session is recognised too.
        if (!current.empty() && fs::equivalent(path, current, ignored))
            continue;
        // If the time cannot be read, last_write_time gives the smallest value, so such a file
        // counts as the oldest.
        sessions.emplace_back(it->last_write_time(ignored), path);
    }
    // The current file is not in the list, so `keep` counts other sessions: with keep 2 and five
    // others, the three oldest go.
    if (static_cast<int>(sessions.size()) <= keep)
        return 0;
    std::sort(sessions.begin(), sessions.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    int removed = 0;
    // A negative `keep` is treated as 0, which removes every session in the list.
    for (std::size_t i = static_cast<std::size_t>(std::max(keep, 0)); i < sessions.size(); ++i) {
        std::error_code ignored;
        if (fs::remove(sessions[i].second, ignored))
            ++removed;
    }
    return removed;
}
