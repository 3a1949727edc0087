#pragma once
// The records of the worker's dialog requests. For each dialog the worker fills a record and
// sends it with its code (WorkerNotification, top byte 0x81 to 0x87); the user interface shows
// the dialog modally, writes its answers into the record and returns, and the worker copies the
// answers out. The texts belong to the record.

#include "Kivlang/IAString_Impl.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace IKivano {

// 0x81: a text to show.
struct TextWindowRequest {
    IAString_Impl title;
    IAString_Impl text;
    std::uint8_t firstFlag = 0; // meaning decided by the user interface
    std::uint8_t secondFlag = 0;
};

// 0x82. Types: 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel.
// Answers: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No, 0 none.
struct MessageBoxRequest {
    IAString_Impl caption; // always empty
    IAString_Impl message;
    std::int32_t type = 0;
    std::int32_t answer = 0;
};

// 0x83: a line of text; the value comes in with the current text and goes out with the answer.
struct TextInputRequest {
    IAString_Impl title;
    IAString_Impl text;
    IAString_Impl label;
    IAString_Impl extraText;
    IAString_Impl value;
    std::int32_t answer = 0;
};

// 0x84: a file to open or to save as; both outputs empty when the user cancelled.
struct FileDialogRequest {
    IAString_Impl title;
    IAString_Impl fileName;
    IAString_Impl fullPath;
    IAString_Impl defaultExtension;
    IAString_Impl filter;
    std::int32_t open = 1; // 1 open, 0 save
    std::int32_t dialogFlags = 0;
};

// 0x85: one entry of a list; the index is -1 when the user cancelled.
struct ChoiceRequest {
    IAString_Impl title;
    std::int32_t itemCount = 0;
    std::vector<std::unique_ptr<IAString_Impl>> items;
    IAString_Impl selectedText;
    std::int32_t selectedIndex = -1;
};

// 0x86: a folder; empty when the user cancelled.
struct FolderRequest {
    IAString_Impl title;
    IAString_Impl folder;
};

// 0x87: a progress dialog with its text; the three values are passed through.
struct ProgressRequest {
    IAString_Impl text;
    std::int32_t values[3] = {0, 0, 0};
};

} // namespace IKivano
