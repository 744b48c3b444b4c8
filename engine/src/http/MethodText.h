#pragma once

#include <string>
#include <string_view>

namespace ostra::http {

// A request's method: one of the common methods' shared texts ("GET",
// "POST", ... and the empty text of responses), or a text of its own. A
// session keeps two messages a flow; a std::string in each would take 32
// bytes where this takes 8.
class MethodText {
public:
    MethodText() = default;
    MethodText(std::string_view text) : text_(make(text)) {}
    MethodText(const char* text) : MethodText(std::string_view(text)) {}
    MethodText(const std::string& text) : MethodText(std::string_view(text)) {}
    MethodText(const MethodText& other) : text_(make(other.view())) {}
    MethodText(MethodText&& other) noexcept : text_(other.text_) { other.text_ = &none(); }
    MethodText& operator=(const MethodText& other)
    {
        if (this != &other)
            reset(make(other.view()));
        return *this;
    }
    MethodText& operator=(MethodText&& other) noexcept
    {
        if (this != &other) {
            reset(other.text_);
            other.text_ = &none();
        }
        return *this;
    }
    ~MethodText() { reset(nullptr); }

    const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }
    operator std::string_view() const { return *text_; }
    std::string_view view() const { return *text_; }
    const char* c_str() const { return text_->c_str(); }
    const char* data() const { return text_->data(); }
    size_t size() const { return text_->size(); }
    bool empty() const { return text_->empty(); }

    friend bool operator==(const MethodText& a, std::string_view b) { return a.view() == b; }

private:
    static const std::string& none();
    // A shared text when `text` is a common method, else a new one.
    static const std::string* make(std::string_view text);
    static bool isShared(const std::string* text);
    void reset(const std::string* text) noexcept
    {
        if (!isShared(text_))
            delete text_;
        text_ = text;
    }

    const std::string* text_ = &none();
};

} // namespace ostra::http
