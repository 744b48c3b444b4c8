#include "search_bar/SearchBarQuerySyntaxWindow.h"

#include "core/text/MarkdownHTMLRenderer.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/Windows.h"
#include "ui_common/WindowFrameAutosave.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace vardun {

namespace {

QPointer<SearchBarQuerySyntaxWindowController>& shown()
{
    static QPointer<SearchBarQuerySyntaxWindowController> controller;
    return controller;
}

constexpr int kFindBarHeight = 40;
constexpr int kFindControlHeight = 24;

// The page follows the colour scheme in force (Canvas and CanvasText), at a
// readable centred measure. The page's browser does not see the desktop's
// appearance, so the window's palette names the scheme after the sheet.
// Tints fall back to a translucent grey where color-mix() is not understood
// (Qt 6.4's browser predates it); both read on light and dark.
QString pageHead(Appearance appearance)
{
    const QFont font = QApplication::font();
    const QString family = font.family().replace(QLatin1Char('"'), QString());
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    return QStringLiteral(
               "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style>\n"
               ":root { color-scheme: light dark; font: %1pt \"%2\", sans-serif; }\n"
               ":root { color-scheme: %3; }\n"
               "body { box-sizing: border-box; max-width: 760px; margin: 0 auto; padding: 28px 32px 40px; "
               "color: CanvasText; background: Canvas; line-height: 1.45; }\n"
               "h1 { margin: 0 0 14px; font-size: 1.9em; font-weight: 700; }\n"
               "h2 { margin: 30px 0 10px; font-size: 1.45em; font-weight: 700; }\n"
               "h3 { margin: 22px 0 8px; font-size: 1.05em; font-weight: 700; }\n"
               "p { margin: 0 0 12px; }\n"
               "table { width: 100%; margin: 12px 0 18px; border-collapse: collapse; }\n"
               "th, td { padding: 6px 8px; border: 1px solid rgba(128, 128, 128, 0.3); "
               "border: 1px solid color-mix(in srgb, CanvasText 16%, Canvas); text-align: left; "
               "vertical-align: top; }\n"
               "th { font-weight: 700; background: rgba(128, 128, 128, 0.1); "
               "background: color-mix(in srgb, CanvasText 6%, transparent); }\n"
               "code, pre { font-family: inherit; }\n"
               "code { padding: 0 0.25em; border-radius: 4px; font-weight: 400; "
               "background: rgba(128, 128, 128, 0.1); background: color-mix(in srgb, CanvasText 6%, transparent); }\n"
               "pre { margin: 10px 0 16px; padding: 10px 12px; overflow-x: auto; border-radius: 7px; "
               "background: rgba(128, 128, 128, 0.1); background: color-mix(in srgb, CanvasText 6%, transparent); }\n"
               "pre code { padding: 0; background: transparent; }\n"
               "</style>\n</head>\n<body>\n")
        .arg(size)
        .arg(family, appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

// The folder that holds `path`, as the page's base.
QUrl folderURL(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    if (folder.startsWith(QLatin1String(":/")))
        return QUrl(QStringLiteral("qrc") + folder);
    return QUrl::fromLocalFile(folder);
}

} // namespace

SearchBarQuerySyntaxContentView::SearchBarQuerySyntaxContentView(QWidget* parent)
    : QWidget(parent)
    , webView_(new QWebEngineView(this))
    , findBarView_(new QWidget(this))
    , searchField_(new QLineEdit(findBarView_))
    , previousButton_(new QToolButton(findBarView_))
    , nextButton_(new QToolButton(findBarView_))
    , doneButton_(new QPushButton(QStringLiteral("Done"), findBarView_))
{
    // The page is ours, but it is Markdown that lets raw HTML through:
    // nothing in it may run or open windows.
    QWebEngineSettings* settings = webView_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

    searchField_->setPlaceholderText(QStringLiteral("Find"));
    searchField_->setMinimumWidth(220);
    searchField_->installEventFilter(this);
    connect(searchField_, &QLineEdit::textChanged, this, &SearchBarQuerySyntaxContentView::searchTextChanged);
    const struct {
        QToolButton* button;
        const char* theme;
        QStyle::StandardPixmap fallback;
        const char* title;
        bool backwards;
    } segments[] = {{previousButton_, "go-previous-symbolic", QStyle::SP_ArrowBack, "Previous Match", true},
                    {nextButton_, "go-next-symbolic", QStyle::SP_ArrowForward, "Next Match", false}};
    for (const auto& segment : segments) {
        const std::optional<Image> image = symbolImage(QString::fromLatin1(segment.theme));
        segment.button->setIcon(image ? image->icon : style()->standardIcon(segment.fallback));
        segment.button->setAccessibleName(QString::fromLatin1(segment.title));
        segment.button->setToolTip(QString::fromLatin1(segment.title));
        segment.button->setFixedSize(28, kFindControlHeight);
        const bool backwards = segment.backwards;
        connect(segment.button, &QToolButton::clicked, this, [this, backwards] { findInPage(backwards, true); });
    }
    doneButton_->setFixedHeight(kFindControlHeight);
    connect(doneButton_, &QPushButton::clicked, this, &SearchBarQuerySyntaxContentView::hideFindBar);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(0);
    row->addWidget(searchField_, 1);
    row->addSpacing(8);
    row->addWidget(previousButton_);
    row->addWidget(nextButton_);
    row->addSpacing(6);
    row->addWidget(doneButton_);
    auto* separator = new QFrame(findBarView_);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* bar = new QVBoxLayout(findBarView_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addLayout(row, 1);
    bar->addWidget(separator);
    findBarView_->setFixedHeight(kFindBarHeight);
    findBarView_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(findBarView_);
    layout->addWidget(webView_, 1);

    const struct {
        FindPanelAction action;
        const char* title;
        QKeySequence shortcut;
    } commands[] = {{FindPanelAction::showFindPanel, "Find…", QKeySequence::Find},
                    {FindPanelAction::next, "Find Next", QKeySequence::FindNext},
                    {FindPanelAction::previous, "Find Previous", QKeySequence::FindPrevious},
                    {FindPanelAction::setFindString, "Use Selection for Find", QKeySequence(Qt::CTRL | Qt::Key_E)}};
    for (size_t i = 0; i < std::size(commands); ++i) {
        auto* action = new QAction(QString::fromUtf8(commands[i].title), this);
        action->setShortcut(commands[i].shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        const FindPanelAction which = commands[i].action;
        connect(action, &QAction::triggered, this, [this, which] { performFindPanelAction(which); });
        addAction(action);
        actions_[i] = action;
    }
    searchTextChanged();
}

QAction* SearchBarQuerySyntaxContentView::findAction(FindPanelAction action) const
{
    switch (action) {
    case FindPanelAction::showFindPanel:
        return actions_[0];
    case FindPanelAction::next:
        return actions_[1];
    case FindPanelAction::previous:
        return actions_[2];
    case FindPanelAction::setFindString:
        return actions_[3];
    }
    return nullptr;
}

void SearchBarQuerySyntaxContentView::performFindPanelAction(std::optional<FindPanelAction> action)
{
    if (!action) {
        showFindBar(true);
        return;
    }
    switch (*action) {
    case FindPanelAction::showFindPanel:
    case FindPanelAction::setFindString:
        // Only shows the bar: the field keeps its text.
        showFindBar(true);
        return;
    case FindPanelAction::next:
        findInPage(false, true);
        return;
    case FindPanelAction::previous:
        findInPage(true, true);
        return;
    }
}

bool SearchBarQuerySyntaxContentView::validateFindPanelAction(FindPanelAction action) const
{
    switch (action) {
    case FindPanelAction::showFindPanel:
    case FindPanelAction::setFindString:
        return true;
    case FindPanelAction::next:
    case FindPanelAction::previous:
        return !searchField_->text().isEmpty();
    }
    return false;
}

void SearchBarQuerySyntaxContentView::showFindBar(bool focusingSearchField)
{
    findBarView_->show();
    setNavigationEnabled(!searchField_->text().isEmpty());
    if (focusingSearchField && window()) {
        searchField_->setFocus(Qt::ShortcutFocusReason);
        searchField_->selectAll();
    }
}

void SearchBarQuerySyntaxContentView::hideFindBar()
{
    findBarView_->hide();
    if (window())
        webView_->setFocus(Qt::OtherFocusReason);
}

void SearchBarQuerySyntaxContentView::findInPage(bool backwards, bool beepsWhenNotFound)
{
    const QString text = searchField_->text();
    if (text.isEmpty()) {
        showFindBar(true);
        return;
    }
    // The browser's search ignores case and wraps around the page.
    const auto flags = backwards ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags();
    QPointer<SearchBarQuerySyntaxContentView> self(this);
    const quint64 generation = ++findGeneration_;
    const auto answered = [self, generation, beepsWhenNotFound](const QWebEngineFindTextResult& result) {
        // A later search, or a change of the text, has the last word.
        if (!self || generation != self->findGeneration_)
            return;
        const bool found = result.numberOfMatches() > 0;
        self->setNavigationEnabled(found);
        if (!found && beepsWhenNotFound)
            systemBeep();
    };
    webView_->page()->findText(text, flags, answered);
}

void SearchBarQuerySyntaxContentView::setNavigationEnabled(bool enabled)
{
    previousButton_->setEnabled(enabled);
    nextButton_->setEnabled(enabled);
}

void SearchBarQuerySyntaxContentView::searchTextChanged()
{
    ++findGeneration_;
    const bool hasText = !searchField_->text().isEmpty();
    setNavigationEnabled(hasText);
    for (const auto action : {FindPanelAction::next, FindPanelAction::previous})
        findAction(action)->setEnabled(validateFindPanelAction(action));
    // Search as you type, quietly: a beep per key would be noise.
    if (hasText)
        findInPage(false, false);
}

bool SearchBarQuerySyntaxContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchField_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            findInPage(key->modifiers().testFlag(Qt::ShiftModifier), true);
            return true;
        case Qt::Key_Escape:
            hideFindBar();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

SearchBarQuerySyntaxWindowController::Page SearchBarQuerySyntaxWindowController::page(const QString& path,
                                                                                      Appearance appearance)
{
    Page page {QStringLiteral("<h1>Search Bar Query Syntax</h1>\n<p>The help document could not be loaded.</p>"), {}};
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString markdown = decoder(bytes);
        if (!decoder.hasError() && file.error() == QFileDevice::NoError) {
            page.html = MarkdownHTMLRenderer::renderFragment(markdown);
            page.baseURL = folderURL(path);
        }
    }
    page.html = pageHead(appearance) + page.html + QStringLiteral("\n</body>\n</html>");
    return page;
}

SearchBarQuerySyntaxWindowController* SearchBarQuerySyntaxWindowController::shownController()
{
    return shown();
}

SearchBarQuerySyntaxWindowController* SearchBarQuerySyntaxWindowController::showHelp(QObject*)
{
    if (!shown())
        shown() = new SearchBarQuerySyntaxWindowController;
    auto* controller = shown().data();
    controller->show();
    controller->raise();
    controller->activateWindow();
    controller->contentView_->webView()->setFocus();
    return controller;
}

SearchBarQuerySyntaxWindowController::SearchBarQuerySyntaxWindowController()
    : QWidget(nullptr, Qt::Window), contentView_(new SearchBarQuerySyntaxContentView(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Search Bar Query Syntax Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contentView_);
    setMinimumSize(600, 400);
    resize(680, 540);
    // On the screen of the window it is opened from (the active one), unless
    // its saved frame places it.
    centerOnScreen(*this, screenOfOpener(nullptr));
    setWindowFrameAutosaveName(*this, QStringLiteral("SearchBarQuerySyntaxHelpWindow"));
    setFocusProxy(contentView_->webView());
    loadPage();
}

void SearchBarQuerySyntaxWindowController::loadPage()
{
    pageAppearance_ = appearanceOf(palette());
    // No white flash before a dark page paints.
    contentView_->webView()->page()->setBackgroundColor(palette().color(QPalette::Window));
    const Page shown = page(QString::fromLatin1(documentPath), pageAppearance_);
    contentView_->webView()->setHtml(shown.html, shown.baseURL);
}

void SearchBarQuerySyntaxWindowController::changeEvent(QEvent* event)
{
    // The desktop turned light or dark while the window was open.
    if (event->type() == QEvent::PaletteChange && appearanceOf(palette()) != pageAppearance_)
        loadPage();
    QWidget::changeEvent(event);
}

void SearchBarQuerySyntaxWindowController::closeEvent(QCloseEvent* event)
{
    if (shown() == this)
        shown() = nullptr;
    QWidget::closeEvent(event);
}

} // namespace vardun

#include "moc_SearchBarQuerySyntaxWindow.cpp"
