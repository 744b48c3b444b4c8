#include "status_center/StatusCenterStyle.h"

#include "foundation/widgets/Images.h"
#include "ui_common/StatusColors.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace vardun::status_center {

namespace {

// Keeps a label's text in the secondary colour when the palette changes.
class SecondaryLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && !applying_)
            apply();
    }
    void showEvent(QShowEvent* event) override
    {
        apply();
        QLabel::showEvent(event);
    }

public:
    void apply()
    {
        applying_ = true;
        QPalette palette = parentWidget() ? parentWidget()->palette() : QApplication::palette();
        palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
        setPalette(palette);
        applying_ = false;
    }

private:
    bool applying_ = false;
};

} // namespace

QFont systemFont(qreal pointSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize * QApplication::font().pointSizeF() / 13.0);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(qreal pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize * QApplication::font().pointSizeF() / 13.0);
    return font;
}

QColor secondaryTextColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

QColor stateDotColor(StatusState state, const QPalette& palette)
{
    switch (state) {
    case StatusState::ready:
        return statusColor(StatusColor::green, palette);
    case StatusState::warning:
        return statusColor(StatusColor::orange, palette);
    case StatusState::notReady:
        return statusColor(StatusColor::red, palette);
    case StatusState::inactive:
    case StatusState::checking:
        break;
    }
    return secondaryTextColor(palette);
}

QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new SecondaryLabel(text, parent);
    label->setFont(font);
    label->apply();
    return label;
}

QLabel* sentenceLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(12));
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QWidget* factsGrid(const std::vector<StatusFact>& facts, QWidget* parent)
{
    auto* grid = new QWidget(parent);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(13, 0, 0, 0);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(6);
    int row = 0;
    for (const StatusFact& fact : facts) {
        QLabel* label = secondaryLabel(fact.label, systemFont(12, QFont::Medium), grid);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto* value = new QLabel(fact.value, grid);
        value->setFont(fact.monospaced ? monospacedFont(12) : systemFont(12));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(!fact.monospaced);
        layout->addWidget(label, row, 0);
        layout->addWidget(value, row, 1);
        ++row;
    }
    layout->setColumnStretch(1, 1);
    return grid;
}

QPushButton* smallButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(systemFont(11));
    // Some room around the title, which a small font leaves too little of.
    button->setMinimumSize(QFontMetrics(button->font()).horizontalAdvance(title) + 24, 24);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QToolButton* symbolButton(const QString& symbol, const QString& toolTip, int iconSize, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    if (auto image = symbolImage(symbol, toolTip))
        button->setIcon(image->icon);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setAutoRaise(true);
    button->setFixedSize(20, 20);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

} // namespace vardun::status_center
