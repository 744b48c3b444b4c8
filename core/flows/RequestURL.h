#pragma once

#include "core/handles/FFIRepresentation.h"
#include "core/flows/KeyValue.h"
#include "core/text/StyledText.h"
#include "ostra.h"

#include <vector>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vardun {

// A request's target URL as the engine parsed it. Each part is read from
// the engine once, on first use, and kept; only stringWithoutQuery(),
// hasScheme() and hasQuery() ask afresh. Scheme and host texts are lower
// case; string() keeps the engine's text. Not thread-safe: read on one
// thread (the main thread once the flow is handed over).
class StyledURLBuilder;
class StyledPathAndQueryBuilder;

class RequestURL : public FFIRepresentation<ostra_uri>, public std::enable_shared_from_this<RequestURL> {
public:
    // Takes over the handle.
    explicit RequestURL(ostra_uri* rawValue);
    ~RequestURL() override;

    const QString& string() const;
    // Appends the bytes appendLiteralBytes(string()) would, straight from
    // the engine when the text was not made yet, without making or keeping
    // it: a sort by URL reads a million of them once.
    void appendStringBytes(std::string& out) const;
    // The same from the engine's bytes of a URL's text (Request::urlBytes()):
    // any thread.
    static void appendStringBytes(std::string_view engineText, std::string& out);
    const QString& lowercasedString() const;
    QString stringWithoutQuery() const;
    QString debugDescription() const { return string(); }

    bool hasScheme() const;
    std::optional<QString> scheme() const;
    std::optional<QString> hostname() const;
    // Only an explicit port; a URL without one has none, not the default.
    std::optional<uint16_t> port() const;
    std::optional<QString> hostPort() const;
    const QString& path() const;
    bool hasQuery() const;
    std::optional<QString> query() const;
    const QString& pathAndQuery() const;
    std::optional<QString> pathExtension() const;
    std::optional<QString> filename() const;

    // In query order; decoded, and as written in the URL.
    const std::vector<KeyValue>& queryPairs() const;
    const std::vector<KeyValue>& encodedQueryPairs() const;

    bool hostIsIPAddress() const;
    std::optional<QString> literalIPAddress() const;
    // The registrable domain of the host.
    std::optional<QString> eTldPlus1() const;

    // scheme "://" hostPort; nothing when either is missing. Writable: a
    // written value replaces the kept one.
    std::optional<QString> origin() const;
    void setOrigin(std::optional<QString> origin);
    // The text origin() gives, from the engine's bytes of the scheme and
    // host and port (null: none), without a URL object: any thread.
    static std::optional<QString> originFromBytes(std::string_view scheme, std::string_view hostPort);

    // http or https.
    bool isHTTPFamilyURL() const;
    // The target of "OPTIONS *".
    bool isAsteriskForm() const;
    // The registrable domain, else the literal IP address, else the host.
    std::optional<QString> rootHost() const;

    // The flow list's renderings, kept per font setting. Only a URL owned
    // by a shared pointer renders (the builders hold it weakly).
    const StyledText& styledString(const FontOptions& fontOptions) const;
    const StyledText& styledPathAndQuery(const FontOptions& fontOptions) const;

private:
    // "Not read yet" apart from "read as absent".
    template <class T>
    using Cache = std::optional<T>;

    mutable Cache<QString> string_;
    mutable Cache<QString> lowercasedString_;
    mutable Cache<std::optional<QString>> scheme_;
    mutable Cache<std::optional<QString>> hostname_;
    mutable Cache<std::optional<uint16_t>> port_;
    mutable Cache<std::optional<QString>> hostPort_;
    mutable Cache<QString> path_;
    mutable Cache<std::optional<QString>> query_;
    mutable Cache<QString> pathAndQuery_;
    mutable Cache<std::optional<QString>> pathExtension_;
    mutable Cache<std::optional<QString>> filename_;
    mutable Cache<std::vector<KeyValue>> queryPairs_;
    mutable Cache<std::vector<KeyValue>> encodedQueryPairs_;
    mutable Cache<bool> hostIsIPAddress_;
    mutable Cache<std::optional<QString>> literalIPAddress_;
    mutable Cache<std::optional<QString>> eTldPlus1_;
    mutable Cache<std::optional<QString>> origin_;
    mutable std::unique_ptr<StyledURLBuilder> styledURLBuilder_;
    mutable std::unique_ptr<StyledPathAndQueryBuilder> styledPathAndQueryBuilder_;
};

} // namespace vardun
