/*
 * Builds one record from the build constants and writes it out in the fixed version formats. The
 * record is created on first use and shared from then on; its time stamp comes from the same build
 * moment as its day and time fields, so the three agree. The record holds its texts in fixed
 * arrays, so nothing in it points to outside memory. The date text and the legal notice both work
 * in UTC and do not depend on the user's time zone.
 */
#include "core/ProductVersionInfo.h"

#include "core/BuildInfo.h"

#include <algorithm>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

namespace {

template <typename Char>
void CopyBounded(Char (&target)[ProductVersionInfo::TextCapacity], std::basic_string_view<Char> text) {
    // One unit is kept back for the terminator: a text of 300 characters keeps its first 255. The
    // fill below clears the rest, so no unit of the array stays undefined.
    const std::size_t n = std::min(text.size(), ProductVersionInfo::TextCapacity - 1);
    std::copy_n(text.data(), n, target);
    std::fill(target + n, target + ProductVersionInfo::TextCapacity, Char{});
}

// Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into the GUID memory layout.
std::array<std::uint8_t, 16> ParseGuid(std::u16string_view text) {
    std::array<std::uint8_t, 16> guid{};
    std::string narrow;
    for (const char16_t c : text) {
        // Checked before the cast, which would cut a wider character down to some unrelated byte.
        if (c > 0x7F)
            return guid;
        narrow.push_back(static_cast<char>(c));
    }
    // 32 hex digits, 4 hyphens and 2 braces make 38. The Boost parser also takes other spellings,
    // such as one without braces, so the form is fixed here.
    if (narrow.size() != 38 || narrow.front() != '{' || narrow.back() != '}')
        return guid;
    boost::uuids::uuid id;
    try {
        id = boost::uuids::string_generator()(narrow);
    } catch (const std::runtime_error&) {
        return guid; // not a GUID: the identifier stays null
    }
    // The text is in big-endian field order; a GUID keeps its first three fields little-endian.
    const std::uint8_t* b = id.data;
    // A text that starts with 00112233-4455-6677 is stored as 33 22 11 00, 55 44, 77 66; the last
    // eight bytes keep their order.
    const std::uint8_t layout[16] = {b[3], b[2], b[1],  b[0],  b[5],  b[4],  b[7],  b[6],
                                     b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
    std::copy(std::begin(layout), std::end(layout), guid.begin());
    return guid;
}

std::string Number(int value) {
    // A negative number wraps instead of showing a minus sign: -1 is written as 4294967295.
    return std::to_string(static_cast<unsigned int>(value));
}

} // namespace

ProductVersionInfo::ProductVersionInfo(int major, int minor, int patch, std::string_view builder,
                                       int buildNumber, int buildDay, int buildTime,
                                       std::string_view buildTimeStamp,
                                       std::u16string_view productIdentifierText)
    : major(major), minor(minor), patch(patch), builder{}, buildNumber(buildNumber), buildDay(buildDay),
      buildTime(buildTime), buildTimeStamp{},
      productIdentifier(ParseGuid(productIdentifierText)), productIdentifierText{} {
    // The parameters hide the members of the same name, so this-> is needed to reach the arrays.
    CopyBounded(this->builder, builder);
    CopyBounded(this->buildTimeStamp, buildTimeStamp);
    CopyBounded(this->productIdentifierText, productIdentifierText);
}

const ProductVersionInfo& GetProductVersionInfo() {
    // Initialized once even when several threads call at the same time. If building it throws, the
    // next call tries again.
    static const ProductVersionInfo record = [] {
        const std::int64_t epoch = KIVANO_BUILD_EPOCH;
        const std::int64_t secondOfDay = epoch % 86400;
        // Whole division drops the seconds: second 37259 of the day gives 620 minutes, stored as
        // 37200.
        return ProductVersionInfo(KIVANO_VERSION_MAJOR, KIVANO_VERSION_MINOR, KIVANO_VERSION_PATCH,
                                  KIVANO_BUILDER, KIVANO_BUILD_NUMBER, static_cast<int>(epoch / 86400),
                                  static_cast<int>(secondOfDay / 60 * 60), FormatAsctimeUtc(epoch),
                                  u"{03F9FE23-771D-4D7C-A727-7C9879CE1F2B}");
    }();
    return record;
}

std::string FormatVersionText(int format, const ProductVersionInfo& record) {
    const std::string major = Number(record.major);
    const std::string minor = Number(record.minor);
    const std::string patch = Number(record.patch);
    switch (format) {
    case VersionFormatShort:
        return "Kivano version : " + major + ". " + minor + ". " + patch;
    case VersionFormatBuild:
        // Version 2.5.1 with build number 7, day 20243 and time 37200 gives "2. 5. 1. 7 (64-bit
        // version) ", a line break and "Build : 20243.37200".
        return major + ". " + minor + ". " + patch + ". " + Number(record.buildNumber) + " " +
               "(64-bit version) " + "\r\nBuild : " + Number(record.buildDay) + "." +
               Number(record.buildTime);
    case VersionFormatTitle:
        return "Kivano." + major + "." + minor + " (64-bit)";
    case VersionFormatFolder:
        return "Kivano." + major + "." + minor + ".x";
    case VersionFormatNumbers:
        return major + "." + minor + "." + patch;
    // Reached by 2 as well, which lies in the gap between the format numbers.
    default:
        return {};
    }
}

std::string GetVersionText(int format) {
    // The try covers the first-use construction of the record as well as the formatting.
    try {
        return FormatVersionText(format, GetProductVersionInfo());
    } catch (const std::exception&) {
        return {}; // out of memory: callers show no version rather than fail
    }
}

std::string GetLegalNoticeText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // Fills the caller's own structure, unlike gmtime, whose shared result another thread could
    // overwrite. Its tm_year counts from 1900.
    gmtime_r(&now, &utc);
    return "Copyright (C) 2024-" + std::to_string(utc.tm_year + 1900) + " Kivano Labs. All rights reserved.";
}

std::string FormatAsctimeUtc(std::int64_t secondsSinceEpoch) {
    // Written by hand rather than with strftime so that the names stay English whatever the
    // user's locale, as in the standard asctime text.
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t moment = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    // Fails when the year does not fit the structure; the empty text then stands for a moment that
    // cannot be written.
    if (gmtime_r(&moment, &utc) == nullptr)
        return {};
    char text[64];
    // "%3d" supplies both the blank after the month and the padding of the day: 4 gives two blanks
    // and the digit, 14 gives one blank and two digits.
    const int n = std::snprintf(text, sizeof text, "%s %s%3d %02d:%02d:%02d %d", weekdays[utc.tm_wday],
                                months[utc.tm_mon], utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                                utc.tm_year + 1900);
    // snprintf returns the length without the terminator, 24 for a four-digit year, and a negative
    // value on failure.
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}
