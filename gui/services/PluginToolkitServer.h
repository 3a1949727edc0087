#pragma once
// The remote-control service host: other programs of the same user, and the Python GUI plug-ins
// that the application starts, drive the running application over it. It listens on the IPv6
// loopback address on a port the system picks, serves the five remote services (Thrift, framed
// binary protocol, multiplexed by service name) with one thread per connection, and asks every
// connection first for the session token (see ServiceLimits.h for what a connection gets before
// it). A connection that cannot be accepted (no file descriptor left) is closed and the host goes
// on listening. Port and token go into the service file "service-<pid>" of the user's private
// runtime folder, removed when the host stops or stops listening.

#include "gui/services/ServiceLimits.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct ServiceHandlers;

class PluginToolkitServer {
public:
    struct Settings {
        std::string address = "::1";
        int port = 0; // 0: the system picks a free one
        // The folder that gets the service file; empty: no file is written.
        std::string serviceFolder{};
        // Tells the user that serving failed, with the whole text (called on the serving thread);
        // empty: the text is only logged.
        std::function<void(const std::string&)> reportFailure{};
        // How many connections may wait for their token at once, and for how long.
        int maxConnectionsBeforeToken = servicelimits::MaxConnectionsBeforeToken;
        std::chrono::milliseconds tokenDeadline = servicelimits::TokenDeadline;
    };

    // Builds the server over the handlers and starts its thread; returns once the socket listens
    // (GetPort() is then the bound port) or listening failed (GetPort() 0, the failure reported
    // once). Throws when the session token or the service file cannot be made.
    PluginToolkitServer(ServiceHandlers handlers, Settings settings);
    // Answers the calls that wait for a task not yet started with ClosingText, and every later
    // call at once; the server goes on, so that a task that runs already answers its caller.
    void CloseCalls();
    // Answers the calls that wait, stops the server, joins its thread, destroys it and removes the
    // service file.
    ~PluginToolkitServer();
    PluginToolkitServer(const PluginToolkitServer&) = delete;
    PluginToolkitServer& operator=(const PluginToolkitServer&) = delete;

    int GetPort() const;
    const std::string& GetToken() const;
    // The service file written, or empty.
    const std::string& GetServiceFilePath() const;

    static constexpr const char* FailureText = "Error running plugin toolkit services: ";
    // What a call still waiting when the host stops is answered.
    static constexpr const char* ClosingText = "The application is closing";

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
