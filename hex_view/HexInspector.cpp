#include "hex_view/HexInspector.h"

#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/MenuItems.h"
#include "hex_view/HexByteColumnRepresenter.h"
#include "hex_view/HexController.h"
#include "hex_view/HexView.h"
#include "ui_common/BottomActionBar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>

#include <cmath>

namespace vardun {

namespace {

// The platform's find-panel tags the inspector answers.
constexpr int kShowFindPanel = 1;
constexpr int kNextMatch = 2;
constexpr int kPreviousMatch = 3;
constexpr int kSetFindString = 7;

} // namespace

HexInspector::HexInspector(QWidget* parent)
    : QWidget(parent), findBarController_(std::make_unique<HexFindBarController>())
{
    findBarController_->setFinderClient(this);
    connect(&byteSearch_, &HexByteSearch::finished, this, &HexInspector::searchFinished);
}

HexInspector::~HexInspector() = default;

void HexInspector::loadViewIfNeeded()
{
    if (hexView_)
        return;
    hexView_ = new HexView(makeHexViewConfiguration(), this);
    hexView_->show();
    findBarController_->view()->setParent(this);
    connect(findBarController_.get(), &HexFindBarController::viewBottomConstantChanged, this,
            &HexInspector::layoutSubviews);
    // An answer about bytes that are gone is of no use.
    connect(hexView_->dataController(), &HexController::propertiesChanged, this, [this](HexProperties properties) {
        if (properties & HexProperty::contentValue)
            byteSearch_.cancel();
    });
    layoutSubviews();
    viewDidLoad();
}

void HexInspector::layoutSubviews()
{
    if (!hexView_)
        return;
    const int barTop = height() - HexFindBarController::kBarHeight
                       + static_cast<int>(std::lround(findBarController_->viewBottomConstant()));
    findBarController_->view()->setGeometry(0, barTop, width(), HexFindBarController::kBarHeight);
    hexView_->setGeometry(0, 0, width(), std::max(0, barTop));
}

void HexInspector::showEvent(QShowEvent* event)
{
    loadViewIfNeeded();
    QWidget::showEvent(event);
}

void HexInspector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void HexInspector::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelOperation(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

void HexInspector::findNext(const QByteArray& bytes)
{
    search(bytes, true);
}

void HexInspector::findPrevious(const QByteArray& bytes)
{
    search(bytes, false);
}

void HexInspector::search(const QByteArray& bytes, bool forwards)
{
    if (bytes.isEmpty() || !hexView_)
        return;
    HexController* controller = hexView_->dataController();
    searchedGeneration_ = controller->contentGeneration();
    searchedLength_ = bytes.size();
    byteSearch_.start(controller->byteArray(), {bytes, controller->minimumSelectionLocation(),
                                                controller->maximumSelectionLocation(), forwards});
}

void HexInspector::searchFinished(std::optional<qint64> index)
{
    HexController* controller = hexView_->dataController();
    if (controller->contentGeneration() != searchedGeneration_)
        return;
    if (!index) {
        systemBeep();
        return;
    }
    if (searchingRepresenter_)
        searchingRepresenter_->view()->setFocus(Qt::OtherFocusReason);
    const HexRange match {*index, searchedLength_};
    controller->setSelectedRanges({match});
    controller->revealRange(match);
    controller->pulseSelection();
}

void HexInspector::findBarWillBecomeReady()
{
    if (!hexView_)
        return;
    QWidget* focus = window()->focusWidget();
    if (!focus)
        return;
    if (focus == hexView_->hexRep()->view())
        searchingRepresenter_ = hexView_->hexRep();
    else if (focus == hexView_->asciiRep()->view())
        searchingRepresenter_ = hexView_->asciiRep();
}

void HexInspector::findBarWillBeHidden()
{
    if (hexView_ && !window()->focusWidget()) {
        if (searchingRepresenter_)
            searchingRepresenter_->view()->setFocus(Qt::OtherFocusReason);
        else
            hexView_->setFocus(Qt::OtherFocusReason);
    }
    searchingRepresenter_ = nullptr;
}

bool HexInspector::validateMenuItem(QAction* item)
{
    if (!item || item->property(kMenuItemActionProperty).toString() != QLatin1String(kPerformFindPanelAction))
        return true;
    const int tag = item->property(kMenuItemTagProperty).toInt();
    return tag == kShowFindPanel || tag == kNextMatch || tag == kPreviousMatch || tag == kSetFindString;
}

void HexInspector::performFindPanelAction(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return;
    loadViewIfNeeded();
    switch (item->property(kMenuItemTagProperty).toInt()) {
    case kShowFindPanel:
        findBarController_->showFindBar(true);
        break;
    case kNextMatch:
        findBarController_->performFindNext();
        break;
    case kPreviousMatch:
        findBarController_->performFindPrevious();
        break;
    case kSetFindString:
        useSelectionForFind();
        break;
    default:
        break;
    }
}

void HexInspector::useSelectionForFind()
{
    QWidget* focus = window()->focusWidget();
    if (!focus || (focus != hexView_->hexRep()->view() && focus != hexView_->asciiRep()->view()))
        return;
    const HexController* controller = hexView_->dataController();
    const HexRange range = controller->selectedRanges().front();
    if (range.location < 0 || range.length == 0)
        return;
    if (range.length > HexController::kMaxCopiedBytes) {
        systemBeep();
        return;
    }
    findBarController_->setSearchData(controller->bytes(range));
}

void HexInspector::cancelOperation(QObject*)
{
    if (isViewLoaded() && !findBarController_->view()->isHidden()) {
        findBarController_->hideFindBar();
        return;
    }
    QWidget* window = this->window();
    if (window->isFullScreen())
        window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
    else
        systemBeep();
}

} // namespace vardun

#include "moc_HexInspector.cpp"
