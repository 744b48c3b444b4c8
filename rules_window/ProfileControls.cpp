#include "rules_window/ProfileControls.h"

#include "foundation/widgets/Appearance.h"
#include "ui_common/MainWindowState.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

namespace vardun {

namespace {

constexpr double kDimmedOpacity = 0.5;

bool isDark(const QWidget& widget)
{
    return appearanceOf(widget.palette()) == Appearance::dark;
}

// The rounded bezel both controls stand on; pressed draws it darker.
void drawBezel(QPainter& painter, const QWidget& widget, bool pressed)
{
    const QRectF frame = QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 5.5, 5.5);
    const bool dark = isDark(widget);
    QColor fill = dark ? QColor(255, 255, 255, pressed ? 46 : 26) : QColor(0, 0, 0, pressed ? 30 : 12);
    painter.fillPath(path, fill);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 28), 1));
    painter.drawPath(path);
}

QColor labelColor(const QWidget& widget, double lightAlpha, double darkAlpha)
{
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(isDark(widget) ? darkAlpha : lightAlpha);
    return color;
}

} // namespace

ProfilePicker::ProfilePicker(QWidget* parent) : QComboBox(parent)
{
    QFont font = this->font();
    font.setPointSizeF(9.5);
    font.setWeight(QFont::Medium);
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    new MainWindowStateObserver(*this, [this] { update(); });
}

void ProfilePicker::setActiveProfile(const std::optional<QString>& name)
{
    activeProfile_ = name;
    update();
}

bool ProfilePicker::showsActiveProfile() const
{
    const std::optional<QString> shown = currentIndex() < 0 ? std::nullopt : std::optional(currentText());
    return shown == activeProfile_;
}

QSize ProfilePicker::sizeHint() const
{
    return QSize(120, 24);
}

QSize ProfilePicker::minimumSizeHint() const
{
    return QSize(60, 24);
}

void ProfilePicker::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void ProfilePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(looksAsInMainWindow(*this) ? 1.0 : kDimmedOpacity);
    drawBezel(painter, *this, view()->isVisible());

    const int h = height();
    const QRectF dot(8, (h - 7) / 2.0, 7, 7);
    painter.setPen(Qt::NoPen);
    painter.setBrush(showsActiveProfile() ? QColor(0x00, 0xC2, 0xA8) : QColor(0x9A, 0x9A, 0xA0));
    painter.drawEllipse(dot);

    // The chevrons: up over down.
    const QColor chevron = labelColor(*this, 0.65, 0.85);
    painter.setPen(QPen(chevron, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const double cx = width() - 11.5, cy = h / 2.0;
    painter.drawPolyline(QPolygonF({{cx - 3, cy - 1.5}, {cx, cy - 4.5}, {cx + 3, cy - 1.5}}));
    painter.drawPolyline(QPolygonF({{cx - 3, cy + 1.5}, {cx, cy + 4.5}, {cx + 3, cy + 1.5}}));

    painter.setPen(labelColor(*this, 0.7, 0.9));
    const QRect titleRect(20, 0, std::max(0, width() - 40), h);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(currentText(), Qt::ElideRight, titleRect.width()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5.5, 5.5);
    }
}

ProfileActionButton::ProfileActionButton(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Profile Actions"));
    new MainWindowStateObserver(*this, [this] { update(); });
}

void ProfileActionButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void ProfileActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(looksAsInMainWindow(*this) ? 1.0 : kDimmedOpacity);
    drawBezel(painter, *this, isDown());
    painter.setPen(Qt::NoPen);
    painter.setBrush(labelColor(*this, 0.7, 0.9));
    const QPointF centre = QRectF(rect()).center();
    for (int i = -1; i <= 1; ++i)
        painter.drawEllipse(QPointF(centre.x() + i * 4.5, centre.y()), 1.4, 1.4);
}

AddProfileSheet::AddProfileSheet(std::shared_ptr<AddProfileSheetModel> model, const QStringList& profileNames,
                                 QWidget* parent)
    : QDialog(parent), model_(std::move(model))
{
    setWindowTitle(QStringLiteral("New Profile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("New Profile"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    nameField_ = new QLineEdit(this);
    nameField_->setPlaceholderText(QStringLiteral("Profile Name"));
    layout->addWidget(nameField_);

    auto* form = new QFormLayout;
    auto* modes = new QWidget(this);
    auto* modesLayout = new QHBoxLayout(modes);
    modesLayout->setContentsMargins(0, 0, 0, 0);
    freshButton_ = new QRadioButton(title(AddProfileSheetModel::CreationMode::fresh), modes);
    duplicateButton_ = new QRadioButton(title(AddProfileSheetModel::CreationMode::duplicate), modes);
    auto* group = new QButtonGroup(modes);
    group->addButton(freshButton_);
    group->addButton(duplicateButton_);
    modesLayout->addWidget(freshButton_);
    modesLayout->addWidget(duplicateButton_);
    modesLayout->addStretch();
    form->addRow(QStringLiteral("Mode"), modes);
    sourcePicker_ = new QComboBox(this);
    sourcePicker_->addItems(profileNames);
    sourceRow_ = sourcePicker_;
    form->addRow(QStringLiteral("Source"), sourcePicker_);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    createButton_ = new QPushButton(QStringLiteral("Create"), this);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(createButton_, 1);
    layout->addLayout(buttons);

    // Return goes to Create alone: no other button may become the default
    // (a dialog without one would give it to the first button, Cancel).
    cancel->setAutoDefault(false);
    createButton_->setAutoDefault(false);
    createButton_->setDefault(true);

    nameField_->setText(model_->profileName());
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setProfileName(text); });
    connect(freshButton_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            model_->setCreationMode(AddProfileSheetModel::CreationMode::fresh);
    });
    connect(duplicateButton_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            model_->setCreationMode(AddProfileSheetModel::CreationMode::duplicate);
    });
    connect(sourcePicker_, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { model_->setSourceProfileName(text); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    connect(createButton_, &QPushButton::clicked, this, [this] {
        if (!model_->isCreateDisabled())
            done(1);
    });
    connect(model_.get(), &AddProfileSheetModel::changed, this, &AddProfileSheet::update);
    update();
    nameField_->setFocus(Qt::OtherFocusReason);
}

void AddProfileSheet::update()
{
    const bool duplicate = model_->creationMode() == AddProfileSheetModel::CreationMode::duplicate;
    (duplicate ? duplicateButton_ : freshButton_)->setChecked(true);
    const int sourceIndex = sourcePicker_->findText(model_->sourceProfileName());
    if (sourceIndex != sourcePicker_->currentIndex())
        sourcePicker_->setCurrentIndex(sourceIndex);
    sourceRow_->setVisible(duplicate);
    if (auto* form = findChild<QFormLayout*>()) {
        if (QWidget* label = form->labelForField(sourceRow_))
            label->setVisible(duplicate);
    }
    createButton_->setEnabled(!model_->isCreateDisabled());
    setFixedWidth(duplicate ? 328 : 308);
    adjustSize();
}

} // namespace vardun

#include "moc_ProfileControls.cpp"
