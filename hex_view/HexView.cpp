#include "hex_view/HexView.h"

#include "hex_view/HexByteColumnRepresenter.h"
#include "hex_view/HexController.h"
#include "hex_view/HexLayoutRepresenter.h"
#include "hex_view/HexLineNumberRepresenter.h"
#include "hex_view/HexRepresenterTextView.h"
#include "hex_view/HexScrollerRepresenter.h"
#include "ui_common/NamedViewColors.h"
#include "ui_common/PlainBackgroundView.h"

#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace vardun {

namespace {

void scrollByEvent(const QPointer<HexController>& controller, QEvent* event)
{
    if (controller)
        controller->scrollByEvent(*static_cast<QWheelEvent*>(event));
}

class DividerRepresenterView final : public QWidget {
public:
    DividerRepresenterView(std::shared_ptr<HexViewConfiguration> configuration, HexController* controller)
        : configuration_(std::move(configuration)), controller_(controller)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!configuration_)
            return;
        QPainter painter(this);
        if (configuration_->dividerBackgroundColor)
            painter.fillRect(rect(), configuration_->dividerBackgroundColor->resolved(palette()));
        if (configuration_->dividerBorderColor) {
            const QColor border = configuration_->dividerBorderColor->resolved(palette());
            painter.fillRect(QRect(0, 0, 1, height()), border);
            painter.fillRect(QRect(width() - 1, 0, 1, height()), border);
        }
    }
    void wheelEvent(QWheelEvent* event) override { scrollByEvent(controller_, event); }

private:
    std::shared_ptr<HexViewConfiguration> configuration_; // Shared with the view.
    QPointer<HexController> controller_;
};

class ScrollerBorderView final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), requiredNamedViewColor(QStringLiteral("HexViewScrollerBorder"), palette()));
    }
};

} // namespace

class HexView::DividerRepresenter final : public HexRepresenter {
public:
    std::shared_ptr<HexViewConfiguration> configuration;

    double minimumViewWidthForBytesPerLine(qint64) const override
    {
        return configuration ? configuration->dividerMinimumWidth : 0;
    }
    QPointF defaultLayoutPosition() const override { return {2, 0}; }

protected:
    QWidget* createView() override { return new DividerRepresenterView(configuration, controller()); }
};

class HexView::ScrollerBorderRepresenter final : public HexRepresenter {
public:
    double minimumViewWidthForBytesPerLine(qint64) const override { return 1; }
    QPointF defaultLayoutPosition() const override { return {4, 0}; }

protected:
    QWidget* createView() override { return new ScrollerBorderView; }
};

HexView::HexView(std::shared_ptr<HexViewConfiguration> configuration, QWidget* parent)
    : QWidget(parent)
    , dataController_(std::make_unique<HexController>())
    , layoutRep_(std::make_unique<HexLayoutRepresenter>())
    , lineRep_(std::make_unique<HexLineNumberRepresenter>())
    , hexRep_(std::make_unique<HexColumnRepresenter>())
    , dividerRep_(std::make_unique<DividerRepresenter>())
    , asciiRep_(std::make_unique<HexTextRepresenter>())
    , scrollerBorderRep_(std::make_unique<ScrollerBorderRepresenter>())
    , scrollRep_(std::make_unique<HexScrollerRepresenter>())
    , configuration_(std::move(configuration))
    , background_(new PlainBackgroundView(this))
{
    background_->setMaterial(QPalette::Base);
    dividerRep_->configuration = configuration_;

    dataController_->setEditable(false);
    dataController_->setBytesPerColumn(1);
    lineRep_->setMinimumDigitCount(configuration_->lineNumberMinimumDigitCount);
    if (configuration_->lineNumberFormatKey)
        lineRep_->setLineNumberFormat(configuration_->lineNumberFormatKey->get());

    // The divider's view is made once it knows its controller.
    for (HexRepresenter* representer : std::initializer_list<HexRepresenter*> {
             layoutRep_.get(), lineRep_.get(), hexRep_.get(), dividerRep_.get(), asciiRep_.get(), scrollRep_.get()})
        dataController_->addRepresenter(representer);
    for (HexRepresenter* representer :
         std::initializer_list<HexRepresenter*> {lineRep_.get(), hexRep_.get(), dividerRep_.get(), asciiRep_.get(),
                                                 scrollerBorderRep_.get(), scrollRep_.get()})
        layoutRep_->addRepresenter(representer);
    layoutRep_->view()->setParent(this);
    layoutRep_->view()->show();

    applyConfigurationColors();
    hexRep_->textView()->setHorizontalContainerInset(configuration_->horizontalContainerInset);
    asciiRep_->textView()->setHorizontalContainerInset(configuration_->horizontalContainerInset);
    setFocusProxy(hexRep_->view());

    scrollRep_->view()->installEventFilter(this);

    connect(layoutRep_.get(), &HexLayoutRepresenter::layoutPerformed, this, &HexView::giveSlackToTextColumn);
    connect(dataController_.get(), &HexController::propertiesChanged, this, [this](HexProperties properties) {
        if (properties & HexProperty::bytesPerColumn)
            relayoutColumns();
    });
    connect(lineRep_.get(), &HexLineNumberRepresenter::minimumWidthChanged, this, &HexView::relayoutColumns);
    connect(lineRep_.get(), &HexLineNumberRepresenter::formatCycled, this, [this] {
        if (configuration_->lineNumberFormatKey)
            configuration_->lineNumberFormatKey->set(lineRep_->lineNumberFormat());
    });
    relayoutColumns();
}

HexView::~HexView()
{
    // The columns go with the layout view before their representers: the
    // scroll area must not outlive its scroll bar.
    delete layoutRep_->view();
}

HexRepresenter* HexView::dividerRep() const
{
    return dividerRep_.get();
}

HexRepresenter* HexView::scrollerBorderRep() const
{
    return scrollerBorderRep_.get();
}

void HexView::setData(HexMemorySlice data)
{
    data_ = std::move(data);
    dataController_->revealRange({0, 0});
    dataController_->setSelectedRanges({HexRange {0, 0}});
    dataController_->removeAllColorRanges();
    dataController_->setByteArray(data_.isEmpty() ? HexByteArray() : HexByteArray(data_));
}

bool HexView::becomeFirstResponder()
{
    if (!window()->isVisible())
        return false;
    hexRep_->view()->setFocus(Qt::OtherFocusReason);
    return hexRep_->view()->hasFocus();
}

void HexView::applyConfigurationColors()
{
    HexLineNumberView* lines = lineRep_->lineNumberView();
    if (configuration_->lineNumberGutterBackgroundColor)
        lines->setBackgroundColor(configuration_->lineNumberGutterBackgroundColor->resolved(palette()));
    if (configuration_->lineNumberGutterBorderColor)
        lines->setBorderColor(configuration_->lineNumberGutterBorderColor->resolved(palette()));
}

void HexView::relayoutColumns()
{
    layoutRep_->performLayout();
    updateGeometry();
}

void HexView::giveSlackToTextColumn()
{
    HexLayoutView* layoutView = layoutRep_->layoutView();
    int sum = 0;
    for (QWidget* column : layoutView->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        sum += column->isHidden() ? 0 : column->width();
    if (layoutView->verticalScrollBar()->isVisibleTo(layoutView))
        sum += layoutView->verticalScrollBar()->width();
    const double slack = double(layoutView->width() - sum);
    if (slack <= 0 || slack < kMinimumSlack)
        return;
    QWidget* text = asciiRep_->view();
    text->resize(text->width() + int(slack), text->height());
    QWidget* border = scrollerBorderRep_->view();
    border->move(border->x() + int(slack), border->y());
}

void HexView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    layoutRep_->view()->setGeometry(rect());
}

void HexView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyConfigurationColors();
}

bool HexView::eventFilter(QObject* watched, QEvent* event)
{
    // The scroller's wheel scrolls like the columns', through the controller.
    if (event->type() == QEvent::Wheel && scrollRep_ && watched == scrollRep_->view()) {
        scrollByEvent(dataController_.get(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vardun

#include "moc_HexView.cpp"
