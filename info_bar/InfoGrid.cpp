#include "info_bar/InfoGrid.h"

#include "info_bar/OverviewStyle.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/RevealInFileManager.h"
#include "foundation/widgets/SystemBeep.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QStyle>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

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

// One line cut at its end; a click shows up to five until the selection ends.
ExpandableLabel* makeValueLabel(QWidget* parent)
{
    auto* label = ExpandableLabel::make(parent);
    label->collapsesOnResignActive = true;
    label->maxLinesForExpandedContent = 5;
    label->invalidatesIntrinsicContentSizeOnLayout = true;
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
        QPalette palette = key->palette();
        palette.setColor(QPalette::WindowText, item->itemKey.displayColor);
        key->setPalette(palette);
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
    label->setWordWrap(true);
    label->invalidatesIntrinsicContentSizeOnLayout = true;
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
    const QColor badgeText = overviewColor(SystemColorName::tlsBadgeText, palette());
    tlsVersionLabel_->setStyleSheet(
        QStringLiteral("QLabel#TlsVersionBadge { color: %1; background: %2; border-radius: 3px; "
                       "padding: 0px 3px; }")
            .arg(badgeText.name(), overviewColor(SystemColorName::tlsBadge, palette()).name(QColor::HexArgb)));
    // A lock before the version, inside the badge: the text is indented past it.
    if (const std::optional<Image> image = symbolImage(QStringLiteral("lock.fill"), QStringLiteral("TLS"))) {
        constexpr int lockSide = 10;
        auto* lock = new QLabel(tlsVersionLabel_);
        lock->setPixmap(tinted(image->icon, badgeText).pixmap(QSize(lockSide, lockSide)));
        lock->setAccessibleName(image->accessibilityDescription);
        auto* badge = new QHBoxLayout(tlsVersionLabel_);
        badge->setContentsMargins(0, 0, 0, 0);
        badge->addWidget(lock, 0, Qt::AlignVCenter);
        badge->addStretch(1);
        tlsVersionLabel_->setIndent(lockSide + 2);
    }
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

void revealProcessPath(const QString& path)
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
    try {
        revealInFinder(QUrl::fromLocalFile(path));
    } catch (const std::exception& error) {
        copyPath();
        logger.error("Failed to reveal '" + path.toStdString()
                     + "' in the file manager.\nThe path has been copied to the clipboard.\nError: " + error.what());
        systemBeep();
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
                             [path = *process.processPath] { revealProcessPath(path); });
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

RequestLineView::RequestLineView() : methodButton_(new RequestMethodButton(this)), urlLabel_(new QLabel(this))
{
    setObjectName(QStringLiteral("RequestLineView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#RequestLineView { background: palette(alternate-base); border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 6, 8);
    layout->setSpacing(4);
    layout->addWidget(methodButton_, 0, Qt::AlignTop);
    urlLabel_->setWordWrap(true);
    urlLabel_->setTextFormat(Qt::RichText);
    urlLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    urlLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    urlLabel_->setFont(overviewFont(12, QFont::Medium));
    layout->addWidget(urlLabel_, 1);
    keyboardModifiers = [] { return QGuiApplication::keyboardModifiers(); };
    writeText = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    connect(methodButton_, &QPushButton::clicked, this, [this] { methodButtonClicked(); });
    setValue({});
}

void RequestLineView::setValue(const std::any& value)
{
    if (const auto* line = std::any_cast<RequestLine>(&value)) {
        methodButton_->setText(line->requestMethod);
        url_ = line->requestURL;
        urlLabel_->setText(styledURL(url_, palette()));
    } else {
        methodButton_->setText(QStringLiteral("?"));
        url_ = QStringLiteral("-");
        urlLabel_->setText(url_);
    }
    urlLabel_->setToolTip(url_);
    methodButton_->updateGeometry();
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
    if (methodButton_->text().isEmpty() || Keys::shownCopyURLHint().get())
        return;
    // On a later turn, once the window has laid the line out.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !copyHint_ && !Keys::shownCopyURLHint().get())
            showCopyHint();
    });
}

void RequestLineView::showCopyHint()
{
    // Shown once per user; it goes with a copy, an Alt-click, this view, or
    // the next click or key press anywhere else.
    class TransientHint final : public QLabel {
    public:
        TransientHint(const QString& text, QWidget* parent) : QLabel(text, parent, Qt::ToolTip)
        {
            qApp->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            const auto type = event->type();
            if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && watched != this)
                deleteLater();
            return false;
        }
    };
    auto* hint = new TransientHint(QStringLiteral("Click here to copy the URL"), this);
    hint->setObjectName(QStringLiteral("CopyURLTip"));
    hint->setFont(overviewFont(12, QFont::DemiBold));
    hint->setContentsMargins(12, 12, 12, 12);
    hint->setStyleSheet(QStringLiteral("#CopyURLTip { background: palette(window); border: 1px solid palette(mid); "
                                       "border-radius: 6px; }"));
    const bool dark = appearanceOf(palette()) == Appearance::dark;
    QPalette colours = hint->palette();
    colours.setColor(QPalette::WindowText, dark ? QColor(0xff, 0xd6, 0x0a) : QColor(0xff, 0x2d, 0x55));
    hint->setPalette(colours);
    hint->adjustSize();
    hint->move(methodButton_->mapToGlobal(QPoint(0, 0)));
    hint->show();
    // Above the method, where it hides only the section's title: below it
    // would cover the Status row. Beside the request line when the screen
    // has no room above. Placed once shown, when its frame (if the
    // platform gives it one) is known.
    const QPoint method = methodButton_->mapToGlobal(QPoint(0, 0));
    const QSize frame = hint->frameGeometry().size();
    QPoint at = method - QPoint(0, frame.height() + 2);
    if (const QScreen* screen = methodButton_->screen(); screen && at.y() < screen->availableGeometry().top())
        at = QPoint(method.x() - frame.width() - 2, method.y() + (methodButton_->height() - frame.height()) / 2);
    hint->move(at);
    copyHint_ = hint;
    Keys::shownCopyURLHint().set(true);
}

void RequestLineView::closeCopyHint()
{
    if (copyHint_)
        copyHint_->deleteLater();
    copyHint_ = nullptr;
}

QString RequestLineView::styledURL(const QString& url, const QPalette& palette)
{
    const bool dark = appearanceOf(palette) == Appearance::dark;
    const QString urlColour = dark ? QStringLiteral("#98989d") : QStringLiteral("#6e6e73");
    const QString hostColour = palette.color(QPalette::WindowText).name();
    const QString pathColour = dark ? QStringLiteral("#64d2ff") : QStringLiteral("#0a60c2");
    // Rich text wraps only at breaks: a zero-width space after each of the
    // URL's separators lets a long URL wrap instead of running out of view.
    const auto span = [](const QString& colour, const QString& text, const QString& extra = {}) {
        QString escaped = text.toHtmlEscaped();
        for (const QString& separator : {QStringLiteral("&amp;"), QStringLiteral("="), QStringLiteral("/")})
            escaped.replace(separator, separator + QStringLiteral("&#8203;"));
        return QStringLiteral("<span style=\"color:%1;%2\">%3</span>").arg(colour, extra, escaped);
    };
    static const QRegularExpression pattern(QStringLiteral("^(\\w+://)([^/]+)(/[^\\?]*)?(\\?.*)?"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(url);
    if (!match.hasMatch())
        return span(hostColour, url);
    QString html = span(urlColour, match.captured(1)) + span(hostColour, match.captured(2));
    const QString path = match.captured(3);
    if (!path.isEmpty()) {
        const QStringList parts = path.split(QLatin1Char('/'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                html += span(urlColour, QStringLiteral("/"));
            if (!parts[i].isEmpty())
                html += span(pathColour, parts[i]);
        }
        if (match.capturedStart(4) >= 1)
            html += span(urlColour, match.captured(4), QStringLiteral("font-weight:normal"));
    } else if (match.capturedStart(4) >= 0) {
        html += span(hostColour, match.captured(4));
    }
    return html;
}

} // namespace vardun
