#include "composer/BodyEditViewController.h"

#include "composer/ComposerDrawing.h"
#include "composer/HexEditViewController.h"
#include "composer/TextEditViewController.h"

#include "core/text/ByteSizeFormatter.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/DeclarativeViews.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/RevealInFileManager.h"
#include "foundation/widgets/SystemBeep.h"
#include "ui_common/DesktopToolFailureAlert.h"
#include "ui_common/MainWindowState.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <sys/stat.h>

namespace vardun {

BodyEditTab bodyEditTab(const RequestBody& body)
{
    switch (body.kind()) {
    case RequestBody::Kind::form:
        return BodyEditTab::form;
    case RequestBody::Kind::text:
        return BodyEditTab::text;
    case RequestBody::Kind::binary:
        return BodyEditTab::hex;
    case RequestBody::Kind::file:
        return BodyEditTab::file;
    case RequestBody::Kind::none:
        break;
    }
    return BodyEditTab::none;
}

// ---- None and form -------------------------------------------------------------------

NoBodyViewController::NoBodyViewController(QWidget* parent) : QWidget(parent), image_(new QLabel(this))
{
    auto* label = new QLabel(QStringLiteral("No Body"), this);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->addStretch();
    layout->addWidget(image_, 0, Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch();
    drawImage();
}

void NoBodyViewController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        drawImage();
}

void NoBodyViewController::drawImage()
{
    const std::optional<Image> box = namedImage(QStringLiteral("EmptyBox"), QStringLiteral("Empty"));
    if (!box)
        return;
    const QSize size(40, 40);
    image_->setPixmap(tinted(box->icon.pixmap(size, devicePixelRatioF()), palette().color(QPalette::PlaceholderText)));
    image_->setFixedSize(size);
    image_->setAccessibleName(box->accessibilityDescription);
}

FormEditViewController::FormEditViewController(QWidget* parent)
    : KeyValueEditViewController({QStringLiteral("Key"), 0}, KeyValueList::KeyTrimming::none, parent)
{
}

void FormEditViewController::load(const RequestBody& body)
{
    list().load(body.kind() == RequestBody::Kind::form ? body.formItems() : KeyValueItems {});
}

RequestBody FormEditViewController::makeBody() const
{
    KeyValueItems rows;
    for (const auto& row : models()) {
        if (row->isEnabled() && !row->key().isEmpty())
            rows.push_back(row->copy());
    }
    return RequestBody::form(std::move(rows));
}

// ---- File ------------------------------------------------------------------------------

namespace {

constexpr int kPlaceholderIconSize = 48;
constexpr int kThumbnailSize = 64;

// Only a regular file can be a body: a folder, a device or a FIFO is no
// sequence of bytes of a known end.
bool isRegularFile(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// The local files a drag carries; none when it carries anything else.
std::optional<QStringList> draggedFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return std::nullopt;
        paths << url.toLocalFile();
    }
    return paths;
}

// The icon of the file's type in the desktop's icon theme.
QPixmap fileTypePreview(const QString& path, qreal ratio)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileInfo(path));
    QPixmap pixmap = icon.pixmap(QSize(kThumbnailSize, kThumbnailSize), ratio);
    if (pixmap.isNull()) {
        pixmap = QPixmap(QSize(kThumbnailSize, kThumbnailSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
    }
    return pixmap;
}

QColor secondaryTextColor(const QPalette& palette)
{
    return palette.color(QPalette::PlaceholderText);
}

} // namespace

FileDropZone::FileDropZone(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
}

QColor FileDropZone::borderColor() const
{
    if (isDraggingDirectory_)
        return QColor(0xFF, 0x2D, 0x55);
    if (isDraggingOver_)
        return palette().color(QPalette::Highlight);
    QColor gray(Qt::gray);
    gray.setAlphaF(appearanceOf(palette()) == Appearance::light ? 0.3 : 0.45);
    return gray;
}

void FileDropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = borderWidth();
    const QRectF bezel = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QColor fill = appearanceOf(palette()) == Appearance::light ? QColor(Qt::gray) : QColor(Qt::white);
    fill.setAlphaF(appearanceOf(palette()) == Appearance::light ? 0.03 : 0.05);
    QPen border(borderColor(), width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    border.setDashPattern({5 / width, 3 / width});
    painter.setPen(border);
    painter.setBrush(fill);
    painter.drawRoundedRect(bezel, 14, 14);
}

void FileDropZone::setDragging(bool over, bool directory)
{
    isDraggingOver_ = over;
    isDraggingDirectory_ = directory;
    update();
}

void FileDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    const std::optional<QStringList> files = draggedFiles(event->mimeData());
    if (!files) {
        event->ignore();
        return;
    }
    const bool refused = std::any_of(files->begin(), files->end(), [](const QString& path) {
        return QFileInfo::exists(path) && !isRegularFile(path);
    });
    setDragging(true, refused);
    // Accepted so the zone hears of the drag's end; a refused one shows
    // that no drop will happen.
    event->accept();
    event->setDropAction(refused ? Qt::IgnoreAction : Qt::CopyAction);
}

void FileDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragging(false, false);
    QWidget::dragLeaveEvent(event);
}

void FileDropZone::dropEvent(QDropEvent* event)
{
    const std::optional<QStringList> files = draggedFiles(event->mimeData());
    setDragging(false, false);
    if (!files || files->isEmpty()
        || std::any_of(files->begin(), files->end(), [](const QString& path) { return !isRegularFile(path); })) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit fileDropped(files->first());
}

FileUploadViewController::FileUploadViewController(QWidget* parent)
    : QWidget(parent)
    , zone_(new FileDropZone(this))
    , preview_(new QLabel(zone_))
    , placeholder_(new QLabel(QStringLiteral("Drag and drop a file here"), zone_))
    , nameRow_(new QWidget(zone_))
    , name_(new QLabel(nameRow_))
    , reveal_(new QToolButton(nameRow_))
    , size_(new QLabel(zone_))
    , removeButton_(new QPushButton(QStringLiteral("Remove File"), zone_))
    , chooseButton_(new QPushButton(QStringLiteral("Choose File…"), zone_))
{
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(secondary));
    placeholder_->setPalette(secondary);
    size_->setPalette(secondary);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setFixedSize(kThumbnailSize, kThumbnailSize);
    QFont nameFont = name_->font();
    nameFont.setWeight(QFont::Medium);
    name_->setFont(nameFont);
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reveal_->setAutoRaise(true);
    reveal_->setIcon(revealFileIcon(secondaryTextColor(palette())));
    reveal_->setIconSize(QSize(13, 13));
    reveal_->setToolTip(QStringLiteral("Show in Folder"));
    reveal_->setAccessibleName(QStringLiteral("Show in Folder"));
    QFont small = size_->font();
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    size_->setFont(small);
    removeButton_->setFont(small);
    chooseButton_->setFont(small);

    auto* nameLayout = new QHBoxLayout(nameRow_);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(4);
    nameLayout->addWidget(name_);
    nameLayout->addWidget(reveal_);
    auto* buttonRow = new QWidget(zone_);
    auto* buttons = new EqualWidthHStack(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(removeButton_);
    buttons->addWidget(chooseButton_);
    auto* content = new QVBoxLayout(zone_);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(16);
    content->addStretch();
    content->addWidget(preview_, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(placeholder_, 0, Qt::AlignHCenter);
    texts->addWidget(nameRow_, 0, Qt::AlignHCenter);
    texts->addWidget(size_, 0, Qt::AlignHCenter);
    content->addLayout(texts);
    content->addWidget(buttonRow, 0, Qt::AlignHCenter);
    content->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 8, 20, 0);
    layout->addWidget(zone_);

    connect(zone_, &FileDropZone::fileDropped, this, &FileUploadViewController::selectFile);
    connect(removeButton_, &QPushButton::clicked, this, &FileUploadViewController::removeFile);
    connect(chooseButton_, &QPushButton::clicked, this, &FileUploadViewController::chooseFile);
    connect(reveal_, &QToolButton::clicked, this, &FileUploadViewController::revealFile);
    refresh();
}

void FileUploadViewController::selectFile(const QString& path)
{
    if (!isRegularFile(path))
        return;
    path_ = path;
    refresh();
}

void FileUploadViewController::removeFile()
{
    path_.clear();
    refresh();
}

void FileUploadViewController::load(const RequestBody& body)
{
    path_ = body.kind() == RequestBody::Kind::file ? body.filePath() : QString();
    refresh();
}

RequestBody FileUploadViewController::makeBody() const
{
    return path_.isEmpty() ? RequestBody() : RequestBody::file(path_);
}

void FileUploadViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The file may have changed since it was chosen: its size is read anew.
    refresh();
}

void FileUploadViewController::refresh()
{
    const bool chosen = !path_.isEmpty();
    const qreal ratio = devicePixelRatioF();
    preview_->setFixedSize(chosen ? QSize(kThumbnailSize, kThumbnailSize)
                                  : QSize(kPlaceholderIconSize, kPlaceholderIconSize));
    preview_->setPixmap(chosen ? fileTypePreview(path_, ratio)
                               : uploadPlaceholderImage(secondaryTextColor(palette()), kPlaceholderIconSize, ratio));
    placeholder_->setVisible(!chosen);
    nameRow_->setVisible(chosen);
    removeButton_->setVisible(chosen);
    size_->clear();
    size_->setVisible(false);
    if (!chosen)
        return;
    const QString fileName = QFileInfo(path_).fileName();
    name_->setText(name_->fontMetrics().elidedText(fileName, Qt::ElideMiddle, kNameMaxWidth));
    name_->setToolTip(path_);
    struct stat status {};
    if (::stat(QFile::encodeName(path_).constData(), &status) == 0) {
        size_->setText(formattedByteSize(static_cast<quint64>(status.st_size), ByteUnitType::decimal));
        size_->setVisible(true);
    }
}

void FileUploadViewController::chooseFile()
{
    auto* dialog = new QFileDialog(window(), QStringLiteral("Choose File"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, &FileUploadViewController::selectFile);
    dialog->open();
}

void FileUploadViewController::revealFile()
{
    if (path_.isEmpty() || !QFileInfo::exists(path_)) {
        systemBeep();
        return;
    }
    QPointer<FileUploadViewController> self(this);
    const QString folder = QFileInfo(path_).absolutePath();
    try {
        revealInFinder(QUrl::fromLocalFile(path_), [self, folder](const platform::DesktopToolFailure& failure) {
            if (self)
                showFolderOpenFailure(self->window(), folder, failure);
        });
    } catch (...) {
        systemBeep();
    }
}

// ---- The tab bar -----------------------------------------------------------------------

BodyTabBarPopUpButton::BodyTabBarPopUpButton(QWidget* parent) : QComboBox(parent)
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 12 / 13);
    font.setWeight(QFont::Medium);
    setFont(font);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    new MainWindowStateObserver(*this, [this] { update(); });
}

BodyTabBarPopUpButton::Appearance BodyTabBarPopUpButton::appearance() const
{
    Appearance appearance;
    const QColor label = requiredNamedViewColor(QStringLiteral("ComposerTabBarButtonLabel"), palette());
    if (!looksAsInMainWindow(*this)) {
        appearance.label = label;
        appearance.label.setAlphaF(label.alphaF() * 0.5);
        return appearance;
    }
    const QColor background = requiredNamedViewColor(QStringLiteral("ComposerTabBarButtonBackground"), palette());
    appearance.capsule = background;
    if (isPressed_) {
        const QColor overlay = requiredNamedViewColor(QStringLiteral("ComposerTabBarButtonHighlightOverlay"),
                                                      palette());
        appearance.capsule = blended(background, 1, overlay).value_or(background);
    }
    appearance.label = label;
    return appearance;
}

CapsulePopUpLook BodyTabBarPopUpButton::look() const
{
    const Appearance appearance = this->appearance();
    return {appearance.capsule, appearance.label, kTitleLeading,
            kIndicatorTrailing, kIndicatorSize,   PopUpIndicator::upDownChevrons};
}

QSize BodyTabBarPopUpButton::sizeHint() const
{
    return {capsulePopUpWidth(*this, currentText(), look(), kIndicatorLeading), 24};
}

void BodyTabBarPopUpButton::paintEvent(QPaintEvent*)
{
    paintCapsulePopUp(*this, currentText(), look());
}

void BodyTabBarPopUpButton::showPopup()
{
    isPressed_ = true;
    update();
    QComboBox::showPopup();
}

void BodyTabBarPopUpButton::hidePopup()
{
    QComboBox::hidePopup();
    isPressed_ = false;
    update();
}

BodyTabBarController::BodyTabBarController(QWidget* parent)
    : NavigationControlController(parent)
    , control_(new BodyNavigationControl)
    , leadingSlot_(new QWidget(this))
    , trailingSlot_(new QWidget(this))
{
    for (QWidget* slot : {leadingSlot_, trailingSlot_}) {
        auto* layout = new QHBoxLayout(slot);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(8);
    layout->addWidget(leadingSlot_, 1, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(control_);
    layout->addWidget(trailingSlot_, 1, Qt::AlignRight | Qt::AlignVCenter);
    setNavigationControl(control_);
    setDelegate(this);
}

BodyTabBarController::~BodyTabBarController()
{
    setAccessories(nullptr, nullptr);
}

std::optional<BodyEditTab> BodyTabBarController::selectedTab() const
{
    if (!selectedItem())
        return std::nullopt;
    return fromRawValue<BodyEditTab>(selectedItem()->title());
}

void BodyTabBarController::configureTabs(BodyEditTab selected)
{
    if (!items().isEmpty())
        return;
    QList<NavigationItem> tabs;
    for (const auto& [tab, text] : RawValues<BodyEditTab>::cases)
        tabs.append(NavigationItem(QString::fromLatin1(text), QString::fromLatin1(text)));
    setItems(tabs, rawValue(selected));
}

void BodyTabBarController::selectTab(BodyEditTab tab)
{
    setSelectedItem(rawValue(tab));
    emit tabSelected(tab);
}

void BodyTabBarController::setAccessories(QWidget* leading, QWidget* trailing)
{
    for (QWidget* slot : {leadingSlot_, trailingSlot_}) {
        while (QLayoutItem* item = slot->layout()->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->setParent(nullptr);
            }
            delete item;
        }
    }
    if (leading) {
        leadingSlot_->layout()->addWidget(leading);
        leading->show();
    }
    if (trailing) {
        trailingSlot_->layout()->addWidget(trailing);
        trailing->show();
    }
}

void BodyTabBarController::navigationControlControllerDidSelect(NavigationControlController&,
                                                                const NavigationItem& item)
{
    if (const auto tab = fromRawValue<BodyEditTab>(item.title()))
        emit tabSelected(*tab);
}

void BodyTabBarController::adjustNavigationControl()
{
    control_->setMinimumWidth(control_->sizeHint().width());
    control_->fillEqually();
}

// ---- The host --------------------------------------------------------------------------

BodyEditViewController::BodyEditViewController(AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent), alerts_(alerts), tabBar_(new BodyTabBarController(this)), stack_(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(stack_, 1);
    layout->addWidget(tabBar_);
    connect(tabBar_, &BodyTabBarController::tabSelected, this, &BodyEditViewController::showTab);
}

BodyEditing* BodyEditViewController::editor(BodyEditTab tab) const
{
    const auto it = editors_.find(tab);
    return it == editors_.end() ? nullptr : dynamic_cast<BodyEditing*>(it->second);
}

void BodyEditViewController::showTab(BodyEditTab tab)
{
    auto it = editors_.find(tab);
    const bool made = it == editors_.end();
    if (made) {
        QWidget* editor = nullptr;
        switch (tab) {
        case BodyEditTab::none:
            editor = new NoBodyViewController;
            break;
        case BodyEditTab::form:
            editor = new FormEditViewController;
            break;
        case BodyEditTab::text:
            editor = new TextEditViewController(alerts_);
            break;
        case BodyEditTab::hex:
            editor = new HexEditViewController;
            break;
        case BodyEditTab::file:
            editor = new FileUploadViewController;
            break;
        }
        stack_->addWidget(editor);
        it = editors_.emplace(tab, editor).first;
    }
    auto* editing = dynamic_cast<BodyEditing*>(it->second);
    tabBar_->setAccessories(editing->leadingAccessory(), editing->trailingAccessory());
    stack_->setCurrentWidget(it->second);
    if (made)
        editing->load(currentBody_.deepCopy());
}

void BodyEditViewController::load(const RequestDraft& draft)
{
    currentBody_ = draft.body.deepCopy();
    const BodyEditTab tab = bodyEditTab(currentBody_);
    tabBar_->configureTabs(tab);
    tabBar_->selectTab(tab);
    for (const auto& [editorTab, widget] : editors_)
        dynamic_cast<BodyEditing*>(widget)->load(currentBody_.deepCopy());
}

bool BodyEditViewController::hasContent() const
{
    if (const auto tab = tabBar_->selectedTab()) {
        if (BodyEditing* selected = editor(*tab))
            return selected->hasContent();
    }
    return currentBody_.hasContent();
}

void BodyEditViewController::commit(RequestDraft& draft) const
{
    const auto tab = tabBar_->selectedTab();
    BodyEditing* selected = tab ? editor(*tab) : nullptr;
    if (!selected)
        throw ComposerError(QStringLiteral("No body tab selected."));
    draft.body = selected->makeBody();
}

} // namespace vardun

#include "moc_BodyEditViewController.cpp"
