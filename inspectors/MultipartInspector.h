#pragma once

// The "Multipart" tab of a request: a multipart/form-data body (the media
// type compared without regard to case, with its boundary parameter) as
// cards, one per part, in body order. Any other body, and one the engine
// cannot split, leaves the tab empty.

#include "inspectors/InspectorContexts.h"
#include "inspectors/MessageInspection.h"

#include <QWidget>

#include <memory>

namespace vardun {

class AlertPresenter;
class MultipartView;

class MultipartInspector final : public QWidget, public MessageInspection {
    Q_OBJECT

public:
    static std::unique_ptr<MultipartInspector> make(const MessageInspectionContext& context, AlertPresenter& alerts);
    // `alerts` (a failed save of a part) outlives the inspector.
    explicit MultipartInspector(AlertPresenter& alerts, QWidget* parent = nullptr);

    QWidget* view() override { return this; }
    void reset() override;
    void clearContent() override {}
    void inspect(const std::shared_ptr<Message>& message) override;

    // The cards of the shown message; null when nothing is shown.
    MultipartView* multipartView() const { return multipartView_; }

private:
    AlertPresenter& alerts_;
    MultipartView* multipartView_ = nullptr;
};

} // namespace vardun
