#include "hex_view/HexFindBarController.h"

#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/Controls.h"
#include "foundation/widgets/Images.h"
#include "hex_view/HexKeys.h"
#include "hex_view/HexSearchField.h"
#include "ui_common/BottomActionBar.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

#include <cmath>

namespace vardun {

namespace {

constexpr int kControlHeight = 24;
constexpr int kNavigationSegmentWidth = 28;

// The small control size of the desktop's find bars: 11 for a 13-point base.
QFont smallSystemFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 11 / 13);
    return font;
}

// A row of buttons in a group: the segments of a segmented control.
QWidget* makeSegmentedControl(QButtonGroup& group, int segments, bool selectOne)
{
    auto* control = new QWidget;
    auto* row = new QHBoxLayout(control);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group.setExclusive(selectOne);
    for (int segment = 0; segment < segments; ++segment) {
        auto* button = new QToolButton(control);
        button->setCheckable(selectOne);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedHeight(kControlHeight);
        group.addButton(button, segment);
        row->addWidget(button);
    }
    control->setFixedHeight(kControlHeight);
    return control;
}

QIcon standardIcon(const QString& themeName, QStyle::StandardPixmap fallback)
{
    if (const std::optional<Image> image = symbolImage(themeName))
        return image->icon;
    return QApplication::style()->standardIcon(fallback);
}

} // namespace

HexFindBarController::HexFindBarController(QObject* parent) : QObject(parent) {}

HexFindBarController::~HexFindBarController()
{
    delete view_.data();
}

HexFindBarController& HexFindBarController::loaded()
{
    view();
    return *this;
}

BottomActionBar* HexFindBarController::view()
{
    if (!view_)
        loadView();
    return view_;
}

void HexFindBarController::loadView()
{
    view_ = new BottomActionBar;
    view_->hide();
    auto* container = new QWidget(view_);
    auto* bar = new QVBoxLayout(view_);
    // Below the bar's 1-pixel top line.
    bar->setContentsMargins(0, 1, 0, 0);
    bar->addWidget(container);

    typeControl_ = new QButtonGroup(this);
    typeControlView_ = makeSegmentedControl(*typeControl_, 2, true);
    typeControl_->button(0)->setText(QStringLiteral("Hex"));
    typeControl_->button(1)->setText(QStringLiteral("Text"));
    for (QAbstractButton* segment : typeControl_->buttons()) {
        segment->setFont(smallSystemFont());
        const int segmentIndex = typeControl_->id(segment);
        segment->setFixedWidth(int(std::floor(labelSize(*typeControl_, segmentIndex)->width() + 16)));
    }
    const int inputType = int(intRawValue(inputTypeKey_->get()));
    if (QAbstractButton* selected = typeControl_->button(inputType))
        selected->setChecked(true);

    searchField_ = new HexSearchField;
    searchField_->setMinimumWidth(172);
    searchField_->setFixedHeight(kControlHeight);

    navControl_ = new QButtonGroup(this);
    navControlView_ = makeSegmentedControl(*navControl_, 2, false);
    navControl_->button(0)->setIcon(standardIcon(QStringLiteral("go-previous-symbolic"), QStyle::SP_ArrowBack));
    navControl_->button(0)->setAccessibleName(QStringLiteral("Previous"));
    navControl_->button(1)->setIcon(standardIcon(QStringLiteral("go-next-symbolic"), QStyle::SP_ArrowForward));
    navControl_->button(1)->setAccessibleName(QStringLiteral("Next"));
    for (QAbstractButton* segment : navControl_->buttons())
        segment->setFixedWidth(kNavigationSegmentWidth);

    closeButton_ = new QPushButton(QStringLiteral("Done"));
    QFont doneFont = smallSystemFont();
    doneFont.setWeight(QFont::Medium);
    closeButton_->setFont(doneFont);
    QPalette donePalette = closeButton_->palette();
    donePalette.setColor(QPalette::ButtonText,
                         requiredNamedViewColor(QStringLiteral("FindBarButtonTitle"), donePalette));
    closeButton_->setPalette(donePalette);
    closeButton_->setAccessibleName(QStringLiteral("Close Find Bar"));
    closeButton_->setFixedHeight(kControlHeight);
    closeButton_->adjustSize();

    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    row->addWidget(typeControlView_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(searchField_, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(navControlView_, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(closeButton_, 0, Qt::AlignVCenter);

    connect(typeControl_, &QButtonGroup::idClicked, this, &HexFindBarController::typeControlClicked);
    connect(searchField_, &HexSearchField::actionTriggered, this, &HexFindBarController::searchFieldEnterPressed);
    connect(navControl_, &QButtonGroup::idClicked, this, &HexFindBarController::navControlClicked);
    connect(closeButton_, &QPushButton::clicked, this, &HexFindBarController::closeButtonClicked);
    searchField_->setInputType(inputTypeKey_->get());
    navControlView_->setEnabled(false);
    connect(searchField_, &HexSearchField::dataValueChanged, this,
            [this](const QByteArray& bytes) { navControlView_->setEnabled(!bytes.isEmpty()); });
}

bool HexFindBarController::isFindBarActive()
{
    return !view()->isHidden() && !searchField_->dataValue().isEmpty();
}

void HexFindBarController::showFindBar(bool focusing)
{
    if (isViewTransitioning_)
        return;
    isViewTransitioning_ = true;
    if (HexFinderClient* client = finderClient())
        client->findBarWillBecomeReady();
    BottomActionBar* bar = view();
    const bool wasHidden = bar->isHidden();
    bar->show();
    if (focusing)
        searchField_->becomeFirstResponder();
    auto ready = [this] {
        if (HexFinderClient* client = finderClient())
            client->findBarDidBecomeReady();
        isViewTransitioning_ = false;
    };
    if (!wasHidden) {
        ready();
        return;
    }
    animateBottomConstant(0, ready);
}

void HexFindBarController::hideFindBar()
{
    BottomActionBar* bar = view();
    if (bar->isHidden() || isViewTransitioning_)
        return;
    isViewTransitioning_ = true;
    QWidget* focus = bar->window()->focusWidget();
    if (focus && bar->isAncestorOf(focus))
        focus->clearFocus();
    if (HexFinderClient* client = finderClient())
        client->findBarWillBeHidden();
    animateBottomConstant(kBarHeight, [this] {
        view_->hide();
        isViewTransitioning_ = false;
    });
}

void HexFindBarController::animateBottomConstant(double to, std::function<void()> completion)
{
    if (animation_)
        animation_->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMilliseconds);
    animation->setStartValue(viewBottomConstant_);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setViewBottomConstant(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this, to, completion = std::move(completion)] {
        setViewBottomConstant(to);
        completion();
    });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void HexFindBarController::setViewBottomConstant(double constant)
{
    if (constant == viewBottomConstant_)
        return;
    viewBottomConstant_ = constant;
    emit viewBottomConstantChanged(constant);
}

void HexFindBarController::performFindNext()
{
    performFind(true);
}

void HexFindBarController::performFindPrevious()
{
    performFind(false);
}

void HexFindBarController::performFind(bool forwards)
{
    const QByteArray bytes = searchField()->dataValue();
    if (bytes.isEmpty()) {
        systemBeep();
        return;
    }
    HexFinderClient* client = finderClient();
    if (client && forwards)
        client->findNext(bytes);
    else if (client)
        client->findPrevious(bytes);
}

void HexFindBarController::setSearchData(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    searchField()->setDataValue(bytes);
    showFindBar(false);
}

void HexFindBarController::typeControlClicked(int segment)
{
    const std::optional<HexSearchInput> input = fromIntRawValue<HexSearchInput>(segment);
    if (!input)
        return;
    inputTypeKey_->set(*input);
    searchField_->setInputType(*input);
}

void HexFindBarController::navControlClicked(int segment)
{
    if (segment == 0)
        performFindPrevious();
    else if (segment == 1)
        performFindNext();
}

void HexFindBarController::searchFieldEnterPressed()
{
    performFindNext();
}

void HexFindBarController::closeButtonClicked()
{
    hideFindBar();
}

} // namespace vardun

#include "moc_HexFindBarController.cpp"
