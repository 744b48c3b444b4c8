#pragma once

#include <exception>

namespace vardun {

// How a stream ended: it finished, or it failed with an error. A stream
// delivers at most one completion and no values after it.
class Completion {
public:
    static Completion finished() { return Completion(false, nullptr); }
    // A failure without an exception object is still a failure.
    static Completion failure(std::exception_ptr error) { return Completion(true, std::move(error)); }

    bool isFinished() const { return !failed_; }
    bool isFailure() const { return failed_; }
    // The error of a failure; null for a finished stream.
    const std::exception_ptr& error() const { return error_; }

private:
    Completion(bool failed, std::exception_ptr error) : failed_(failed), error_(std::move(error)) {}

    bool failed_;
    std::exception_ptr error_;
};

} // namespace vardun
