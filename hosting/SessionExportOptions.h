#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace vardun {

enum class SessionExportFormat { archive, har };

// The body limit of an export in bytes: none when nothing is skipped;
// `size` units of `unitBytes` bytes, a negative size counting as 0 and a
// product too large for 64 bits as the largest 64-bit number.
std::optional<qint64> bodyLimitBytes(bool skipsLargeBodies, qint64 size, qint64 unitBytes);

// Which requests a save or export writes.
enum class SessionExportFlowScope { all, filtered, selected };
QString rawValue(SessionExportFlowScope scope);
std::optional<SessionExportFlowScope> sessionExportFlowScope(const QString& rawValue);

// The choices of one save or export: which requests, and whether bodies
// above a size are left out (megabytes for an archive, kilobytes for HAR).
class SessionExportOptions final : public QObject {
    Q_OBJECT

public:
    SessionExportOptions(SessionExportFormat format, int maximumBodySize, QObject* parent = nullptr);

    SessionExportFormat format() const { return format_; }
    SessionExportFlowScope flowScope() const { return flowScope_; }
    bool skipsLargeBodies() const { return skipsLargeBodies_; }
    int maximumBodySize() const { return maximumBodySize_; }
    // Setting the value already held notifies nothing.
    void setFlowScope(SessionExportFlowScope scope);
    void setSkipsLargeBodies(bool skips);
    void setMaximumBodySize(int size);

    // The limit in bytes; none when nothing is skipped. Negative sizes count
    // as 0; a product too large for 64 bits is the largest 64-bit number.
    std::optional<qint64> maximumBodyBytes() const;

signals:
    void changed();

private:
    SessionExportFormat format_;
    SessionExportFlowScope flowScope_ = SessionExportFlowScope::all;
    bool skipsLargeBodies_ = false;
    int maximumBodySize_;
};

// "Skip bodies larger than", the size (an integer of the user's locale,
// editable only while skipping) and its unit, in one row: what every
// export panel offers.
class SkipLargeBodiesRow final : public QWidget {
    Q_OBJECT

public:
    explicit SkipLargeBodiesRow(const QString& unit, QWidget* parent = nullptr);

    QCheckBox* skipToggle() const { return skip_; }
    QLineEdit* sizeField() const { return size_; }
    QLabel* unitLabel() const { return unit_; }
    // Shows the values; a size being typed is left alone.
    void showValues(bool skipsLargeBodies, qint64 size);

signals:
    void skipToggled(bool skips);
    // Each edit that reads as a number.
    void sizeEdited(qint64 size);

private:
    QCheckBox* skip_;
    QLineEdit* size_;
    QLabel* unit_;
};

// Edits export options: "Requests:" with the scopes, then "Skip bodies
// larger than" with the size and its unit.
class SessionExportOptionsView final : public QWidget {
    Q_OBJECT

public:
    explicit SessionExportOptionsView(SessionExportOptions& options, QWidget* parent = nullptr);
    // Keeps the options alive as long as the view (a panel's view may
    // outlive the panel's answer).
    explicit SessionExportOptionsView(std::shared_ptr<SessionExportOptions> options, QWidget* parent = nullptr);

    QComboBox* scopePicker() const { return picker_; }
    QCheckBox* skipToggle() const { return skipRow_->skipToggle(); }
    QLineEdit* sizeField() const { return skipRow_->sizeField(); }
    QLabel* unitLabel() const { return skipRow_->unitLabel(); }

private:
    void showOptions();

    std::shared_ptr<SessionExportOptions> keptOptions_;
    SessionExportOptions& options_; // Not owned, or held by keptOptions_.
    QComboBox* picker_;
    SkipLargeBodiesRow* skipRow_;
};

} // namespace vardun
