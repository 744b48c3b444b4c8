#pragma once

#include "foundation/alerts/ErrorDescription.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace vardun {

// Failures raised by the core itself.
class CoreError : public std::exception, public DescribedError {
public:
    enum class Kind { internal, keychain, x509 };

    static CoreError internal(QString text) { return CoreError(Kind::internal, std::move(text), std::nullopt); }
    static CoreError keychain(QString text, std::optional<QString> suggestion = std::nullopt)
    {
        return CoreError(Kind::keychain, std::move(text), std::move(suggestion));
    }
    static CoreError x509(QString text) { return CoreError(Kind::x509, std::move(text), std::nullopt); }

    Kind kind() const { return kind_; }
    QString errorDescription() const override { return text_; }
    // Only keychain failures carry one.
    const std::optional<QString>& recoverySuggestion() const { return suggestion_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    CoreError(Kind kind, QString text, std::optional<QString> suggestion)
        : kind_(kind), text_(std::move(text)), suggestion_(std::move(suggestion)), what_(text_.toStdString())
    {
    }

    Kind kind_;
    QString text_;
    std::optional<QString> suggestion_;
    std::string what_;
};

} // namespace vardun
