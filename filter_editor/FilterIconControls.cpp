#include "filter_editor/FilterIconControls.h"

#include "filtering/FilterRule.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"
#include "ui_common/FilterIconColors.h"
#include "ui_common/SidebarIconRenderers.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vardun {

namespace {

// One base colour: a circle with a check mark on the icon's colour; it
// grows while the pointer is over it.
class IconColorSwatch : public QAbstractButton {
public:
    IconColorSwatch(FilterIcon& icon, FilterIconColor color, QWidget* parent)
        : QAbstractButton(parent), icon_(icon), color_(color)
    {
        setFixedSize(24, 24);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(rawValue(color));
        setToolTip(rawValue(color));
        setAttribute(Qt::WA_Hover);
        connect(this, &QAbstractButton::clicked, this, [this] { icon_.setBaseColor(color_); });
    }

protected:
    bool hitButton(const QPoint& pos) const override
    {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= 12.0 * 12.0;
    }
    void enterEvent(QEnterEvent*) override
    {
        hovering_ = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        hovering_ = false;
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool light = appearanceOf(palette()) == Appearance::light;
        QColor fill = filterIconColor(color_, palette());
        if (isDown())
            fill = light ? darken(fill, 0.15).value_or(fill) : lighten(fill, 0.15).value_or(fill);
        const double diameter = hovering_ ? 18 : 14;
        const QRectF circle(QRectF(rect()).center() - QPointF(diameter / 2, diameter / 2), QSizeF(diameter, diameter));
        painter.setBrush(fill);
        if (light)
            painter.setPen(QPen(darken(fill, 0.1).value_or(fill), 0.7));
        else
            painter.setPen(Qt::NoPen);
        painter.drawEllipse(circle);
        if (icon_.baseColor() == color_) {
            QFont font = painter.font();
            font.setPixelSize(hovering_ ? 14 : 11);
            font.setWeight(QFont::Medium);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("\u2713"));
        }
    }

private:
    FilterIcon& icon_;
    FilterIconColor color_;
    bool hovering_ = false;
};

// One symbol, in the accent colour while it is the icon's.
class IconSymbolButton : public QAbstractButton {
public:
    IconSymbolButton(FilterIcon& icon, QString name, QWidget* parent)
        : QAbstractButton(parent), icon_(icon), name_(std::move(name))
    {
        setFixedSize(30, 30);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(name_);
        setToolTip(name_);
        setAttribute(Qt::WA_Hover);
        connect(this, &QAbstractButton::clicked, this, [this] { icon_.setSymbolName(name_); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            QColor hover = palette().color(QPalette::Text);
            hover.setAlphaF(isDown() ? 0.16 : 0.08);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        const bool selected = icon_.symbolName() == name_;
        const QColor ink = selected ? labelAccentColor(palette()) : palette().color(QPalette::Text);
        if (const auto image = symbolImage(name_)) {
            const QPixmap pixmap = tinted(image->icon.pixmap(QSize(16, 16), devicePixelRatioF()), ink);
            painter.drawPixmap(QRectF(QRectF(rect()).center() - QPointF(8, 8), QSizeF(16, 16)), pixmap,
                               QRectF(pixmap.rect()));
        }
    }

private:
    FilterIcon& icon_;
    QString name_;
};

} // namespace

TitlebarIconButton::TitlebarIconButton(FilterIcon& icon, QWidget* parent) : QAbstractButton(parent), icon_(icon)
{
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Filter Icon"));
    setToolTip(QStringLiteral("Customize Icon"));
    setFocusPolicy(Qt::NoFocus);
    // The icon announces a change before it takes it: redraw afterwards.
    subscription_ = icon_.changes().sink([this](const std::monostate&) {
        QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
    });
}

void TitlebarIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.85);
    const SidebarSymbolIconRenderer renderer(icon_.symbolName(), filterIconColor(icon_.baseColor(), palette()));
    renderer.paint(painter, QPointF(0, 2), appearanceOf(palette()));
}

TitlebarTextField::TitlebarTextField(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("Filter Name"));
    setFrame(false);
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    setFont(medium);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
}

int TitlebarTextField::preferredWidth() const
{
    const QFontMetrics metrics(font());
    const int minimum = metrics.horizontalAdvance(placeholderText()) + 6;
    return std::max(minimum, metrics.horizontalAdvance(text()) + 6) + textMargins().left() + textMargins().right() + 4;
}

const std::vector<QString>& IconBuilder::symbolNames()
{
    static const std::vector<QString> names {
        "dog.fill",
        "cat.fill",
        "pawprint.fill",
        "fish.fill",
        "drop.fill",
        "umbrella.fill",
        "camera.macro",
        "baseball.fill",
        "tshirt.fill",
        "gamecontroller.fill",
        "headphones",
        "chair.lounge.fill",
        "cup.and.saucer.fill",
        "leaf.fill",
        "lightbulb.max.fill",
        "flask.fill",
        "hammer.fill",
        "paperplane.fill",
        "ladybug.fill",
        "moon.fill",
        "sparkles.2",
        "dollarsign",
        "bolt.fill",
        "flame.fill",
        "mustache.fill",
        "hat.widebrim.fill",
        "circle.hexagongrid.fill",
        "location.north.fill",
        "circle",
        "circle.bottomrighthalf.pattern.checkered",
        "circle.dashed",
        "viewfinder",
        "app",
        "diamond",
        "triangle",
    };
    return names;
}

IconBuilder::IconBuilder(FilterIcon& icon, QWidget* parent) : QWidget(parent), icon_(icon)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    auto* colors = new QHBoxLayout;
    colors->setContentsMargins(6, 6, 6, 6);
    colors->setSpacing(2);
    for (FilterIconColor color : allCases<FilterIconColor>()) {
        auto* swatch = new IconColorSwatch(icon_, color, this);
        colors->addWidget(swatch);
        colorButtons_.push_back(swatch);
    }
    layout->addLayout(colors);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(3);
    const auto& names = symbolNames();
    for (size_t i = 0; i < names.size(); ++i) {
        auto* button = new IconSymbolButton(icon_, names[i], this);
        grid->addWidget(button, static_cast<int>(i / 7), static_cast<int>(i % 7));
        symbolButtons_.push_back(button);
    }
    layout->addLayout(grid);

    subscription_ = icon_.changes().sink([this](const std::monostate&) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                for (auto* button : colorButtons_)
                    button->update();
                for (auto* button : symbolButtons_)
                    button->update();
            },
            Qt::QueuedConnection);
    });
}

} // namespace vardun

#include "moc_FilterIconControls.cpp"
