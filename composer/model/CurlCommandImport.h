#pragma once

#include "composer/model/RequestDraft.h"

namespace vardun {

// Why a pasted curl command cannot become the draft's request.
class CurlCommandImportError : public ComposerError {
public:
    enum class Kind { conflictingHeader, unsupportedFeature };

    static CurlCommandImportError conflictingHeader(const QString& headerName);
    static CurlCommandImportError unsupportedFeature(const QString& message);

    Kind kind() const { return kind_; }

private:
    CurlCommandImportError(Kind kind, QString description) : ComposerError(std::move(description)), kind_(kind) {}
    Kind kind_;
};

} // namespace vardun
