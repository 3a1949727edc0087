#pragma once
// The session token of the remote-control service: a secret of this run of the application that
// a client must present as its first call. Only programs of the same user can read it (from the
// service file in the user's private runtime folder, or as a plug-in given it by the application).

#include <string>
#include <string_view>

// 32 bytes from the kernel's random source as 64 lower-case hexadecimal digits; a new one on
// every call. Throws std::runtime_error when the kernel gives no random bytes.
std::string MakeSessionToken();

// Whether the presented token equals the session's; takes the same time wherever they differ.
bool IsSessionToken(std::string_view presented, std::string_view session);
