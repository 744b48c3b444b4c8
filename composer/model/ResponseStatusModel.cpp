#include "composer/model/ResponseStatusModel.h"

#include "core/flows/Message.h"

namespace vardun {

QString HTTPCallStatus::text() const
{
    if (const auto code = result.statusCode())
        return QString::number(*code);
    return QStringLiteral("Error");
}

SystemColor HTTPCallStatus::color() const
{
    if (const auto code = result.statusCode())
        return Response::indicatorColor(*code);
    return SystemColor::red;
}

QString HTTPCallStatus::errorMessage() const
{
    if (result.isSuccess())
        return {};
    // The engine's own message: its chain of causes says nothing more to the
    // user.
    if (const auto& error = result.error())
        return error->message();
    return result.errorDescription();
}

ResponseStatusModel::ResponseStatusModel() : status_ {QUuid::createUuid(), HTTPCallResult::success(200)} {}

void ResponseStatusModel::setStatus(HTTPCallStatus status)
{
    status_ = std::move(status);
    emit statusChanged();
}

void ResponseStatusModel::setProgressing(bool progressing)
{
    if (isProgressing_ == progressing)
        return;
    isProgressing_ = progressing;
    emit progressingChanged();
}

} // namespace vardun

#include "moc_ResponseStatusModel.cpp"
