#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vardun {

// The error domains the application reports in. The names are stored and
// compared as they are, so they keep the established spellings.
inline constexpr const char* kUrlErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kOstraErrorDomain = "OstraErrorDomain";

// The URL error domain's code for a location that cannot be used as given.
inline constexpr std::int64_t kUrlErrorBadUrl = -1000;

// An error of a domain, with a code and a text for the user.
// what() is the localized description in UTF-8.
class DomainError : public std::runtime_error {
public:
    DomainError(std::string domain, std::int64_t code, const std::string& localizedDescription)
        : std::runtime_error(localizedDescription), domain_(std::move(domain)), code_(code)
    {
    }
    DomainError(const char* domain, std::int64_t code, const char* localizedDescription)
        : DomainError(std::string(domain), code, std::string(localizedDescription))
    {
    }
    DomainError(const QString& domain, std::int64_t code, const QString& localizedDescription)
        : DomainError(domain.toStdString(), code, localizedDescription.toStdString())
    {
    }

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    QString localizedDescription() const { return QString::fromUtf8(what()); }

    // Why it failed and what the user can do, shown under the description
    // when the error is shown in an alert; absent unless set.
    const std::optional<QString>& localizedFailureReason() const { return failureReason_; }
    const std::optional<QString>& localizedRecoverySuggestion() const { return recoverySuggestion_; }
    DomainError& setLocalizedFailureReason(std::optional<QString> reason)
    {
        failureReason_ = std::move(reason);
        return *this;
    }
    DomainError& setLocalizedRecoverySuggestion(std::optional<QString> suggestion)
    {
        recoverySuggestion_ = std::move(suggestion);
        return *this;
    }

private:
    std::string domain_;
    std::int64_t code_;
    std::optional<QString> failureReason_;
    std::optional<QString> recoverySuggestion_;
};

// An error of the application's own domain ("OstraErrorDomain").
inline DomainError makeOstraError(const QString& message, std::int64_t code)
{
    return DomainError(QString::fromLatin1(kOstraErrorDomain), code, message);
}

} // namespace vardun
