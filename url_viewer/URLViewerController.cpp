#include "url_viewer/URLViewerController.h"

#include "url_viewer/URLFindableTextView.h"
#include "url_viewer/URLOptionsView.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/Windows.h"
#include "ui_common/TitleBarSeparators.h"
#include "ui_common/WindowFrameAutosave.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <map>

namespace vardun {

namespace {

std::map<QUuid, QPointer<URLViewerController>>& managedControllers()
{
    static std::map<QUuid, QPointer<URLViewerController>> controllers;
    return controllers;
}

const QString emDashSeparator = QStringLiteral(" \u2014 ");

QToolButton* symbolButton(const QString& symbol, const QString& fallbackText, const QString& description,
                          QWidget* parent)
{
    auto* button = new QToolButton(parent);
    if (auto image = symbolImage(symbol, description); image && !image->icon.isNull())
        button->setIcon(image->icon);
    else
        button->setText(fallbackText);
    button->setToolTip(description);
    button->setAccessibleName(description);
    button->setAutoRaise(true);
    button->setAutoRepeat(true);
    button->setFixedSize(20, 20);
    return button;
}

void restoreSharedFrame(QWidget& window)
{
    // The name belongs to one window at a time; the others open where the
    // last one was saved.
    const QString name = QString::fromLatin1(URLViewerController::frameAutosaveName);
    if (!setWindowFrameAutosaveName(window, name))
        restoreWindowFrame(window, name);
}

} // namespace

URLViewerController::URLViewerController(const QString& url, std::optional<URLViewerRequestContext> requestContext,
                                         const WindowServices& services, QWidget* parent)
    : URLViewerController(url, std::move(requestContext), std::nullopt, services, parent)
{
}

URLViewerController::URLViewerController(const QString& url, std::optional<URLViewerRequestContext> requestContext,
                                         std::optional<QUuid> managedID, const WindowServices& services,
                                         QWidget* parent)
    : QMainWindow(parent)
    , currentURL_(url)
    , requestContext_(std::move(requestContext))
    , managedID_(managedID)
    , optionsModel_(new URLOptionsModel(this))
{
    setObjectName(QStringLiteral("URLViewer"));
    resize(640, 360);
    installApplicationMenuBar(*this, services.makeMenuBar);

    auto* background = new QWidget(this);
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 12, 0, 0);
    findableTextView_ = new URLFindableTextView(background);
    textView_ = findableTextView_->textView();
    textView_->setReadOnly(true);
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setLineWrapMode(QTextEdit::WidgetWidth);
    textView_->setWordWrapMode(QTextOption::WrapAnywhere);
    textView_->setAcceptRichText(false);
    textView_->setUndoRedoEnabled(false);
    textView_->document()->setDocumentMargin(20);
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    layout->addWidget(findableTextView_);
    setCentralWidget(background);
    auto* overlay = new TitlebarGlassOverlay(*this);
    overlay->setFadeOffset(15);
    overlay->setExtendedHeight(20);

    buildToolbar();
    updateTitle();
    restoreSharedFrame(*this);
    if (!managedID_)
        applyFloatingWindow(optionsModel_->isFloatingWindowEnabled());
    renderURL();
}

URLViewerController::~URLViewerController()
{
    if (optionsPopover_)
        delete optionsPopover_.data();
}

URLViewerController* URLViewerController::showManaged(const WindowServices& services, const QString& url,
                                                      std::optional<URLViewerRequestContext> requestContext,
                                                      const QUuid& managedID, QObject*)
{
    auto& controllers = managedControllers();
    if (auto found = controllers.find(managedID); found != controllers.end() && found->second) {
        found->second->QMainWindow::show();
        found->second->raise();
        found->second->activateWindow();
        return found->second;
    }
    auto* controller = new URLViewerController(url, std::nullopt, managedID, services, nullptr);
    controller->setAttribute(Qt::WA_DeleteOnClose);
    controllers[managedID] = controller;
    controller->QMainWindow::show();
    controller->update(url, std::move(requestContext));
    return controller;
}

URLViewerController* URLViewerController::managedController(const QUuid& managedID)
{
    const auto& controllers = managedControllers();
    const auto found = controllers.find(managedID);
    return found == controllers.end() ? nullptr : found->second.data();
}

void URLViewerController::show(const QString& url, std::optional<URLViewerRequestContext> requestContext, QObject*)
{
    QMainWindow::show();
    raise();
    activateWindow();
    update(url, std::move(requestContext));
}

void URLViewerController::update(const QString& url, std::optional<URLViewerRequestContext> requestContext)
{
    currentURL_ = url;
    requestContext_ = std::move(requestContext);
    updateTitle();
    renderURL();
    textView_->moveCursor(QTextCursor::Start);
    textView_->verticalScrollBar()->setValue(0);
    QTimer::singleShot(0, textView_, [view = QPointer<QTextEdit>(textView_)] {
        if (view)
            view->document()->adjustSize();
    });
}

QString URLViewerController::windowTitleFor(const std::optional<URLViewerRequestContext>& context)
{
    if (!context)
        return QStringLiteral("URL Viewer");
    return QStringLiteral("URL #") + QString::number(context->requestNumber) + emDashSeparator + context->sessionTitle;
}

QString URLViewerController::titleLabelFor(const std::optional<URLViewerRequestContext>& context)
{
    return context ? QStringLiteral("#") + QString::number(context->requestNumber) : QStringLiteral("No Selection");
}

void URLViewerController::updateTitle()
{
    setWindowTitle(windowTitleFor(requestContext_));
    titleField_->setText(titleLabelFor(requestContext_));
    titleField_->setToolTip(requestContext_ ? windowTitleFor(requestContext_) : QString());
}

URLPalette URLViewerController::makePalette() const
{
    const QPalette palette = QApplication::palette();
    return URLPalette(appearanceOf(palette), optionsModel_->fontSize(), palette);
}

void URLViewerController::renderURL()
{
    if (rendering_)
        return;
    rendering_ = true;
    const URLPalette palette = makePalette();
    const bool light = appearanceOf(QApplication::palette()) == Appearance::light;

    // Light windows get an almost white ground; dark ones keep the window's.
    auto* background = centralWidget();
    background->setAutoFillBackground(light);
    QPalette ground = background->palette();
    ground.setColor(QPalette::Window,
                    light ? QColor::fromRgbF(0.975, 0.975, 0.975) : QApplication::palette().window().color());
    background->setPalette(ground);

    QPalette textPalette = textView_->palette();
    textPalette.setColor(QPalette::HighlightedText, palette.selectionTextColor);
    textView_->setPalette(textPalette);

    RandomColorConfig noHue;
    noHue.alpha = 1.0f;
    const URLRenderer renderer {palette,
                                optionsModel_->isHighlightingEnabled(),
                                optionsModel_->isQuerySortingEnabled(),
                                optionsModel_->isPercentDecodingEnabled(),
                                std::make_shared<RandomColorGenerator>(noHue),
                                {}};
    RenderedURL result = renderer.render(currentURL_);
    if (!(result == rendered_) || textView_->document()->isEmpty() != result.text.isEmpty()) {
        rendered_ = std::move(result);
        rendered_.applyTo(*textView_->document(), palette.lineSpacing);
        applyFont();
        findableTextView_->textDidChange();
    }
    rendering_ = false;
}

void URLViewerController::applyFont()
{
    const URLPalette palette = makePalette();
    textView_->document()->setDefaultFont(palette.font);
    textView_->setFont(palette.font);
    if (textView_->document()->isEmpty())
        return;
    QTextCursor all(textView_->document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    QTextCharFormat font;
    font.setFont(palette.font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    all.mergeCharFormat(font);
    QTextBlockFormat block;
    block.setLineHeight(palette.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(block);
    all.endEditBlock();
}

void URLViewerController::applyFloatingWindow(bool floating)
{
    if (testAttribute(Qt::WA_WState_Created) || isVisible()) {
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, floating);
        if (visible)
            QMainWindow::show();
    } else {
        setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    }
}

void URLViewerController::buildToolbar()
{
    auto* toolbar = new QToolBar(QStringLiteral("Toolbar"), this);
    toolbar->setObjectName(QStringLiteral("URLViewerToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->toggleViewAction()->setVisible(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolbar);

    const auto space = [toolbar](bool flexible) {
        auto* spacer = new QWidget(toolbar);
        if (flexible)
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            spacer->setFixedWidth(8);
        toolbar->addWidget(spacer);
    };

    space(false);
    titleField_ = new QLabel(toolbar);
    titleField_->setObjectName(QStringLiteral("TitleLabel"));
    QFont titleFont = titleField_->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::DemiBold);
    titleField_->setFont(titleFont);
    toolbar->addWidget(titleField_);
    space(true);

    optionsAction_ = toolbar->addAction(QStringLiteral("Options"));
    optionsAction_->setObjectName(QStringLiteral("OptionsButton"));
    optionsAction_->setToolTip(QStringLiteral("Options"));
    if (auto image = symbolImage(QStringLiteral("ellipsis"), QStringLiteral("Options")); image && !image->icon.isNull())
        optionsAction_->setIcon(image->icon);
    connect(optionsAction_, &QAction::triggered, this, &URLViewerController::optionsButtonClicked);
    space(false);

    auto* fontSize = new QWidget(toolbar);
    fontSize->setObjectName(QStringLiteral("FontSizeSlider"));
    auto* row = new QHBoxLayout(fontSize);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    auto* minus = symbolButton(QStringLiteral("minus"), QStringLiteral("\u2212"), QStringLiteral("Decrease font size"),
                               fontSize);
    fontSizeSlider_ = new QSlider(Qt::Horizontal, fontSize);
    fontSizeSlider_->setRange(static_cast<int>(URLOptionsModel::minimumFontSize),
                              static_cast<int>(URLOptionsModel::maximumFontSize));
    fontSizeSlider_->setTickPosition(QSlider::NoTicks);
    fontSizeSlider_->setFixedWidth(120);
    fontSizeSlider_->setValue(static_cast<int>(std::lround(optionsModel_->fontSize())));
    auto* plus = symbolButton(QStringLiteral("plus"), QStringLiteral("+"), QStringLiteral("Increase font size"),
                              fontSize);
    row->addWidget(minus);
    row->addWidget(fontSizeSlider_);
    row->addWidget(plus);
    connect(minus, &QToolButton::clicked, this, &URLViewerController::decreaseFontSizeClicked);
    connect(plus, &QToolButton::clicked, this, &URLViewerController::increaseFontSizeClicked);
    connect(fontSizeSlider_, &QSlider::valueChanged, this,
            [this](int value) { fontSizeSliderChanged(static_cast<double>(value)); });
    toolbar->addWidget(fontSize);
    space(false);

    highlightAction_ = new QAction(QStringLiteral("Highlight"), this);
    highlightAction_->setObjectName(QStringLiteral("HighlightButton"));
    highlightAction_->setToolTip(QStringLiteral("Toggle highlight"));
    highlightAction_->setCheckable(true);
    if (auto image = symbolImage(QStringLiteral("highlighter"), QStringLiteral("Highlight"));
        image && !image->icon.isNull())
        highlightAction_->setIcon(image->icon);
    connect(highlightAction_, &QAction::triggered, this, &URLViewerController::highlightButtonClicked);
    toolbar->addAction(highlightAction_);
    highlightButton_ = qobject_cast<QToolButton*>(toolbar->widgetForAction(highlightAction_));
    updateHighlightButton();
}

void URLViewerController::updateHighlightButton()
{
    const bool on = optionsModel_->isHighlightingEnabled();
    highlightAction_->setChecked(on);
    // Prominent: the system orange behind the switch while it is on.
    if (highlightButton_)
        highlightButton_->setStyleSheet(on ? QStringLiteral("QToolButton { background: #ff9500; color: white; "
                                                            "border-radius: 5px; padding: 2px 6px; }")
                                           : QString());
}

void URLViewerController::highlightButtonClicked()
{
    optionsModel_->setHighlightingEnabled(!optionsModel_->isHighlightingEnabled());
    updateHighlightButton();
    renderURL();
}

void URLViewerController::fontSizeSliderChanged(double value)
{
    const double size = std::round(value);
    if (size == optionsModel_->fontSize())
        return;
    optionsModel_->setFontSize(size);
    applyFont();
}

void URLViewerController::changeFontSize(double size)
{
    size = std::clamp(size, URLOptionsModel::minimumFontSize, URLOptionsModel::maximumFontSize);
    if (size == optionsModel_->fontSize())
        return;
    optionsModel_->setFontSize(size);
    const QSignalBlocker quiet(fontSizeSlider_);
    fontSizeSlider_->setValue(static_cast<int>(std::lround(size)));
    // The colours stay: a font change never renders again.
    applyFont();
}

void URLViewerController::decreaseFontSizeClicked()
{
    changeFontSize(optionsModel_->fontSize() - 1);
}

void URLViewerController::increaseFontSizeClicked()
{
    changeFontSize(optionsModel_->fontSize() + 1);
}

void URLViewerController::optionsButtonClicked()
{
    if (optionsPopover_ && optionsPopover_->isVisible()) {
        optionsPopover_->close();
        return;
    }
    if (optionsPopover_)
        delete optionsPopover_.data();
    QPointer<URLViewerController> self(this);
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new URLOptionsView(
        *optionsModel_, !managedID_,
        [self](bool floating) {
            if (self)
                self->applyFloatingWindow(floating);
        },
        [self] {
            if (self)
                self->renderURL();
        },
        popover));
    popover->adjustSize();
    QWidget* anchor = nullptr;
    for (QToolBar* toolbar : findChildren<QToolBar*>())
        if ((anchor = toolbar->widgetForAction(optionsAction_)))
            break;
    const QPoint below = anchor
                             ? anchor->mapToGlobal(QPoint(anchor->width() / 2 - popover->width() / 2, anchor->height()))
                             : mapToGlobal(QPoint(width() / 2, 0));
    popover->move(below);
    optionsPopover_ = popover;
    popover->show();
}

void URLViewerController::performFindPanelAction(QObject* sender)
{
    findableTextView_->performFindPanelAction(sender);
}

void URLViewerController::centerSelectionInVisibleArea(QObject* sender)
{
    findableTextView_->centerSelectionInVisibleArea(sender);
}

bool URLViewerController::validateMenuItem(QAction* item)
{
    if (item
        && (TextFindableInspector::sendsCommand(*item, "performFindPanelAction:")
            || TextFindableInspector::sendsCommand(*item, "centerSelectionInVisibleArea:")))
        return findableTextView_->validateMenuItem(item);
    return true;
}

void URLViewerController::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Light and dark: render again with the other palette.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        renderURL();
}

void URLViewerController::closeEvent(QCloseEvent* event)
{
    if (managedID_) {
        auto& controllers = managedControllers();
        if (auto found = controllers.find(*managedID_); found != controllers.end() && found->second == this)
            controllers.erase(found);
    }
    QMainWindow::closeEvent(event);
}

} // namespace vardun

#include "moc_URLViewerController.cpp"
