#pragma once
// The update check: a small date file says when the next automatic check is due, and the update
// server, named by the setting UpdateCheckUrl of the user's Kivano.conf, answers an HTTP GET with
// the latest version and its page. Without an address there is no update. The answer is given in
// the codes of an update checker: 41 no newer version, 42 a newer version, anything else a
// failure to check.

#include <ctime>
#include <string>

inline constexpr int UpdateNotNewer = 41;
inline constexpr int UpdateNewer = 42;
inline constexpr int UpdateFailed = -1;

// Whether a check is due by the date file's text ("%Y %m %d") at the time `now`: a text that is
// not three numbers, or a date that is not one (a year before 1970, a month outside 1 to 12, a
// day outside 1 to 31), is due; otherwise the check is due once local midnight of that date (the
// day normalised, so that 30 February is 2 March) has come.
bool IsUpdateCheckDueText(const std::string& text, std::time_t now);
// The date file's text for `days` days after `now`: "%Y %m %d" in local time and a line end.
std::string FormatNextUpdateCheck(std::time_t now, int days);

// The update server's settings from Kivano.conf in the configuration folder: the address (empty:
// none) and the time it may take to answer (10,000 ms unless UpdateCheckTimeoutMs says more or
// less).
std::string GetUpdateCheckUrl();
int GetUpdateCheckTimeoutMs();
// The configuration file that holds them.
std::string GetUpdateCheckConfigPath();

struct UpdateServerAnswer {
    int code = UpdateFailed;
    std::string latestVersion;
    std::string page;
};
// Asks the server at the address whether a version newer than `version` ("major.minor.patch")
// of the product exists: GET address?product=..&version=..; the answer is a JSON object with
// "latest" (a version text) and "page" (the address of the available versions). No answer within
// the time, an HTTP error or an answer without a version is a failure. An empty address answers
// UpdateNotNewer. User-interface thread (the events are handled while it waits).
UpdateServerAnswer AskUpdateServer(const std::string& address, const std::string& product,
                                   const std::string& version, int timeoutMs);
// Whether the version text "a.b.c" is newer than "x.y.z" (missing numbers count as 0).
bool IsNewerVersion(const std::string& candidate, const std::string& current);
