/*
 * Lets a newly started process hand a model file to one that already runs, over a Unix stream
 * socket in a folder private to the user. The receiving side binds a socket named after its
 * process id, and its thread reads length-prefixed requests into a bounded queue, from which the
 * owner takes them under a lock. The sending side scans the same folder for a live process of the
 * same user, executable and session, connects to its socket and waits for a one-byte answer. Both
 * sides must get folder and file name from the same functions, or they do not meet.
 */
#include "gui/shell/SingleInstance.h"

#include "core/LogSystem.h"
#include "gui/shell/MessageBoxes.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char RequestTaken = 'T';
constexpr char QueueFull = 'F';
// Limits each single wait in poll, not a whole transfer; the connect timeout is derived from it as
// well.
constexpr int AnswerWaitMs = 1000;

// The folder, made when missing, when it is a real folder of this user with no access for others.
bool IsPrivateFolder(const std::string& folder) {
    // The result is ignored because the folder usually exists already; the checks below decide.
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR. Mode 0700
    // passes, while 0755 & 077 leaves 055 and fails.
    mkdir(folder.c_str(), 0700);
    struct stat status {};
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid() &&
           (status.st_mode & 077) == 0;
}

std::string ErrnoText(int error) {
    return std::to_string(error) + " - " + std::strerror(error);
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The comparison leaves room for the terminator: with the 108 bytes that Linux gives sun_path,
    // the longest path that fits has 107.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits up to a second for the socket to be ready in the direction asked; false on timeout.
bool WaitReady(int socket, short events) {
    pollfd entry{socket, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, AnswerWaitMs);
        // An error or hang-up also makes poll answer 1, so true does not promise data; the recv or
        // send that follows tells which it was. An interrupted wait starts again with the full
        // time.
        if (ready >= 0)
            return ready == 1;
        if (errno != EINTR)
            return false;
    }
}

bool ReadExactly(int socket, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        if (!WaitReady(socket, POLLIN))
            return false;
        const ssize_t got = recv(socket, bytes, size, 0);
        // Zero means that the peer closed its end before all the bytes came, which is a failure
        // here just like an error.
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteExactly(int socket, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (!WaitReady(socket, POLLOUT))
            return false;
        // A plain send to a peer that has closed would raise SIGPIPE, which ends the process by
        // default. With the flag the call fails and the caller gets false.
        const ssize_t put = send(socket, bytes, size, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// The process id of a socket name "ZRT_<digits>", or 0.
pid_t PidOfQueueName(const std::string& name) {
    // Four characters of prefix and at most ten digits make 14, enough for INT32_MAX (2147483647)
    // and too short to overflow the long long. "ZRT_9999999999" passes this test but fails the
    // range check at the end. Zero and negative ids must not get through, as kill would take them
    // for process groups.
    if (!name.starts_with("ZRT_") || name.size() == 4 || name.size() > 14)
        return 0;
    long long value = 0;
    for (const char c : name.substr(4)) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value > 0 && value <= INT32_MAX ? static_cast<pid_t>(value) : 0;
}

bool ProcessLives(pid_t pid) {
    // Signal 0 delivers nothing and only checks the target. EPERM means that the process exists
    // but may not be signalled by this user.
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Removes the sockets of processes that no longer run, and one left under this process's own id.
void RemoveStaleSockets(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const pid_t pid = PidOfQueueName(entry.path().filename().string());
        struct stat status {};
        if (pid == 0 || lstat(entry.path().c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
            continue;
        // The constructor calls this before bind, when a socket under its own id is a leftover of
        // an ended process that had the same id, and would make bind fail. Called after bind, it
        // would remove the socket in use.
        if (pid == getpid() || !ProcessLives(pid))
            unlink(entry.path().c_str());
    }
}

// The session a process belongs to: the first of XDG_SESSION_ID, DISPLAY and WAYLAND_DISPLAY
// that its environment sets, with its name; empty when none is set.
std::string SessionOf(const std::vector<std::string>& environment) {
    // The names form the outer loop, so their order decides and not that of the environment:
    // "DISPLAY=:0" followed by "XDG_SESSION_ID=3" gives "XDG_SESSION_ID=3".
    for (const char* name : {"XDG_SESSION_ID=", "DISPLAY=", "WAYLAND_DISPLAY="})
        for (const std::string& entry : environment)
            if (entry.starts_with(name))
                return entry;
    return {};
}

std::vector<std::string> ProcessEnvironment(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < all.size();) {
        // The entries are separated by NUL bytes, and the last one may lack its own. For
        // "A=1\0B=2" the first entry ends at 3 and the second at the size, 7, after which the loop
        // stops. A file that cannot be read gives no entries.
        const std::size_t end = std::min(all.find('\0', at), all.size());
        entries.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

std::vector<std::string> OwnEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

bool OwnedByUser(pid_t pid) {
    struct stat status {};
    return stat(("/proc/" + std::to_string(pid)).c_str(), &status) == 0 && status.st_uid == getuid();
}

} // namespace

// Tries the runtime folder first, then the temporary one, where the user id in the name keeps
// users apart. An empty result means that neither passed IsPrivateFolder, and callers must test
// for it before they append a file name.
std::string GetInstanceSocketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') {
        const std::string folder = std::string(runtime) + "/kivano";
        if (IsPrivateFolder(folder))
            return folder;
    }
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        return {};
    const std::string folder = (base / ("kivano-" + std::to_string(getuid()))).string();
    return IsPrivateFolder(folder) ? folder : std::string();
}

std::string DescribeMissingInstanceSocketFolder() {
    // Makes the same checks in the same order as IsPrivateFolder, so the text names the first one
    // that failed. It makes no folder and assumes that GetInstanceSocketFolder has just come back
    // empty: a folder that passes the first three checks is reported as open to others.
    const auto describe = [](const std::string& folder) {
        struct stat status {};
        if (lstat(folder.c_str(), &status) != 0)
            return folder + " cannot be made (" + std::strerror(errno) + ")";
        if (!S_ISDIR(status.st_mode))
            return folder + " is no folder";
        if (status.st_uid != getuid())
            return folder + " belongs to another user";
        char mode[8];
        // Masked with 07777 the mode has at most four octal digits, such as "0755", which fit the
        // buffer with their terminator.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return folder + " is open to other users (mode " + mode + ")";
    };
    std::string text = "Neither ";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/')
        text += describe(std::string(runtime) + "/kivano");
    else
        text += "XDG_RUNTIME_DIR (not set to an absolute path)";
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    text += " nor ";
    text += error ? std::string("the temporary folder (") + error.message() + ")"
                  : describe((base / ("kivano-" + std::to_string(getuid()))).string());
    return text + " is a folder of this user's alone.";
}

// PidOfQueueName reads this name back, so the two must change together: 1234 gives "ZRT_1234" and
// that gives 1234 again.
std::string GetInstanceQueueName(pid_t pid) {
    return "ZRT_" + std::to_string(pid);
}

SingleInstanceQueue::SingleInstanceQueue(std::function<void()> onArrival)
    : m_onArrival(std::move(onArrival)) {
    // A failed set-up throws nothing: it is logged and leaves an object without a thread, whose
    // queue stays empty. Resetting the socket to -1 keeps the destructor from closing it a second
    // time.
    const auto fail = [this](int code, const std::string& text) {
        LogSystem::Instance().Log("SYSTEM",
                                  "Failed to initialize process message queue with error: " +
                                      std::to_string(code) + " - " + text + "\n",
                                  LogWarning);
        if (m_listenSocket >= 0)
            close(m_listenSocket);
        m_listenSocket = -1;
    };
    const std::string folder = GetInstanceSocketFolder();
    if (folder.empty()) {
        fail(EACCES, "no folder for the user alone to keep the message queue in");
        return;
    }
    RemoveStaleSockets(folder);
    const std::string path = folder + "/" + GetInstanceQueueName(getpid());
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        fail(ENAMETOOLONG, "the message queue's path is too long: " + path);
        return;
    }
    m_listenSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenSocket < 0) {
        fail(errno, std::strerror(errno));
        return;
    }
    // bind makes the file and fails when any file of that name exists.
    if (bind(m_listenSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail(errno, std::strerror(errno));
        return;
    }
    // Set only after bind has succeeded, so the destructor removes no file that this object did
    // not make.
    m_path = path;
    // Connections are refused until listen, so the file's mode is already narrowed when the first
    // one can arrive.
    if (chmod(path.c_str(), 0600) != 0 || listen(m_listenSocket, 64) != 0) {
        // Kept before unlink, which may overwrite errno.
        const int error = errno;
        unlink(path.c_str());
        m_path.clear();
        {
            fail(error, std::strerror(error));
            return;
        }
    }
    // Gives the thread's endless poll a second descriptor to watch, through which the destructor
    // can wake it.
    m_wake = eventfd(0, EFD_CLOEXEC);
    if (m_wake < 0) {
        const int error = errno;
        unlink(path.c_str());
        m_path.clear();
        {
            fail(error, std::strerror(error));
            return;
        }
    }
    // Comes last because the thread uses both descriptors without a lock; they must not change
    // while it runs.
    m_thread = std::thread([this] { Serve(); });
}

SingleInstanceQueue::~SingleInstanceQueue() {
    // The thread has to end before the descriptors it polls are closed. If it is busy with a
    // request, join waits until that request is finished.
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_wake >= 0)
        close(m_wake);
    if (m_listenSocket >= 0)
        close(m_listenSocket);
    if (!m_path.empty())
        unlink(m_path.c_str());
}

void SingleInstanceQueue::Serve() {
    pollfd entries[2] = {{m_listenSocket, POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the listening socket, so a shutdown goes ahead of connections that
        // still wait.
        if (entries[1].revents != 0)
            return;
        if ((entries[0].revents & POLLIN) == 0)
            continue;
        const int connection = accept4(m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        TakeRequest(connection);
        close(connection);
    }
}

// A request is a 32-bit length in the machine's byte order, that many bytes, and then one answer
// byte going back; "open /a.kiv" is sent as 11 and its 11 bytes. Where this returns early, the
// connection closes without an answer, and the sender reports that none came.
void SingleInstanceQueue::TakeRequest(int connection) {
    // Only this user's processes may hand over a request.
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != getuid())
        return;
    std::uint32_t length = 0;
    // The length is checked before the string is allocated, so a wrong prefix cannot ask for up to
    // 4 GiB.
    if (!ReadExactly(connection, &length, sizeof length) || length > MaxInstanceRequestBytes)
        return;
    std::string request(length, '\0');
    if (!ReadExactly(connection, request.data(), length))
        return;
    char answer = QueueFull;
    {
        // The lock covers only the push, so the arrival callback may call TryReceive without a
        // deadlock.
        std::lock_guard lock(m_lock);
        if (m_requests.size() < MaxUnreadInstanceRequests) {
            m_requests.push_back(std::move(request));
            answer = RequestTaken;
        }
    }
    // The callback runs on the queue's thread, and the sender is still waiting for its answer. It
    // must be quick, and must itself pass on work that belongs to another thread.
    if (answer == RequestTaken && m_onArrival)
        m_onArrival();
    WriteExactly(connection, &answer, 1);
}

// Hands out requests in order of arrival and does not wait for one to come. Each one taken frees a
// place under the limit that TakeRequest checks.
std::optional<std::string> SingleInstanceQueue::TryReceive() {
    std::lock_guard lock(m_lock);
    if (m_requests.empty())
        return std::nullopt;
    std::string request = std::move(m_requests.front());
    m_requests.pop_front();
    return request;
}

std::size_t SingleInstanceQueue::GetUnreadCount() const {
    std::lock_guard lock(m_lock);
    return m_requests.size();
}

// Sets errorText whenever the result is Failed and leaves it alone for Taken and Full, so the
// caller words the full case itself.
InstanceSendResult SendInstanceRequest(const std::string& socketPath, std::string_view request,
                                       std::string& errorText) {
    const std::string name = std::filesystem::path(socketPath).filename().string();
    if (request.size() > MaxInstanceRequestBytes) {
        errorText = "The request of " + std::to_string(request.size()) + " bytes is longer than the " +
                    std::to_string(MaxInstanceRequestBytes) + " bytes that message queue " + name +
                    " takes; it was not sent.";
        return InstanceSendResult::Failed;
    }
    sockaddr_un address{};
    if (!FillAddress(socketPath, address)) {
        errorText = "The path of message queue " + name + " is too long: " + socketPath;
        return InstanceSendResult::Failed;
    }
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        errorText = "Cannot open a connection to message queue " + name + ": " + ErrnoText(errno);
        return InstanceSendResult::Failed;
    }
    // A connection waits at most a second for room in the instance's backlog.
    const timeval bound{AnswerWaitMs / 1000, 0};
    // The field takes whole seconds, and 1000 ms gives 1. A wait below 1000 ms would give 0, which
    // means no limit for this option.
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    InstanceSendResult result = InstanceSendResult::Failed;
    const int connected = connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (connected != 0) {
        errorText = "Cannot reach message queue " + name + ": " + ErrnoText(errno);
    } else {
        const auto length = static_cast<std::uint32_t>(request.size());
        char answer = 0;
        // The three steps follow the order in which TakeRequest reads and answers. Failed does not
        // prove that the request was not queued, since only the answer may have been late.
        if (!WriteExactly(connection, &length, sizeof length) ||
            !WriteExactly(connection, request.data(), request.size()) ||
            !ReadExactly(connection, &answer, 1)) {
            errorText = "Message queue " + name + " did not answer the request.";
        } else if (answer == RequestTaken) {
            result = InstanceSendResult::Taken;
        } else if (answer == QueueFull) {
            result = InstanceSendResult::Full;
        } else {
            errorText = "Message queue " + name + " gave an unknown answer.";
        }
    }
    close(connection);
    return result;
}

std::string GetProcessImagePath(pid_t pid) {
    const std::string entry = "/proc/" + std::to_string(pid) + "/exe";
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink(entry, error);
    if (!error)
        return path.string();
    // A process that ended in the meantime is an expected case and is passed over in silence; only
    // a live one whose link cannot be read is logged.
    if (ProcessLives(pid))
        LogSystem::Instance().Log("SYSTEM",
                                  "Failed call to read " + entry + " for pid='" + std::to_string(pid) +
                                      "' : " + std::to_string(error.value()) + " - " + error.message() + "\n",
                                  LogError);
    return {};
}

pid_t FindRunningInstance() {
    const pid_t own = getpid();
    const std::string ownPath = GetProcessImagePath(own);
    // Stopping here also means that an empty path, the sign of a failed read, can never match in
    // the loop below.
    if (ownPath.empty()) {
        ShowMessageBox("Failed to find own process entry", {}, MessageBoxIcon::Error);
        return 0;
    }
    const std::string folder = GetInstanceSocketFolder();
    if (folder.empty())
        return 0;
    const std::string ownSession = SessionOf(OwnEnvironment());
    pid_t found = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const pid_t pid = PidOfQueueName(entry.path().filename().string());
        // Skipping ids up to the one found makes the highest match win in whatever order the
        // folder is listed: 300, 1200, 800 gives 1200. These cheaper tests also spare many entries
        // the reads from /proc that follow.
        if (pid == 0 || pid == own || pid <= found || !ProcessLives(pid) || !OwnedByUser(pid))
            continue;
        if (GetProcessImagePath(pid) != ownPath || SessionOf(ProcessEnvironment(pid)) != ownSession)
            continue;
        found = pid;
    }
    return found;
}

bool IsForwardableModelPath(std::string_view path) {
    // File system calls stop at a NUL byte, while extension() sees the whole text: "/a/x\0.kiv"
    // would pass as ".kiv" though the file looked up is "/a/x".
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return false;
    const std::filesystem::path file{std::string(path)};
    std::error_code error;
    return file.extension() == ".kiv" && std::filesystem::is_regular_file(file, error);
}

// True means that the running instance has queued the request. False is silent when the argument
// is no ".kiv" file or no instance is found, but a refused or failed send shows a message first.
bool ForwardToRunningInstance(const std::string& fileArgument) {
    if (fileArgument.empty() || std::filesystem::path(fileArgument).extension() != ".kiv")
        return false;
    const pid_t pid = FindRunningInstance();
    if (pid == 0)
        return false;
    std::error_code error;
    // The receiver may have another working folder, so the path is made absolute here: "../m.kiv"
    // in /home/a/b becomes "/home/a/m.kiv". The ".." is resolved in the text alone, without
    // following links.
    const std::filesystem::path absolute = std::filesystem::absolute(fileArgument, error).lexically_normal();
    if (error)
        return false;
    const std::string request = "open " + absolute.string();
    const std::string path = GetInstanceSocketFolder() + "/" + GetInstanceQueueName(pid);
    std::string errorText;
    switch (SendInstanceRequest(path, request, errorText)) {
    case InstanceSendResult::Taken:
        return true;
    case InstanceSendResult::Full:
        ShowMessageBox("Message Queue is full. Message queue: " + GetInstanceQueueName(pid), {},
                       MessageBoxIcon::Error);
        return false;
    case InstanceSendResult::Failed:
        break;
    }
    ShowMessageBox(errorText, {}, MessageBoxIcon::Error);
    return false;
}
