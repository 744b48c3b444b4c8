#include "flow_list/model/FlowListCellContents.h"

#include "core/text/ByteSizeFormatter.h"
#include "core/flows/Flow.h"
#include "foundation/settings_keys/RawValueEnum.h"

#include <QDate>
#include <QLocale>

namespace vardun {

namespace {

using Case = FlowListColumn::Case;

FlowListCellValue optionalText(const std::optional<QString>& text)
{
    if (!text)
        return std::monostate {};
    return *text;
}

QString byteSize(qint64 count)
{
    // The engine never reports a negative count; one would read as nothing sent.
    return formattedByteSize(static_cast<quint64>(std::max<qint64>(count, 0)), ByteUnitType::decimal);
}

// Today's requests show the time alone; others the date too. The user's
// locale and time zone, as for every date the window shows.
QString requestStartText(const QDateTime& start)
{
    const QDateTime local = start.toLocalTime();
    const bool today = local.date() == QDate::currentDate();
    return QLocale().toString(local,
                              today ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

FlowListCellValue urlValue(const RequestURL& url, const FontOptions& fontOptions)
{
    // "OPTIONS *" and its kind: the styled URL would end in the asterisk.
    if (url.path() == QStringLiteral("*")) {
        QString text = url.string();
        while (text.endsWith(QLatin1Char('*')))
            text.chop(1);
        return text;
    }
    return url.styledString(fontOptions);
}

bool isEventStream(const Response& response)
{
    return response.resourceType() == ResourceType::eventStream;
}

const QString kWebSocketTint = QStringLiteral("StatusIndicatorWebSocket");
const QString kUploadTint = QStringLiteral("StdUpload");

} // namespace

FlowListCellValue cellValue(const Flow& flow, const FlowListColumn& column, const FontOptions& fontOptions)
{
    const Request& request = *flow.request();
    const Response* response = flow.response().get();
    switch (column.caseValue()) {
    case Case::number:
        return QString::number(flow.number());
    case Case::icon:
    case Case::notes:
        return std::monostate {};
    case Case::statusCode:
        return response ? FlowListCellValue(QString::number(response->statusCode())) : std::monostate {};
    case Case::method:
        return request.method();
    case Case::scheme:
        return optionalText(flow.url()->scheme());
    case Case::host:
        return optionalText(flow.url()->hostPort());
    case Case::path:
        return flow.url()->styledPathAndQuery(fontOptions);
    case Case::url:
        return urlValue(*flow.url(), fontOptions);
    case Case::protocol:
        return rawValue(flow.protocolType());
    case Case::clientHTTPVersion:
        return rawValue(request.httpVersion());
    case Case::remoteHTTPVersion:
        return response ? FlowListCellValue(rawValue(response->httpVersion())) : std::monostate {};
    case Case::clientAddress:
        return flow.clientAddress();
    case Case::clientIP:
        return flow.clientIP();
    case Case::remoteAddress:
        return optionalText(flow.remoteAddress());
    case Case::remoteIP:
        return optionalText(flow.remoteIP());
    case Case::client:
        return flow.client();
    case Case::location:
        if (const auto location = flow.remoteLocation())
            return location->country();
        return std::monostate {};
    case Case::status:
        return rawValue(flow.status());
    case Case::requestStart:
        return requestStartText(flow.requestStartTime());
    case Case::duration:
        return FormattedDuration(flow.duration(), DurationPrecision::standard);
    case Case::totalSize:
        return byteSize(flow.totalPayloadSize());
    case Case::uploadSize:
        return byteSize(flow.uploadSize());
    case Case::downloadSize:
        return byteSize(flow.downloadSize());
    case Case::rulesModified:
        return flow.isRulesModified() ? QStringLiteral("\u2713") : QString();
    case Case::custom:
        return optionalText(column.customColumn()->headerValue(flow));
    }
    return std::monostate {};
}

QString statusIndicatorImage(const Flow& flow)
{
    switch (flow.status()) {
    case FlowStatus::active:
        return QStringLiteral("FlowIconCircle");
    case FlowStatus::failed:
        return QStringLiteral("FlowIconDiscontinued");
    case FlowStatus::complete:
        break;
    }
    const Request& request = *flow.request();
    const Response* response = flow.response().get();
    if (request.isCONNECT())
        return QStringLiteral("FlowIconLocked");
    if (request.isWebSocketHandshake())
        return QStringLiteral("FlowIconWebSocket");
    if (response && response->isRedirect())
        return QStringLiteral("FlowIconRedirection");
    if (response && response->isNotModified())
        return QStringLiteral("FlowIconEqual");
    if (response && isEventStream(*response))
        return QStringLiteral("FlowIconSSE");
    if (request.isMutating() && response && response->isNormal())
        return QStringLiteral("FlowIconUpload");
    return QStringLiteral("FlowIconCircle");
}

std::optional<FlowListTint> statusIndicatorTintColor(const Flow& flow, const FlowListColumn& column)
{
    if (column.caseValue() != Case::icon)
        return std::nullopt;
    switch (flow.status()) {
    case FlowStatus::active:
        return SystemColor::orange;
    case FlowStatus::failed:
        return SystemColor::red;
    case FlowStatus::complete:
        break;
    }
    const Request& request = *flow.request();
    const Response* response = flow.response().get();
    if (request.isCONNECT())
        return SystemColor::gray;
    if (request.isWebSocketHandshake())
        return kWebSocketTint;
    if (response && (response->isRedirect() || response->isNotModified()))
        return SystemColor::gray;
    if (response && isEventStream(*response))
        return kWebSocketTint;
    if (request.isMutating()) {
        if (!response)
            return SystemColor::gray;
        if (response->isNormal())
            return kUploadTint;
    }
    if (response)
        return response->indicatorColor();
    return SystemColor::gray;
}

bool isColumnValueSettled(const Flow& flow, FlowListColumn::Case column)
{
    if (!flow.isFlowCompleted())
        return false;
    switch (column) {
    case FlowListColumn::Case::location:
        return flow.remoteLocation() != nullptr;
    case FlowListColumn::Case::status:
        return flow.isTransactionCompleted();
    case FlowListColumn::Case::notes:
        return false;
    default:
        return true;
    }
}

} // namespace vardun
