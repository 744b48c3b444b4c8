#include "search_bar/SearchBarAutocompleteWindow.h"

#include <QApplication>
#include <QPointer>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vardun {

class SearchBarAutocompleteRowView final : public QWidget {
public:
    explicit SearchBarAutocompleteRowView(SearchBarAutocompleteSuggestion suggestion)
        : suggestion(std::move(suggestion)), label_(new QLabel(this->suggestion.title, this))
    {
        setMouseTracking(true);
        setFixedHeight(24);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->addWidget(label_);
    }

    void setSelected(bool selected)
    {
        isSelected = selected;
        label_->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::WindowText);
        update();
    }

    SearchBarAutocompleteSuggestion suggestion;
    bool isSelected = false;
    std::function<void()> onMouseMoved, onMouseExited, onMouseDown;

protected:
    void mouseMoveEvent(QMouseEvent*) override
    {
        if (onMouseMoved)
            onMouseMoved();
    }
    void leaveEvent(QEvent*) override
    {
        if (onMouseExited)
            onMouseExited();
    }
    void mousePressEvent(QMouseEvent*) override
    {
        if (onMouseDown)
            onMouseDown();
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!isSelected)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(rect(), 6, 6);
        painter.fillPath(path, palette().color(QPalette::Highlight));
    }

private:
    QLabel* label_;
};

namespace {

// A line that fades in over its first 48 pixels and out over its last.
class SeparatorView final : public QWidget {
public:
    SeparatorView() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const double width = this->width();
        double f = width <= 1 ? 0.5 : 48.0 / width;
        if (f > 0.5)
            f = 0.5;
        QColor color = palette().color(QPalette::Mid);
        QColor clear = color;
        clear.setAlphaF(0);
        QLinearGradient gradient(0, 0, width, 0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(f, color);
        gradient.setColorAt(1 - f, color);
        gradient.setColorAt(1, clear);
        QPainter(this).fillRect(rect(), gradient);
    }
};

} // namespace

SearchBarAutocompleteContentView::SearchBarAutocompleteContentView(QWidget* parent)
    : QWidget(parent), stack_(new QVBoxLayout(this))
{
    stack_->setContentsMargins(0, 6, 0, 6);
    stack_->setSpacing(0);
}

void SearchBarAutocompleteContentView::setSuggestions(std::vector<SearchBarAutocompleteSuggestion> suggestions)
{
    while (auto* item = stack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rowViews_.clear();
    suggestions_ = std::move(suggestions);
    QPointer<SearchBarAutocompleteContentView> self(this);
    for (size_t i = 0; i < suggestions_.size(); ++i) {
        auto* row = new SearchBarAutocompleteRowView(suggestions_[i]);
        const int index = static_cast<int>(i);
        row->onMouseMoved = [self, index] {
            if (self && self->onHoverSuggestion)
                self->onHoverSuggestion(index);
        };
        row->onMouseExited = [self, index] {
            if (self && self->selectedIndex_ == index)
                self->setSelectedIndex(std::nullopt);
        };
        row->onMouseDown = [self, row] {
            if (self && self->onCommitSuggestion)
                self->onCommitSuggestion(row->suggestion);
        };
        auto* inset = new QWidget;
        auto* insetLayout = new QHBoxLayout(inset);
        insetLayout->setContentsMargins(6, 0, 6, 0);
        insetLayout->addWidget(row);
        stack_->addWidget(inset);
        rowViews_.push_back(row);
        if (i + 1 < suggestions_.size())
            stack_->addWidget(new SeparatorView);
    }
    setSelectedIndex(selectedIndex_);
    adjustSize();
}

void SearchBarAutocompleteContentView::setSelectedIndex(std::optional<int> index)
{
    selectedIndex_ = index;
    for (size_t i = 0; i < rowViews_.size(); ++i)
        rowViews_[i]->setSelected(index && *index == static_cast<int>(i));
}

void SearchBarAutocompleteContentView::selectPreviousSuggestion()
{
    const int count = static_cast<int>(suggestions_.size());
    if (count == 0)
        return;
    setSelectedIndex(!selectedIndex_ || *selectedIndex_ <= 0 ? count - 1 : *selectedIndex_ - 1);
}

void SearchBarAutocompleteContentView::selectNextSuggestion()
{
    const int count = static_cast<int>(suggestions_.size());
    if (count == 0)
        return;
    setSelectedIndex(!selectedIndex_ || *selectedIndex_ >= count - 1 ? 0 : *selectedIndex_ + 1);
}

std::vector<std::pair<QString, bool>> SearchBarAutocompleteContentView::rows() const
{
    std::vector<std::pair<QString, bool>> out;
    for (const auto* row : rowViews_)
        out.emplace_back(row->suggestion.title, row->isSelected);
    return out;
}

void SearchBarAutocompleteContentView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setSelectedIndex(std::nullopt);
}

SearchBarAutocompleteWindow::SearchBarAutocompleteWindow()
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , contentView_(new SearchBarAutocompleteContentView(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contentView_);
}

SearchBarAutocompleteWindowController::SearchBarAutocompleteWindowController()
    : window_(new SearchBarAutocompleteWindow)
{
    QPointer<SearchBarAutocompleteWindowController> self(this);
    contentView()->onHoverSuggestion = [self](int index) {
        if (self)
            self->selectSuggestion(index);
    };
    contentView()->onCommitSuggestion = [self](const SearchBarAutocompleteSuggestion& suggestion) {
        if (self && self->onCommitSuggestion)
            self->onCommitSuggestion(suggestion);
    };
}

SearchBarAutocompleteWindowController::~SearchBarAutocompleteWindowController()
{
    hideSuggestions();
    delete window_;
}

void SearchBarAutocompleteWindowController::selectSuggestion(int index)
{
    contentView()->setSelectedIndex(index);
}

void SearchBarAutocompleteWindowController::showSuggestions(std::vector<SearchBarAutocompleteSuggestion> suggestions,
                                                            QWidget* bar)
{
    if (!bar || !bar->window() || !bar->isVisible()) {
        hideSuggestions();
        return;
    }
    contentView()->setSuggestions(std::move(suggestions));
    selectSuggestion(0);
    const QPoint bottomLeft = bar->mapToGlobal(QPoint(0, bar->height()));
    window_->setFixedWidth(bar->width());
    window_->adjustSize();
    window_->move(bottomLeft.x(), bottomLeft.y() + 8);
    if (parentWindow_ != bar->window()) {
        hideSuggestions();
        parentWindow_ = bar->window();
        qApp->installEventFilter(this);
    }
    window_->show();
    window_->raise();
}

void SearchBarAutocompleteWindowController::hideSuggestions()
{
    window_->hide();
    if (parentWindow_)
        qApp->removeEventFilter(this);
    parentWindow_ = nullptr;
}

bool SearchBarAutocompleteWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (!parentWindow_)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() != window_) {
            const auto* field = QApplication::focusWidget();
            // A click in the field keeps the panel; anywhere else hides it.
            if (widget != field)
                hideSuggestions();
        }
    } else if (event->type() == QEvent::WindowDeactivate && watched == parentWindow_) {
        hideSuggestions();
    }
    return false;
}

} // namespace vardun

#include "moc_SearchBarAutocompleteWindow.cpp"
