#include "find/TextFindBarController.h"

#include "foundation/widgets/Images.h"
#include "foundation/widgets/TextMetrics.h"
#include "inspector_views/InspectorBackdrops.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QToolButton>

#include <cmath>

namespace vardun {

namespace {

constexpr int kControlHeight = 24;

QIcon standardIcon(const QString& themeName, QStyle::StandardPixmap fallback)
{
    if (const std::optional<Image> image = symbolImage(themeName))
        return image->icon;
    return QApplication::style()->standardIcon(fallback);
}

} // namespace

TextFindBar::TextFindBar(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::ArrowCursor);
}

void TextFindBar::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void TextFindBar::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void TextFindBar::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

TextFindBarController::TextFindBarController(QObject* parent) : QObject(parent) {}

TextFindBarController::~TextFindBarController()
{
    if (!view_)
        return;
    // The bar's children report their removal while it is half destroyed:
    // the filter must not look at it then.
    view_->removeEventFilter(this);
    if (searchField_)
        searchField_->removeEventFilter(this);
    delete view_.data();
}

TextFindBarController& TextFindBarController::loaded()
{
    view();
    return *this;
}

TextFindBar* TextFindBarController::view()
{
    if (!view_)
        loadView();
    return view_;
}

QColor TextFindBarController::secondaryLabelColor(const QPalette& palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor TextFindBarController::errorLabelColor()
{
    return QColor(0xFF, 0x3B, 0x30);
}

void TextFindBarController::loadView()
{
    view_ = new TextFindBar;
    view_->hide();
    backdrop_ = new BarBackdrop(view_);
    auto* container = new QWidget(view_);
    auto* bar = new QHBoxLayout(view_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(container);
    backdrop_->lower();

    searchField_ = new inspector::FindBarSearchField;
    searchField_->setMinimumWidth(220);
    searchField_->installEventFilter(this);
    connect(searchField_, &QLineEdit::textEdited, this, &TextFindBarController::fieldTextEdited);
    connect(searchField_, &QLineEdit::returnPressed, this, &TextFindBarController::runSearch);
    connect(searchField_->optionsControl()->buttonGroup(), &QButtonGroup::idClicked, this, [this] { runSearch(); });

    navControl_ = new QButtonGroup(this);
    navControl_->setExclusive(false);
    navControlView_ = new QWidget;
    auto* segments = new QHBoxLayout(navControlView_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    const struct {
        const char* theme;
        QStyle::StandardPixmap fallback;
        const char* title;
    } navigation[] = {{"go-previous-symbolic", QStyle::SP_ArrowBack, "Previous Match"},
                      {"go-next-symbolic", QStyle::SP_ArrowForward, "Next Match"}};
    for (int segment = 0; segment < 2; ++segment) {
        auto* button = new QToolButton(navControlView_);
        button->setIcon(standardIcon(QString::fromLatin1(navigation[segment].theme), navigation[segment].fallback));
        button->setAccessibleName(QString::fromLatin1(navigation[segment].title));
        button->setToolTip(QString::fromLatin1(navigation[segment].title));
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(navigationSegmentWidth, kControlHeight);
        navControl_->addButton(button, segment);
        segments->addWidget(button);
    }
    navControlView_->setFixedHeight(kControlHeight);
    connect(navControl_, &QButtonGroup::idClicked, this, &TextFindBarController::navControlClicked);

    doneButton_ = new QPushButton(QStringLiteral("Done"));
    QFont doneFont = QApplication::font();
    doneFont.setPointSizeF(11);
    doneFont.setWeight(QFont::Medium);
    doneButton_->setFont(doneFont);
    QPalette donePalette = doneButton_->palette();
    donePalette.setColor(QPalette::ButtonText,
                         requiredNamedViewColor(QStringLiteral("FindBarButtonTitle"), donePalette));
    doneButton_->setPalette(donePalette);
    doneButton_->setFixedHeight(kControlHeight);
    connect(doneButton_, &QPushButton::clicked, this, &TextFindBarController::hideFindBar);

    auto* row = new QHBoxLayout(container);
    row_ = row;
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    row->addWidget(searchField_, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(navControlView_, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(doneButton_, 0, Qt::AlignVCenter);

    view_->setFixedHeight(barHeight);
    navControlView_->setEnabled(matchingStat.count() > 0);
    connect(&matchingStat, &inspector::MatchingStat::countChanged, navControlView_,
            [this](int count) { navControlView_->setEnabled(count > 0); });
}

void TextFindBarController::setControlInsets(int horizontal, int top, int bottom)
{
    loaded().row_->setContentsMargins(horizontal, top, horizontal, bottom);
    view_->setFixedHeight(top + kControlHeight + bottom);
}

bool TextFindBarController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchField_) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                hideFindBar();
                return true;
            }
        } else if (event->type() == QEvent::Resize && view_ && !view_->isHidden()) {
            updateHintVisibility();
        }
    } else if (watched == view_ && event->type() == QEvent::Resize) {
        backdrop_->setGeometry(view_->rect());
    }
    return QObject::eventFilter(watched, event);
}

void TextFindBarController::setBottomAnchorConstant(std::optional<double> constant)
{
    bottomAnchorConstant_ = constant;
    if (constant) {
        view()->installEventFilter(this);
        emit bottomAnchorConstantChanged(*constant);
    }
}

void TextFindBarController::showFindBar(bool focusing)
{
    if (!bottomAnchorConstant_ || isViewTransitioning_)
        return;
    isViewTransitioning_ = true;
    if (TextFinderClient* client = finderClient())
        client->findBarWillBecomeReady();
    TextFindBar* bar = view();
    const bool wasHidden = bar->isHidden();
    bar->show();
    backdrop_->setGeometry(bar->rect());
    if (focusing && bar->window())
        searchField_->setFocus(Qt::OtherFocusReason);
    if (!searchField_->text().isEmpty()) {
        isBeingSearched = true;
        runSearch();
    }
    auto ready = [this] {
        if (TextFinderClient* client = finderClient())
            client->findBarDidBecomeReady();
        isViewTransitioning_ = false;
    };
    if (!wasHidden) {
        ready();
        return;
    }
    if (TextFinderClient* client = finderClient())
        client->reserveSpaceForFindBar();
    animateBottomConstant(0, ready);
}

void TextFindBarController::hideFindBar()
{
    if (!bottomAnchorConstant_ || view()->isHidden() || isViewTransitioning_)
        return;
    isViewTransitioning_ = true;
    resetSearch();
    QWidget* focus = QApplication::focusWidget();
    if (focus && view_->isAncestorOf(focus))
        focus->clearFocus();
    if (TextFinderClient* client = finderClient()) {
        client->cancelSearch();
        client->findBarWillBeHidden();
        client->releaseSpaceForFindBar();
    }
    animateBottomConstant(view_->height(), [this] {
        view_->hide();
        isViewTransitioning_ = false;
    });
}

void TextFindBarController::animateBottomConstant(double to, std::function<void()> completion)
{
    if (animation_)
        animation_->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(slideMilliseconds_);
    animation->setStartValue(bottomAnchorConstant_.value_or(view_->height()));
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setCurrentBottomConstant(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this, to, completion = std::move(completion)] {
        setCurrentBottomConstant(to);
        completion();
    });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TextFindBarController::setCurrentBottomConstant(double constant)
{
    if (bottomAnchorConstant_ == constant)
        return;
    bottomAnchorConstant_ = constant;
    emit bottomAnchorConstantChanged(constant);
}

void TextFindBarController::fieldTextEdited(const QString& text)
{
    updateHintVisibility();
    if (text.isEmpty()) {
        if (isBeingSearched) {
            resetSearch();
            if (TextFinderClient* client = finderClient())
                client->cancelSearch();
        }
        return;
    }
    isBeingSearched = true;
    runSearch();
}

TextSearchOptions TextFindBarController::searchOptions()
{
    const TextSearchField::OptionsControl* options = searchField()->optionsControl();
    return TextSearchOptions {options->isSelected(0), options->isSelected(1), options->isSelected(2)};
}

void TextFindBarController::forgetSearch()
{
    matchingStat.setCount(0);
    matchingStat.position = 0;
    lastValidSearchArgs.reset();
}

void TextFindBarController::runSearch()
{
    TextFinderClient* client = finderClient();
    const QString text = searchField()->text();
    if (!client || text.isEmpty())
        return;
    if (!validatePattern()) {
        client->cancelSearch();
        matchingStat.setCount(0);
        matchingStat.position = 0;
        lastValidSearchArgs.reset();
        return;
    }
    const TextSearchArgs args {text, searchOptions()};
    if (lastValidSearchArgs != args) {
        lastValidSearchArgs = args;
        const QPointer<TextFindBarController> self(this);
        const TextSearchResult result = client->search(args.text, args.options);
        // The search waited for the page in a loop of its own: the bar may
        // be gone, or a newer search may have answered meanwhile.
        if (!self || lastValidSearchArgs != args)
            return;
        matchingStat.setCount(result.total);
        matchingStat.position = result.focus;
    }
    updateStatusText();
    updateHintVisibility();
}

bool TextFindBarController::validatePattern()
{
    TextFinderClient* client = finderClient();
    if (searchOptions().useRegularExpression && client && !client->isValidRegex(searchField_->text())) {
        setHint(QStringLiteral("Invalid regular expression"), true);
        updateHintVisibility();
        return false;
    }
    if (hintIsError_)
        setHint(QString(), false);
    return true;
}

void TextFindBarController::setHint(const QString& text, bool isError)
{
    QLabel* hint = searchField()->hintLabel();
    hintIsError_ = isError;
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, isError ? errorLabelColor() : secondaryLabelColor(searchField_->palette()));
    hint->setPalette(palette);
    hint->setText(text);
}

void TextFindBarController::updateStatusText()
{
    const int count = matchingStat.count();
    if (count < 1) {
        setHint(QStringLiteral("0 matches"), false);
        return;
    }
    const int position = matchingStat.position;
    const QString prefix = position >= 0 && position < count ? QString::number(position + 1) + QStringLiteral(" of ")
                                                             : QStringLiteral("? of ");
    TextFinderClient* client = finderClient();
    const QString suffix = client && count >= client->limitResultCount() ? QStringLiteral("+") : QString();
    setHint(prefix + QString::number(count) + suffix, false);
}

void TextFindBarController::updateHintVisibility()
{
    inspector::FindBarSearchField* field = searchField();
    QLabel* hint = field->hintLabel();
    if (field->text().isEmpty()) {
        hint->hide();
        return;
    }
    hint->adjustSize();
    const double textWidth = std::ceil(labelSize(field->text(), field->font()).width());
    const bool fits = field->searchTextRect().width() > textWidth + hint->width() + 4;
    hint->setVisible(fits);
}

void TextFindBarController::findNext()
{
    find(true);
}

void TextFindBarController::findPrevious()
{
    find(false);
}

void TextFindBarController::find(bool forwards)
{
    TextFinderClient* client = finderClient();
    if (!client || matchingStat.count() <= 0) {
        systemBeep();
        return;
    }
    const QPointer<TextFindBarController> self(this);
    const int position = forwards ? client->findNextMatch() : client->findPreviousMatch();
    // The bar may be gone after the client's wait for its page.
    if (!self)
        return;
    matchingStat.position = position;
    updateStatusText();
    updateHintVisibility();
}

void TextFindBarController::resetSearch()
{
    isBeingSearched = false;
    setHint(QString(), false);
    forgetSearch();
}

void TextFindBarController::navControlClicked(int segment)
{
    if (segment == 1)
        findNext();
    else if (segment == 0)
        findPrevious();
}

} // namespace vardun

#include "moc_TextFindBarController.cpp"
