#pragma once

#include "core/handles/FFIRepresentation.h"
#include "ostra.h"

#include <QString>

#include <optional>

namespace vardun {

// A media type the engine parsed (a message's Content-Type) or named (a
// resource type's). Fields are read once and kept; parameter() asks the
// engine each time. Not thread-safe.
class MIME : public FFIRepresentation<ostra_mime> {
public:
    // Takes over the handle.
    explicit MIME(ostra_mime* rawValue);
    ~MIME() override;

    // The whole media type, in the engine's normal form.
    const QString& value() const;
    // type/subtype without parameters.
    const QString& essence() const;
    const QString& topLevelType() const;
    // Without the structured-syntax suffix: "svg" of "image/svg+xml".
    const QString& subtype() const;
    // "xml" of "image/svg+xml"; nothing without one.
    std::optional<QString> suffix() const;
    // The named parameter's value (name without regard to ASCII case).
    std::optional<QString> parameter(const QString& name) const;
    QString description() const { return value(); }

private:
    mutable std::optional<QString> value_;
    mutable std::optional<QString> essence_;
    mutable std::optional<QString> topLevelType_;
    mutable std::optional<QString> subtype_;
    mutable std::optional<std::optional<QString>> suffix_;
};

} // namespace vardun
