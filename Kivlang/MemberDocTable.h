#pragma once
// The member documentation of a Kivlang class: short texts about its members, the classes it
// expects among its members, its class operations and its enumeration states. The class
// reference, the HTML documentation and the model tree show them. Each class has one static,
// read-only table; its descriptor files it when it is built.

#include "Kivlang/KivRuntimeClass.h"

#include <cstdint>
#include <span>
#include <string_view>

struct MemberDocEntry {
    const char* name;         // the documented name, zero-terminated
    std::uint64_t nameLength; // bytes, without the terminating zero
    const char* text;         // UTF-8, zero-terminated; may be empty
    std::uint64_t textLength; // bytes, without the terminating zero
    KivMemberDocKind kind;

    constexpr std::string_view GetName() const { return {name, static_cast<std::size_t>(nameLength)}; }
    constexpr std::string_view GetText() const { return {text, static_cast<std::size_t>(textLength)}; }
};

struct MemberDocTable {
    std::int32_t count;            // number of entries; 0 is allowed
    const MemberDocEntry* entries; // `count` entries in filing order
};

// An entry from two literals; the lengths come from the literals, so texts may hold zeros.
template <std::size_t NameSize, std::size_t TextSize>
constexpr MemberDocEntry MakeMemberDocEntry(const char (&name)[NameSize], const char (&text)[TextSize],
                                            KivMemberDocKind kind) {
    return {name, NameSize - 1, text, TextSize - 1, kind};
}

// The documentation table of one class of Kivano's class table.
struct MemberDocClass {
    std::string_view className;
    MemberDocTable table;
};

// The tables of every documented class of Kivano's class table (empty tables included), sorted by
// class name byte for byte. Generated from Kivlang/data/memberdocs.json.
std::span<const MemberDocClass> GetMemberDocClasses();

// The table of a class of Kivano's class table, by class name (case-sensitive); the empty table
// for a class without documentation. Descriptors whose KivClassInfo names no table of their own
// use it.
const MemberDocTable& GetMemberDocTable(std::string_view className);
