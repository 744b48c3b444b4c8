#include "hex_view/HexSearchField.h"

#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"
#include "hex_view/HexByteColumnRepresenter.h"
#include "hex_view/HexController.h"
#include "hex_view/HexLayoutRepresenter.h"
#include "ui_common/FindBarSearchField.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace vardun {

namespace {

constexpr int kButtonSize = 22;
constexpr int kBytesLeading = 20;
constexpr int kBytesTrailing = 22;
constexpr int kBytesHeight = 15;
constexpr int kHintLeading = 26;
// The field's bytes: a fixed-width font small enough for its 15-pixel line.
constexpr int kBytesPixelSize = 12;

const QString& arrow()
{
    static const QString text = QStringLiteral("\u21A9");
    return text;
}

const QString& hintText()
{
    static const QString text = QStringLiteral("\u21A9 for Search");
    return text;
}

const QFont& hintFont()
{
    static const QFont font = [] {
        QFont f = QApplication::font();
        f.setPointSizeF(10);
        return f;
    }();
    return font;
}

} // namespace

PressEnterToSearchPlaceholder::PressEnterToSearchPlaceholder(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

QSize PressEnterToSearchPlaceholder::sizeHint() const
{
    static const QSize size = [] {
        const QSizeF exact = QFontMetricsF(hintFont()).size(Qt::TextSingleLine, hintText());
        return QSize(int(std::ceil(exact.width())), int(std::ceil(exact.height())));
    }();
    return size;
}

void PressEnterToSearchPlaceholder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(hintFont());
    QColor color = palette().color(QPalette::PlaceholderText);
    painter.setPen(color);
    const QFontMetricsF metrics(hintFont());
    // The arrow sits a pixel lower than the words.
    painter.drawText(QPointF(0, metrics.ascent() + 1), arrow());
    painter.drawText(QPointF(metrics.horizontalAdvance(arrow()), metrics.ascent()), QStringLiteral(" for Search"));
}

HexSearchField::HexSearchField(QWidget* parent)
    : QWidget(parent)
    , searchButton_(new QLabel(this))
    , cancelButton_(new QToolButton(this))
    , hintPlaceholder_(new PressEnterToSearchPlaceholder(this))
    , dataController_(std::make_unique<HexController>())
    , layoutRep_(std::make_unique<HexLayoutRepresenter>())
    , hexRep_(std::make_unique<HexColumnRepresenter>())
    , textRep_(std::make_unique<HexTextRepresenter>())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);

    const std::optional<Image> magnifier = namedImage(QStringLiteral("SearchFieldMagnifier"), QStringLiteral("Search"));
    const QIcon icon = magnifier ? magnifier->icon : QIcon::fromTheme(QStringLiteral("edit-find"));
    // A template: drawn anew in the text colour of each appearance.
    followPalette(*searchButton_, [button = searchButton_, icon] { button->setPixmap(icon.pixmap(16, 16)); });
    searchButton_->setAlignment(Qt::AlignCenter);
    searchButton_->setAccessibleName(QStringLiteral("Search"));

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(kBytesPixelSize);
    dataController_->setFont(font);
    dataController_->setEditable(true);
    dataController_->setByteArray(HexByteArray());
    for (HexByteColumnRepresenter* column : {static_cast<HexByteColumnRepresenter*>(hexRep_.get()),
                                             static_cast<HexByteColumnRepresenter*>(textRep_.get())}) {
        column->setBehavesAsTextField(true);
        column->setRowBackgroundColors({});
    }
    dataController_->addRepresenter(hexRep_.get());
    layoutRep_->addRepresenter(hexRep_.get());
    dataController_->addRepresenter(layoutRep_.get());
    layoutRep_->view()->setParent(this);
    layoutRep_->view()->show();
    setFocusProxy(hexRep_->view());

    const std::optional<Image> clear = symbolImage(QStringLiteral("xmark.circle.fill"), QStringLiteral("Cancel"));
    cancelButton_->setIcon(clear ? clear->icon : QIcon::fromTheme(QStringLiteral("edit-clear")));
    if (cancelButton_->icon().isNull())
        cancelButton_->setText(QStringLiteral("\u2715"));
    cancelButton_->setAccessibleName(QStringLiteral("Cancel"));
    cancelButton_->setAutoRaise(true);
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    cancelButton_->setCursor(Qt::ArrowCursor);
    cancelButton_->hide();
    connect(cancelButton_, &QToolButton::clicked, this, &HexSearchField::cancelButtonClicked);

    connect(dataController_.get(), &HexController::propertiesChanged, this, [this](HexProperties properties) {
        if (properties & HexProperty::contentValue)
            readBack();
    });
    resize(sizeHint());
}

HexSearchField::~HexSearchField()
{
    // The columns go with the layout view before their representers.
    delete layoutRep_->view();
}

void HexSearchField::setInputType(HexSearchInput inputType)
{
    if (inputType == inputType_)
        return;
    showRepresenter(inputType);
    inputType_ = inputType;
}

void HexSearchField::showRepresenter(HexSearchInput inputType)
{
    HexByteColumnRepresenter* outgoing = inputType == HexSearchInput::text
                                             ? static_cast<HexByteColumnRepresenter*>(hexRep_.get())
                                             : static_cast<HexByteColumnRepresenter*>(textRep_.get());
    HexByteColumnRepresenter* incoming = inputType == HexSearchInput::text
                                             ? static_cast<HexByteColumnRepresenter*>(textRep_.get())
                                             : static_cast<HexByteColumnRepresenter*>(hexRep_.get());
    const bool hadFocus = outgoing->hasView() && outgoing->view()->hasFocus();
    layoutRep_->removeRepresenter(outgoing);
    dataController_->removeRepresenter(outgoing);
    dataController_->addRepresenter(incoming);
    layoutRep_->addRepresenter(incoming);
    setFocusProxy(incoming->view());
    if (hadFocus)
        incoming->view()->setFocus(Qt::OtherFocusReason);
}

void HexSearchField::setDataValue(const QByteArray& bytes)
{
    publish(bytes);
    applyDataValue();
}

void HexSearchField::setObjectValue(const QVariant& value)
{
    setDataValue(value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray());
}

void HexSearchField::publish(const QByteArray& bytes)
{
    dataValue_ = bytes;
    emit dataValueChanged(dataValue_);
}

void HexSearchField::applyDataValue()
{
    if (isDataUpdating_)
        return;
    dataController_->setByteArray(dataValue_.isEmpty() ? HexByteArray()
                                                       : HexByteArray(HexMemorySlice::holding(dataValue_)));
    dataController_->setSelectedRanges({HexRange {dataValue_.size(), 0}});
}

QByteArray HexSearchField::readControllerBytes() const
{
    const HexByteArray& bytes = dataController_->byteArray();
    return bytes.bytes({0, bytes.length()});
}

void HexSearchField::readBack()
{
    isDataUpdating_ = true;
    setDataValue(readControllerBytes());
    isDataUpdating_ = false;
    cancelButton_->setVisible(!dataValue_.isEmpty());
    hintPlaceholder_->setVisible(dataValue_.isEmpty());
}

void HexSearchField::cancelButtonClicked()
{
    dataController_->setByteArray(HexByteArray());
    becomeFirstResponder();
}

bool HexSearchField::becomeFirstResponder()
{
    if (!window()->isVisible())
        return false;
    QWidget* view = inputType_ == HexSearchInput::text ? textRep_->view() : hexRep_->view();
    view->setFocus(Qt::OtherFocusReason);
    return view->hasFocus();
}

void HexSearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFindBarFieldCapsule(painter, rect(), palette());
}

void HexSearchField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = height();
    searchButton_->setGeometry(1, (h - kButtonSize) / 2, kButtonSize, kButtonSize);
    layoutRep_->view()->setGeometry(kBytesLeading, (h - kBytesHeight) / 2,
                                    std::max(0, width() - kBytesLeading - kBytesTrailing), kBytesHeight);
    const QSize hint = hintPlaceholder_->sizeHint();
    hintPlaceholder_->setGeometry(kHintLeading, (h - hint.height()) / 2, hint.width(), hint.height());
    cancelButton_->setGeometry(width() - 1 - kButtonSize, (h - kButtonSize) / 2, kButtonSize, kButtonSize);
}

void HexSearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (dataValue_.isEmpty())
        systemBeep();
    else
        emit actionTriggered();
}

void HexSearchField::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    becomeFirstResponder();
}

} // namespace vardun

#include "moc_HexSearchField.cpp"
