#include "ui_common/FindBarSearchField.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/RoundedRectPath.h"
#include "foundation/widgets/Windows.h"
#include "ui_common/CutPasteNotice.h"
#include "ui_common/NamedViewColors.h"
#include "ui_common/SearchFieldEditor.h"

#include <QHBoxLayout>
#include <QPainter>

#include <array>

namespace vardun {

namespace {

constexpr int kHeight = 24;
constexpr int kTextLeading = 28;
constexpr int kClearButtonWidth = 22;
constexpr int kOptionsTrailing = 2;

struct SegmentInfo {
    const char* image;
    const char* tooltip;
};
constexpr std::array kSegments {
    SegmentInfo {"FindBarOptionsCase", "Match Case"},
    SegmentInfo {"FindBarOptionsWord", "Match Whole Word"},
    SegmentInfo {"FindBarOptionsRegex", "Use Regular Expression"},
};

// One segment: its image tinted by state, the accent when selected.
class OptionsSegment final : public QAbstractButton {
public:
    OptionsSegment(std::optional<Image> image, QWidget* parent) : QAbstractButton(parent), image_(std::move(image))
    {
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        if (image_)
            setAccessibleName(image_->accessibilityDescription);
    }

    bool hasImage() const { return image_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!image_)
            return;
        const bool dark = appearanceOf(palette()) == Appearance::dark;
        QColor color = isChecked() ? detailAccentColor(palette()) : palette().color(QPalette::WindowText);
        const double opacity = isChecked() ? 1.0 : 0.7;
        if (isDown()) {
            const double level = isChecked() ? 0.2 : 0.4;
            color = (dark ? lighten(color, level) : darken(color, level)).value_or(color);
        }
        QPainter painter(this);
        painter.setOpacity(opacity);
        const QSize size(16, 16);
        const QRect imageRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        tinted(image_->icon, color).paint(&painter, imageRect);
        if (hasFocus()) {
            painter.setOpacity(0.5);
            image_->icon.paint(&painter, imageRect);
        }
    }

private:
    std::optional<Image> image_;
};

} // namespace

TextSearchField::MatchesHintLabel::MatchesHintLabel(QWidget* parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

TextSearchField::OptionsControl::OptionsControl(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this))
{
    group_->setExclusive(false);
    for (int i = 0; i < static_cast<int>(kSegments.size()); ++i) {
        const QString tooltip = QString::fromLatin1(kSegments[i].tooltip);
        auto* segment = new OptionsSegment(namedImage(QString::fromLatin1(kSegments[i].image), tooltip), this);
        segment->setToolTip(tooltip);
        segment->setGeometry(segmentRect(i));
        group_->addButton(segment, i);
    }
    setFixedSize(sizeHint());
}

bool TextSearchField::OptionsControl::isSelected(int segment) const
{
    const QAbstractButton* button = group_->button(segment);
    return button && button->isChecked();
}

void TextSearchField::OptionsControl::setSelected(int segment, bool selected)
{
    if (QAbstractButton* button = group_->button(segment))
        button->setChecked(selected);
}

QRect TextSearchField::OptionsControl::segmentRect(int segment) const
{
    if (segment < 0 || segment >= static_cast<int>(kSegments.size()))
        return {};
    return QRect(segment * (kSegmentWidth + kSeparatorWidth), 0, kSegmentWidth, kHeight);
}

QRect TextSearchField::OptionsControl::separatorRect(int segment) const
{
    if (segment < 0 || segment >= static_cast<int>(kSegments.size()) - 1)
        return {};
    return QRect(segmentRect(segment).right() + 1, 0, kSeparatorWidth, kHeight);
}

QStringList TextSearchField::OptionsControl::tooltips() const
{
    QStringList result;
    for (const QAbstractButton* button : group_->buttons())
        result.append(button->toolTip());
    return result;
}

QSize TextSearchField::OptionsControl::sizeHint() const
{
    const int count = static_cast<int>(kSegments.size());
    return QSize(count * kSegmentWidth + (count - 1) * kSeparatorWidth, kHeight);
}

void TextSearchField::OptionsControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double inset = isOnRetinaScreen(*this) ? 5.65 : 5;
    const QColor color = requiredNamedViewColor(QStringLiteral("FindBarSearchOptionsSeparator"), palette());
    for (int i = 0; i < segmentCount(); ++i) {
        const auto* segment = static_cast<const OptionsSegment*>(group_->button(i));
        const QRect separator = separatorRect(i);
        if (segment->hasImage() && !separator.isEmpty())
            painter.fillRect(QRectF(separator).adjusted(0, inset, 0, -inset), color);
    }
}

TextSearchField::TextSearchField(QWidget* parent)
    : QLineEdit(parent)
    , hintLabel_(new MatchesHintLabel(this))
    , optionsControl_(new OptionsControl(this))
    , searchButton_(new QToolButton(this))
    , cancelButton_(new QToolButton(this))
    , editor_(new TextSearchFieldEditor(*this))
    , cutPasteNotice_(CutPasteNotice::attach(*this))
{
    setPlaceholderText(QStringLiteral("Search"));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    setFont(small);
    setFrame(false);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette transparentBase = palette();
    transparentBase.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparentBase);
    // QLineEdit adds 2 pixels of its own before and after the text.
    setTextMargins(kTextLeading - 2, 2, kClearButtonWidth + optionsControl_->width() - 2, 0);

    const std::optional<Image> popup = namedImage(QStringLiteral("SearchFieldPopup"), QStringLiteral("Search"));
    if (popup)
        searchButton_->setIcon(popup->icon);
    searchButton_->setAccessibleName(QStringLiteral("Search"));
    searchButton_->setAutoRaise(true);
    searchButton_->setFocusPolicy(Qt::NoFocus);
    searchButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);

    setUpSearchFieldCancelButton(*cancelButton_, *this);

    QFont hintFont = font();
    hintFont.setPointSizeF(font().pointSizeF() * 10 / 11);
    hintLabel_->setFont(hintFont);
    hintLabel_->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, kOptionsTrailing, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(hintLabel_, 0, Qt::AlignVCenter);
    layout->addSpacing(kClearButtonWidth);
    layout->addWidget(optionsControl_, 0, Qt::AlignVCenter);
    layoutButtons();
}

void setUpSearchFieldCancelButton(QToolButton& button, QLineEdit& field)
{
    const std::optional<Image> clearImage = symbolImage(QStringLiteral("xmark.circle.fill"));
    button.setIcon(clearImage ? clearImage->icon : QIcon::fromTheme(QStringLiteral("edit-clear")));
    if (button.icon().isNull())
        button.setText(QStringLiteral("\u2715"));
    button.setAutoRaise(true);
    button.setFocusPolicy(Qt::NoFocus);
    button.setCursor(Qt::ArrowCursor);
    button.hide();
    QObject::connect(&button, &QToolButton::clicked, &field, [&field] {
        field.clear();
        emit field.textEdited(QString());
    });
    QObject::connect(&field, &QLineEdit::textChanged, &button,
                     [&button](const QString& text) { button.setVisible(!text.isEmpty()); });
}

void drawFindBarFieldCapsule(QPainter& painter, const QRectF& bounds, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF fill = bounds.adjusted(1, 1, -1, -1);
    painter.fillPath(continuousRoundedRectPath(fill, fill.height() / 2, fill.height() / 2),
                     requiredNamedViewColor(QStringLiteral("FindBarSearchFieldBackground"), palette));
    const QRectF stroke = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(requiredNamedViewColor(QStringLiteral("FindBarSearchFieldBorder"), palette), 1));
    painter.drawPath(continuousRoundedRectPath(stroke, stroke.height() / 2, stroke.height() / 2));
    painter.restore();
}

QRect TextSearchField::searchTextRect() const
{
    return QRect(kTextLeading, 0, width() - kTextLeading - (optionsControl_->width() + kClearButtonWidth), height());
}

QSize TextSearchField::sizeHint() const
{
    return QSize(QLineEdit::sizeHint().width(), kHeight);
}

QSize TextSearchField::minimumSizeHint() const
{
    return QSize(kTextLeading + kClearButtonWidth + optionsControl_->width() + kOptionsTrailing, kHeight);
}

bool TextSearchField::validateMenuItem(QAction* item)
{
    return editor_->validateMenuItem(item);
}

void TextSearchField::performFindPanelAction(QObject* sender)
{
    editor_->performFindPanelAction(sender);
}

void TextSearchField::centerSelectionInVisibleArea(QObject* sender)
{
    editor_->centerSelectionInVisibleArea(sender);
}

void TextSearchField::layoutButtons()
{
    searchButton_->setGeometry(2, 4, 28, 16);
    cancelButton_->setGeometry(width() - kClearButtonWidth - optionsControl_->width(), 0, kClearButtonWidth, height());
}

void TextSearchField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    layoutButtons();
}

void TextSearchField::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        drawFindBarFieldCapsule(painter, rect(), palette());
    }
    QLineEdit::paintEvent(event);
}

} // namespace vardun

#include "moc_FindBarSearchField.cpp"
