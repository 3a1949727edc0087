#pragma once
// What a KIVSURF file converted from an STL file records of its source: the size of the STL file
// and a digest (64-bit FNV-1a) of its bytes. A surface-file value reuses a converted file only
// while the STL file beside it still has the recorded stamp, whatever the files' dates say.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace RUzod {

struct SurfaceSourceStamp {
    std::uint64_t size = 0;
    std::uint64_t digest = 0;

    bool operator==(const SurfaceSourceStamp&) const = default;
    // "source <size> <digest as 16 hex digits>"; FromText reads that back and nothing else.
    std::string ToText() const;
    static std::optional<SurfaceSourceStamp> FromText(std::string_view text);
};

// The stamp of the bytes of a file.
SurfaceSourceStamp SourceStampOf(std::string_view bytes);

} // namespace RUzod
