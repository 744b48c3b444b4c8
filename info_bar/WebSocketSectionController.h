#pragma once

// The WebSocket section, shown only for a WebSocket handshake: the origin,
// messages and control frames each way (sent by the client, received from
// the server), and the connection's duration.
// While the upgraded connection is open the figures are read again once a
// second; the timer belongs to the section, so it ends with it.

#include "info_bar/StackItem.h"

#include <QObject>
#include <QString>

#include <optional>

class QLabel;

namespace vardun {

class SectionRefreshTimer;

class WebSocketStatistics;

// The texts shown; `changed` only when one of them changes.
class WebSocketStatisticsDisplay final : public QObject {
    Q_OBJECT

public:
    std::optional<QString> origin;
    QString inboundMessages = QStringLiteral("0");
    QString outboundMessages = QStringLiteral("0");
    QString inboundControlFrames = QStringLiteral("0");
    QString outboundControlFrames = QStringLiteral("0");
    QString duration = QStringLiteral("-");

    void update(const WebSocketStatistics& statistics);

signals:
    void changed();
};

class WebSocketSectionController final : public StackItemBodyViewController {
    Q_OBJECT

public:
    explicit WebSocketSectionController(QWidget* parent = nullptr);

    StackItemCategory category() const override { return StackItemCategory::webSocket; }
    QString sectionTitle() const override { return QStringLiteral("WebSocket"); }
    void reset() override;
    std::optional<bool> shouldDisplay(const Flow& flow) override;
    void present(const std::shared_ptr<Flow>& flow) override;

    WebSocketStatisticsDisplay& data() { return data_; }
    bool isRefreshing() const;
    // The rows shown (label, value), top to bottom.
    QList<QPair<QString, QString>> shownRows() const;

private:
    void redraw();

    WebSocketStatisticsDisplay data_;
    SectionRefreshTimer* refreshTimer_; // A child.
    QWidget* originRow_ = nullptr;
    QLabel* originValue_ = nullptr;
    QList<QPair<QLabel*, QLabel*>> rows_;
};

} // namespace vardun
