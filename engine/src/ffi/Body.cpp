#include "body/FormParser.h"
#include "body/MultipartParser.h"
#include "body/TextDecoding.h"
#include "ffi/Boundary.h"
#include "ffi/FieldVector.h"
#include "format/Formatter.h"
#include "format/ProtobufText.h"
#include "http/Message.h"
#include "ostra.h"
#include "text/WebString.h"

#include <deque>

using ostra::guarded;
using ostra::http::MessageBody;

namespace {

const MessageBody* bodyOf(const ostra_msg_body* b)
{
    return b ? b->body.get() : nullptr;
}

Bytes bytesOfText(const std::shared_ptr<const std::string>& text)
{
    return ostra::makeBytes(text, reinterpret_cast<const uint8_t*>(text->data()), text->size());
}

ostra_utf8_result utf8Result(const MessageBody* body, size_t maxBytes)
{
    const ostra_utf8_result none {false, ostra::noBytes()};
    if (!body)
        return none;
    return guarded(nullptr, none, [&] {
        auto text = body->text(maxBytes);
        if (!text)
            return none;
        return ostra_utf8_result {true, bytesOfText(text->utf8)};
    });
}

const uint8_t* u8(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

const uint8_t* u8(std::string_view s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

ostra_form_field_vec formVector(const ostra_msg_body* body, bool decode)
{
    const ostra_form_field_vec none {nullptr, 0, 0};
    const auto* b = bodyOf(body);
    if (!b)
        return none;
    return guarded(nullptr, none, [&] {
        const auto decoded = b->decoded();
        auto fields = ostra::parseUrlEncodedForm(decoded.bytes, decode);
        if (!fields)
            return none;
        auto keeper = std::make_shared<const ostra::FormFields>(std::move(*fields));
        auto* out = ostra::allocateFields<ostra_form_field>(keeper->size(), keeper);
        for (size_t i = 0; i < keeper->size(); ++i) {
            const auto& [name, value] = (*keeper)[i];
            out[i] = ostra_form_field {u8(name), name.size(), u8(value), value.size()};
        }
        return ostra_form_field_vec {out, keeper->size(), keeper->size()};
    });
}

// What the parts of a multipart vector point into.
struct MultipartKeeper {
    std::shared_ptr<const void> body; // keeps the decoded bytes
    std::deque<std::string> texts;    // stable addresses
};

} // namespace

extern "C" {

void ostra_msg_body_free(ostra_msg_body* body)
{
    delete body;
}

size_t ostra_msg_body_string_soft_limit_bytes(void)
{
    return MessageBody::kStringSoftLimitBytes;
}

size_t ostra_msg_body_record_limit_min_bytes(void)
{
    return MessageBody::kRecordLimitMinBytes;
}

size_t ostra_msg_body_len(const ostra_msg_body* body)
{
    const auto* b = bodyOf(body);
    return b ? b->raw().length() : 0;
}

uint64_t ostra_msg_body_received_len(const ostra_msg_body* body)
{
    const auto* b = bodyOf(body);
    return b ? b->raw().receivedLength() : 0;
}

bool ostra_msg_body_is_truncated(const ostra_msg_body* body)
{
    const auto* b = bodyOf(body);
    return b && b->raw().isTruncated();
}

uint32_t ostra_msg_body_get_decoding_issues(const ostra_msg_body* body)
{
    const auto* b = bodyOf(body);
    if (!b)
        return 0;
    return guarded(nullptr, uint32_t(0), [&] {
        uint32_t issues = 0;
        const auto decoded = b->decoded();
        if (decoded.failed)
            issues |= OSTRA_BODY_DECODING_FAILED;
        // A byte-order mark overrides the charset, so only its absence
        // leaves an unknown one in charge.
        if (b->charset() && ostra::decodeText(decoded.bytes.substr(0, 4), *b->charset()).unknownCharset)
            issues |= OSTRA_BODY_UNKNOWN_CHARSET;
        return issues;
    });
}

Bytes ostra_msg_body_get_data(const ostra_msg_body* body)
{
    const auto* b = bodyOf(body);
    if (!b)
        return ostra::noBytes();
    return guarded(nullptr, ostra::noBytes(), [&] {
        // What the message carries: content-decoded, shared without a copy.
        const auto d = b->decoded();
        return ostra::makeBytes(d.keeper, u8(d.bytes), d.bytes.size());
    });
}

ostra_utf8_result ostra_msg_body_get_utf8_string(const ostra_msg_body* body)
{
    return utf8Result(bodyOf(body), SIZE_MAX);
}

ostra_utf8_result ostra_msg_body_get_utf8_string_limited(const ostra_msg_body* body, size_t max_bytes)
{
    return utf8Result(bodyOf(body), max_bytes);
}

ostra_web_string_result ostra_msg_body_get_web_string(const ostra_msg_body* body)
{
    const ostra_web_string_result none {nullptr, false};
    const auto* b = bodyOf(body);
    if (!b)
        return none;
    return guarded(nullptr, none, [&] {
        auto text = b->text();
        if (!text)
            return none;
        return ostra_web_string_result {ostra::makeWebStringFromUtf8(*text->utf8), text->trimmed};
    });
}

ostra_web_string_result ostra_msg_body_get_web_string_formatted(const ostra_msg_body* body, uint32_t resource_type,
                                                                ostra_formatting_options options, ostra_error** err)
{
    const ostra_web_string_result none {nullptr, false};
    const auto* b = bodyOf(body);
    if (!b)
        return none;
    return guarded(err, none, [&] {
        // Protocol Buffers and gRPC are binary: their text is made from the
        // bytes, as far as they came.
        const auto type = ostra::resourceTypeFromEngineValue(resource_type);
        if (type == ostra::ResourceType::protobuf || type == ostra::ResourceType::grpc) {
            const auto decoded = b->decoded();
            const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(decoded.bytes.data()),
                                                 decoded.bytes.size());
            const auto layout = ostra::FormatOptions::from(options);
            const std::string formatted = type == ostra::ResourceType::grpc ? ostra::formatGrpc(bytes, layout)
                                                                            : ostra::formatProtobuf(bytes, layout);
            return ostra_web_string_result {ostra::makeWebStringFromUtf8(formatted), decoded.truncated};
        }
        auto text = b->text();
        if (!text)
            return none;
        const std::string formatted = ostra::formatText(static_cast<int>(resource_type), *text->utf8, options);
        return ostra_web_string_result {ostra::makeWebStringFromUtf8(formatted), text->trimmed};
    });
}

uint8_t ostra_msg_body_has_shell_shebang(const ostra_msg_body* body)
{
    const auto* b = bodyOf(body);
    if (!b)
        return 0;
    return guarded(nullptr, uint8_t(0), [&] {
        auto text = b->text(2);
        return uint8_t(text && text->utf8->starts_with("#!") ? 1 : 0);
    });
}

ostra_form_field_vec ostra_msg_body_as_form(const ostra_msg_body* body)
{
    return formVector(body, true);
}

ostra_form_field_vec ostra_msg_body_as_form_encoded(const ostra_msg_body* body)
{
    return formVector(body, false);
}

void ostra_form_field_vec_free(ostra_form_field_vec* vec)
{
    if (!vec)
        return;
    ostra::freeFields(vec->ptr);
    *vec = ostra_form_field_vec {nullptr, 0, 0};
}

ostra_multipart_field_vec ostra_msg_body_as_multipart(const ostra_msg_body* body, const char* boundary)
{
    const ostra_multipart_field_vec none {nullptr, 0, 0};
    const auto* b = bodyOf(body);
    if (!b || !boundary)
        return none;
    return guarded(nullptr, none, [&] {
        auto keeper = std::make_shared<MultipartKeeper>();
        const auto decoded = b->decoded();
        keeper->body = decoded.keeper;
        auto parts = ostra::parseMultipart(decoded.bytes, boundary);
        if (!parts)
            return none;
        auto* out = ostra::allocateFields<ostra_multipart_field>(parts->size(), keeper);
        ostra_multipart_field_vec vec {out, parts->size(), parts->size()};
        try {
            for (size_t i = 0; i < parts->size(); ++i) {
                const auto& p = (*parts)[i];
                auto& f = out[i];
                f.data = ostra::noBytes();
                const auto& name = keeper->texts.emplace_back(p.name);
                f.name = u8(name);
                f.name_len = name.size();
                if (p.filename) {
                    const auto& filename = keeper->texts.emplace_back(*p.filename);
                    f.filename = u8(filename);
                    f.filename_len = filename.size();
                }
                std::optional<ostra::Mime> partType;
                if (p.contentType) {
                    const auto& type = keeper->texts.emplace_back(*p.contentType);
                    f.content_type = u8(type);
                    f.content_type_len = type.size();
                    partType = ostra::Mime::parse(type);
                }
                if (p.isText) {
                    std::optional<std::string_view> charset;
                    if (partType && partType->charset())
                        charset = *partType->charset();
                    const auto& text = keeper->texts.emplace_back(ostra::decodeText(p.content, charset).utf8);
                    f.text = u8(text);
                    f.text_len = text.size();
                } else {
                    f.data = ostra::makeBytes(keeper->body, u8(p.content), p.content.size());
                }
            }
        } catch (...) {
            ostra_multipart_field_vec_free(&vec);
            throw;
        }
        return vec;
    });
}

void ostra_multipart_field_vec_free(ostra_multipart_field_vec* vec)
{
    if (!vec)
        return;
    for (size_t i = 0; vec->ptr && i < vec->len; ++i)
        ostra_bytes_free(&vec->ptr[i].data);
    ostra::freeFields(vec->ptr);
    *vec = ostra_multipart_field_vec {nullptr, 0, 0};
}

} // extern "C"
