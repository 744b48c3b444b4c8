#include "info_bar/GeneralSectionController.h"

#include "core/flows/Flow.h"
#include "core/flows/HTTPVersion.h"
#include "core/flows/MIME.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"
#include "core/flows/ResourceType.h"
#include "core/flows/TlsVersion.h"
#include "foundation/widgets/Windows.h"
#include "info_bar/OverviewStyle.h"
#include "url_viewer/URLViewerController.h"

#include <QPointer>
#include <QVBoxLayout>

namespace vardun {

const std::array<GeneralItemIdentifier, 10>& allGeneralItemIdentifiers()
{
    using I = GeneralItemIdentifier;
    static const std::array<I, 10> all {I::requestLine, I::responseStatus, I::failure, I::client,   I::remote,
                                        I::location,    I::resource,       I::mime,    I::protocol, I::originalAltSvc};
    return all;
}

QString rawValue(GeneralItemIdentifier identifier)
{
    switch (identifier) {
    case GeneralItemIdentifier::requestLine:
        return QStringLiteral("Request Line");
    case GeneralItemIdentifier::responseStatus:
        return QStringLiteral("Status");
    case GeneralItemIdentifier::failure:
        return QStringLiteral("Failure");
    case GeneralItemIdentifier::client:
        return QStringLiteral("Client");
    case GeneralItemIdentifier::remote:
        return QStringLiteral("Remote");
    case GeneralItemIdentifier::location:
        return QStringLiteral("Location");
    case GeneralItemIdentifier::resource:
        return QStringLiteral("Resource");
    case GeneralItemIdentifier::mime:
        return QStringLiteral("MIME");
    case GeneralItemIdentifier::protocol:
        return QStringLiteral("Protocol");
    case GeneralItemIdentifier::originalAltSvc:
        return QStringLiteral("Alt-Svc");
    }
    return {};
}

std::optional<GeneralItemIdentifier> generalItemIdentifierFromRawValue(const QString& raw)
{
    for (GeneralItemIdentifier identifier : allGeneralItemIdentifiers()) {
        if (rawValue(identifier) == raw)
            return identifier;
    }
    return std::nullopt;
}

QString displayedURL(const Flow& flow)
{
    const auto& url = flow.url();
    if (!url)
        return {};
    return url->path() == QStringLiteral("*") ? QStringLiteral("*") : url->string();
}

std::optional<QString> resourceText(const Flow& flow)
{
    const auto& response = flow.response();
    if (!response)
        return std::nullopt;
    const auto detected = response->resourceType();
    const auto effective = response->effectiveResourceType();
    if (!effective)
        return std::nullopt;
    if (!detected || detected == effective)
        return rawValue(*effective);
    return rawValue(*detected) + QStringLiteral(" \u2192 ") + rawValue(*effective);
}

namespace {

struct GeneralItemConfiguration {
    GeneralItemIdentifier identifier;
    bool alwaysShow;
    std::function<std::any()> valueProvider;
};

template <class T>
std::any optionalValue(const std::optional<T>& value)
{
    return value ? std::any(*value) : std::any();
}

std::vector<GeneralItemConfiguration> configurations(const std::shared_ptr<Flow>& flow)
{
    using I = GeneralItemIdentifier;
    const Flow* f = flow.get();
    return {
        {I::requestLine, true,
         [f] {
             return std::any(RequestLine {f->request() ? f->request()->method() : QString(), displayedURL(*f)});
         }},
        {I::responseStatus, true,
         [f] {
             const auto& response = f->response();
             if (!response)
                 return std::any();
             return std::any(
                 ResponseStatus {response->statusCode(), response->statusText(), response->indicatorColor()});
         }},
        {I::failure, false, [f] { return optionalValue(f->error()); }},
        {I::client, true, [f] { return std::any(f->clientDetail()); }},
        {I::remote, true,
         [f] {
             const auto address = f->response() ? f->remoteAddress() : std::nullopt;
             return std::any(address && !address->isEmpty() ? *address : QStringLiteral("-"));
         }},
        {I::location, false,
         [f] {
             auto location = f->remoteLocation();
             if (!location || location->country().isEmpty())
                 return std::any();
             return std::any(location);
         }},
        {I::resource, false, [f] { return optionalValue(resourceText(*f)); }},
        {I::mime, false,
         [f] {
             const auto& response = f->response();
             const MIME* mime = response ? response->mime() : nullptr;
             return mime ? std::any(mime->essence()) : std::any();
         }},
        {I::protocol, true,
         [f] {
             if (f->request() && f->request()->isWebSocketHandshake())
                 return std::any(QStringLiteral("WebSocket"));
             const auto& response = f->response();
             if (!response)
                 return std::any();
             const auto tls = response->tlsVersion();
             return std::any(TransferProtocol {rawValue(response->httpVersion()),
                                               tls ? std::optional<QString>(rawValue(*tls)) : std::nullopt});
         }},
        {I::originalAltSvc, false,
         [f] {
             const auto altSvc = f->originalAltSvc();
             return altSvc && !altSvc->isEmpty() ? std::any(*altSvc) : std::any();
         }},
    };
}

} // namespace

GeneralSectionController::GeneralSectionController(WindowServices services, QWidget* parent)
    : StackItemBodyViewController(parent)
    , services_(std::move(services))
    , requestLineView_(new RequestLineView)
    , container_(new QWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 16);
    layout->addWidget(container_);
    auto* content = new QVBoxLayout(container_);
    content->setContentsMargins(0, 4, 0, 4);

    QPointer<GeneralSectionController> self(this);
    requestLineView_->openURLViewer = [self] {
        if (self)
            self->showURLViewer();
    };
    const QFont keyFont = overviewFont(11, QFont::Medium);
    for (GeneralItemIdentifier identifier : allGeneralItemIdentifiers()) {
        InfoGridValue* value = nullptr;
        switch (identifier) {
        case GeneralItemIdentifier::requestLine:
            value = requestLineView_;
            break;
        case GeneralItemIdentifier::responseStatus:
            value = new ResponseStatusView;
            break;
        case GeneralItemIdentifier::client:
            value = new RequestClientView;
            break;
        case GeneralItemIdentifier::remote:
            value = GridViewLabel::make(true);
            break;
        case GeneralItemIdentifier::location:
            value = new LocationView;
            break;
        case GeneralItemIdentifier::protocol:
            value = new ProtocolView;
            break;
        default:
            value = GridViewLabel::make(false);
            break;
        }
        // Until it is first shown in a grid the section holds each view.
        value->view()->setParent(container_);
        value->view()->hide();
        sectionItems_[identifier] = InfoGridItem {
            identifier == GeneralItemIdentifier::requestLine,
            InfoGridKey {rawValue(identifier), keyFont, SystemColorName::keyLabel}, value};
    }
}

GeneralSectionController::~GeneralSectionController()
{
    delete urlViewerController_;
}

InfoGridValue* GeneralSectionController::valueView(GeneralItemIdentifier identifier) const
{
    const auto found = sectionItems_.find(identifier);
    return found == sectionItems_.end() ? nullptr : found->second.itemValue;
}

QString GeneralSectionController::sessionTitle() const
{
    // The tab's own session, not the front tab's of the window showing it.
    const QWidget* top = windowOf(this);
    return top && top != this ? shownTitle(*top) : QString();
}

void GeneralSectionController::update(const std::shared_ptr<Flow>& flow)
{
    flow_ = flow;
    const QString url = displayedURL(*flow);
    if (urlViewerController_)
        urlViewerController_->update(url, URLViewerRequestContext {flow->number(), sessionTitle()});

    std::vector<const InfoGridItem*> visible;
    shownRows_.clear();
    for (const GeneralItemConfiguration& configuration : configurations(flow)) {
        const auto found = sectionItems_.find(configuration.identifier);
        if (found == sectionItems_.end())
            continue;
        const std::any value = configuration.valueProvider();
        if (!configuration.alwaysShow && !value.has_value())
            continue;
        found->second.itemValue->setValue(value);
        visible.push_back(&found->second);
        shownRows_.push_back(configuration.identifier);
    }
    // The value views move from the old grid into the new one; the rows
    // left out keep their views with the section.
    for (auto& [identifier, item] : sectionItems_) {
        item.itemValue->view()->hide();
        item.itemValue->view()->setParent(container_);
    }
    delete grid_;
    grid_ = makeInfoGridView(visible, container_);
    container_->layout()->addWidget(grid_);
    for (const InfoGridItem* item : visible)
        item->itemValue->view()->show();
}

void GeneralSectionController::present(const std::shared_ptr<Flow>& flow)
{
    ++*generation_;
    update(flow);
    QPointer<GeneralSectionController> self(this);
    const std::shared_ptr<int> generation = generation_;
    const int current = *generation;
    const auto stillCurrent = [self, generation, current] { return self && *generation == current; };

    if (!flow->response()) {
        responseSubscription_ = flow->responsePublisher().sink([stillCurrent, self, flow](const auto&) {
            if (!stillCurrent())
                return;
            self->update(flow);
        });
    }
    if (!flow->isTransactionCompleted()) {
        transactionCompletionSubscription_ = flow->transactionCompletionPublisher().sink(
            [stillCurrent, self, flow](const std::monostate&) {
                if (!stillCurrent())
                    return;
                self->update(flow);
                if (!flow->isFlowCompleted())
                    self->subscribeToFlowCompletion(flow);
            });
    } else if (!flow->isFlowCompleted()) {
        subscribeToFlowCompletion(flow);
    }
}

void GeneralSectionController::subscribeToFlowCompletion(const std::shared_ptr<Flow>& flow)
{
    QPointer<GeneralSectionController> self(this);
    const std::shared_ptr<int> generation = generation_;
    const int current = *generation;
    flowCompletionSubscription_ = flow->flowCompletionPublisher().sink([self, generation, current, flow](const auto&) {
        if (!self || *generation != current)
            return;
        self->update(flow);
    });
}

void GeneralSectionController::reset()
{
    ++*generation_;
    responseSubscription_.reset();
    transactionCompletionSubscription_.reset();
    flowCompletionSubscription_.reset();
    flow_.reset();
    if (urlViewerController_)
        urlViewerController_->update(QString(), std::nullopt);
}

void GeneralSectionController::showURLViewer()
{
    if (!flow_)
        return;
    const QString url = displayedURL(*flow_);
    if (url.isEmpty())
        return;
    const URLViewerRequestContext context {flow_->number(), sessionTitle()};
    if (!urlViewerController_)
        urlViewerController_ = new URLViewerController(url, context, services_);
    urlViewerController_->show(url, context);
}

} // namespace vardun

#include "moc_GeneralSectionController.cpp"
