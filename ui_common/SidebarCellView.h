#pragma once

// One entry of a source-list sidebar (the session window's, the rules
// window's): a 16-pixel icon, a one-line title and an optional dot badge in
// one row, the title coloured by the selection and emphasis of its row.

#include "ui_common/StyledTableCells.h"

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <optional>

namespace vardun {

// What a sidebar entry shows as its icon: a symbol or a letter on a tile of
// the base colour (SidebarIconRenderers.h), or an image as it is.
class LegacySidebarIcon {
public:
    enum class Kind { symbol, letter, image };

    static LegacySidebarIcon symbol(QString symbolName, QColor baseColor);
    static LegacySidebarIcon letter(QString letter, QColor baseColor);
    static LegacySidebarIcon image(QIcon image);

    Kind kind() const { return kind_; }
    // The symbol's name or the letter.
    const QString& text() const { return text_; }
    const QColor& baseColor() const { return baseColor_; }
    const QIcon& imageValue() const { return image_; }

private:
    LegacySidebarIcon(Kind kind, QString text, QColor baseColor, QIcon image);

    Kind kind_;
    QString text_;
    QColor baseColor_;
    QIcon image_;
};

// Shows one icon, or nothing. One page per kind of content, identified by
// its object name ("blank", "symbol", "letter", "image"); pages are made on
// first use and kept.
class LegacySidebarIconView : public QWidget {
    Q_OBJECT

public:
    explicit LegacySidebarIconView(QWidget* parent = nullptr);

    const std::optional<LegacySidebarIcon>& icon() const { return icon_; }
    // Shows the icon, also when it is the one shown already.
    void setIcon(const std::optional<LegacySidebarIcon>& icon);

    QStackedWidget* tabView() const { return tabView_; }
    // The identifier of the page shown.
    QString selectedPage() const;

    QSize sizeHint() const override { return QSize(16, 16); }

private:
    QWidget* page(const QString& identifier);

    std::optional<LegacySidebarIcon> icon_;
    QStackedWidget* tabView_;
};

class LegacySidebarDataRow;

class LegacySidebarDataCell : public QWidget {
    Q_OBJECT

public:
    explicit LegacySidebarDataCell(QWidget* parent = nullptr);

    // The gap between icon and title; 6 at first.
    double iconTextSpacing() const { return iconTextSpacing_; }
    void setIconTextSpacing(double spacing);

    // While the dot shows, the title ends 12 pixels before the cell's end.
    bool isBadgeVisible() const { return isBadgeVisible_; }
    void setBadgeVisible(bool visible);

    std::optional<LegacySidebarIcon> icon() const { return iconView_->icon(); }
    void setIcon(const std::optional<LegacySidebarIcon>& icon) { iconView_->setIcon(icon); }
    // A snapshot of the icon.
    QPixmap iconImage() const;

    LegacySidebarIconView* iconView() const { return iconView_; }
    QLabel* textField() const { return textField_; }
    QWidget* badgeImageView() const { return badgeImageView_; }

    // Set by the row the cell is in; the title's colour follows it.
    BackgroundStyle backgroundStyle() const { return backgroundStyle_; }
    void setBackgroundStyle(BackgroundStyle style);

    // The cell's parent is a LegacySidebarDataRow that is selected.
    bool isRowSelected() const;

    // The title's colour in a row: the label accent on a selected row that is
    // not emphasized, the highlighted-text colour on an emphasized one, else
    // the named colour "SidebarItemLabel".
    static QColor titleColor(bool isRowSelected, BackgroundStyle style, const QPalette& palette);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutSubviews();
    void updateTitleColor();
    void setTitleColor(const QColor& color);

    LegacySidebarIconView* iconView_;
    QLabel* textField_;
    QWidget* badgeImageView_;
    double iconTextSpacing_ = 6;
    bool isBadgeVisible_ = false;
    BackgroundStyle backgroundStyle_ = BackgroundStyle::normal;
};

} // namespace vardun
