#include "info_bar/InfoGrid.h"

#include "info_bar/OverviewStyle.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/RevealInFileManager.h"
#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/Windows.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "ui_common/DesktopToolFailureAlert.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QStyle>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vardun {

namespace {

constexpr int kKeyColumnWidth = 58;

void setUpTextLabel(QLabel& label)
{
    label.setFont(overviewFont(12));
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label.setMinimumWidth(0);
}

void setUpTextLabel(ExpandableLabel& label)
{
    label.setFont(overviewFont(12));
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label.setSizePolicy(policy);
    label.setMinimumWidth(0);
}

// One line cut at its end; a click shows up to five until the selection ends.
ExpandableLabel* makeValueLabel(QWidget* parent)
{
    auto* label = ExpandableLabel::make(parent);
    label->collapsesOnResignActive = true;
    label->maxLinesForExpandedContent = 5;
    setUpTextLabel(*label);
    return label;
}

QIcon iconOf(const ApplicationIcon& icon)
{
    QIcon made;
    switch (icon.kind) {
    case ApplicationIcon::Kind::named:
        if (auto image = namedImage(icon.name, {}))
            made = image->icon;
        break;
    case ApplicationIcon::Kind::themeIcon:
        made = QIcon::fromTheme(icon.name);
        break;
    case ApplicationIcon::Kind::file:
        made = QIcon(icon.name);
        break;
    }
    return made;
}

} // namespace

QWidget* makeInfoGridView(const std::vector<const InfoGridItem*>& items, QWidget* parent)
{
    auto* grid = new QWidget(parent);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(6);
    layout->setColumnMinimumWidth(0, kKeyColumnWidth);
    layout->setColumnStretch(1, 1);
    int row = 0;
    for (const InfoGridItem* item : items) {
        QWidget* value = item->itemValue->view();
        if (item->isColspan) {
            layout->addWidget(value, row++, 0, 1, 2);
            continue;
        }
        auto* key = new QLabel(item->itemKey.displayName, grid);
        key->setObjectName(QStringLiteral("InfoGridKey"));
        key->setFont(item->itemKey.displayFont);
        followPalette(*key, [key, colour = item->itemKey.displayColor] {
            QPalette palette = key->palette();
            palette.setColor(QPalette::WindowText, overviewColor(colour, palette));
            key->setPalette(palette);
        });
        // At least the key column's width; wider where the desktop's font is.
        key->setMinimumWidth(kKeyColumnWidth);
        key->setAlignment(Qt::AlignRight | Qt::AlignTop);
        key->setContentsMargins(0, 2, 0, 0);
        layout->addWidget(key, row, 0, Qt::AlignTop);
        layout->addWidget(value, row++, 1, Qt::AlignTop);
    }
    layout->setRowStretch(row, 1);
    return grid;
}

GridViewLabel* GridViewLabel::make(bool multiline)
{
    auto* label = new GridViewLabel;
    setUpTextLabel(*label);
    if (multiline) {
        label->setMaximumNumberOfLines(0);
    } else {
        label->setMaximumNumberOfLines(1);
        label->collapsesOnResignActive = true;
        label->maxLinesForExpandedContent = 5;
    }
    return label;
}

void GridViewLabel::setValue(const std::any& value)
{
    const QString* text = std::any_cast<QString>(&value);
    setStringValue(text ? *text : QString());
}

ResponseStatusView::ResponseStatusView() : label_(makeValueLabel(this)), indicator_(systemColor(SystemColor::gray))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(13, 0, 0, 0);
    layout->addWidget(label_);
    setValue({});
}

void ResponseStatusView::setValue(const std::any& value)
{
    if (const auto* status = std::any_cast<ResponseStatus>(&value)) {
        indicator_ = systemColor(status->indicatorColor);
        QString text = QString::number(status->code);
        if (status->reason && !status->reason->isEmpty())
            text += QLatin1Char(' ') + *status->reason;
        label_->setStringValue(text);
    } else {
        indicator_ = systemColor(SystemColor::gray);
        label_->setStringValue(QStringLiteral("-"));
    }
    label_->setMaximumNumberOfLines(1);
    update();
}

void ResponseStatusView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(indicator_);
    const int middle = label_->geometry().top() + label_->fontMetrics().height() / 2;
    painter.drawEllipse(QRectF(1, middle - 4, 8, 8));
}

ProtocolView::ProtocolView() : protocolLabel_(new QLabel(this)), tlsVersionLabel_(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    setUpTextLabel(*protocolLabel_);
    protocolLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    tlsVersionLabel_->setFont(overviewFont(11, QFont::Medium));
    tlsVersionLabel_->setObjectName(QStringLiteral("TlsVersionBadge"));
    // A lock before the version, inside the badge: the text is indented past it.
    constexpr int lockSide = 10;
    QLabel* lock = nullptr;
    const std::optional<Image> image = symbolImage(QStringLiteral("lock.fill"), QStringLiteral("TLS"));
    if (image) {
        lock = new QLabel(tlsVersionLabel_);
        lock->setAccessibleName(image->accessibilityDescription);
        auto* badge = new QHBoxLayout(tlsVersionLabel_);
        badge->setContentsMargins(0, 0, 0, 0);
        badge->addWidget(lock, 0, Qt::AlignVCenter);
        badge->addStretch(1);
        tlsVersionLabel_->setIndent(lockSide + 2);
    }
    // The badge's colours are the appearance's.
    followPalette(*this, [this, lock, icon = image ? image->icon : QIcon()] {
        const QColor badgeText = overviewColor(SystemColorName::tlsBadgeText, palette());
        tlsVersionLabel_->setStyleSheet(
            QStringLiteral("QLabel#TlsVersionBadge { color: %1; background: %2; border-radius: 3px; "
                           "padding: 0px 3px; }")
                .arg(badgeText.name(), overviewColor(SystemColorName::tlsBadge, palette()).name(QColor::HexArgb)));
        if (lock)
            lock->setPixmap(tinted(icon, badgeText).pixmap(QSize(lockSide, lockSide)));
    });
    layout->addWidget(protocolLabel_);
    layout->addWidget(tlsVersionLabel_);
    layout->addStretch(1);
    // The grid may make it narrower than the badge needs; the badge goes then.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setValue({});
}

void ProtocolView::setValue(const std::any& value)
{
    QString text = QStringLiteral("-");
    QString tls;
    if (const auto* transfer = std::any_cast<TransferProtocol>(&value)) {
        text = transfer->httpVersion;
        tls = transfer->tlsVersion.value_or(QString());
    } else if (const auto* plain = std::any_cast<QString>(&value)) {
        text = *plain;
    }
    protocolLabel_->setText(text);
    tlsVersionLabel_->setText(tls);
    updateBadge();
}

void ProtocolView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateBadge();
}

void ProtocolView::updateBadge()
{
    if (tlsVersionLabel_->text().isEmpty()) {
        tlsVersionLabel_->setHidden(true);
        return;
    }
    // Hidden rather than cut off in a narrow info bar.
    const int needed = protocolLabel_->sizeHint().width() + 4 + tlsVersionLabel_->sizeHint().width();
    tlsVersionLabel_->setHidden(width() > 0 && width() < needed);
}

DetailIconView::DetailIconView(const QString& tooltip)
    : imageButton_(new QToolButton(this)), label_(makeValueLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    imageButton_->setAutoRaise(true);
    imageButton_->setFixedSize(16, 16);
    imageButton_->setIconSize(QSize(16, 16));
    imageButton_->setToolTip(tooltip);
    imageButton_->setCursor(Qt::PointingHandCursor);
    imageButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    layout->addWidget(imageButton_, 0, Qt::AlignTop);
    layout->addWidget(label_, 1);
    connect(imageButton_, &QToolButton::clicked, this, [this] { toggleDetails(); });
}

bool DetailIconView::isIconShown() const
{
    return !imageButton_->isHidden();
}

void DetailIconView::toggleDetails()
{
    if (popover_) {
        popover_->close();
        popover_ = nullptr;
        return;
    }
    QWidget* details = makeDetails();
    if (!details)
        return;
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    details->setParent(popover);
    layout->addWidget(details);
    popover->adjustSize();
    popover->move(imageButton_->mapToGlobal(QPoint(0, imageButton_->height())));
    popover_ = popover;
    popover->show();
}

RequestClientView::RequestClientView() : DetailIconView(QStringLiteral("Click to view the client details"))
{
    setValue({});
}

void RequestClientView::setValue(const std::any& value)
{
    const auto* detail = std::any_cast<ClientDetail>(&value);
    if (!detail) {
        data_.reset();
        imageButton_->setHidden(true);
        label_->setStringValue(QStringLiteral("-"));
        return;
    }
    data_ = *detail;
    const auto icon = detail->representationIcon();
    const QIcon image = icon ? iconOf(*icon) : QIcon();
    imageButton_->setIcon(image.isNull() ? QApplication::style()->standardIcon(QStyle::SP_FileIcon) : image);
    imageButton_->setHidden(!icon);
    label_->setStringValue(detail->representationName());
}

QWidget* RequestClientView::makeDetails() const
{
    return data_ ? makeClientDetailView(*data_) : nullptr;
}

LocationView::LocationView() : DetailIconView(QStringLiteral("Click to view the location details"))
{
    imageButton_->setHidden(true);
}

void LocationView::setValue(const std::any& value)
{
    const auto* location = std::any_cast<std::shared_ptr<const IPLocation>>(&value);
    if (!location || !*location) {
        // The row is left out then; what it showed stays for next time.
        location_.reset();
        return;
    }
    location_ = *location;
    imageButton_->setIcon(QIcon(location_->countryFlag()));
    imageButton_->setHidden(false);
    label_->setStringValue(location_->country());
}

QWidget* LocationView::makeDetails() const
{
    return location_ ? makeLocationDetailView(*location_) : nullptr;
}

QString processDisplayName(const ClientProcess& process)
{
    if (!process.processID)
        return process.processName;
    return process.processName + QStringLiteral(" (") + QString::number(*process.processID) + QLatin1Char(')');
}

void revealProcessPath(const QString& path, QWidget* window)
{
    static const platform::Logger logger("ClientProcessView", platform::kApplicationIdentifier);
    const auto copyPath = [&path] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(path);
    };
    if (!QFileInfo::exists(path)) {
        copyPath();
        logger.error(
            "Cannot reveal '" + path.toStdString()
            + "' in the file manager because the file does not exist.\nThe path has been copied to the clipboard.");
        systemBeep();
        return;
    }
    const auto failed = [path](const std::string& why) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(path);
        logger.error("Failed to reveal '" + path.toStdString()
                     + "' in the file manager.\nThe path has been copied to the clipboard.\nError: " + why);
        systemBeep();
    };
    // The details in a popup go with it as the user goes on: the failure is
    // about the window the popup hangs from.
    QWidget* asker = window;
    while (asker && windowOf(asker)->windowType() == Qt::Popup)
        asker = windowOf(asker)->parentWidget();
    QPointer<QWidget> over(asker);
    const QString folder = QFileInfo(path).absolutePath();
    try {
        revealInFinder(QUrl::fromLocalFile(path),
                       [failed, over, asked = window != nullptr, folder](const platform::DesktopToolFailure& failure) {
                           // The failure comes once xdg-open has given up: the tab may be
                           // elsewhere by then.
                           if (QWidget* window = asked ? lateAlertWindow(over) : nullptr)
                               showFolderOpenFailure(window, folder, failure);
                           else
                               failed((failure.reason + QStringLiteral(" (") + failure.command + u')').toStdString());
                       });
    } catch (const std::exception& error) {
        failed(error.what());
    }
}

QWidget* makeClientDetailView(const ClientDetail& detail, QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(12, 12, 12, 12);
    if (const RemoteClient* remote = detail.remote()) {
        auto* address = new QLabel(remote->fullAddress, view);
        address->setFont(overviewFont(12, QFont::Medium));
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        address->setObjectName(QStringLiteral("ClientDetailLine"));
        layout->addWidget(address);
        return view;
    }
    const LocalClient& local = *detail.local();
    const auto addProcess = [&](const ClientProcess& process, bool hierarchical) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        if (hierarchical) {
            line->addSpacing(4);
            auto* arrow = new QLabel(QStringLiteral("\u21B3"), view);
            arrow->setForegroundRole(QPalette::PlaceholderText);
            line->addWidget(arrow);
        }
        auto* icon = new QLabel(view);
        QIcon image = iconOf(process.processIcon);
        if (image.isNull())
            image = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        icon->setPixmap(image.pixmap(16, 16));
        line->addWidget(icon);
        auto* name = new QLabel(processDisplayName(process), view);
        name->setFont(overviewFont(12));
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        name->setObjectName(QStringLiteral("ClientDetailLine"));
        line->addWidget(name);
        if (process.processPath) {
            auto* reveal = new QToolButton(view);
            reveal->setText(QStringLiteral("\u2197"));
            reveal->setAutoRaise(true);
            reveal->setToolTip(*process.processPath);
            reveal->setObjectName(QStringLiteral("RevealProcessButton"));
            QObject::connect(reveal, &QToolButton::clicked, view,
                             [view, path = *process.processPath] { revealProcessPath(path, view); });
            line->addWidget(reveal);
        }
        line->addStretch(1);
        layout->addLayout(line);
    };
    if (local.rootProcess) {
        addProcess(*local.rootProcess, false);
        addProcess(local.process, true);
    } else {
        addProcess(local.process, false);
    }
    return view;
}

QWidget* makeLocationDetailView(const IPLocation& location, QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* form = new QFormLayout(view);
    form->setContentsMargins(14, 14, 14, 14);
    form->setHorizontalSpacing(6);
    form->setVerticalSpacing(6);
    form->setLabelAlignment(Qt::AlignRight);
    const auto addRow = [&](const QString& label, const QString& value) {
        auto* key = new QLabel(label, view);
        key->setFont(overviewFont(12, QFont::Medium));
        auto* text = new QLabel(value, view);
        text->setFont(overviewFont(12, QFont::Medium));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(key, text);
    };
    addRow(QStringLiteral("Country / Region"), location.country());
    if (location.state() && !location.state()->isEmpty())
        addRow(QStringLiteral("State / Province"), *location.state());
    if (location.city() && !location.city()->isEmpty())
        addRow(QStringLiteral("City"), *location.city());
    return view;
}

RequestMethodButton::RequestMethodButton(QWidget* parent) : QPushButton(parent), feedbackTimer_(new QTimer(this))
{
    setFont(overviewFont(11, QFont::Medium));
    setToolTip(QStringLiteral("Copy URL (hold down Alt to open the shared URL Viewer)"));
    setAccessibleName(QStringLiteral("Request Method"));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    feedbackTimer_->setSingleShot(true);
    feedbackTimer_->setInterval(feedbackDisplayMilliseconds);
    // The timer is the button's: it cannot fire after the button has gone.
    connect(feedbackTimer_, &QTimer::timeout, this, [this] {
        feedbackVisible_ = false;
        update();
    });
}

QSize RequestMethodButton::sizeHint() const
{
    if (text().isEmpty())
        return QSize(0, 0);
    const QSize label = fontMetrics().size(Qt::TextSingleLine, text());
    return QSize(label.width() + 8, label.height() + 2);
}

void RequestMethodButton::showFeedback()
{
    // A second copy within the second restarts the full second.
    feedbackVisible_ = true;
    feedbackTimer_->start();
    update();
}

void RequestMethodButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bezel = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor colour = appearanceOf(palette()) == Appearance::light ? QColor(0x00, 0x7a, 0xff)
                                                                 : palette().color(QPalette::Highlight);
    if (isDown())
        colour = colour.darker(120);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(bezel, 4, 4);
    painter.setPen(Qt::white);
    if (feedbackVisible_) {
        painter.setBrush(QColor(0xff, 0x2d, 0x55));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(bezel, 4, 4);
        painter.setPen(Qt::white);
        QFont heavy = overviewFont(12, QFont::Black);
        painter.setFont(heavy);
        painter.drawText(bezel, Qt::AlignCenter, QStringLiteral("\u2713"));
        return;
    }
    painter.setFont(font());
    painter.drawText(bezel, Qt::AlignCenter, text());
}

RequestLineView::URLTextField::URLTextField(QWidget* parent) : SelectableTextView(parent)
{
    setFont(overviewFont(12, QFont::Medium));
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAnywhere);
    document()->setDefaultTextOption(option);
    setMaximumNumberOfLines(collapsedLines);
}

void RequestLineView::URLTextField::mousePressEvent(QMouseEvent* event)
{
    // The lines shown stay where they are: the press selects what it is over.
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        setMaximumNumberOfLines(0);
    SelectableTextView::mousePressEvent(event);
}

void RequestLineView::URLTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The window keeps no focus: the selection ends.
        clearFocus();
        event->accept();
        return;
    }
    SelectableTextView::keyPressEvent(event);
}

void RequestLineView::URLTextField::focusOutEvent(QFocusEvent* event)
{
    SelectableTextView::focusOutEvent(event);
    // A context menu or another application taking the focus leaves the
    // selection as it is.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    endSelection();
    setMaximumNumberOfLines(collapsedLines);
}

RequestLineView::RequestLineView() : urlLabel_(new URLTextField(this)), methodButton_(new RequestMethodButton(this))
{
    setObjectName(QStringLiteral("RequestLineView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 8);
    layout->addWidget(urlLabel_);
    // The method stands over the start of the URL's first line.
    methodButton_->raise();
    keyboardModifiers = [] { return QGuiApplication::keyboardModifiers(); };
    writeText = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    connect(methodButton_, &QPushButton::clicked, this, [this] { methodButtonClicked(); });
    setValue({});
}

RequestLineView::~RequestLineView()
{
    // The tip belongs to the window, which may outlive this line.
    delete copyHint_;
}

void RequestLineView::setValue(const std::any& value)
{
    const auto* line = std::any_cast<RequestLine>(&value);
    const QString method = line ? line->requestMethod : QStringLiteral("?");
    const QString url = line ? line->requestURL : QStringLiteral("-");
    // The same line again (the section fills its rows at each step of the
    // flow) keeps the user's selection in it.
    if (method == methodButton_->text() && url == url_ && !urlLabel_->document()->isEmpty())
        return;
    methodButton_->setText(method);
    url_ = url;
    styleURL(*urlLabel_->document(), url_, palette());
    styledWith_ = palette().color(QPalette::WindowText);
    placeMethodButton();
    urlLabel_->endSelection();
    urlLabel_->setToolTip(url_);
}

void RequestLineView::paintEvent(QPaintEvent*)
{
    // Painted rather than styled: a style sheet would keep the palette it was
    // polished with through a change of appearance.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::AlternateBase));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

void RequestLineView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The colours are the document's own: a new appearance draws them anew
    // (and ends a selection, as a new line does).
    if (event->type() == QEvent::PaletteChange && !urlLabel_->document()->isEmpty()
        && palette().color(QPalette::WindowText) != styledWith_) {
        styleURL(*urlLabel_->document(), url_, palette());
        styledWith_ = palette().color(QPalette::WindowText);
        placeMethodButton();
        urlLabel_->endSelection();
    }
}

void RequestLineView::placeMethodButton()
{
    methodButton_->resize(methodButton_->sizeHint());
    methodButton_->move(5, 5);
    QTextCursor all(urlLabel_->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat indent;
    indent.setTextIndent(methodButton_->sizeHint().width() + 2);
    all.mergeBlockFormat(indent);
}

void RequestLineView::methodButtonClicked()
{
    if (keyboardModifiers && keyboardModifiers().testFlag(Qt::AltModifier))
        requestURLViewer();
    else
        copyURL();
}

void RequestLineView::copyURL()
{
    if (url_.isEmpty())
        return;
    if (writeText)
        writeText(url_);
    methodButton_->showFeedback();
    closeCopyHint();
}

void RequestLineView::requestURLViewer()
{
    closeCopyHint();
    if (openURLViewer)
        openURLViewer();
}

void RequestLineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeCopyHint();
    if (methodButton_->text().isEmpty() || Keys::shownCopyURLHint().get())
        return;
    // On a later turn, once the window has laid the line out.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !copyHint_ && !Keys::shownCopyURLHint().get())
            showCopyHint();
    });
}

void RequestLineView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hidden for good, not only while the section moves it to a new grid,
    // nor with its window (a tab going behind another, whose tip comes back
    // with it).
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() && !isVisibleTo(windowOf(this)))
            closeCopyHint();
    });
}

void RequestLineView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeCopyHint();
}

void RequestLineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCopyHint();
}

namespace {

// The copy tip, as a popover that closes as the user works in its window:
// a child of that window (a tab's own, in a window with tabs), so it moves
// and hides with it and never stands outside it; the next press of a mouse
// button or a key in the window (anywhere but on the tip) closes it, while
// other windows leave it be.
class CopyURLTip final : public QLabel {
public:
    CopyURLTip(const QString& text, QWidget* window, std::function<void()> windowResized)
        : QLabel(text, window), windowResized_(std::move(windowResized))
    {
        qApp->installEventFilter(this);
    }

protected:
    // Work on the tip itself keeps it: nothing reaches the window under it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
            if (const auto* widget = qobject_cast<QWidget*>(watched);
                widget && windowOf(widget) == windowOf(this) && widget != this && !isAncestorOf(widget)) {
                qApp->removeEventFilter(this);
                hide();
                deleteLater();
            }
            break;
        case QEvent::Resize:
            if (watched == parent() && windowResized_)
                windowResized_();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> windowResized_;
};

} // namespace

void RequestLineView::showCopyHint()
{
    // Shown once per user; it goes with a copy, an Alt-click, this view, or
    // the next click or key press in its window.
    // The tip may outlive this line by a turn (a deferred delete): it asks
    // for its place only while the line is there.
    auto* hint = new CopyURLTip(QStringLiteral("Click here to copy the URL"), windowOf(this), [self = QPointer(this)] {
        if (self)
            self->placeCopyHint();
    });
    hint->setObjectName(QStringLiteral("CopyURLTip"));
    hint->setFont(overviewFont(12, QFont::DemiBold));
    hint->setContentsMargins(12, 12, 12, 12);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("#CopyURLTip { background: palette(window); border: 1px solid palette(mid); "
                                       "border-radius: 6px; }"));
    followPalette(*hint, [hint] {
        QPalette colours = hint->palette();
        const bool dark = appearanceOf(colours) == Appearance::dark;
        colours.setColor(QPalette::WindowText, dark ? QColor(0xff, 0xd6, 0x0a) : QColor(0xff, 0x2d, 0x55));
        hint->setPalette(colours);
    });
    copyHint_ = hint;
    placeCopyHint();
    hint->show();
    Keys::shownCopyURLHint().set(true);
}

void RequestLineView::placeCopyHint()
{
    QWidget* hint = copyHint_;
    QWidget* host = hint ? hint->parentWidget() : nullptr;
    if (!host)
        return;
    // The line moved to another window (a detached inspector's): the tip
    // goes along, rather than stay in the old one.
    if (host != windowOf(this)) {
        host = windowOf(this);
        hint->setParent(host);
        hint->show();
    }
    // Above the method, where it hides only the section's title: below it
    // would cover the Status row. Below it when the window has no room
    // above; never past any of the window's edges.
    constexpr int margin = 4;
    // One line where the window is wide enough, wrapped where it is not.
    auto* label = qobject_cast<QLabel*>(hint);
    if (!label)
        return;
    label->setWordWrap(false);
    const int natural = label->sizeHint().width();
    label->setWordWrap(true);
    const int width = std::min(natural, std::max(1, host->width() - 2 * margin));
    hint->resize(width, label->heightForWidth(width));
    const QSize size = hint->size();
    const QRect method(methodButton_->mapTo(host, QPoint(0, 0)), methodButton_->size());
    int y = method.top() - 2 - size.height();
    if (y < margin)
        y = method.bottom() + 3;
    y = std::clamp(y, 0, std::max(0, host->height() - size.height()));
    const int x = std::clamp(method.left(), margin, std::max(margin, host->width() - margin - size.width()));
    hint->move(x, y);
    hint->raise();
}

void RequestLineView::closeCopyHint()
{
    if (copyHint_) {
        copyHint_->hide();
        copyHint_->deleteLater();
    }
    copyHint_ = nullptr;
}

void RequestLineView::styleURL(QTextDocument& document, const QString& url, const QPalette& palette)
{
    const bool dark = appearanceOf(palette) == Appearance::dark;
    const QColor urlColour = dark ? QColor(0x98, 0x98, 0x9d) : QColor(0x6e, 0x6e, 0x73);
    const QColor hostColour = palette.color(QPalette::WindowText);
    const QColor pathColour = dark ? QColor(0x64, 0xd2, 0xff) : QColor(0x0a, 0x60, 0xc2);
    const QFont medium = overviewFont(12, QFont::Medium);
    const QFont regular = overviewFont(12);

    document.clear();
    QTextCursor cursor(&document);
    QTextBlockFormat block;
    block.setLineHeight(108, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(block);
    const auto format = [](const QColor& colour, const QFont& font) {
        QTextCharFormat made;
        made.setFont(font);
        made.setForeground(colour);
        return made;
    };
    // Kerning after a character: extra space between it and the next.
    const auto spaced = [](QTextCharFormat made) {
        made.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        made.setFontLetterSpacing(2);
        return made;
    };
    // Each run with its last character spaced when `spaceAfter`.
    const auto insert = [&](const QString& text, const QTextCharFormat& made, bool spaceAfter = false) {
        if (text.isEmpty())
            return;
        if (!spaceAfter) {
            cursor.insertText(text, made);
            return;
        }
        cursor.insertText(text.left(text.size() - 1), made);
        cursor.insertText(text.right(1), spaced(made));
    };

    static const QRegularExpression pattern(QStringLiteral("^(\\w+://)([^/]+)(/[^\\?]*)?(\\?.*)?"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(url);
    if (!match.hasMatch()) {
        insert(url, format(hostColour, medium));
        return;
    }
    insert(match.captured(1), format(urlColour, medium), true);
    const QString path = match.captured(3);
    const bool styledQuery = !path.isEmpty() && match.capturedStart(4) >= 1;
    // Without a path the authority runs on over the query, in one colour.
    const QString authority = path.isEmpty() ? url.mid(match.capturedStart(2)) : match.captured(2);
    insert(authority, format(hostColour, medium), !path.isEmpty());
    if (path.isEmpty())
        return;
    // Slashes in the URL colour, spaced from the segments on both sides.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            insert(QStringLiteral("/"), format(urlColour, medium), true);
        const bool slashFollows = i + 1 < segments.size();
        insert(segments[i], format(pathColour, medium), slashFollows || (styledQuery && i + 1 == segments.size()));
    }
    if (match.capturedStart(4) >= 0)
        insert(match.captured(4), format(urlColour, styledQuery ? regular : medium));
    insert(url.mid(match.capturedEnd(0)), format(hostColour, medium));
}

} // namespace vardun
