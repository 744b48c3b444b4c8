#pragma once

// The request count at the end of the search bar ("1,234 requests") and the
// divider that separates it from a field holding text.

#include <QLabel>
#include <QLocale>
#include <QWidget>

#include <optional>

namespace vardun {

class SearchBarMetricsView final : public QWidget {
    Q_OBJECT

public:
    explicit SearchBarMetricsView(QWidget* parent = nullptr);

    qsizetype requestCount() const { return requestCount_; }
    void setRequestCount(qsizetype count);
    // While bodies are searched: "Searching bodies 42%" in place of the
    // count; none shows the count again.
    void setSearchProgress(std::optional<double> fraction);
    bool drawsDivider() const { return drawsDivider_; }
    void setDrawsDivider(bool draws);
    QString text() const { return label_->text(); }

    // "0 requests", "1 request", "1,234 requests" (the locale's grouping).
    static QString countText(qsizetype count, const QLocale& locale = QLocale());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
    qsizetype requestCount_ = 0;
    std::optional<double> searchProgress_;
    bool drawsDivider_ = false;
};

} // namespace vardun
