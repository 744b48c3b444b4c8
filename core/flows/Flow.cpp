#include "core/flows/Flow.h"
#include "core/handles/EngineUUID.h"

#include "core/handles/EngineError.h"
#include "core/handles/Utf8Text.h"

#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

namespace vardun {

namespace {

// One value, at once, then finished.
Publisher<std::monostate> justOne()
{
    return Publisher<std::monostate>([](Subscriber<std::monostate> subscriber) {
        subscriber.onValue(std::monostate {});
        if (subscriber.onCompletion)
            subscriber.onCompletion(Completion::finished());
        return AnyCancellable();
    });
}

// Every value of every publisher, as they come.
Publisher<std::monostate> merge(std::vector<Publisher<std::monostate>> publishers)
{
    using Inner = Publisher<std::monostate>;
    Publisher<Inner> sources([publishers = std::move(publishers)](Subscriber<Inner> subscriber) {
        for (const auto& p : publishers)
            subscriber.onValue(p);
        if (subscriber.onCompletion)
            subscriber.onCompletion(Completion::finished());
        return AnyCancellable();
    });
    return sources.flatMap([](const Inner& inner) { return inner; });
}

// An engine text that may be absent: strict UTF-8, released after reading.
std::optional<QString> takeOptionalBytes(ostra_optional_bytes record)
{
    if (!record.present || !record.bytes.start)
        return std::nullopt;
    auto text = decodeUtf8(record.bytes.start, record.bytes.len);
    ostra_bytes_free(&record.bytes);
    return text;
}

Duration nanoseconds(int64_t count)
{
    return Duration(std::chrono::nanoseconds(std::max<int64_t>(count, 0)));
}

QDateTime dateFromNanoseconds(uint64_t nanos)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(nanos / 1'000'000), QTimeZone::utc());
}

} // namespace

Flow::Flow(ostra_flow* handle)
{
    ostra_flow_move_into(handle, &engineFlow_);
    flowID_ = uuidFromEngine(ostra_flow_get_id(rawValue()));
    const auto number = ostra_flow_get_number(rawValue());
    number_ = number.present && number.value >= 0
                  ? static_cast<qint32>(std::min<int64_t>(number.value, std::numeric_limits<qint32>::max()))
                  : 0;
}

Flow::~Flow()
{
    delete extras_.load(std::memory_order_acquire);
    // The messages hold engine handles of their own; the flow's goes last.
    response_.reset();
    request_.reset();
    ostra_flow_end_in_room(rawValue());
}

Flow::Extras& Flow::extras() const
{
    Extras* made = extras_.load(std::memory_order_acquire);
    if (made)
        return *made;
    auto* fresh = new Extras;
    // On failure `made` becomes the one another thread made first.
    if (extras_.compare_exchange_strong(made, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return *fresh;
    delete fresh;
    return *made;
}

Flow::Details& Flow::details() const
{
    auto& details = extras().details;
    if (!details)
        details = std::make_unique<Details>();
    return *details;
}

void Flow::setNumber(qint64 number)
{
    number_ = static_cast<qint32>(
        std::clamp<qint64>(number, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    if (number > 0)
        ostra_flow_set_number(rawValue(), number);
}

std::optional<QUuid> Flow::callID() const
{
    const auto id = ostra_flow_get_call_id(rawValue());
    if (!id.present)
        return std::nullopt;
    return uuidFromEngine(id.id);
}

bool Flow::isStarred() const
{
    return ostra_flow_is_starred(rawValue());
}

void Flow::setStarred(bool starred)
{
    ostra_flow_set_starred(rawValue(), starred);
}

std::optional<QString> Flow::notes() const
{
    return takeOptionalBytes(ostra_flow_get_notes(rawValue()));
}

bool Flow::isRulesModified() const
{
    return ostra_flow_is_rules_modified(rawValue());
}

std::optional<QString> Flow::originalAltSvc() const
{
    return takeOptionalEngineString(ostra_flow_get_original_alt_svc(rawValue()));
}

void Flow::setRequest(std::shared_ptr<Request> request)
{
    request_ = std::move(request);
    request_->setFlow(shared_from_this());
    isTunneled_ = ostra_flow_is_upgrade_requested(rawValue());
}

void Flow::setResponse(std::shared_ptr<Response> response)
{
    response_ = std::move(response);
    if (!response_)
        return;
    response_->setFlow(shared_from_this());
    // A copy: a subscriber may replace the response while it is being sent.
    const auto sent = response_;
    if (Extras* made = extras_.load(std::memory_order_acquire))
        made->response.send(sent);
}

std::optional<QString> Flow::downloadCompressionMethod() const
{
    if (!response_)
        return std::nullopt;
    return response_->contentEncoding();
}

FlowProtocol Flow::protocolType() const
{
    if (request_->isWebSocketHandshake())
        return FlowProtocol::webSocket;
    if (request_->resourceType() == ResourceType::grpc)
        return FlowProtocol::gRPC;
    return FlowProtocol::http;
}

void Flow::setTunnelCompleted(bool completed)
{
    if (!completed || tunnelCompleted_)
        return;
    tunnelCompleted_ = true;
    if (Extras* made = extras_.load(std::memory_order_acquire))
        made->tunnelCompletion.send(std::monostate {});
}

bool Flow::isTransactionCompleted() const
{
    return requestBodyFinalized() && responseBodyFinalized();
}

bool Flow::isFlowCompleted() const
{
    return isTunneled_ ? tunnelCompleted_ : isTransactionCompleted();
}

FlowStatus Flow::status() const
{
    if (!isFlowCompleted())
        return FlowStatus::active;
    return hasError() ? FlowStatus::failed : FlowStatus::complete;
}

bool Flow::hasError() const
{
    if (errorState_ == ErrorState::unresolved) {
        // Still running (a tunnel included, until both bodies are in): ask again later.
        if (!isTransactionCompleted())
            return false;
        const auto text = takeOptionalBytes(ostra_flow_get_error(rawValue()));
        errorState_ = text && !text->isEmpty() ? ErrorState::text : ErrorState::none;
    }
    return errorState_ == ErrorState::text;
}

std::optional<QString> Flow::error() const
{
    // The engine keeps the text: a failed flow keeps nothing more here, and
    // a sort by status reads no text at all.
    if (!hasError())
        return std::nullopt;
    return takeOptionalBytes(ostra_flow_get_error(rawValue()));
}

Publisher<std::monostate> Flow::flowCompletionPublisher() const
{
    if (!isTunneled_)
        return transactionCompletionPublisher();
    if (tunnelCompleted_)
        return justOne();
    return extras().tunnelCompletion.publisher();
}

Publisher<std::monostate> Flow::transactionCompletionPublisher() const
{
    if (isTransactionCompleted())
        return justOne();

    std::vector<Publisher<std::monostate>> pending;
    if (!requestBodyFinalized())
        pending.push_back(request_->completionPublisher());
    if (response_) {
        if (!response_->isCompleted())
            pending.push_back(response_->completionPublisher());
    } else {
        pending.push_back(extras().response.publisher().flatMap([](const std::shared_ptr<Response>& response) {
            return response->isCompleted() ? justOne() : response->completionPublisher();
        }));
    }
    if (pending.empty())
        return justOne();

    // Weakly: a flow that is gone lets nothing through.
    std::weak_ptr<const Flow> weak = weak_from_this();
    return merge(std::move(pending))
        .filter([weak](const std::monostate&) {
            const auto flow = weak.lock();
            return flow && flow->isTransactionCompleted();
        })
        .first();
}

QDateTime Flow::requestStartTime() const
{
    return dateFromNanoseconds(requestStartNanoseconds());
}

std::optional<QDateTime> Flow::responseStartTime() const
{
    const auto nanos = responseStartNanoseconds();
    if (!nanos)
        return std::nullopt;
    return dateFromNanoseconds(*nanos);
}

quint64 Flow::requestStartNanoseconds() const
{
    if (!(kept_ & keptStartNanoseconds)) {
        requestStartNanoseconds_ = ostra_flow_get_request_time(rawValue());
        kept_ |= keptStartNanoseconds;
    }
    return requestStartNanoseconds_;
}

std::optional<quint64> Flow::responseStartNanoseconds() const
{
    const uint64_t nanos = ostra_flow_get_response_time(rawValue());
    if (nanos == 0)
        return std::nullopt;
    return nanos;
}

Duration Flow::duration() const
{
    if (kept_ & keptDuration)
        return nanoseconds(durationNanoseconds_);
    const int64_t value = ostra_flow_get_duration(rawValue());
    if (isFlowCompleted()) {
        durationNanoseconds_ = value;
        kept_ |= keptDuration;
    }
    return nanoseconds(value);
}

Duration Flow::transactionDuration() const
{
    return nanoseconds(ostra_flow_get_transaction_duration(rawValue()));
}

std::optional<Duration> Flow::requestDuration() const
{
    if (!isTransactionCompleted())
        return std::nullopt;
    return nanoseconds(ostra_flow_get_request_duration(rawValue()));
}

std::optional<Duration> Flow::responseDuration() const
{
    if (!isTransactionCompleted())
        return std::nullopt;
    return nanoseconds(ostra_flow_get_response_duration(rawValue()));
}

namespace {

std::optional<qint64> positive(int64_t value)
{
    if (value < 1)
        return std::nullopt;
    return value;
}

} // namespace

// Asks until `final` holds, then keeps the value read.
template <class Read>
qint64 Flow::keptOnceFinal(qint64& cache, Kept which, bool final, Read read) const
{
    if (kept_ & which)
        return cache;
    const qint64 value = read();
    if (final) {
        cache = value;
        kept_ |= which;
    }
    return value;
}

qint64 Flow::totalPayloadSize() const
{
    const bool final = isTunneled_ ? tunnelCompleted_ : isTransactionCompleted();
    return keptOnceFinal(totalPayloadSize_, keptTotalPayloadSize, final,
                         [this] { return ostra_flow_get_total_transferred_size(rawValue()); });
}

qint64 Flow::uploadSize() const
{
    const bool final = isTunneled_ ? tunnelCompleted_ : requestBodyFinalized();
    return keptOnceFinal(uploadSize_, keptUploadSize, final,
                         [this] { return ostra_flow_get_upload_transferred_size(rawValue()); });
}

qint64 Flow::downloadSize() const
{
    const bool final = isTunneled_ ? tunnelCompleted_ : responseBodyFinalized();
    return keptOnceFinal(downloadSize_, keptDownloadSize, final,
                         [this] { return ostra_flow_get_download_transferred_size(rawValue()); });
}

std::optional<qint64> Flow::uploadSizeDecompressed() const
{
    return positive(ostra_flow_get_request_decompressed_size(rawValue()));
}

std::optional<qint64> Flow::downloadSizeDecompressed() const
{
    return positive(ostra_flow_get_response_decompressed_size(rawValue()));
}

bool Flow::isLocalClient() const
{
    return ostra_flow_get_client_type(rawValue()) == 0;
}

std::optional<QString> Flow::processProperty(uint32_t kind) const
{
    auto property = ostra_flow_get_process_info(rawValue(), kind);
    std::optional<QString> text;
    if (property.ptr)
        text = decodeUtf8(property.ptr, property.len);
    ostra_process_property_free(&property);
    return text;
}

// Process names carry no platform suffix here: the simulator folders that
// would call for one do not exist on this system.
const std::optional<QString>& Flow::processName() const
{
    if (!details().processName)
        details().processName = processProperty(1);
    return *details().processName;
}

const std::optional<QString>& Flow::processPath() const
{
    if (!details().processPath)
        details().processPath = processProperty(2);
    return *details().processPath;
}

const std::optional<QString>& Flow::rootProcessName() const
{
    if (!details().rootProcessName)
        details().rootProcessName = processProperty(4);
    return *details().rootProcessName;
}

const std::optional<QString>& Flow::rootProcessPath() const
{
    if (!details().rootProcessPath)
        details().rootProcessPath = processProperty(5);
    return *details().rootProcessPath;
}

const std::optional<QString>& Flow::localClientName() const
{
    if (!details().localClientName)
        details().localClientName = rootProcessName() ? rootProcessName() : processName();
    return *details().localClientName;
}

const std::optional<QString>& Flow::localClientPath() const
{
    if (!details().localClientPath)
        details().localClientPath = rootProcessPath() ? rootProcessPath() : processPath();
    return *details().localClientPath;
}

QString Flow::client() const
{
    if (!isLocalClient())
        return clientIP();
    return localClientName().value_or(QStringLiteral("Unknown"));
}

const std::optional<Application>& Flow::application() const
{
    if (!details().application) {
        if (isLocalClient())
            details().application = Application(localClientName().value_or(QStringLiteral("Unknown")),
                                                localClientPath());
        else
            details().application = std::optional<Application>();
    }
    return *details().application;
}

ApplicationIcon Flow::clientIcon() const
{
    if (!isLocalClient())
        return RemoteClient::deviceIcon();
    if (const auto& path = localClientPath())
        return ApplicationIconCache::shared().match(*path);
    return ApplicationIconCache::executableBinaryIcon();
}

ClientDetail Flow::clientDetail() const
{
    return ClientDetail(*this);
}

// The engine promises both texts for every flow; a missing one reads empty.
const QString& Flow::clientAddress() const
{
    if (!details().clientAddress)
        details().clientAddress = takeEngineString(ostra_flow_get_source_addr(rawValue()));
    return *details().clientAddress;
}

const QString& Flow::clientIP() const
{
    if (!details().clientIP)
        details().clientIP = takeEngineString(ostra_flow_get_source_ip(rawValue()));
    return *details().clientIP;
}

Flow::ClientAndHostBytes Flow::clientAndHostBytes() const
{
    const auto view = [](ostra_str_ref text) { return std::string_view(text.ptr, text.ptr ? text.len : 0); };
    ClientAndHostBytes bytes;
    const ostra_client_texts client = ostra_flow_get_client_texts(rawValue());
    bytes.isLocalClient = client.is_local;
    bytes.clientIP = view(client.source_ip);
    bytes.processName = view(client.process_name);
    bytes.processPath = view(client.process_path);
    bytes.rootProcessName = view(client.root_process_name);
    bytes.rootProcessPath = view(client.root_process_path);
    if (request_)
        bytes.host = request_->hostBytes();
    return bytes;
}

std::optional<QString> Flow::remoteAddress() const
{
    if (!details().remoteAddress)
        details().remoteAddress = takeOptionalEngineString(ostra_flow_get_destination_addr(rawValue()));
    return details().remoteAddress;
}

std::optional<QString> Flow::remoteIP() const
{
    if (!details().remoteIP)
        details().remoteIP = takeOptionalEngineString(ostra_flow_get_destination_ip(rawValue()));
    return details().remoteIP;
}

std::shared_ptr<const IPLocation> Flow::remoteLocation() const
{
    if (!details().remoteLocation)
        details().remoteLocation = IPLocation::fromEngine(ostra_flow_get_destination_location(rawValue()));
    return details().remoteLocation;
}

std::vector<Flow::ScopeMatches> Flow::search(const EngineRegex& regex, const EngineRegex& headerNameRegex,
                                             SearchScope scope, int64_t maxMatches,
                                             std::optional<int64_t> maxBodyBytes) const
{
    return searchFlow(rawValue(), regex, headerNameRegex, scope, maxMatches, maxBodyBytes);
}

std::vector<Flow::ScopeMatches> Flow::search(const EngineLiteral& text, const EngineLiteral& headerNameText,
                                             SearchScope scope, int64_t maxMatches,
                                             std::optional<int64_t> maxBodyBytes) const
{
    return searchFlow(rawValue(), text, headerNameText, scope, maxMatches, maxBodyBytes);
}

QString Flow::exportCSV(const std::vector<std::shared_ptr<Flow>>& flows)
{
    std::vector<ostra_flow*> handles;
    handles.reserve(flows.size());
    for (const auto& flow : flows)
        handles.push_back(flow ? flow->rawValue() : nullptr);
    const ostra_boxed_str text = EngineError::withUnsafeMutablePointer(
        [&](ostra_error** err) { return ostra_flows_export_csv(handles.data(), handles.size(), err); });
    return takeEngineString(text);
}

QString Flow::debugDescription() const
{
    return request_->method() + QLatin1Char(' ') + (url() ? url()->string() : QString());
}

std::shared_ptr<WebSocketMessagePoller> Flow::webSocketMessagePoller() const
{
    if (!request_ || !request_->isWebSocketHandshake())
        return nullptr;
    return std::make_shared<WebSocketMessagePoller>(std::const_pointer_cast<Flow>(shared_from_this()));
}

WebSocketStatistics Flow::webSocketStatistics() const
{
    ostra_websocket_statistics record = ostra_flow_get_websocket_statistics(rawValue());
    return WebSocketStatistics(&record);
}

} // namespace vardun
