#pragma once

#include "core/flows/ClientApplication.h"
#include "core/flows/FlowProtocol.h"
#include "core/flows/FlowSearch.h"
#include "core/flows/FlowStatus.h"
#include "core/services/IPLocation.h"
#include "core/flows/Message.h"
#include "core/flows/WebSocketMessage.h"
#include "foundation/utils/Duration.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"
#include "ostra.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace vardun {

// One proxied exchange (a request and, once it arrives, its response) or one
// tunnel: a handle over the engine's flow.
//
// Caching: the identity, the client and process values and the request's
// start time are read once; sizes, the duration and whether there is an
// error are asked afresh until the part of the flow they depend on is
// complete and kept from then on (the error's text is the engine's); the
// user's marks and everything else are asked on every read.
//
// Made with std::make_shared (the messages point back to it weakly) on an
// engine worker, which attaches the request before handing the flow over;
// from then on it is read and changed on the main thread only. Reading
// anything that needs the request before it is attached is a programming
// error.
class Flow : public std::enable_shared_from_this<Flow> {
public:
    // Takes over the handle (non-null), which is freed: it lives on in the
    // flow (rawValue()). Reads the id and the number.
    explicit Flow(ostra_flow* handle);
    ~Flow();
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;

    // The engine's flow: valid while this flow lives.
    ostra_flow* rawValue() const { return reinterpret_cast<ostra_flow*>(const_cast<void**>(engineFlow_.words)); }

    // Identity and marks.
    const QUuid& flowID() const { return flowID_; }
    // The flow's number in its session; 0 when none.
    qint64 number() const { return number_; }
    // Always stored; the engine keeps only numbers above 0.
    void setNumber(qint64 number);
    // The HTTPCall that produced the flow, if one did.
    std::optional<QUuid> callID() const;
    bool isStarred() const;
    void setStarred(bool starred);
    std::optional<QString> notes() const;
    bool isRulesModified() const;
    // The Alt-Svc value the server sent (the proxy removes it).
    std::optional<QString> originalAltSvc() const;

    // Messages.
    const std::shared_ptr<Request>& request() const { return request_; }
    // Once, by the flow's creator: attaches the request (which points back
    // weakly) and reads whether the flow is a tunnel.
    void setRequest(std::shared_ptr<Request> request);
    const std::shared_ptr<Response>& response() const { return response_; }
    bool hasResponse() const { return response_ != nullptr; }
    // A present response points back weakly and is sent on
    // responsePublisher(), on the writer's thread (also when it is the one
    // attached already); absent sends nothing.
    void setResponse(std::shared_ptr<Response> response);
    // Each response attached from now on; no replay.
    Publisher<std::shared_ptr<Response>> responsePublisher() const { return extras().response.publisher(); }
    const std::shared_ptr<RequestURL>& url() const { return request_->url(); }
    std::optional<QString> uploadCompressionMethod() const { return request_->contentEncoding(); }
    std::optional<QString> downloadCompressionMethod() const;
    FlowProtocol protocolType() const;

    // Completion and status.
    bool isTunneled() const { return isTunneled_; }
    void setTunneled(bool tunneled) { isTunneled_ = tunneled; }
    bool isTunnelCompleted() const { return tunnelCompleted_; }
    // One-shot: the first true fires the tunnel completion; false does nothing.
    void setTunnelCompleted(bool completed);
    // Both bodies finalized and a response attached.
    bool isTransactionCompleted() const;
    // The tunnel's completion for a tunnel, else the transaction's.
    bool isFlowCompleted() const;
    FlowStatus status() const;
    // Why the exchange failed; asked once the transaction is complete.
    std::optional<QString> error() const;
    // One value when the flow completes (at once when it has); decided when read.
    Publisher<std::monostate> flowCompletionPublisher() const;
    Publisher<std::monostate> transactionCompletionPublisher() const;

    // Timing. The dates are for display and hold milliseconds; order and
    // compare flows by the engine's nanoseconds since 1970, so that flows
    // started in the same millisecond keep their order.
    QDateTime requestStartTime() const;
    std::optional<QDateTime> responseStartTime() const;
    quint64 requestStartNanoseconds() const;
    // Absent until the response starts.
    std::optional<quint64> responseStartNanoseconds() const;
    // Whether this flow's request started before `other`'s.
    bool startedBefore(const Flow& other) const { return requestStartNanoseconds() < other.requestStartNanoseconds(); }
    Duration duration() const;
    Duration transactionDuration() const;
    // Absent until the transaction is complete.
    std::optional<Duration> requestDuration() const;
    std::optional<Duration> responseDuration() const;

    // Bytes on the wire, and the content-decoded body sizes (absent when the
    // body was not content-encoded).
    qint64 totalPayloadSize() const;
    qint64 uploadSize() const;
    qint64 downloadSize() const;
    std::optional<qint64> uploadSizeDecompressed() const;
    std::optional<qint64> downloadSizeDecompressed() const;

    // The client: a process on this machine, or a remote client.
    bool isLocalClient() const;
    const std::optional<QString>& processName() const;
    const std::optional<QString>& processPath() const;
    const std::optional<QString>& rootProcessName() const;
    const std::optional<QString>& rootProcessPath() const;
    // The root process's name and path, else the process's.
    const std::optional<QString>& localClientName() const;
    const std::optional<QString>& localClientPath() const;
    // The IP for a remote client; the local client's name, or "Unknown".
    QString client() const;
    // A local client's application (named "Unknown" when nameless); read once.
    const std::optional<Application>& application() const;
    // The remote-client image, the local client's own icon, or the
    // executable image when it has no path.
    ApplicationIcon clientIcon() const;
    // Made anew on every read.
    ClientDetail clientDetail() const;
    // "ip:port" ("[ip]:port") and the IP of the client.
    const QString& clientAddress() const;
    const QString& clientIP() const;

    // The engine's own bytes that decide the client's values above and the
    // request URL's host texts, borrowed (valid while this flow lives) and
    // kept nowhere: telling a million flows apart this way costs no
    // allocation, where reading the values makes and keeps each flow's
    // details and URL. A text the engine does not know is null (data()
    // null); equal bytes give equal values. Any thread.
    struct ClientAndHostBytes {
        bool isLocalClient = false;
        std::string_view clientIP;
        std::string_view processName;
        std::string_view processPath;
        std::string_view rootProcessName;
        std::string_view rootProcessPath;
        Request::HostBytes host;
    };
    ClientAndHostBytes clientAndHostBytes() const;

    // The server, once connected; asked until known, then kept.
    std::optional<QString> remoteAddress() const;
    std::optional<QString> remoteIP() const;
    // Where the server is, from the GeoIP database; kept once known, asked
    // again while unknown.
    std::shared_ptr<const IPLocation> remoteLocation() const;

    // The search of this flow (any thread: it reads only the engine's flow).
    using SearchScope = FlowSearchScope;
    using SearchMatch = FlowSearchMatch;
    using ScopeMatches = FlowScopeMatches;
    static int64_t maximumSearchBodyBytes() { return vardun::maximumSearchBodyBytes(); }
    std::vector<ScopeMatches> search(const EngineRegex& regex, const EngineRegex& headerNameRegex, SearchScope scope,
                                     int64_t maxMatches, std::optional<int64_t> maxBodyBytes) const;
    // The same for text found as it is written.
    std::vector<ScopeMatches> search(const EngineLiteral& text, const EngineLiteral& headerNameText, SearchScope scope,
                                     int64_t maxMatches, std::optional<int64_t> maxBodyBytes) const;

    // WebSocket: a new poller over the flow's messages on every read (null
    // when the request is not a WebSocket handshake), and the engine's
    // counts as they are now.
    std::shared_ptr<WebSocketMessagePoller> webSocketMessagePoller() const;
    WebSocketStatistics webSocketStatistics() const;

    // Equal flows have the same id.
    bool operator==(const Flow& other) const { return flowID_ == other.flowID_; }
    // "GET https://example.test/".
    QString debugDescription() const;

    // The flows as CSV text, in the given order (columns and quoting are
    // the engine's). Throws EngineError.
    static QString exportCSV(const std::vector<std::shared_ptr<Flow>>& flows);

private:
    bool requestBodyFinalized() const { return request_->isCompleted(); }
    bool responseBodyFinalized() const { return response_ && response_->isCompleted(); }
    std::optional<QString> processProperty(uint32_t kind) const;
    template <class T>
    using Lazy = std::optional<T>; // "not read yet" apart from "read as absent"

    // Which of the kept values below hold something: a session keeps
    // millions of flows, so each is a plain word and this one byte says
    // whether it was read (no std::optional of its own each).
    enum Kept : uint8_t {
        keptStartNanoseconds = 1 << 0,
        keptDuration = 1 << 2,
        keptTotalPayloadSize = 1 << 3,
        keptUploadSize = 1 << 4,
        keptDownloadSize = 1 << 5,
    };
    // The error as read: not yet (or too early), none, or a text (which
    // the engine keeps).
    enum class ErrorState : uint8_t { unresolved, none, text };
    bool hasError() const;
    template <class Read>
    qint64 keptOnceFinal(qint64& cache, Kept which, bool final, Read read) const;

    // The engine's handle, kept here rather than in a block of its own: a
    // session keeps millions of flows.
    ostra_handle_room engineFlow_;
    QUuid flowID_;
    std::shared_ptr<Request> request_;
    std::shared_ptr<Response> response_;
    mutable quint64 requestStartNanoseconds_ = 0;
    mutable qint64 durationNanoseconds_ = 0;
    mutable qint64 totalPayloadSize_ = 0;
    mutable qint64 uploadSize_ = 0;
    mutable qint64 downloadSize_ = 0;
    // 32 bits, beside the small fields: a session numbers its flows from
    // 1, and billions would not fit in memory. Numbers beyond are held at
    // the largest (smallest) that fits.
    qint32 number_ = 0;
    mutable uint8_t kept_ = 0;
    mutable ErrorState errorState_ = ErrorState::unresolved;
    bool isTunneled_ = false;
    bool tunnelCompleted_ = false;

    // The client's and the server's details, made when first asked for:
    // a session keeps many flows whose details nobody looks at.
    struct Details {
        Lazy<std::optional<QString>> processName;
        Lazy<std::optional<QString>> processPath;
        Lazy<std::optional<QString>> rootProcessName;
        Lazy<std::optional<QString>> rootProcessPath;
        Lazy<std::optional<QString>> localClientName;
        Lazy<std::optional<QString>> localClientPath;
        Lazy<std::optional<Application>> application;
        Lazy<QString> clientAddress;
        Lazy<QString> clientIP;
        std::optional<QString> remoteAddress;
        std::optional<QString> remoteIP;
        std::shared_ptr<const IPLocation> remoteLocation;
    };
    Details& details() const;
    // The subjects and the details behind one pointer, made when first
    // subscribed to or asked for: a session keeps millions of flows that
    // nobody subscribes to nor inspects. A send before that reaches
    // nobody, as a subject's own would.
    struct Extras {
        PassthroughSubject<std::monostate> tunnelCompletion;
        PassthroughSubject<std::shared_ptr<Response>> response;
        std::unique_ptr<Details> details;
    };
    Extras& extras() const;
    mutable std::atomic<Extras*> extras_ {nullptr}; // owned
};

} // namespace vardun
