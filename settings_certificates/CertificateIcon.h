#pragma once

#include "platform/DesktopTool.h"
#include "settings_certificates/CertificateArtwork.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

namespace vardun {

// The root certificate's picture. While it carries a file, the file can be
// dragged out of it (onto an emulator's window, say); its context menu
// shows the CA folder in the file manager, with or without a file, and
// tells when the desktop could not (folderOpenFailed()).
class CertificateIcon final : public QWidget {
    Q_OBJECT

public:
    explicit CertificateIcon(QWidget* parent = nullptr);

    void setFile(const QString& path);
    const QString& file() const { return file_; }
    void setFolder(const QString& folder) { folder_ = folder; }

    // How "Show in Folder" opens the folder; replaceable (tests).
    static void setFolderOpenerForTesting(std::function<void(const QString&)> opener);
    void showFolder();

    QSize sizeHint() const override { return {56, 56}; }

signals:
    void folderOpenFailed(const QString& folder, const platform::DesktopToolFailure& failure);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString file_;
    QString folder_;
    QPoint pressPosition_;
};

// The status strip's symbol.
class CertificateStatusSymbol final : public QWidget {
public:
    explicit CertificateStatusSymbol(QWidget* parent = nullptr);
    void setPositive(bool positive);
    bool isPositive() const { return positive_; }
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool positive_ = false;
};

// An instruction card's icon.
class CertificateBezelIcon final : public QWidget {
public:
    CertificateBezelIcon(BezelGlyph glyph, QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BezelGlyph glyph_;
    QColor color_;
};

} // namespace vardun
