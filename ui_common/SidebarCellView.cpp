#include "ui_common/SidebarCellView.h"

#include "foundation/widgets/Colors.h"
#include "ui_common/NamedViewColors.h"
#include "ui_common/SidebarIconRenderers.h"
#include "ui_common/SidebarRowView.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <variant>

namespace vardun {

namespace {

constexpr int kIconLeading = 2;
constexpr int kIconSize = 16;
constexpr int kBadgeSize = 8;
constexpr int kBadgeDot = 6;
constexpr int kBadgeTitleGap = 12;

// Hosts one tile renderer; replacing the renderer is what changing the icon
// does to a page in use.
class SidebarIconRendererView final : public QWidget {
public:
    using Renderer = std::variant<SidebarSymbolIconRenderer, SidebarLetterIconRenderer>;

    SidebarIconRendererView(Renderer renderer, QWidget* parent) : QWidget(parent), renderer_(std::move(renderer)) {}

    void setRootView(Renderer renderer)
    {
        renderer_ = std::move(renderer);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPointF origin((width() - kSidebarIconTileSize) / 2, (height() - kSidebarIconTileSize) / 2);
        if (const auto* symbol = std::get_if<SidebarSymbolIconRenderer>(&renderer_))
            symbol->paint(painter, origin, appearanceOf(palette()));
        else
            std::get<SidebarLetterIconRenderer>(renderer_).paint(painter, origin);
    }

private:
    Renderer renderer_;
};

// A dot of 6 pixels centred in its 8-pixel view, in the tertiary text colour.
class BadgeView final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor color = palette().color(QPalette::WindowText);
        color.setAlphaF(0.26f);
        painter.setBrush(color);
        const double inset = (kBadgeSize - kBadgeDot) / 2.0;
        painter.drawEllipse(QRectF(inset, inset, kBadgeDot, kBadgeDot));
    }
};

} // namespace

LegacySidebarIcon::LegacySidebarIcon(Kind kind, QString text, QColor baseColor, QIcon image)
    : kind_(kind), text_(std::move(text)), baseColor_(std::move(baseColor)), image_(std::move(image))
{
}

LegacySidebarIcon LegacySidebarIcon::symbol(QString symbolName, QColor baseColor)
{
    return LegacySidebarIcon(Kind::symbol, std::move(symbolName), std::move(baseColor), {});
}

LegacySidebarIcon LegacySidebarIcon::letter(QString letter, QColor baseColor)
{
    return LegacySidebarIcon(Kind::letter, std::move(letter), std::move(baseColor), {});
}

LegacySidebarIcon LegacySidebarIcon::image(QIcon image)
{
    return LegacySidebarIcon(Kind::image, {}, {}, std::move(image));
}

LegacySidebarIconView::LegacySidebarIconView(QWidget* parent) : QWidget(parent), tabView_(new QStackedWidget(this))
{
    auto* blank = new QWidget(tabView_);
    blank->setObjectName(QStringLiteral("blank"));
    tabView_->addWidget(blank);
    tabView_->setCurrentWidget(blank);
    auto* pinned = new QVBoxLayout(this);
    pinned->setContentsMargins(0, 0, 0, 0);
    pinned->addWidget(tabView_);
}

QString LegacySidebarIconView::selectedPage() const
{
    return tabView_->currentWidget() ? tabView_->currentWidget()->objectName() : QString();
}

QWidget* LegacySidebarIconView::page(const QString& identifier)
{
    for (int i = 0; i < tabView_->count(); ++i)
        if (tabView_->widget(i)->objectName() == identifier)
            return tabView_->widget(i);
    QWidget* made = nullptr;
    if (identifier == QLatin1String("symbol"))
        made = new SidebarIconRendererView(
            SidebarSymbolIconRenderer(QStringLiteral("questionmark.app.dashed"), Qt::transparent), tabView_);
    else if (identifier == QLatin1String("letter"))
        made = new SidebarIconRendererView(SidebarLetterIconRenderer(QStringLiteral("?"), Qt::transparent), tabView_);
    else {
        auto* imageView = new QLabel(tabView_);
        imageView->setAlignment(Qt::AlignCenter);
        made = imageView;
    }
    made->setObjectName(identifier);
    tabView_->addWidget(made);
    return made;
}

void LegacySidebarIconView::setIcon(const std::optional<LegacySidebarIcon>& icon)
{
    icon_ = icon;
    if (!icon) {
        tabView_->setCurrentWidget(page(QStringLiteral("blank")));
        return;
    }
    switch (icon->kind()) {
    case LegacySidebarIcon::Kind::image: {
        auto* imageView = static_cast<QLabel*>(page(QStringLiteral("image")));
        imageView->setPixmap(icon->imageValue().pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
        tabView_->setCurrentWidget(imageView);
        break;
    }
    case LegacySidebarIcon::Kind::letter: {
        auto* host = static_cast<SidebarIconRendererView*>(page(QStringLiteral("letter")));
        host->setRootView(SidebarLetterIconRenderer(icon->text(), icon->baseColor()));
        tabView_->setCurrentWidget(host);
        break;
    }
    case LegacySidebarIcon::Kind::symbol: {
        auto* host = static_cast<SidebarIconRendererView*>(page(QStringLiteral("symbol")));
        host->setRootView(SidebarSymbolIconRenderer(icon->text(), icon->baseColor()));
        tabView_->setCurrentWidget(host);
        break;
    }
    }
}

LegacySidebarDataCell::LegacySidebarDataCell(QWidget* parent)
    : QWidget(parent)
    , iconView_(new LegacySidebarIconView(this))
    , textField_(new QLabel(this))
    , badgeImageView_(new BadgeView(this))
{
    textField_->setTextFormat(Qt::PlainText);
    badgeImageView_->hide();
    setTitleColor(requiredNamedViewColor(QStringLiteral("SidebarItemLabel"), palette()));
    updateTitleColor();
    layoutSubviews();
}

void LegacySidebarDataCell::setIconTextSpacing(double spacing)
{
    iconTextSpacing_ = spacing;
    layoutSubviews();
}

void LegacySidebarDataCell::setBadgeVisible(bool visible)
{
    isBadgeVisible_ = visible;
    badgeImageView_->setVisible(visible);
    layoutSubviews();
}

QPixmap LegacySidebarDataCell::iconImage() const
{
    return iconView_->grab();
}

void LegacySidebarDataCell::setBackgroundStyle(BackgroundStyle style)
{
    backgroundStyle_ = style;
    updateTitleColor();
}

bool LegacySidebarDataCell::isRowSelected() const
{
    const auto* row = dynamic_cast<const LegacySidebarDataRow*>(parentWidget());
    return row && row->isSelected();
}

QColor LegacySidebarDataCell::titleColor(bool isRowSelected, BackgroundStyle style, const QPalette& palette)
{
    if (isRowSelected && style != BackgroundStyle::emphasized)
        return labelAccentColor(palette);
    if (style == BackgroundStyle::emphasized)
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    return requiredNamedViewColor(QStringLiteral("SidebarItemLabel"), palette);
}

void LegacySidebarDataCell::updateTitleColor()
{
    // Outside a row the title keeps the colour it has.
    if (dynamic_cast<const LegacySidebarDataRow*>(parentWidget()))
        setTitleColor(titleColor(isRowSelected(), backgroundStyle_, palette()));
}

void LegacySidebarDataCell::setTitleColor(const QColor& color)
{
    QPalette titlePalette = textField_->palette();
    titlePalette.setColor(QPalette::WindowText, color);
    textField_->setPalette(titlePalette);
}

QSize LegacySidebarDataCell::sizeHint() const
{
    const int title = textField_->sizeHint().width();
    return QSize(kIconLeading + kIconSize + static_cast<int>(std::ceil(iconTextSpacing_)) + title
                     + (isBadgeVisible_ ? kBadgeTitleGap : 0),
                 std::max(kIconSize, textField_->sizeHint().height()) + 8);
}

void LegacySidebarDataCell::layoutSubviews()
{
    const int h = height();
    iconView_->setGeometry(kIconLeading, (h - kIconSize) / 2, kIconSize, kIconSize);
    const int titleLeading = kIconLeading + kIconSize + static_cast<int>(std::lround(iconTextSpacing_));
    const int titleTrailing = width() - (isBadgeVisible_ ? kBadgeTitleGap : 0);
    const int titleHeight = textField_->sizeHint().height();
    textField_->setGeometry(titleLeading, (h - titleHeight) / 2, std::max(0, titleTrailing - titleLeading),
                            titleHeight);
    badgeImageView_->setGeometry(width() - kBadgeSize, (h - kBadgeSize) / 2, kBadgeSize, kBadgeSize);
}

void LegacySidebarDataCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void LegacySidebarDataCell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        updateTitleColor();
}

} // namespace vardun

#include "moc_SidebarCellView.cpp"
