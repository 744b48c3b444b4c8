#include "search_bar/SearchBarQuerySyntaxWindow.h"

#include "core/MarkdownHTMLRenderer.h"
#include "foundation/widgets/SystemBeep.h"
#include "ui_common/WindowFrameAutosave.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

QPointer<SearchBarQuerySyntaxWindowController>& shown()
{
    static QPointer<SearchBarQuerySyntaxWindowController> controller;
    return controller;
}

// What the text browser understands of the page style: tints for tables
// and code from the palette (fixed light ones were unreadable under a dark
// palette's light text), and a readable measure.
QString pageHead(const QPalette& palette)
{
    const QString tint = palette.color(QPalette::AlternateBase).name();
    const QString rule = palette.color(QPalette::Mid).name();
    return QStringLiteral("<!doctype html>\n<html><head><meta charset=\"utf-8\">\n<style>\n"
                          "body { line-height: 1.45; }\n"
                          "h1 { margin: 0 0 14px; font-weight: 700; }\n"
                          "h2 { margin: 30px 0 10px; font-weight: 700; }\n"
                          "h3 { margin: 22px 0 8px; font-weight: 700; }\n"
                          "p { margin: 0 0 12px; }\n"
                          "table { margin: 12px 0 18px; border-collapse: collapse; }\n"
                          "th, td { padding: 6px 8px; border: 1px solid %2; text-align: left; vertical-align: top; }\n"
                          "th { font-weight: 700; background: %1; }\n"
                          "code { background: %1; }\n"
                          "pre { margin: 10px 0 16px; padding: 10px 12px; background: %1; }\n"
                          "</style></head><body>\n")
        .arg(tint, rule);
}

} // namespace

QString SearchBarQuerySyntaxWindowController::pageHTML(const QString& path, const QPalette& palette)
{
    QString fragment = QStringLiteral("<h1>Search Bar Query Syntax</h1>\n<p>The help document could not be loaded.</p>");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString markdown = decoder(bytes);
        if (!decoder.hasError())
            fragment = MarkdownHTMLRenderer::renderFragment(markdown);
    }
    return pageHead(palette) + fragment + QStringLiteral("\n</body>\n</html>");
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
    controller->browser_->setFocus();
    return controller;
}

SearchBarQuerySyntaxWindowController::SearchBarQuerySyntaxWindowController()
    : QWidget(nullptr, Qt::Window), browser_(new QTextBrowser(this)), findBar_(new QWidget(this)),
      findField_(new QLineEdit(findBar_))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Search Bar Query Syntax Help"));
    setMinimumSize(600, 400);
    resize(680, 540);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowFrameAutosaveName(*this, QStringLiteral("SearchBarQuerySyntaxHelpWindow"));

    // The find bar: hidden until asked for.
    findField_->setPlaceholderText(QStringLiteral("Find"));
    auto* previous = new QToolButton(findBar_);
    previous->setText(QStringLiteral("<"));
    previous->setAccessibleName(QStringLiteral("Previous Match"));
    auto* next = new QToolButton(findBar_);
    next->setText(QStringLiteral(">"));
    next->setAccessibleName(QStringLiteral("Next Match"));
    auto* done = new QPushButton(QStringLiteral("Done"), findBar_);
    auto* findLayout = new QHBoxLayout(findBar_);
    findLayout->setContentsMargins(8, 6, 8, 6);
    findLayout->addWidget(findField_, 1);
    findLayout->addWidget(previous);
    findLayout->addWidget(next);
    findLayout->addWidget(done);
    findBar_->setFixedHeight(40);
    findBar_->hide();
    connect(findField_, &QLineEdit::returnPressed, this, [this] { find(false); });
    connect(previous, &QToolButton::clicked, this, [this] { find(true); });
    connect(next, &QToolButton::clicked, this, [this] { find(false); });
    connect(done, &QPushButton::clicked, this, [this] {
        findBar_->hide();
        browser_->setFocus();
    });
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        findBar_->show();
        findField_->setFocus();
        findField_->selectAll();
    });
    auto* findNext = new QShortcut(QKeySequence::FindNext, this);
    connect(findNext, &QShortcut::activated, this, [this] { find(false); });
    auto* findPrevious = new QShortcut(QKeySequence::FindPrevious, this);
    connect(findPrevious, &QShortcut::activated, this, [this] { find(true); });

    browser_->setOpenExternalLinks(true);
    browser_->setHtml(pageHTML(QString::fromLatin1(documentPath), palette()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(findBar_);
    layout->addWidget(browser_);
}

void SearchBarQuerySyntaxWindowController::find(bool backwards)
{
    const QString text = findField_->text();
    if (text.isEmpty())
        return;
    const auto flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (browser_->find(text, flags))
        return;
    // From the other end once; a beep when the text is nowhere.
    QTextCursor cursor = browser_->textCursor();
    cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    browser_->setTextCursor(cursor);
    if (!browser_->find(text, flags))
        systemBeep();
}

void SearchBarQuerySyntaxWindowController::closeEvent(QCloseEvent* event)
{
    if (shown() == this)
        shown() = nullptr;
    QWidget::closeEvent(event);
}

} // namespace vardun
