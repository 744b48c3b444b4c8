#include "core/flows/RequestURL.h"

#include "core/handles/EngineError.h"
#include "core/handles/KeptText.h"
#include "core/handles/LiteralString.h"
#include "core/text/StyledURLBuilder.h"
#include "core/handles/Utf8Text.h"

#include <algorithm>
#include <string_view>

namespace vardun {

namespace {

std::optional<QString> lowercased(std::optional<QString> text)
{
    if (text)
        return text->toLower();
    return text;
}

QString utf8(const char* ptr, size_t len)
{
    return decodeUtf8Lossy(ptr, static_cast<qsizetype>(len));
}

template <class Vec>
std::vector<KeyValue> copyPairs(const Vec& vec)
{
    std::vector<KeyValue> pairs;
    pairs.reserve(vec.len);
    for (size_t i = 0; i < vec.len; ++i) {
        const ostra_uri_query_pair& pair = vec.ptr[i];
        pairs.emplace_back(utf8(pair.key, pair.key_len), utf8(pair.value, pair.value_len));
    }
    return pairs;
}

} // namespace

RequestURL::RequestURL(ostra_uri* rawValue) : FFIRepresentation(rawValue) {}

const StyledText& RequestURL::styledString(const FontOptions& fontOptions) const
{
    if (!styledURLBuilder_)
        styledURLBuilder_ = std::make_unique<StyledURLBuilder>(weak_from_this());
    return styledURLBuilder_->attributedString(fontOptions);
}

const StyledText& RequestURL::styledPathAndQuery(const FontOptions& fontOptions) const
{
    if (!styledPathAndQueryBuilder_)
        styledPathAndQueryBuilder_ = std::make_unique<StyledPathAndQueryBuilder>(weak_from_this());
    return styledPathAndQueryBuilder_->attributedString(fontOptions);
}

RequestURL::~RequestURL()
{
    ostra_uri_free(rawValue_);
}

const QString& RequestURL::string() const
{
    if (!string_)
        string_ = takeEngineString(ostra_uri_string(rawValue_));
    return *string_;
}

const QString& RequestURL::lowercasedString() const
{
    if (!lowercasedString_)
        lowercasedString_ = string().toLower();
    return *lowercasedString_;
}

void RequestURL::appendStringBytes(std::string& out) const
{
    if (string_) {
        appendLiteralBytes(*string_, out);
        return;
    }
    const ostra_str_ref text = ostra_uri_string_ref(rawValue_);
    appendStringBytes(std::string_view(text.ptr ? text.ptr : "", text.ptr ? text.len : 0), out);
}

void RequestURL::appendStringBytes(std::string_view bytes, std::string& out)
{
    // ASCII decodes and encodes back to itself; anything else goes the
    // text's own way (ill-formed bytes make an empty text).
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        out.append(bytes);
    else
        appendLiteralBytes(decodeUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).value_or(QString()), out);
}

QString RequestURL::stringWithoutQuery() const
{
    return takeEngineString(ostra_uri_string_no_query(rawValue_));
}

bool RequestURL::hasScheme() const
{
    return ostra_uri_has_scheme(rawValue_);
}

std::optional<QString> RequestURL::scheme() const
{
    if (!scheme_)
        scheme_ = lowercased(copyKeptText(ostra_uri_scheme(rawValue_)));
    return *scheme_;
}

std::optional<QString> RequestURL::hostname() const
{
    if (!hostname_)
        hostname_ = lowercased(copyKeptText(ostra_uri_host(rawValue_)));
    return *hostname_;
}

std::optional<uint16_t> RequestURL::port() const
{
    if (!port_) {
        if (ostra_uri_has_port(rawValue_))
            port_ = std::optional<uint16_t>(ostra_uri_port(rawValue_));
        else
            port_ = std::optional<uint16_t>();
    }
    return *port_;
}

std::optional<QString> RequestURL::hostPort() const
{
    if (!hostPort_)
        hostPort_ = lowercased(copyKeptText(ostra_uri_hostport(rawValue_)));
    return *hostPort_;
}

const QString& RequestURL::path() const
{
    if (!path_)
        path_ = copyRequiredKeptText(ostra_uri_path(rawValue_));
    return *path_;
}

bool RequestURL::hasQuery() const
{
    return ostra_uri_has_query(rawValue_);
}

std::optional<QString> RequestURL::query() const
{
    if (!query_)
        query_ = copyKeptText(ostra_uri_query(rawValue_));
    return *query_;
}

const QString& RequestURL::pathAndQuery() const
{
    if (!pathAndQuery_)
        pathAndQuery_ = copyRequiredKeptText(ostra_uri_path_and_query(rawValue_));
    return *pathAndQuery_;
}

std::optional<QString> RequestURL::pathExtension() const
{
    if (!pathExtension_)
        pathExtension_ = copyKeptText(ostra_uri_extension(rawValue_));
    return *pathExtension_;
}

std::optional<QString> RequestURL::filename() const
{
    if (!filename_)
        filename_ = takeOptionalEngineString(ostra_uri_filename(rawValue_));
    return *filename_;
}

const std::vector<KeyValue>& RequestURL::queryPairs() const
{
    if (!queryPairs_) {
        ostra_uri_query_pair_vec vec {nullptr, 0, 0};
        ostra_uri_query_pairs(rawValue_, &vec);
        queryPairs_ = copyPairs(vec);
        ostra_uri_query_pair_vec_free(&vec);
    }
    return *queryPairs_;
}

const std::vector<KeyValue>& RequestURL::encodedQueryPairs() const
{
    if (!encodedQueryPairs_) {
        ostra_uri_query_pair_ref_vec vec {nullptr, 0, 0};
        ostra_uri_query_pairs_encoded(rawValue_, &vec);
        encodedQueryPairs_ = copyPairs(vec);
        ostra_uri_query_pair_ref_vec_free(&vec);
    }
    return *encodedQueryPairs_;
}

bool RequestURL::hostIsIPAddress() const
{
    if (!hostIsIPAddress_)
        hostIsIPAddress_ = ostra_uri_host_is_ip(rawValue_);
    return *hostIsIPAddress_;
}

std::optional<QString> RequestURL::literalIPAddress() const
{
    if (!literalIPAddress_) {
        literalIPAddress_ = lowercased(copyKeptText(ostra_uri_ipaddr(rawValue_)));
        // The address answers the flag too, without another engine call.
        hostIsIPAddress_ = literalIPAddress_->has_value();
    }
    return *literalIPAddress_;
}

std::optional<QString> RequestURL::eTldPlus1() const
{
    if (!eTldPlus1_)
        eTldPlus1_ = lowercased(copyKeptText(ostra_uri_etld_plus1(rawValue_)));
    return *eTldPlus1_;
}

std::optional<QString> RequestURL::origin() const
{
    if (!origin_) {
        const auto s = scheme();
        const auto hp = hostPort();
        origin_ = s && hp ? std::optional<QString>(*s + QStringLiteral("://") + *hp) : std::nullopt;
    }
    return *origin_;
}

std::optional<QString> RequestURL::originFromBytes(std::string_view scheme, std::string_view hostPort)
{
    // As scheme() and hostPort() read the same texts.
    const auto text = [](std::string_view bytes) {
        return lowercased(copyKeptText(ostra_str_ref {bytes.data(), bytes.size()}));
    };
    const auto s = text(scheme);
    const auto hp = text(hostPort);
    return s && hp ? std::optional<QString>(*s + QStringLiteral("://") + *hp) : std::nullopt;
}

void RequestURL::setOrigin(std::optional<QString> origin)
{
    origin_ = std::move(origin);
}

bool RequestURL::isHTTPFamilyURL() const
{
    const auto s = scheme();
    return s && (*s == QLatin1String("http") || *s == QLatin1String("https"));
}

bool RequestURL::isAsteriskForm() const
{
    return path() == QLatin1String("*");
}

std::optional<QString> RequestURL::rootHost() const
{
    if (auto domain = eTldPlus1())
        return domain;
    if (auto address = literalIPAddress())
        return address;
    return hostname();
}

} // namespace vardun
