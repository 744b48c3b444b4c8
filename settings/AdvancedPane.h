#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace vardun {

// The Advanced pane: how many requests and how much of each body are kept,
// the GeoIP database, and the two warnings.
class AdvancedPane : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedPane(QWidget* parent = nullptr);

    // Loads a chosen database into the engine and, when it loads, stores
    // its path; a failure is shown and the stored path stays.
    void loadGeoIPDatabase(const QString& path);
    void chooseGeoIPDatabase();
    void setGeoIPErrorPresenterForTesting(std::function<void(const QString&)> show) { showError_ = std::move(show); }
    void setGeoIPLoaderForTesting(std::function<void(const QString&)> load) { load_ = std::move(load); }

private:
    void showGeoIP();

    QLabel* fileLabel_ = nullptr;
    QToolButton* reveal_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* clear_ = nullptr;
    std::function<void(const QString&)> showError_;
    std::function<void(const QString&)> load_;
};

} // namespace vardun
