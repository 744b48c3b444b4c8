#pragma once

#include "core/handles/EngineBytes.h"
#include "core/handles/FFIRepresentation.h"
#include "core/flows/JSONNode.h"
#include "core/flows/KeyValue.h"
#include "core/flows/MultipartField.h"
#include "core/handles/OSTWebString.h"
#include "core/handles/RawString.h"
#include "core/flows/ResourceType.h"
#include "core/text/TextFormattingOptions.h"
#include "ostra.h"

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

// The body of one captured message and the views of its bytes. Nothing is
// cached: each view is asked from the engine when read, since the body may
// still grow. Bytes and raw texts are shared with the engine's buffer.
class Body : public FFIRepresentation<ostra_msg_body> {
public:
    struct GetWebStringResult {
        OSTWebString webString;
        bool isTrimmed;
    };

    // `finalized` is the message's own flag, which outlives the body.
    Body(ostra_msg_body* rawValue, bool& finalized) : FFIRepresentation(rawValue), isFinalized_(finalized) {}
    ~Body() override;

    static qint64 stringSoftLimitBytes();
    static qint64 recordLimitMinBytes();

    // Set once, when the message is reported complete.
    bool isFinalized() const { return isFinalized_; }
    void setFinalized() { isFinalized_ = true; }

    qint64 length() const;
    // The bytes received, recorded or not (an imported file's too).
    qint64 receivedLength() const;
    // Bytes arrived past the record limit and were not kept.
    bool isTruncated() const;
    bool isEmpty() const { return length() == 0; }
    // Why the bytes or the text differ from what the sender meant.
    struct DecodingIssues {
        bool contentDecodingFailed = false; // the bytes are as received
        bool unknownCharset = false;        // the text was read as UTF-8
        bool operator==(const DecodingIssues&) const = default;
    };
    DecodingIssues decodingIssues() const;
    // The recorded bytes; nothing when there are none.
    std::optional<EngineBytes> contentsNoCopy() const;

    // The body as text (decoded, converted from its charset); nothing when
    // it is not text. A negative count asks for 0 bytes.
    std::optional<QString> utf8String() const;
    std::optional<QString> utf8String(qint64 maxBytes) const;
    std::optional<RawString> rawUTF8String() const;
    std::optional<RawString> rawUTF8String(qint64 maxBytes) const;

    std::optional<OSTWebString> webString() const;
    std::optional<GetWebStringResult> webStringResult() const;
    // Throw EngineError when the text is not of that type.
    std::optional<OSTWebString> formattedWebString(ResourceType type, const TextFormattingOptions& options) const;
    std::optional<GetWebStringResult> formattedWebStringResult(ResourceType type,
                                                               const TextFormattingOptions& options) const;

    // Nothing unless finalized and non-empty; throws EngineError on invalid JSON.
    std::shared_ptr<JSONNode> asJSON() const;

    std::optional<std::vector<KeyValue>> asForm() const;
    std::optional<std::vector<KeyValue>> asFormEncoded() const;
    std::optional<std::vector<std::shared_ptr<MultipartField>>> asMultipart(const QString& boundary) const;

    // Whether the text starts with "#!".
    bool hasShellShebang() const;

private:
    bool& isFinalized_;
};

} // namespace vardun
