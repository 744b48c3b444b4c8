#include "filter_editor/CriterionRowView.h"

#include "foundation/widgets/Appearance.h"
#include "ui_common/CutPasteNotice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QValidator>

namespace vardun {

namespace {

constexpr int kRowOuterInset = 12;
constexpr double kRowCornerRadius = 8;

QLineEdit* makeCriterionField(const CriterionControl& control, QWidget* parent)
{
    auto* field = new QLineEdit(control.text, parent);
    field->setPlaceholderText(control.placeholder);
    if (control.minimumWidth > 0)
        field->setMinimumWidth(control.minimumWidth);
    if (control.maximumWidth > 0)
        field->setMaximumWidth(control.maximumWidth);
    field->setSizePolicy(control.maximumWidth > 0 && control.maximumWidth == control.minimumWidth
                             ? QSizePolicy::Fixed
                             : QSizePolicy::Expanding,
                         QSizePolicy::Fixed);
    field->setAttribute(Qt::WA_MacSmallSize);
    // A value pasted from a body may be long; the criterion finds it as
    // written.
    CutPasteNotice::attach(*field, QStringLiteral("field"));
    return field;
}

// Keeps out of an integer field what could never be read as its number,
// so that what shows is what the criterion holds.
class CriterionIntegerValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        switch (criterionIntegerInput(input)) {
        case CriterionIntegerInput::acceptable:
            return Acceptable;
        case CriterionIntegerInput::intermediate:
            return Intermediate;
        case CriterionIntegerInput::invalid:
            break;
        }
        return Invalid;
    }
};

} // namespace

CriterionRowActionButton::CriterionRowActionButton(Glyph glyph, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph)
{
    setFixedSize(24, 24);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void CriterionRowActionButton::mouseReleaseEvent(QMouseEvent* event)
{
    clickModifiers_ = event->modifiers();
    QAbstractButton::mouseReleaseEvent(event);
}

void CriterionRowActionButton::keyPressEvent(QKeyEvent* event)
{
    clickModifiers_ = event->modifiers();
    QAbstractButton::keyPressEvent(event);
}

void CriterionRowActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    const bool light = appearanceOf(palette()) == Appearance::light;
    QColor bezel = palette().color(QPalette::Button);
    if (isDown())
        bezel = light ? bezel.darker(105) : bezel.lighter(120);
    const QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    painter.setBrush(bezel);
    painter.drawEllipse(circle);
    QColor ink = palette().color(QPalette::ButtonText);
    ink.setAlphaF(0.9);
    painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    painter.drawLine(QPointF(c.x() - 4, c.y()), QPointF(c.x() + 4, c.y()));
    if (glyph_ == Glyph::add)
        painter.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
}

QComboBox* makeCriterionPopUp(const QStringList& items, int selectedIndex, QWidget* parent)
{
    auto* popUp = new QComboBox(parent);
    popUp->setFocusPolicy(Qt::NoFocus);
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    popUp->setAttribute(Qt::WA_MacSmallSize);
    for (const QString& title : items) {
        if (title.isEmpty())
            popUp->insertSeparator(popUp->count());
        else
            popUp->addItem(title);
    }
    popUp->setCurrentIndex(selectedIndex);
    return popUp;
}

CriterionRowView::CriterionRowView(std::shared_ptr<FilterCriterion> criterion, QWidget* parent)
    : QFrame(parent)
    , criterion_(std::move(criterion))
    , layout_(new QHBoxLayout(this))
    , enabledBox_(new QCheckBox(this))
    , subjectPopUp_(makeCriterionPopUp(criterionSubjectItems(), criterionSubjectIndex(criterion_->subject()), this))
    , removeButton_(new CriterionRowActionButton(CriterionRowActionButton::Glyph::remove, this))
    , addButton_(new CriterionRowActionButton(CriterionRowActionButton::Glyph::add, this))
{
    layout_->setContentsMargins(kRowOuterInset + 4, 4, kRowOuterInset + 4 + 2, 4);
    layout_->setSpacing(6);

    enabledBox_->setAccessibleName(QStringLiteral("Enable"));
    enabledBox_->setFocusPolicy(Qt::NoFocus);
    enabledBox_->setChecked(criterion_->isEnabled());
    enabledBox_->setContentsMargins(5, 0, 3, 0);
    connect(enabledBox_, &QCheckBox::toggled, this, [this](bool on) { criterion_->setEnabled(on); });
    layout_->addWidget(enabledBox_);

    connect(subjectPopUp_, qOverload<int>(&QComboBox::activated), this, &CriterionRowView::subjectChosen);
    layout_->addWidget(subjectPopUp_);
    controlsAt_ = layout_->count();

    layout_->addStretch(1);
    removeButton_->setAccessibleName(QStringLiteral("Remove Criterion"));
    addButton_->setAccessibleName(QStringLiteral("Add Criterion"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(removeButton_);
    buttons->addWidget(addButton_);
    layout_->addLayout(buttons);
    connect(removeButton_, &QAbstractButton::clicked, this, [this] { emit removeRequested(this); });
    connect(addButton_, &QAbstractButton::clicked, this,
            [this] { emit addRequested(this, addButton_->clickModifiers().testFlag(Qt::AltModifier)); });

    rebuildControls();
}

void CriterionRowView::setSingleVisible(bool single)
{
    removeButton_->setEnabled(!single);
}

void CriterionRowView::subjectChosen(int index)
{
    const auto subject = criterionSubjectAt(index);
    if (!subject || *subject == criterion_->subject())
        return;
    criterion_->setSubject(*subject);
    rebuildControls();
}

void CriterionRowView::rebuildControls()
{
    // Controls go with deleteLater(): a pop-up that rebuilds the row is
    // still inside its own signal.
    for (auto& [control, widget] : controls_) {
        layout_->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
    controls_.clear();
    int at = controlsAt_;
    for (const CriterionControl& control : criterionControls(criterion_->expression())) {
        QWidget* widget = makeControl(control);
        layout_->insertWidget(at++, widget, control.kind == CriterionControl::Kind::text ? 1 : 0);
        controls_.emplace_back(control, widget);
    }
}

QWidget* CriterionRowView::makeControl(const CriterionControl& control)
{
    const FilterCriterionExpression expression = criterion_->expression();
    const CriterionField field = control.field;
    switch (control.kind) {
    case CriterionControl::Kind::word: {
        auto* label = new QLabel(control.text, this);
        label->setContentsMargins(control.text == QStringLiteral("is") ? 2 : 0, 0,
                                  control.text == QStringLiteral("is") ? 2 : 0, 0);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return label;
    }
    case CriterionControl::Kind::popUp: {
        auto* popUp = makeCriterionPopUp(control.items, control.selectedIndex, this);
        connect(popUp, qOverload<int>(&QComboBox::activated), this, [this, expression, field](int index) {
            const auto before = criterionControls(expression);
            if (!chooseCriterionItem(expression, field, index))
                return;
            // Only a change of which controls show rebuilds them.
            const auto after = criterionControls(expression);
            const bool sameShape = std::equal(before.begin(), before.end(), after.begin(), after.end(),
                                              [](const CriterionControl& a, const CriterionControl& b) {
                                                  return a.kind == b.kind && a.field == b.field
                                                         && a.showsMinute == b.showsMinute
                                                         && a.placeholder == b.placeholder;
                                              });
            const bool isDateOperator = expression.as<FilterDateTimeExpression>() != nullptr;
            if (!sameShape || isDateOperator)
                rebuildControls();
        });
        return popUp;
    }
    case CriterionControl::Kind::text: {
        auto* field_ = makeCriterionField(control, this);
        const bool upper = control.forceUppercase;
        connect(field_, &QLineEdit::textEdited, this, [field_, expression, field, upper](const QString& text) {
            if (upper && text != text.toUpper()) {
                const int cursor = field_->cursorPosition();
                field_->setText(text.toUpper());
                field_->setCursorPosition(cursor);
            }
            setCriterionText(expression, field, text);
        });
        return field_;
    }
    case CriterionControl::Kind::integer: {
        auto* field_ = makeCriterionField(control, this);
        field_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        field_->setValidator(new CriterionIntegerValidator(field_));
        connect(field_, &QLineEdit::textEdited, this,
                [expression, field](const QString& text) { setCriterionInteger(expression, field, text); });
        return field_;
    }
    case CriterionControl::Kind::date: {
        auto* picker = new QDateTimeEdit(control.date, this);
        picker->setDisplayFormat(control.showsMinute ? QStringLiteral("yyyy-MM-dd HH:mm")
                                                     : QStringLiteral("yyyy-MM-dd"));
        picker->setCalendarPopup(true);
        // Clicked or tabbed into, its sections take typing: the calendar
        // alone cannot set a time.
        picker->setFocusPolicy(Qt::StrongFocus);
        picker->setButtonSymbols(QAbstractSpinBox::NoButtons);
        connect(picker, &QDateTimeEdit::dateTimeChanged, this,
                [expression, field](const QDateTime& date) { setCriterionDate(expression, field, date); });
        return picker;
    }
    }
    return new QWidget(this);
}

void CriterionRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Text);
    fill.setAlphaF(appearanceOf(palette()) == Appearance::light ? 0.05 : 0.08);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(kRowOuterInset, 0, -kRowOuterInset, 0), kRowCornerRadius,
                        kRowCornerRadius);
    painter.fillPath(path, fill);
}

} // namespace vardun

#include "moc_CriterionRowView.cpp"
