#pragma once

// Captured requests and the settings of the composer's tests.

#include "composer/model/RequestDraft.h"
#include "core/flows/Message.h"
#include "platform/UserDefaults.h"
#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

// Test failures print texts as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace vardun::testing {

// A request as the proxy records it, from its wire bytes: under a body
// record limit (0: none), finished or still arriving.
inline std::shared_ptr<Request> capturedRequest(const std::string& wire, size_t recordLimit = 0, bool completed = true)
{
    auto request = std::make_shared<Request>(
        ostra::http::makeMessageHandle(engineMessage(EngineKind::request, wire, nullptr, recordLimit)));
    request->setCompleted(completed);
    return request;
}

// The composer's settings start from their defaults in every test.
class ComposerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto* name : {"composerHTTPVersion", "composerAddDefaultUserAgent", "composerFollowRedirects",
                                 "composerValidateTLSCertificates", "composerTimeoutInSeconds"})
            platform::UserDefaults::standard().remove(QString::fromLatin1(name));
    }
};

// Rows as "key=value" with a "-" in front of a disabled one.
inline QStringList rowsText(const KeyValueItems& rows)
{
    QStringList out;
    for (const auto& row : rows)
        out << (row->isEnabled() ? QString() : QStringLiteral("-")) + row->key() + QLatin1Char('=') + row->value();
    return out;
}

// A body's contents as text: form rows as rowsText joined with "&", bytes in
// hex, a file's path.
inline QString bodyText(const RequestBody& body)
{
    switch (body.kind()) {
    case RequestBody::Kind::form:
        return rowsText(body.formItems()).join(QLatin1Char('&'));
    case RequestBody::Kind::text:
        return body.textValue();
    case RequestBody::Kind::binary:
        return QString::fromLatin1(body.data().toHex());
    case RequestBody::Kind::file:
        return body.filePath();
    case RequestBody::Kind::none:
        break;
    }
    return {};
}

} // namespace vardun::testing
