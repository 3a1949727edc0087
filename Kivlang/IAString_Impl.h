#pragma once
// The text of a dialog request between the worker and the user interface: the worker fills the
// texts of a request, the user interface reads them and writes its answers into them while it
// shows the dialog, and the worker copies the answers out.

#include <memory>
#include <string_view>

namespace IKivano {

// A text that the other side of the engine interface may read and replace.
class IAString {
public:
    // Replaces the text with a copy of `text`; null gives the empty text.
    virtual void SetText(const char* text) = 0;
    // The text, never null.
    virtual const char* GetText() const = 0;

protected:
    ~IAString() = default;
};

// An owned, zero-terminated text. The empty text (also for null) is one shared text that is
// never released.
class IAString_Impl final : public IAString {
public:
    explicit IAString_Impl(const char* text = nullptr) { SetText(text); }
    explicit IAString_Impl(std::string_view text);
    IAString_Impl(const IAString_Impl&) = delete;
    IAString_Impl& operator=(const IAString_Impl&) = delete;
    ~IAString_Impl() = default;

    void SetText(const char* text) override;
    const char* GetText() const override { return m_text ? m_text.get() : Empty(); }

private:
    static const char* Empty() { return ""; }

    std::unique_ptr<char[]> m_text; // null: the shared empty text
};

} // namespace IKivano
