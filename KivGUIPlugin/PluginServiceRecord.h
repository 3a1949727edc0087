#pragma once
// The process-wide record of the local service that GUI plug-ins connect to: its port and session
// token, published by the service host once it listens and withdrawn when it stops. The plug-in
// launcher reads them for every start, waiting a little for a host that is still starting.

#include <chrono>
#include <optional>
#include <string>

struct PluginServiceAccess {
    int port = 0;
    std::string token;
};

// Publishes the listening host's port (> 0) and token; wakes the starts that wait for them.
void PublishPluginService(int port, const std::string& token);
// Withdraws them: the host no longer listens.
void WithdrawPluginService();
// The published port and token, waiting at most `patience` for a publication; none when nothing
// was published by then.
std::optional<PluginServiceAccess> WaitForPluginService(std::chrono::milliseconds patience);

// How long a plug-in start waits for the publication: 5 seconds unless set otherwise.
std::chrono::milliseconds GetPluginServicePatience();
void SetPluginServicePatience(std::chrono::milliseconds patience);
