#pragma once

namespace vardun {

// The owning handle of one engine object. The object owns `rawValue` from
// construction to destruction; each subclass frees it in its destructor with
// its kind's free function, exactly once. Not copyable: one owner per handle.
template <class Raw>
class FFIRepresentation {
public:
    explicit FFIRepresentation(Raw* rawValue) : rawValue_(rawValue) {}
    virtual ~FFIRepresentation() = default;
    FFIRepresentation(const FFIRepresentation&) = delete;
    FFIRepresentation& operator=(const FFIRepresentation&) = delete;

    Raw* rawValue() const { return rawValue_; }

protected:
    Raw* rawValue_; // Owned.
};

} // namespace vardun
