#include "filter_editor/CriteriaHeaderView.h"

#include "filter_editor/AnchoredPopup.h"
#include "filtering/FilterRule.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

// An option's text: clicking it flips the option, as clicking the box does.
class OptionToggleLabel : public QLabel {
public:
    OptionToggleLabel(const QString& text, QAbstractButton* toggle, QWidget* parent)
        : QLabel(text, parent), toggle_(toggle)
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            toggle_->click();
        QLabel::mouseReleaseEvent(event);
    }

private:
    QAbstractButton* toggle_;
};

} // namespace

const QString CriteriaHeaderView::sameSubjectLabel = QStringLiteral(
    "Use <b>OR</b> logic for same-subject conditions in <b>AND</b> mode");
const QString CriteriaHeaderView::sameSubjectHelp = QStringLiteral(
    "When enabled, conditions with the same subject are evaluated with \"OR\" logic in \"AND\" "
    "mode. For example, if you have multiple Host conditions, only one needs to match instead of "
    "all.");
const QString CriteriaHeaderView::wildcardLabel = QStringLiteral("Use wildcards for text matching");
const QString CriteriaHeaderView::wildcardHelp = QStringLiteral(
    "Treats * and ? as wildcards for non-regex text matching. When enabled, use \\*, \\?, and \\\\ "
    "to match literal wildcard or backslash characters.");

CriteriaOptionsButton::CriteriaOptionsButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Options"));
    setAccessibleName(QStringLiteral("Options"));
    setFixedSize(sizeHint());
}

void CriteriaOptionsButton::setProminent(bool prominent)
{
    prominent_ = prominent;
    update();
}

void CriteriaOptionsButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor ink = palette().color(QPalette::ButtonText);
    if (prominent_) {
        QColor fill = interactiveControlAccentColor(palette());
        if (isDown())
            fill = fill.darker(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        ink = Qt::white;
    } else {
        painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
        painter.setBrush(isDown() ? palette().color(QPalette::Midlight) : palette().color(QPalette::Button));
        ink.setAlphaF(0.8);
    }
    painter.drawEllipse(circle);
    if (const auto gear = symbolImage(QStringLiteral("gear"))) {
        const QPixmap pixmap = tinted(gear->icon.pixmap(12, 12, QIcon::Normal), ink);
        painter.drawPixmap(QRectF(circle.center() - QPointF(6, 6), QSizeF(12, 12)), pixmap, pixmap.rect());
    }
}

CriteriaHeaderView::CriteriaHeaderView(std::shared_ptr<FilterRule> rule, QWidget* parent)
    : QWidget(parent)
    , rule_(std::move(rule))
    , modifierPopUp_(new QComboBox(this))
    , optionsButton_(new CriteriaOptionsButton(this))
    , arrangeButton_(new QPushButton(QStringLiteral("Arrange"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 8);
    layout->setSpacing(5);

    modifierPopUp_->setAccessibleName(QStringLiteral("Rule Modifier"));
    modifierPopUp_->setFocusPolicy(Qt::NoFocus);
    for (FilterRuleModifier modifier : allCases<FilterRuleModifier>())
        modifierPopUp_->addItem(rawValue(modifier));
    modifierPopUp_->setCurrentIndex(static_cast<int>(rule_->modifier()));
    connect(modifierPopUp_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { rule_->setModifier(allCases<FilterRuleModifier>().at(static_cast<size_t>(index))); });
    layout->addWidget(modifierPopUp_);
    layout->addWidget(new QLabel(QStringLiteral("of the following conditions are met:"), this));
    layout->addStretch(1);

    connect(optionsButton_, &QAbstractButton::clicked, this, &CriteriaHeaderView::showOptions);
    layout->addWidget(optionsButton_);

    arrangeButton_->setFocusPolicy(Qt::NoFocus);
    arrangeButton_->setToolTip(QStringLiteral("Sort conditions by subject"));
    connect(arrangeButton_, &QPushButton::clicked, this, &CriteriaHeaderView::arrangeRequested);
    layout->addWidget(arrangeButton_);
    updateOptionsButton();
}

void CriteriaHeaderView::updateOptionsButton()
{
    optionsButton_->setProminent(rule_->evaluatesSameSubjectAsAny() || rule_->usesWildcardMatching());
}

QWidget* CriteriaHeaderView::makeOptionLine(QCheckBox* toggle, const QString& label, const QString& help)
{
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    toggle->setAccessibleName(QString(label).remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>")));
    layout->addWidget(toggle);
    auto* text = new OptionToggleLabel(label, toggle, line);
    text->setTextFormat(Qt::RichText);
    text->setBuddy(toggle);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(text);

    auto* helpButton = new QToolButton(line);
    helpButton->setText(QStringLiteral("?"));
    helpButton->setFocusPolicy(Qt::NoFocus);
    helpButton->setAutoRaise(true);
    helpButton->setFixedSize(18, 18);
    connect(helpButton, &QToolButton::clicked, helpButton, [helpButton, help] {
        auto* popover = new AnchoredPopup(helpButton, helpButton);
        popover->setAttribute(Qt::WA_DeleteOnClose);
        auto* helpLayout = new QVBoxLayout(popover);
        helpLayout->setContentsMargins(14, 12, 14, 12);
        auto* helpText = new QLabel(help, popover);
        helpText->setTextFormat(Qt::PlainText);
        helpText->setWordWrap(true);
        helpText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        helpText->setFixedWidth(332 - 28);
        helpLayout->addWidget(helpText);
        popover->adjustSize();
        popover->move(helpButton->mapToGlobal(QPoint(helpButton->width() + 4, -popover->height() / 2)));
        popover->show();
    });
    layout->addWidget(helpButton);
    layout->addStretch(1);
    return line;
}

QFrame* CriteriaHeaderView::optionsPopover()
{
    if (optionsPopover_)
        return optionsPopover_;
    optionsPopover_ = new AnchoredPopup(optionsButton_, this);
    auto* layout = new QVBoxLayout(optionsPopover_);
    layout->setSpacing(8);
    sameSubjectToggle_ = new QCheckBox(optionsPopover_);
    wildcardToggle_ = new QCheckBox(optionsPopover_);
    layout->addWidget(makeOptionLine(sameSubjectToggle_, sameSubjectLabel, sameSubjectHelp));
    layout->addWidget(makeOptionLine(wildcardToggle_, wildcardLabel, wildcardHelp));
    sameSubjectToggle_->setChecked(rule_->evaluatesSameSubjectAsAny());
    wildcardToggle_->setChecked(rule_->usesWildcardMatching());
    connect(sameSubjectToggle_, &QCheckBox::toggled, this, [this](bool on) {
        rule_->setEvaluatesSameSubjectAsAny(on);
        updateOptionsButton();
    });
    connect(wildcardToggle_, &QCheckBox::toggled, this, [this](bool on) {
        rule_->setUsesWildcardMatching(on);
        updateOptionsButton();
    });
    return optionsPopover_;
}

QCheckBox* CriteriaHeaderView::sameSubjectToggle()
{
    optionsPopover();
    return sameSubjectToggle_;
}

QCheckBox* CriteriaHeaderView::wildcardToggle()
{
    optionsPopover();
    return wildcardToggle_;
}

void CriteriaHeaderView::showOptions()
{
    QFrame* popover = optionsPopover();
    if (popover->isVisible()) {
        popover->hide();
        return;
    }
    popover->adjustSize();
    const QPoint below = optionsButton_->mapToGlobal(QPoint(optionsButton_->width() / 2, optionsButton_->height() + 4));
    popover->move(below.x() - popover->width() / 2, below.y());
    popover->show();
}

} // namespace vardun

#include "moc_CriteriaHeaderView.cpp"
