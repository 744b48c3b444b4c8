#pragma once

#include "ui_common/FileSharePicker.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>

namespace vardun {

class AlertPresenter;

// The actions row's share control: the share symbol alone, drawn flat, its
// whole 20-pixel square clickable. A click pops the sharing picker for its
// file up under it (the applications for the file's type and e-mail).
class ShareButton final : public QAbstractButton {
    Q_OBJECT

public:
    // `alerts` tells a failure to start the one chosen, and outlives the
    // button.
    explicit ShareButton(AlertPresenter& alerts, QWidget* parent = nullptr);

    void setFile(const QString& path) { file_ = path; }
    const QString& file() const { return file_; }
    // The picker it showed last, until it is gone.
    FileSharePicker* picker() const { return picker_; }

    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showPicker();

    AlertPresenter& alerts_;
    QString file_;
    QPointer<FileSharePicker> picker_;
};

} // namespace vardun
