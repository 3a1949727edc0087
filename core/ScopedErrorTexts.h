#pragma once
// AUsrIO::ScopedErrorTexts: keeps, while it lives, the plain texts of the user messages that
// AUsrMsg::WriteToLog writes at ERROR or worse on the thread that made it, so that work which
// reports its refusals to the log (a class operation run for the user interface) can show the
// user what it said. Scopes nest on one thread; the inner one takes the texts while it lives.
// Other threads are not seen.

#include <string>
#include <vector>

namespace AUsrIO {

class AUsrMsg;

class ScopedErrorTexts {
public:
    ScopedErrorTexts();
    ~ScopedErrorTexts();
    ScopedErrorTexts(const ScopedErrorTexts&) = delete;
    ScopedErrorTexts& operator=(const ScopedErrorTexts&) = delete;

    // The texts in the order written.
    const std::vector<std::string>& Texts() const { return texts_; }

private:
    friend class AUsrMsg;
    ScopedErrorTexts* previous_;
    std::vector<std::string> texts_;
};

} // namespace AUsrIO
