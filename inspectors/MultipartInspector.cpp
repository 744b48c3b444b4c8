#include "inspectors/MultipartInspector.h"

#include "core/flows/Message.h"
#include "inspector_views/MultipartView.h"

#include <QVBoxLayout>

namespace vardun {

std::unique_ptr<MultipartInspector> MultipartInspector::make(const MessageInspectionContext&, AlertPresenter& alerts)
{
    return std::make_unique<MultipartInspector>(alerts);
}

MultipartInspector::MultipartInspector(AlertPresenter& alerts, QWidget* parent) : QWidget(parent), alerts_(alerts)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void MultipartInspector::reset()
{
    delete multipartView_;
    multipartView_ = nullptr;
}

void MultipartInspector::inspect(const std::shared_ptr<Message>& message)
{
    // A second message without a reset between replaces the first.
    reset();
    if (!message)
        return;
    const MIME* mime = message->mime();
    if (!mime || mime->essence().toLower() != QStringLiteral("multipart/form-data"))
        return;
    const std::optional<QString> boundary = mime->parameter(QStringLiteral("boundary"));
    if (!boundary || boundary->isEmpty())
        return;
    auto fields = message->body().asMultipart(*boundary);
    if (!fields)
        return;
    multipartView_ = new MultipartView(std::move(*fields), alerts_, this);
    layout()->addWidget(multipartView_);
}

} // namespace vardun

#include "moc_MultipartInspector.cpp"
