#pragma once
// One running Kivano per user and session takes the models that later starts hand over: each
// instance owns a message queue, a local socket "ZRT_" + its process id in a folder of the
// user's alone ($XDG_RUNTIME_DIR/kivano, else the user's temporary root kivano-<uid>). A start
// with a model file finds the running instance among the user's sockets (its process lives,
// runs the same program file and belongs to the same session; of several, the one with the
// highest process id), sends it "open " and the model's absolute path, and ends.
//
// A request is a 4-byte length (in the machine's byte order) and at most 1024 bytes of text;
// the instance answers every sender with one byte, 'T' when it took the request and 'F' when
// 1024 requests wait unread, so a sender waits at most a second for that byte. A thread of the
// instance takes the requests; its user-interface thread reads them one per idle pass.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

inline constexpr std::size_t MaxInstanceRequestBytes = 1024;
inline constexpr std::size_t MaxUnreadInstanceRequests = 1024;

// The folder of this user's instance sockets, made with access for the user alone; empty when
// no such folder can be had (one that exists but is not the user's alone is not used).
std::string GetInstanceSocketFolder();
// Why GetInstanceSocketFolder found no folder: each candidate and what is wrong with it.
std::string DescribeMissingInstanceSocketFolder();
// "ZRT_" and the process id.
std::string GetInstanceQueueName(pid_t pid);

// The receiving side: this process's socket and the requests taken from it.
class SingleInstanceQueue {
public:
    // Removes the sockets of instances that no longer run, then makes this process's socket
    // (mode 0600, never over an existing file) and starts taking requests. A failure is logged
    // ("Failed to initialize process message queue with error: " ...) on "SYSTEM" as a warning,
    // and the queue stays closed. `onArrival` is called on the queue's thread after each
    // request it took.
    explicit SingleInstanceQueue(std::function<void()> onArrival = {});
    // Stops taking requests and removes the socket.
    ~SingleInstanceQueue();
    SingleInstanceQueue(const SingleInstanceQueue&) = delete;
    SingleInstanceQueue& operator=(const SingleInstanceQueue&) = delete;

    bool IsOpen() const { return m_listenSocket >= 0; }
    const std::string& GetPath() const { return m_path; }
    // The oldest unread request, without waiting; its bytes as received.
    std::optional<std::string> TryReceive();
    std::size_t GetUnreadCount() const;

private:
    void Serve();
    void TakeRequest(int connection);

    std::function<void()> m_onArrival;
    std::string m_path;
    int m_listenSocket = -1;
    int m_wake = -1;
    mutable std::mutex m_lock;
    std::deque<std::string> m_requests;
    std::thread m_thread;
};

enum class InstanceSendResult { Taken, Full, Failed };
// Sends one request to the socket; on failure `errorText` says why. A request longer than 1024
// bytes is not sent.
InstanceSendResult SendInstanceRequest(const std::string& socketPath, std::string_view request,
                                       std::string& errorText);

// The program file that the process runs, or empty (an unreadable entry of a living process is
// logged on "SYSTEM" as an error).
std::string GetProcessImagePath(pid_t pid);
// The running instance that a start of this process forwards to, or 0. Shows "Failed to find
// own process entry" when this process's own program file cannot be read.
pid_t FindRunningInstance();
// Whether the text names an existing regular file by an absolute path ending in ".kiv": the only
// kind of file that a start forwards and that an instance opens on request.
bool IsForwardableModelPath(std::string_view path);
// Forwards a start with this file argument: only a name ending exactly in ".kiv", to a running
// instance found as above, as "open " and the absolute path. True when the instance took it
// (the start then ends); otherwise the start goes on, after a box when the queue was full, the
// request too long or the socket could not be reached.
bool ForwardToRunningInstance(const std::string& fileArgument);
