#pragma once

#include <QString>

#include <exception>

namespace vardun {

// An error that words its own description for the user (the core's and the
// engine's errors), so that the alerts need not know the libraries above.
class DescribedError {
public:
    virtual ~DescribedError() = default;
    virtual QString errorDescription() const = 0;
};

// The text the user is shown for a caught error: a described error's own
// description, a domain error's localized description, else what() of any
// standard exception.
QString errorDescription(const std::exception_ptr& error);

// A library's message ("cannot listen on ...", written to follow a colon)
// as a sentence of its own: its first letter in upper case.
QString asSentence(const QString& message);

} // namespace vardun
