#pragma once
// The version of Kivano as its users see it: in the about page and window title, in crash
// reports, in `kivanocon --version`, and in the name of the per-version folder that holds the
// log files. Every place takes the numbers from one ProductVersionInfo record and writes them in
// one of the fixed version formats below.
//
// Use:
//   GetVersionText(VersionFormatShort)      // "Kivano version : 2. 5. 1"
//   GetVersionText(VersionFormatNumbers)    // "2.5.1"
//   FormatVersionText(3, someRecord)        // "Kivano.2.5 (64-bit)"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The version formats of FormatVersionText; every other number gives the empty text.
enum VersionFormat : int {
    VersionFormatShort = 0,   // "Kivano version : M. m. p"
    VersionFormatBuild = 1,   // "M. m. p. b (64-bit version) \r\nBuild : day.time"
    VersionFormatTitle = 3,   // "Kivano.M.m (64-bit)"
    VersionFormatFolder = 4,  // "Kivano.M.m.x", the name of the per-version folder
    VersionFormatNumbers = 5, // "M.m.p"
};

// The version and build identity of one build of Kivano.
struct ProductVersionInfo {
    static constexpr std::size_t TextCapacity = 256;

    // Stores the numbers, copies the texts (each cut to 255 units so that it stays terminated)
    // and reads the product identifier from its registry form "{XXXXXXXX-XXXX-...}". An
    // identifier text that cannot be read leaves the identifier all zero, like a null GUID.
    ProductVersionInfo(int major, int minor, int patch, std::string_view builder, int buildNumber,
                       int buildDay, int buildTime, std::string_view buildTimeStamp,
                       std::u16string_view productIdentifierText);

    int major;
    int minor;
    int patch;
    char builder[TextCapacity];        // who made the build
    int buildNumber;                   // running build number
    int buildDay;                      // days since 1 January 1970 (UTC)
    int buildTime;                     // time of day of the build in seconds, whole minutes
    char buildTimeStamp[TextCapacity]; // asctime form without newline: "Wed Jun  4 10:20:00 2025"
    // The identifier in the memory layout of a GUID: a 32-bit field, two 16-bit fields (each
    // little-endian) and eight single bytes.
    std::array<std::uint8_t, 16> productIdentifier;
    char16_t productIdentifierText[TextCapacity]; // registry form, with braces
};

// The record of this build of Kivano (built on first use).
const ProductVersionInfo& GetProductVersionInfo();

// The record's version in the given format (see VersionFormat); numbers are written as unsigned
// decimal values. An unknown format gives the empty text.
std::string FormatVersionText(int format, const ProductVersionInfo& record);

// FormatVersionText on this build's record; the empty text if formatting fails in any way.
std::string GetVersionText(int format);

// Kivano's legal notice line; its span of years ends with the current year (UTC).
std::string GetLegalNoticeText();

// The asctime form of a moment (seconds since 1 January 1970, UTC) without the newline:
// weekday, month, day padded with a blank to two characters, hh:mm:ss and year.
std::string FormatAsctimeUtc(std::int64_t secondsSinceEpoch);
