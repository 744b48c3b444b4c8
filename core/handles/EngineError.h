#pragma once

#include "foundation/alerts/ErrorDescription.h"
#include "ostra.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace vardun {

// The failure of an engine call: owns the engine's error object. Copies
// share it (exceptions are copied when thrown).
class EngineError : public std::exception, public DescribedError {
public:
    // Takes over the handle (non-null).
    explicit EngineError(ostra_error* rawValue);
    ~EngineError() override;

    ostra_error* rawValue() const { return rawValue_.get(); }

    // The engine's message, and the message with its causes.
    QString message() const;
    QString messageChain() const;
    // What the user is shown; the message unless a subclass refines it.
    QString errorDescription() const override;

    const char* what() const noexcept override;

    // The one way to make a fallible engine call: `body` receives the error
    // slot; a slot set after the call is the failure, whatever `body`
    // answered, and is thrown as an EngineError (or ErrorType).
    template <class ErrorType = EngineError, class F>
    static auto withUnsafeMutablePointer(F&& body)
    {
        ostra_error* slot = nullptr;
        if constexpr (std::is_void_v<decltype(body(&slot))>) {
            body(&slot);
            if (slot)
                throw ErrorType(slot);
        } else {
            auto result = body(&slot);
            if (slot)
                throw ErrorType(slot);
            return result;
        }
    }

private:
    std::shared_ptr<ostra_error> rawValue_;
    mutable std::string what_;
};

// An error of the certificate functions; its description turns the
// bracketed codes of the message ("[invalid_ca]") into words ("Invalid Ca"),
// one per line. The engine's own form, one code and its cause ("[code] the
// data is not ..."), adds the cause as a sentence on the next line.
class EngineX509Error : public EngineError {
public:
    using EngineError::EngineError;
    QString errorDescription() const override;
};

// Reads an engine text (owned: freed here). No text, or text that is not
// UTF-8, gives an empty string.
QString takeEngineString(ostra_boxed_str boxed);
// The same, telling "no text" apart.
std::optional<QString> takeOptionalEngineString(ostra_boxed_str boxed);

} // namespace vardun
