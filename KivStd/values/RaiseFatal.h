#pragma once
// Ends the call of a built-in function with a fatal message: the message is reported (logged as
// its kind says) and thrown even when the message settings would only log it, because the call
// has no result to go on with.

template <typename Message> [[noreturn]] void RaiseFatal(const Message& message) {
    message.Report(__FILE__, __LINE__);
    throw message;
}
