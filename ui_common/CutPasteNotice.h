#pragma once

// A search or filter field's limit, and what it tells of a paste cut there.
// A line edit lays out and draws its whole text at every key press and
// paint (64 Ki characters take some 20 ms, 1 Mi over 200 ms), and a text
// that long already finds the one text that holds it; Qt's own limit
// (32,767) cut a paste without a word.

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace vardun {

inline constexpr int kSearchFieldMaximumLength = 64 * 1024;

// "The pasted text was cut to its first 65,536 characters, as many as the
// search field holds." (`field` names the field).
QString cutPasteNoticeText(int limit = kSearchFieldMaximumLength, const QLocale& locale = QLocale(),
                           const QString& field = QStringLiteral("search field"));

// The notices' orange warning triangle, `size` logical pixels square.
QPixmap noticeWarningSymbol(int size, const QColor& color, qreal devicePixelRatio = 1);
QColor noticeWarningColor();

// Gives `field` the search fields' limit and follows a paste (or a drop)
// that it cut there: the field holds the cut text from then until the text
// changes. Owned by the field.
class CutPasteWatch final : public QObject {
    Q_OBJECT

public:
    explicit CutPasteWatch(QLineEdit& field, int limit = kSearchFieldMaximumLength);

    bool holdsCutText() const { return holdsCutText_; }
    int limit() const { return limit_; }

signals:
    void holdsCutTextChanged(bool holds);

private:
    void setHoldsCutText(bool holds);

    QLineEdit& field_;
    int limit_;
    bool holdsCutText_ = false;
    bool cutting_ = false; // a cut paste is still going in
    QString cutText_;
};

// The notice of a field in a bar, where no strip has room: the triangle and
// cutPasteNoticeText() in a tip laid over the field's window, under the
// field (above it where the window ends first), while the field holds the
// cut text and shows. It takes no focus and no click.
class CutPasteNotice final : public QWidget {
    Q_OBJECT

public:
    // The watch and the notice for `field`; both owned by it (the notice
    // lives in the field's window). `name` is what the notice calls it.
    static CutPasteNotice* attach(QLineEdit& field, const QString& name = QStringLiteral("search field"));

    CutPasteWatch& watch() const { return *watch_; }
    QLabel* textLabel() const { return text_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CutPasteNotice(QLineEdit& field, CutPasteWatch& watch, const QString& name);
    void follow();
    void place();

    QPointer<QLineEdit> field_;
    CutPasteWatch* watch_;
    QLabel* text_;
    QList<QPointer<QWidget>> followed_; // the field and the widgets it lies in
};

} // namespace vardun
