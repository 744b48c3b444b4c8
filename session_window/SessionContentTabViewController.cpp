#include "session_window/SessionContentTabViewController.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"
#include "session_window/FlowNavigationBar.h"
#include "session_window/FlowsSplitView.h"
#include "hosting/SessionWindowDispatcher.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vardun {

namespace {

void fillWith(QWidget& view, QWidget* content)
{
    auto* layout = new QVBoxLayout(&view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

constexpr int kSymbolSize = 44;

} // namespace

// MARK: - Placeholders

SessionTabPlaceholderView::SessionTabPlaceholderView(const QString& symbolName, const QString& text, QWidget* parent)
    : QWidget(parent), scrollView_(new QScrollArea), imageView_(new QLabel), textField_(new QLabel(text))
{
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setWidgetResizable(true);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fillWith(*this, scrollView_);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setSpacing(4);
    stack->addStretch(1);
    stack->addWidget(imageView_, 0, Qt::AlignHCenter);
    stack->addWidget(textField_, 0, Qt::AlignHCenter);
    stack->addSpacing(80);
    stack->addStretch(1);
    scrollView_->setWidget(content);

    if (const std::optional<Image> symbol = symbolImage(symbolName)) {
        followPalette(*imageView_, [image = imageView_, icon = symbol->icon] {
            image->setPixmap(
                tinted(icon.pixmap(kSymbolSize, kSymbolSize), image->palette().color(QPalette::PlaceholderText)));
        });
        imageView_->setAccessibleName(symbol->accessibilityDescription);
    }
    imageView_->setVisible(!imageView_->pixmap().isNull());

    QFont font = textField_->font();
    font.setPointSize(13);
    font.setWeight(QFont::DemiBold);
    textField_->setFont(font);
    textField_->setForegroundRole(QPalette::PlaceholderText);
    textField_->setAlignment(Qt::AlignCenter);
}

SessionGalleryPlaceholderView::SessionGalleryPlaceholderView(QWidget* parent)
    : SessionTabPlaceholderView(QStringLiteral("photo.on.rectangle.angled.fill"),
                                QStringLiteral("Gallery is coming soon"), parent)
{
}

SessionOverviewPlaceholderView::SessionOverviewPlaceholderView(QWidget* parent)
    : SessionTabPlaceholderView(QStringLiteral("rectangle.and.text.magnifyingglass"),
                                QStringLiteral("Overview is coming soon"), parent)
{
}

template <class PlaceholderView>
SessionPlaceholderTabController<PlaceholderView>::SessionPlaceholderTabController(std::shared_ptr<Session> session,
                                                                                  QWidget* parent)
    : QWidget(parent), session_(std::move(session)), hostingView_(new PlaceholderView)
{
    fillWith(*this, hostingView_);
}

template class SessionPlaceholderTabController<SessionGalleryPlaceholderView>;
template class SessionPlaceholderTabController<SessionOverviewPlaceholderView>;

// MARK: - Content tabs

SessionContentTabViewController::SessionContentTabViewController(std::shared_ptr<Session> session,
                                                                 SessionWindowDispatcher* dispatcher,
                                                                 FlowsPaneComponents components, QWidget* parent)
    : QWidget(parent)
    , session_(std::move(session))
    , dispatcher_(dispatcher)
    , tabView_(new QStackedWidget)
    , flowsViewController_(new FlowsViewController(session_, std::move(components)))
    , galleryViewController_(new SessionGalleryViewController(session_))
    , overviewViewController_(new SessionOverviewViewController(session_))
{
    fillWith(*this, tabView_);
    // In the order of SessionContentTab's raw values.
    tabView_->addWidget(flowsViewController_);
    tabView_->addWidget(galleryViewController_);
    tabView_->addWidget(overviewViewController_);
    tabView_->setCurrentIndex(rawValue(SessionContentTab::flows));
}

SessionContentTabViewController::~SessionContentTabViewController()
{
    if (dispatcher_ && dispatcher_->contentAreaHandler() == this)
        dispatcher_->setContentAreaHandler(nullptr);
}

void SessionContentTabViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (dispatcher_)
        dispatcher_->setContentAreaHandler(this);
}

SessionContentTab SessionContentTabViewController::selectedContentTab() const
{
    return sessionContentTab(tabView_->currentIndex()).value_or(SessionContentTab::flows);
}

void SessionContentTabViewController::selectContentTab(SessionContentTab tab)
{
    if (tab == selectedContentTab())
        return;
    tabView_->setCurrentIndex(rawValue(tab));
    selectedContentTabSubject_.send(tab);
}

bool SessionContentTabViewController::offersInspector(const QString& inspectorIdentifier) const
{
    return flowsViewController_->offersInspector(inspectorIdentifier);
}

bool SessionContentTabViewController::isFlowListPaneVisible() const
{
    const FlowsSplitViewController* split = flowsViewController_->splitViewController();
    return split && !split->splitView()->isFirstPaneCollapsed();
}

std::optional<QString> SessionContentTabViewController::selectedInspectorIdentifier() const
{
    if (selectedContentTab() != SessionContentTab::flows)
        return std::nullopt;
    const std::optional<NavigationItem>& item = flowsViewController_->navigationBarController()->selectedItem();
    if (!item || item->identifier().typeId() != QMetaType::QString)
        return std::nullopt;
    return item->identifier().toString();
}

std::optional<QString> SessionContentTabViewController::protocolInspectorIdentifier() const
{
    if (selectedContentTab() != SessionContentTab::flows)
        return std::nullopt;
    for (const char* identifier : {InspectorIdentifiers::websocket, InspectorIdentifiers::sse}) {
        if (flowsViewController_->offersInspector(QString::fromLatin1(identifier)))
            return QString::fromLatin1(identifier);
    }
    return std::nullopt;
}

bool SessionContentTabViewController::selectInspector(const QString& inspectorIdentifier)
{
    if (selectedContentTab() != SessionContentTab::flows || !flowsViewController_->offersInspector(inspectorIdentifier))
        return false;
    flowsViewController_->navigationBarController()->setSelectedItem(QVariant(inspectorIdentifier));
    flowsViewController_->didChooseInspector(inspectorIdentifier);
    return true;
}

void SessionContentTabViewController::toggleListPane()
{
    if (FlowsSplitViewController* split = flowsViewController_->splitViewController())
        split->toggleListPane();
}

} // namespace vardun

#include "moc_SessionContentTabViewController.cpp"
