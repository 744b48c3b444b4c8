#pragma once

// The General section: the request line, status, failure, client, remote
// address, location, resource and MIME type, protocol and Alt-Svc of one
// flow, filled again each time the flow progresses (response, end of the
// exchange, end of the flow or tunnel). Alt-clicking the method opens this
// section's own URL viewer, which then follows the presented flow.

#include "info_bar/InfoGrid.h"
#include "info_bar/StackItem.h"
#include "foundation/utils/Cancellable.h"
#include "ui_common/WindowServices.h"

#include <map>
#include <optional>

namespace vardun {

class URLViewerController;

enum class GeneralItemIdentifier {
    requestLine,
    responseStatus,
    failure,
    client,
    remote,
    location,
    resource,
    mime,
    protocol,
    originalAltSvc,
};
const std::array<GeneralItemIdentifier, 10>& allGeneralItemIdentifiers();
QString rawValue(GeneralItemIdentifier identifier); // the row's key text
std::optional<GeneralItemIdentifier> generalItemIdentifierFromRawValue(const QString& raw);

// What the request line shows and copies: "*" for a request in asterisk
// form, else the whole URL.
QString displayedURL(const Flow& flow);
// "json → plaintext" when the detected and effective types differ, else
// the effective type.
std::optional<QString> resourceText(const Flow& flow);

class GeneralSectionController final : public StackItemBodyViewController {
    Q_OBJECT

public:
    // The URL viewer it opens gets `services`.
    explicit GeneralSectionController(WindowServices services, QWidget* parent = nullptr);
    ~GeneralSectionController() override;

    StackItemCategory category() const override { return StackItemCategory::general; }
    QString sectionTitle() const override { return QStringLiteral("General"); }
    void reset() override;
    std::optional<bool> shouldDisplay(const Flow&) override { return std::nullopt; }
    void present(const std::shared_ptr<Flow>& flow) override;

    // Fills every row from the flow and builds the grid again.
    void update(const std::shared_ptr<Flow>& flow);
    void showURLViewer();

    RequestLineView& requestLineView() { return *requestLineView_; }
    URLViewerController* urlViewerController() const { return urlViewerController_; }
    // The rows shown, in order, and the view of a row.
    std::vector<GeneralItemIdentifier> shownRows() const { return shownRows_; }
    InfoGridValue* valueView(GeneralItemIdentifier identifier) const;

private:
    void subscribeToFlowCompletion(const std::shared_ptr<Flow>& flow);
    QString sessionTitle() const;

    WindowServices services_;
    RequestLineView* requestLineView_;
    QWidget* container_;
    std::map<GeneralItemIdentifier, InfoGridItem> sectionItems_;
    std::shared_ptr<Flow> flow_;
    URLViewerController* urlViewerController_ = nullptr;
    std::optional<AnyCancellable> responseSubscription_;
    std::optional<AnyCancellable> transactionCompletionSubscription_;
    std::optional<AnyCancellable> flowCompletionSubscription_;
    // Bumped by every presentation and reset, so a wait of an earlier one
    // does nothing when it fires.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    std::vector<GeneralItemIdentifier> shownRows_;
    QWidget* grid_ = nullptr;
};

} // namespace vardun
