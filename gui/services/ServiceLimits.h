#pragma once
// The sizes that the remote-control service and its clients accept from the wire. A peer cannot
// make either side allocate more than these, and a reply of 2x10^6 floating-point numbers still
// fits with room to spare (16 MB of elements in one frame).

#include <chrono>
#include <cstdint>

namespace servicelimits {

// The largest frame read, in bytes (also the largest message).
inline constexpr std::int32_t MaxFrameSize = 64 * 1024 * 1024;
// The longest string read, in bytes: a method name, a path, one text element.
inline constexpr std::int32_t MaxStringSize = 16 * 1024 * 1024;
// The most elements of one list or map read.
inline constexpr std::int32_t MaxContainerSize = 8 * 1000 * 1000;

// Until a connection has presented the session token it gets far less: its frames, strings and
// lists are small (the token's call takes about a hundred bytes), it must present the token
// within a few seconds, and only so many such connections are served at once (one more is closed
// at once).
inline constexpr std::int32_t MaxFrameSizeBeforeToken = 64 * 1024;
inline constexpr std::int32_t MaxContainerSizeBeforeToken = 16;
inline constexpr std::chrono::milliseconds TokenDeadline{10000};
inline constexpr int MaxConnectionsBeforeToken = 32;

} // namespace servicelimits
