#include "composer/BodyEditViewController.h"

#include "composer/HexEditViewController.h"
#include "composer/TextEditViewController.h"

#include "core/text/ByteSizeFormatter.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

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

NoBodyViewController::NoBodyViewController(QWidget* parent) : QWidget(parent)
{
    auto* label = new QLabel(QStringLiteral("No Body"), this);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label, 0, Qt::AlignCenter);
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

FileUploadViewController::FileUploadViewController(QWidget* parent)
    : QWidget(parent)
    , description_(new QLabel(this))
    , chooseButton_(new QPushButton(QStringLiteral("Choose File…"), this))
{
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(description_);
    layout->addWidget(chooseButton_, 0, Qt::AlignCenter);
    layout->addStretch();
    connect(chooseButton_, &QPushButton::clicked, this, &FileUploadViewController::chooseFile);
    refresh();
}

void FileUploadViewController::setPath(const QString& path)
{
    path_ = path;
    refresh();
}

void FileUploadViewController::load(const RequestBody& body)
{
    setPath(body.filePath());
}

RequestBody FileUploadViewController::makeBody() const
{
    if (path_.isEmpty())
        throw ComposerError(QStringLiteral("No file chosen: Choose the file whose contents are the body."));
    return RequestBody::file(path_);
}

void FileUploadViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The file may have changed since it was chosen: its size is read anew.
    refresh();
}

void FileUploadViewController::refresh()
{
    if (path_.isEmpty()) {
        description_->setText(QStringLiteral("No file chosen"));
        return;
    }
    struct stat status {};
    const QByteArray native = QFile::encodeName(path_);
    if (::stat(native.constData(), &status) != 0) {
        description_->setText(QStringLiteral("%1\nThe file cannot be found.").arg(path_));
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        description_->setText(QStringLiteral("%1\nNot a regular file: it cannot be sent.").arg(path_));
        return;
    }
    description_->setText(QStringLiteral("%1\n%2").arg(
        path_, formattedByteSize(static_cast<quint64>(status.st_size), ByteUnitType::decimal)));
}

void FileUploadViewController::chooseFile()
{
    auto* dialog = new QFileDialog(window(), QStringLiteral("Choose File"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        // Only a regular file can be a body: a folder, a device or a FIFO
        // is no sequence of bytes of a known end.
        struct stat status {};
        if (::stat(QFile::encodeName(file).constData(), &status) == 0 && S_ISREG(status.st_mode))
            setPath(file);
    });
    dialog->open();
}

// ---- The tab bar -----------------------------------------------------------------------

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

BodyEditViewController::BodyEditViewController(QWidget* parent)
    : QWidget(parent), tabBar_(new BodyTabBarController(this)), stack_(new QStackedWidget(this))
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
            editor = new TextEditViewController;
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
