#include "core/flows/Body.h"

#include "core/handles/EngineError.h"
#include "core/flows/JSONValue.h"

#include "core/handles/Utf8Text.h"

#include <algorithm>
#include <limits>

namespace vardun {

namespace {

std::optional<QString> takeText(ostra_utf8_result result)
{
    if (!result.present || !result.bytes.start)
        return std::nullopt;
    auto text = decodeUtf8(result.bytes.start, result.bytes.len);
    ostra_bytes_free(&result.bytes);
    return text;
}

std::optional<RawString> takeRaw(ostra_utf8_result result)
{
    if (!result.present)
        return std::nullopt;
    return RawString(result.bytes);
}

size_t byteCount(qint64 maxBytes)
{
    return static_cast<size_t>(std::max<qint64>(maxBytes, 0));
}

std::optional<std::vector<KeyValue>> takeForm(ostra_form_field_vec vec)
{
    if (!vec.ptr)
        return std::nullopt;
    std::vector<KeyValue> out;
    out.reserve(vec.len);
    for (size_t i = 0; i < vec.len; ++i) {
        const auto& f = vec.ptr[i];
        out.emplace_back(decodeUtf8(f.name, f.name_len).value_or(QString()),
                         decodeUtf8(f.value, f.value_len).value_or(QString()));
    }
    ostra_form_field_vec_free(&vec);
    return out;
}

} // namespace

Body::~Body()
{
    ostra_msg_body_free(rawValue_);
}

qint64 Body::stringSoftLimitBytes()
{
    return static_cast<qint64>(ostra_msg_body_string_soft_limit_bytes());
}

qint64 Body::recordLimitMinBytes()
{
    return static_cast<qint64>(ostra_msg_body_record_limit_min_bytes());
}

qint64 Body::length() const
{
    return static_cast<qint64>(ostra_msg_body_len(rawValue_));
}

qint64 Body::receivedLength() const
{
    // Held to the signed range: a count past it is no size a view shows.
    return static_cast<qint64>(
        std::min<uint64_t>(ostra_msg_body_received_len(rawValue_), std::numeric_limits<qint64>::max()));
}

bool Body::isTruncated() const
{
    return ostra_msg_body_is_truncated(rawValue_);
}

Body::DecodingIssues Body::decodingIssues() const
{
    const uint32_t issues = ostra_msg_body_get_decoding_issues(rawValue_);
    return {(issues & OSTRA_BODY_DECODING_FAILED) != 0, (issues & OSTRA_BODY_UNKNOWN_CHARSET) != 0};
}

std::optional<EngineBytes> Body::contentsNoCopy() const
{
    Bytes record = ostra_msg_body_get_data(rawValue_);
    if (!record.start)
        return std::nullopt;
    if (record.len == 0) {
        ostra_bytes_free(&record);
        return std::nullopt;
    }
    return EngineBytes::take(record);
}

std::optional<QString> Body::utf8String() const
{
    return takeText(ostra_msg_body_get_utf8_string(rawValue_));
}

std::optional<QString> Body::utf8String(qint64 maxBytes) const
{
    return takeText(ostra_msg_body_get_utf8_string_limited(rawValue_, byteCount(maxBytes)));
}

std::optional<RawString> Body::rawUTF8String() const
{
    return takeRaw(ostra_msg_body_get_utf8_string(rawValue_));
}

std::optional<RawString> Body::rawUTF8String(qint64 maxBytes) const
{
    return takeRaw(ostra_msg_body_get_utf8_string_limited(rawValue_, byteCount(maxBytes)));
}

std::optional<Body::GetWebStringResult> Body::webStringResult() const
{
    auto r = ostra_msg_body_get_web_string(rawValue_);
    if (!r.ptr)
        return std::nullopt;
    return GetWebStringResult {OSTWebString(r.ptr), r.trimmed};
}

std::optional<OSTWebString> Body::webString() const
{
    auto r = webStringResult();
    if (!r)
        return std::nullopt;
    return std::move(r->webString);
}

std::optional<Body::GetWebStringResult> Body::formattedWebStringResult(ResourceType type,
                                                                       const TextFormattingOptions& options) const
{
    const ostra_web_string_result r = EngineError::withUnsafeMutablePointer([&](ostra_error** err) {
        auto out = ostra_msg_body_get_web_string_formatted(rawValue_, engineValue(type), options.engineValue(), err);
        if (*err) {
            // A text handed back together with an error is not used.
            ostra_web_string_free(out.ptr);
            out.ptr = nullptr;
        }
        return out;
    });
    if (!r.ptr)
        return std::nullopt;
    return GetWebStringResult {OSTWebString(r.ptr), r.trimmed};
}

std::optional<OSTWebString> Body::formattedWebString(ResourceType type, const TextFormattingOptions& options) const
{
    auto r = formattedWebStringResult(type, options);
    if (!r)
        return std::nullopt;
    return std::move(r->webString);
}

std::shared_ptr<JSONNode> Body::asJSON() const
{
    // An incomplete body is never parsed: half a document is not JSON.
    if (!isFinalized_ || length() == 0)
        return nullptr;
    auto bytes = contentsNoCopy();
    if (!bytes)
        return nullptr;
    ostra_json_value* value = EngineError::withUnsafeMutablePointer([&](ostra_error** err) {
        return ostra_parse_json(reinterpret_cast<const uint8_t*>(bytes->data()), static_cast<size_t>(bytes->size()),
                                err);
    });
    if (!value)
        return nullptr;
    return JSONNode::makeRoot(std::make_shared<JSONValue>(value));
}

std::optional<std::vector<KeyValue>> Body::asForm() const
{
    return takeForm(ostra_msg_body_as_form(rawValue_));
}

std::optional<std::vector<KeyValue>> Body::asFormEncoded() const
{
    return takeForm(ostra_msg_body_as_form_encoded(rawValue_));
}

std::optional<std::vector<std::shared_ptr<MultipartField>>> Body::asMultipart(const QString& boundary) const
{
    const QByteArray b = boundary.toUtf8();
    auto vec = ostra_msg_body_as_multipart(rawValue_, b.constData());
    if (!vec.ptr)
        return std::nullopt;
    std::vector<std::shared_ptr<MultipartField>> out;
    out.reserve(vec.len);
    for (size_t i = 0; i < vec.len; ++i)
        out.push_back(std::make_shared<MultipartField>(vec.ptr[i]));
    ostra_multipart_field_vec_free(&vec);
    return out;
}

bool Body::hasShellShebang() const
{
    return ostra_msg_body_has_shell_shebang(rawValue_) != 0;
}

} // namespace vardun
