#include "inspector_views/MultipartView.h"

#include "foundation/alerts/Alert.h"
#include "core/flows/MultipartField.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/Windows.h"
#include "inspector_views/SafeFileName.h"
#include "foundation/alerts/ErrorDescription.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

QLabel* makeTag(const QString& text, const QColor& color, const QString& toolTip, QWidget* parent)
{
    auto* tag = new QLabel(text, parent);
    tag->setToolTip(toolTip);
    tag->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tag->setTextFormat(Qt::PlainText);
    QFont font = tag->font();
    font.setWeight(QFont::Medium);
    tag->setFont(font);
    QColor fill = color;
    fill.setAlphaF(0.15);
    // Half the tag's colour, half the label colour, so the text reads on a
    // light and on a dark card alike.
    const QColor label = parent->palette().color(QPalette::WindowText);
    const QColor textColor = QColor::fromRgbF((color.redF() + label.redF()) / 2, (color.greenF() + label.greenF()) / 2,
                                              (color.blueF() + label.blueF()) / 2);
    tag->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; padding: 1px 6px; }")
                           .arg(fill.name(QColor::HexArgb), textColor.name()));
    return tag;
}

QString shownValue(const MultipartField& field)
{
    QString text = field.value().displayValue();
    if (text.size() <= MultipartFieldCard::maximumShownCharacters)
        return text;
    const qsizetype left = text.size() - MultipartFieldCard::maximumShownCharacters;
    text.truncate(MultipartFieldCard::maximumShownCharacters);
    return text + QStringLiteral("\n… (%1 more characters)").arg(QLocale::system().toString(left));
}

} // namespace

// A run of cards. Once its height is fixed it no longer offers a height for
// a width: the column above would otherwise ask every card of every run for
// its minimum height at each change, laying out all their text again.
class MultipartCardColumn final : public QWidget {
public:
    using QWidget::QWidget;

    bool hasHeightForWidth() const override { return !fixed_ && QWidget::hasHeightForWidth(); }

    void fixHeight(int width)
    {
        releaseWidth();
        setFixedHeight(layout()->totalHeightForWidth(width));
        fixed_ = true;
        updateGeometry();
    }

    // Keeps the cards at the width they were laid out for until the run is
    // measured again: a new width would lay out all their text at once.
    void holdWidth()
    {
        if (held_)
            return;
        held_ = true;
        setFixedWidth(width());
    }
    void releaseWidth()
    {
        if (!held_)
            return;
        held_ = false;
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    bool isHeld() const { return held_; }

private:
    bool fixed_ = false;
    bool held_ = false;
};

MultipartFieldCard::MultipartFieldCard(std::shared_ptr<MultipartField> field, AlertPresenter& alerts, QWidget* parent)
    : QFrame(parent)
    , field_(std::move(field))
    , alerts_(alerts)
    , nameLabel_(new QLabel(field_->name(), this))
    , saveButton_(new QToolButton(this))
    , valueLabel_(new QLabel(this))
{
    setObjectName(QStringLiteral("MultipartFieldCard"));
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("MultipartFieldCardHeader"));
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    QColor gray(Qt::gray);
    gray.setAlphaF(0.12);
    headerPalette.setColor(QPalette::Window, gray);
    header->setPalette(headerPalette);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);

    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont nameFont = nameLabel_->font();
    nameFont.setWeight(QFont::Medium);
    nameLabel_->setFont(nameFont);
    nameLabel_->setContentsMargins(4, 0, 0, 0);
    row->addWidget(nameLabel_);
    row->addStretch(1);
    if (const auto mimeType = field_->displayableMimeType()) {
        mimeTypeTag_ = makeTag(*mimeType, QColor(0, 160, 190), QStringLiteral("MIME Type"), header);
        row->addWidget(mimeTypeTag_);
    }
    if (const auto& filename = field_->filename()) {
        filenameTag_ = makeTag(*filename, QColor(150, 100, 50), QStringLiteral("Filename"), header);
        row->addWidget(filenameTag_);
    }
    if (const auto image = namedImage(QStringLiteral("Import"), QStringLiteral("Save to disk")))
        saveButton_->setIcon(image->icon);
    else
        saveButton_->setText(QStringLiteral("Save"));
    saveButton_->setAutoRaise(true);
    saveButton_->setIconSize(QSize(20, 16));
    saveButton_->setToolTip(QStringLiteral("Save to disk"));
    saveButton_->setAccessibleName(QStringLiteral("Save to disk"));
    saveButton_->setEnabled(!field_->isEmpty());
    connect(saveButton_, &QToolButton::clicked, this, &MultipartFieldCard::saveField);
    row->addWidget(saveButton_);
    column->addWidget(header);

    valueLabel_->setTextFormat(Qt::PlainText);
    valueLabel_->setText(shownValue(*field_));
    valueLabel_->setWordWrap(true);
    valueLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    valueLabel_->setContentsMargins(10, 10, 10, 10);
    valueLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!field_->isText())
        valueLabel_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(valueLabel_);
}

QString MultipartFieldCard::proposedFilename() const
{
    return safeFileNameComponent(field_->exportFilename(), QStringLiteral("Part"));
}

void MultipartFieldCard::saveField()
{
    // The panel stands over the tab the field is in, and goes with it.
    QWidget* host = windowOf(this);
    if (!host || host == this)
        return;
    FilePanelOptions options = FilePanelOptions::saving(proposedFilename());
    beginSaving(
        host, options, [field = field_](const QString& path) { field->saveValue(path); },
        [&alerts = alerts_](const std::exception_ptr& error, const QString& path, QWidget* window) {
            const Alert alert {QStringLiteral("Failed to save as: ") + path,
                               errorDescription(error),
                               {QStringLiteral("OK")},
                               AlertStyle::critical,
                               {}};
            alerts.beginSheet(alert, window, [](AlertResult) {});
        });
}

MultipartView::MultipartView(std::vector<std::shared_ptr<MultipartField>> fields, AlertPresenter& alerts,
                             QWidget* parent)
    : QScrollArea(parent)
    , fields_(std::move(fields))
    , alerts_(alerts)
    , content_(new QWidget)
    , batches_(new QTimer(this))
    , remeasures_(new QTimer(this))
{
    // The view sizes the column itself: the scroll area's own fitting asks
    // the column's height for up to a scroll bar's width of widths in turn,
    // and lets the column be laid out at its old height first, which
    // squeezes and stretches every card again.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is the column alone, centred by the scroll area: a new
    // width moves the content, not each of hundreds of runs of cards in it
    // (a move costs Qt a walk of the run's children).
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto* columns = new QVBoxLayout(content_);
    columns->setContentsMargins(16, 16, 16, 16);
    columns->setSpacing(16);
    columns->setAlignment(Qt::AlignTop);
    cards_.reserve(fields_.size());
    while (cards_.size() < fields_.size() && cards_.size() < size_t(firstCardCount))
        addCard();
    setWidget(content_);
    content_->installEventFilter(this);
    fitContent();
    batches_->setSingleShot(true);
    batches_->setInterval(0);
    connect(batches_, &QTimer::timeout, this, &MultipartView::addBatch);
    if (!isComplete())
        batches_->start();
    remeasures_->setSingleShot(true);
    remeasures_->setInterval(0);
    connect(remeasures_, &QTimer::timeout, this, [this] {
        measureStaleColumns(false);
        if (!staleColumns_.empty())
            remeasures_->start();
    });
    // A scroll ahead of the slices measures what comes into view first.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { measureStaleColumns(true); });
}

void MultipartView::addCard()
{
    if (cards_.size() % cardsPerColumn == 0) {
        if (column_)
            fixHeight(column_);
        column_ = new MultipartCardColumn(content_);
        QSizePolicy policy = column_->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        column_->setSizePolicy(policy);
        columns_.push_back(column_);
        auto* cards = new QVBoxLayout(column_);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(16);
        content_->layout()->addWidget(column_);
    }
    auto* card = new MultipartFieldCard(fields_[cards_.size()], alerts_, column_);
    // Counted by the layouts from the start, in its final fonts and style:
    // a card shown later (the layout shows it on the next pass) then changes
    // no height.
    card->ensurePolished();
    QSizePolicy policy = card->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    card->setSizePolicy(policy);
    column_->layout()->addWidget(card);
    cards_.push_back(card);
}

void MultipartView::addBatch()
{
    QElapsedTimer clock;
    clock.start();
    do
        addCard();
    while (!isComplete() && clock.elapsed() < batchMilliseconds);
    if (isComplete())
        fixHeight(column_);
    // Tall enough for the new cards before anything is laid out.
    column_->updateGeometry();
    fitContent();
    content_->layout()->activate();
    if (!isComplete())
        batches_->start();
}

void MultipartView::fitContent()
{
    // The column is at most a card wide, centred, 16 points from the edges.
    const int width = viewport()->width();
    const int side = std::max(16, (width - MultipartFieldCard::maximumWidth) / 2);
    const int contentWidth = width - 2 * (side - 16);
    int shift = 0;
    if (width - 2 * side != cardsWidth_) {
        cardsWidth_ = width - 2 * side;
        // The runs in and around the view now, the others in slices later:
        // at thousands of parts one pass over all their text holds the
        // window for the better part of a second.
        const auto [top, bottom] = measuredBand();
        const int viewTop = verticalScrollBar()->value();
        staleColumns_.clear();
        for (MultipartCardColumn* column : columns_) {
            if (column == column_ && !isComplete())
                continue;
            const QRect place = column->geometry();
            if (place.bottom() >= top && place.top() <= bottom) {
                const int before = column->height();
                fixHeight(column);
                if (place.top() < viewTop)
                    shift += column->maximumHeight() - before;
            } else {
                column->holdWidth();
                staleColumns_.push_back(column);
            }
        }
        if (staleColumns_.empty())
            remeasures_->stop();
        else
            remeasures_->start();
    }
    // With every run fixed, nothing in the column offers a height for a width.
    const QLayout* layout = content_->layout();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(contentWidth)
                                                   : layout->totalSizeHint().height();
    content_->resize(contentWidth, std::max(viewport()->height(), needed));
    // The cards in view stay in view as the runs above them change height.
    if (shift != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + shift);
}

std::pair<int, int> MultipartView::measuredBand() const
{
    // A screen above and below the view, so a short scroll finds its cards ready.
    const int height = viewport()->height();
    const int top = verticalScrollBar()->value();
    return {top - height, top + 2 * height};
}

void MultipartView::measureStaleColumns(bool bandOnly)
{
    if (staleColumns_.empty())
        return;
    QElapsedTimer clock;
    clock.start();
    const auto [top, bottom] = measuredBand();
    const int viewTop = verticalScrollBar()->value();
    // Runs below the view first (they move nothing on screen), then those
    // above it, nearest first, the view kept on the same cards.
    if (!bandOnly) {
        std::stable_sort(staleColumns_.begin(), staleColumns_.end(),
                         [viewTop](MultipartCardColumn* a, MultipartCardColumn* b) {
                             const int aTop = a->geometry().top(), bTop = b->geometry().top();
                             if ((aTop >= viewTop) != (bTop >= viewTop))
                                 return aTop >= viewTop;
                             return aTop >= viewTop ? aTop < bTop : aTop > bTop;
                         });
    }
    int shift = 0;
    bool measured = false;
    auto next = staleColumns_.begin();
    while (next != staleColumns_.end()) {
        MultipartCardColumn* column = *next;
        const QRect place = column->geometry();
        const bool inBand = place.bottom() >= top && place.top() <= bottom;
        if (bandOnly ? !inBand : (measured && clock.elapsed() >= remeasureMilliseconds)) {
            if (bandOnly) {
                ++next;
                continue;
            }
            break;
        }
        const int before = column->height();
        fixHeight(column);
        if (place.top() < viewTop)
            shift += column->maximumHeight() - before;
        next = staleColumns_.erase(next);
        measured = true;
    }
    if (!measured)
        return;
    content_->layout()->activate();
    fitContent();
    if (shift != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + shift);
}

void MultipartView::fixHeight(MultipartCardColumn* column)
{
    if (cardsWidth_ >= 0) // Else the first fit fixes it.
        column->fixHeight(cardsWidth_);
}

bool MultipartView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        fitContent();
    return QScrollArea::eventFilter(watched, event);
}

void MultipartView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange && event->type() != QEvent::StyleChange)
        return;
    // The cards' heights change with them: measure every run again once the
    // cards have the change too.
    QTimer::singleShot(0, this, [this] {
        cardsWidth_ = -1;
        fitContent();
    });
}

void MultipartView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitContent();
}

} // namespace vardun

#include "moc_MultipartView.cpp"
