#include "flow_list/FlowListCells.h"

#include "flow_list/FlowListTableModel.h"
#include "flow_list/FlowListTableView.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/DeclarativeViews.h"
#include "foundation/widgets/Images.h"
#include "ui_common/StatusColors.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

namespace vardun {

namespace {

int scaled(double inset, double scale)
{
    return static_cast<int>(std::round(inset * scale));
}

bool isDark(const QPalette& palette)
{
    return appearanceOf(palette) == Appearance::dark;
}

// Our drawings of the status images, in a box 10 pixels high centred in
// `box`: filled shapes in `fill`, lines in `stroke` (1.5 wide).
void statusIndicatorPaths(const QString& name, const QRectF& box, QPainterPath& fill, QPainterPath& stroke)
{
    const QPointF c = box.center();
    const double r = 4.5;
    if (name == QLatin1String("FlowIconLocked")) {
        fill.addRoundedRect(QRectF(c.x() - 4, c.y() - 1, 8, 6), 1.2, 1.2);
        stroke.moveTo(c.x() - 2.5, c.y() - 1);
        stroke.lineTo(c.x() - 2.5, c.y() - 2.5);
        stroke.arcTo(QRectF(c.x() - 2.5, c.y() - 5, 5, 5), 180, -180);
        stroke.lineTo(c.x() + 2.5, c.y() - 1);
    } else if (name == QLatin1String("FlowIconDiscontinued")) {
        stroke.addEllipse(c, r - 0.75, r - 0.75);
        stroke.moveTo(c.x() - 2.6, c.y() + 2.6);
        stroke.lineTo(c.x() + 2.6, c.y() - 2.6);
    } else if (name == QLatin1String("FlowIconWebSocket")) {
        // Two arrows passing each other.
        stroke.moveTo(c.x() - 4.5, c.y() - 2);
        stroke.lineTo(c.x() + 4.5, c.y() - 2);
        stroke.moveTo(c.x() + 2, c.y() - 4.5);
        stroke.lineTo(c.x() + 4.5, c.y() - 2);
        stroke.lineTo(c.x() + 2, c.y() + 0.5);
        stroke.moveTo(c.x() + 4.5, c.y() + 2.5);
        stroke.lineTo(c.x() - 4.5, c.y() + 2.5);
        stroke.moveTo(c.x() - 2, c.y() + 0);
        stroke.lineTo(c.x() - 4.5, c.y() + 2.5);
        stroke.lineTo(c.x() - 2, c.y() + 5);
    } else if (name == QLatin1String("FlowIconRedirection")) {
        // A path that turns back and goes on to the right.
        stroke.moveTo(c.x() - 4, c.y() + 4);
        stroke.lineTo(c.x() - 4, c.y() - 0.5);
        stroke.arcTo(QRectF(c.x() - 4, c.y() - 3.5, 6, 6), 180, -90);
        stroke.lineTo(c.x() + 4, c.y() - 3.5);
        stroke.moveTo(c.x() + 1.5, c.y() - 6);
        stroke.lineTo(c.x() + 4, c.y() - 3.5);
        stroke.lineTo(c.x() + 1.5, c.y() - 1);
    } else if (name == QLatin1String("FlowIconEqual")) {
        fill.addRoundedRect(QRectF(c.x() - 4, c.y() - 3, 8, 2), 0.8, 0.8);
        fill.addRoundedRect(QRectF(c.x() - 4, c.y() + 1, 8, 2), 0.8, 0.8);
    } else if (name == QLatin1String("FlowIconSSE")) {
        // A source and its waves.
        fill.addEllipse(QPointF(c.x() - 3, c.y() + 3), 1.6, 1.6);
        stroke.moveTo(c.x() - 3, c.y() - 1.5);
        stroke.arcTo(QRectF(c.x() - 7.5, c.y() - 1.5, 9, 9), 90, -90);
        stroke.moveTo(c.x() - 3, c.y() - 5);
        stroke.arcTo(QRectF(c.x() - 11, c.y() - 5, 16, 16), 90, -90);
    } else if (name == QLatin1String("FlowIconUpload")) {
        stroke.moveTo(c.x(), c.y() + 4.5);
        stroke.lineTo(c.x(), c.y() - 4);
        stroke.moveTo(c.x() - 3.5, c.y() - 0.5);
        stroke.lineTo(c.x(), c.y() - 4);
        stroke.lineTo(c.x() + 3.5, c.y() - 0.5);
    } else {
        // FlowIconCircle, and any name we do not know.
        fill.addEllipse(c, 4, 4);
    }
}

// Glyphs of one line laid out once: runs of one font (and, in styled text,
// one colour), positions relative to the layout's origin, baseline
// included.
struct GlyphLine {
    struct Run {
        QRawFont font;
        QGlyphRun::GlyphRunFlags flags;
        int first = 0;
        int count = 0;
        int colour = -1; // -1: the text colour; else a styled colour's index
    };
    std::vector<Run> runs;
    std::vector<quint32> glyphs;
    std::vector<QPointF> positions;

    void add(const QList<QGlyphRun>& laid, int colour)
    {
        for (const QGlyphRun& run : laid) {
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> at = run.positions();
            const auto count = std::min(indexes.size(), at.size());
            runs.push_back(
                {run.rawFont(), run.flags(), static_cast<int>(glyphs.size()), static_cast<int>(count), colour});
            glyphs.insert(glyphs.end(), indexes.begin(), indexes.begin() + count);
            positions.insert(positions.end(), at.begin(), at.begin() + count);
        }
    }
    size_t bytes() const
    {
        return runs.capacity() * sizeof(Run) + glyphs.capacity() * sizeof(quint32)
               + positions.capacity() * sizeof(QPointF);
    }
};

// Whether the table's line layout (QPainter::drawText) would treat the
// text other than a plain left-to-right line: control characters, line
// breaks, tabs, right-to-left and explicitly directed text.
bool needsTextLayout(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029)
            return true;
        if (u < 0x0590)
            continue;
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDF:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
        if (c.isSurrogate())
            return true; // Scripts beyond the first plane: the slow way, to be sure.
    }
    return false;
}

// One line laid out as QPainter::drawText lays out a single line in a
// rectangle: no wrapping, trailing spaces counted.
struct PlainLine {
    GlyphLine glyphs;
    double advance = 0; // for right and centred alignment
    double height = 0;  // ascent + descent, for vertical centring
};

PlainLine layOutPlainLine(const QString& text, const QFont& font, const QPaintDevice* device)
{
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    PlainLine laid;
    if (line.isValid()) {
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    if (!line.isValid())
        return laid;
    laid.glyphs.add(layout.glyphRuns(), -1);
    laid.advance = line.horizontalAdvance();
    laid.height = line.ascent() + line.descent();
    return laid;
}

// The text's colour as the painter's pen. Left there after the cell: the
// table draws nothing else with its painter's pen, and a pen set anew
// (QPainter::setPen(QColor) makes one each call) is the paint engine's to
// take in again, twice a cell when put back each time.
void setTextPen(QPainter& painter, const QColor& color)
{
    const QPen& pen = painter.pen();
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.color() != color)
        painter.setPen(color);
}

// Draws the runs at `origin` through `run` (kept to spare an allocation a
// cell); `colour(run's colour)` gives a pen, or none to keep the painter's.
template <class Colour>
void drawGlyphs(QPainter& painter, QGlyphRun& run, const QPointF& origin, const GlyphLine& line, Colour&& colour)
{
    for (const GlyphLine::Run& each : line.runs) {
        if (const QColor* c = colour(each.colour))
            setTextPen(painter, *c);
        run.setRawFont(each.font);
        run.setFlags(each.flags);
        run.setRawData(line.glyphs.data() + each.first, line.positions.data() + each.first, each.count);
        painter.drawGlyphRun(origin, run);
    }
}

// The x of a line `advance` wide in `rect`, as QPainter::drawText places it.
double alignedX(const QRectF& rect, Qt::Alignment alignment, double advance)
{
    if (alignment & Qt::AlignRight)
        return rect.left() + rect.width() - advance;
    if (alignment & Qt::AlignHCenter)
        return rect.left() + (rect.width() - advance) / 2;
    return rect.left();
}

} // namespace

FlowListCellInsets cellInsets(FlowListCellKind kind, double insetsScale)
{
    switch (kind) {
    case FlowListCellKind::textImage:
        return {scaled(4, insetsScale), scaled(4, insetsScale), scaled(6, insetsScale)};
    case FlowListCellKind::statusIndicator:
        return {};
    case FlowListCellKind::number:
    case FlowListCellKind::text:
    case FlowListCellKind::styledText:
        break;
    }
    return {0, scaled(6, insetsScale), scaled(6, insetsScale)};
}

QRectF cellImageRect(FlowListCellKind kind, const QRectF& cell, double insetsScale)
{
    if (kind == FlowListCellKind::textImage)
        return QRectF(cell.left() + cellInsets(kind, insetsScale).imageLeading, cell.center().y() - 8, 16, 16);
    if (kind == FlowListCellKind::statusIndicator)
        return QRectF(cell.center().x() - 10, cell.center().y() - 8, 20, 16);
    return {};
}

QRectF cellTextRect(FlowListCellKind kind, const QRectF& cell, double insetsScale)
{
    const FlowListCellInsets insets = cellInsets(kind, insetsScale);
    double left = cell.left() + insets.textLeading;
    if (kind == FlowListCellKind::textImage)
        left = cellImageRect(kind, cell, insetsScale).right() + insets.textLeading;
    return QRectF(left, cell.top(), std::max(0.0, cell.right() - insets.textTrailing - left), cell.height());
}

QRectF fittedCellTextRect(FlowListCellKind kind, const QRectF& cell, double insetsScale, Qt::Alignment alignment,
                          double textWidth)
{
    const QRectF rect = cellTextRect(kind, cell, insetsScale);
    if (!(alignment & Qt::AlignRight) || textWidth <= rect.width())
        return rect;
    // Sizes and durations are read from the right: one cut short ("867 by…")
    // reads as another. The leading inset is only the gap to the column
    // before, and fonts wider than the widths were made for fill it.
    const double left = std::min(rect.left(),
                                 std::max(cell.left() + kRightAlignedTextLeadingGap, rect.right() - textWidth));
    return QRectF(left, rect.top(), rect.right() - left, rect.height());
}

QColor systemColor(SystemColor color, const QPalette& palette)
{
    switch (color) {
    case SystemColor::green:
        return statusColor(StatusColor::green, palette);
    case SystemColor::red:
        return statusColor(StatusColor::red, palette);
    case SystemColor::gray:
        return statusColor(StatusColor::gray, palette);
    case SystemColor::orange:
        return statusColor(StatusColor::orange, palette);
    case SystemColor::mint:
        return isDark(palette) ? QColor(99, 230, 226) : QColor(0, 199, 190);
    case SystemColor::purple:
        return isDark(palette) ? QColor(191, 90, 242) : QColor(175, 82, 222);
    }
    return {};
}

std::optional<QColor> tintColor(const FlowListTint& tint, const QPalette& palette)
{
    if (const auto* color = std::get_if<SystemColor>(&tint))
        return systemColor(*color, palette);
    const QString& name = std::get<QString>(tint);
    const bool dark = isDark(palette);
    // The application's colours of WebSocket and event-stream exchanges and
    // of successful uploads.
    if (name == QLatin1String("StatusIndicatorWebSocket"))
        return dark ? QColor(100, 210, 255) : QColor(50, 173, 230);
    if (name == QLatin1String("StdUpload"))
        return dark ? QColor(94, 92, 230) : QColor(88, 86, 214);
    return std::nullopt;
}

QColor styledTextColor(const QString& name, const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Text);
    if (name == kPathSlashColor)
        return withTertiaryOpacity(text);
    if (name == kSecondaryLabelColor)
        return withSecondaryOpacity(text);
    return text;
}

AttributedString attributedString(const StyledText& text, const QPalette& palette)
{
    AttributedString result {text.text(), {}};
    for (const StyledText::Run& run : text.runs()) {
        QTextLayout::FormatRange range;
        range.start = run.start;
        range.length = run.length;
        const StyledAttributes& attributes = run.attributes;
        if (attributes.font) {
            // Sizes and faces come from the cell's font; a run asks only for weight.
            if (attributes.font->weight == StyledFontWeight::medium)
                range.format.setFontWeight(QFont::Medium);
        }
        if (attributes.color)
            range.format.setForeground(styledTextColor(*attributes.color, palette));
        if (attributes.kern && *attributes.kern != 0) {
            range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            range.format.setFontLetterSpacing(*attributes.kern);
        }
        result.formats.append(range);
    }
    return result;
}

void drawStatusIndicator(QPainter& painter, const QRectF& box, const QString& imageName, const QColor& tint)
{
    // The bundled images never change: each name is looked up once.
    static QHash<QString, std::optional<QIcon>> bundled;
    auto found = bundled.constFind(imageName);
    if (found == bundled.constEnd()) {
        const auto image = namedImage(imageName, {});
        found = bundled.insert(imageName, image ? std::optional<QIcon>(image->icon) : std::nullopt);
    }
    if (*found) {
        // Tinting makes an image and a painter for it: per cell, a tenth of
        // a page of new rows' painting. The few names, tints and sizes
        // shown are kept tinted.
        struct Key {
            QString name;
            QRgba64 tint;
            QSize size;
            qreal ratio;
            bool operator==(const Key&) const = default;
        };
        struct KeyHash {
            size_t operator()(const Key& key) const
            {
                return qHashMulti(0, key.name, quint64(key.tint), key.size.width(), key.size.height(), key.ratio);
            }
        };
        // Placed as QIcon::paint places it: its actual size, centred.
        struct Placed {
            QPixmap pixmap;
            QRect rect; // in the box
        };
        static std::unordered_map<Key, Placed, KeyHash> kept;
        const QRect rect = box.toAlignedRect();
        const QPaintDevice* device = painter.device();
        const Key key {imageName, tint.rgba64(), rect.size(), device ? device->devicePixelRatioF() : 1.0};
        auto image = kept.find(key);
        if (image == kept.end()) {
            if (kept.size() >= 256)
                kept.clear();
            const QIcon& icon = **found;
            const QSize size = icon.actualSize(rect.size());
            const QRect placed(rect.width() / 2 - size.width() / 2, rect.height() / 2 - size.height() / 2, size.width(),
                               size.height());
            image = kept.emplace(key, Placed {tinted(icon.pixmap(size, key.ratio), tint), placed}).first;
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(image->second.rect.translated(rect.topLeft()), image->second.pixmap);
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    QPainterPath stroke;
    statusIndicatorPaths(imageName, box, fill, stroke);
    painter.fillPath(fill, tint);
    QPen pen(tint, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(stroke, pen);
    painter.restore();
}

QColor contextMenuHighlightFill(const QPalette& palette)
{
    const QColor selection = palette.color(QPalette::Active, QPalette::Highlight);
    const bool dark = isDark(palette);
    return blended(selection, dark ? 0.5 : 0.85, dark ? QColor(Qt::black) : QColor(Qt::white)).value_or(selection);
}

// A text's glyphs, kept by the cell painter. The whole text's entry tells
// its width; one cut short, its glyphs at that width and the ellipsis'.
struct FlowListCellDelegate::PreparedText {
    double width = 0;  // the whole text's (plain: its advance; styled: its natural width)
    bool plain = true; // laid out by us; else drawn by QPainter::drawText every time
    bool laidOut = false;
    GlyphLine glyphs;
    double advance = 0; // plain text: the line's advance, for alignment
    double height = 0;  // the line's height, for vertical centring
    // A styled text's run shaped alone: its line's metrics, its advance in
    // `advance` (what the next run starts after).
    double ascent = 0;
    double descent = 0;
    // Styled text: its runs (checked on each use: the key holds only the
    // text) and the names of its colours.
    std::vector<StyledText::Run> styledRuns;
    std::vector<QString> colours;
    // A styled text cut short: the ellipsis, `ellipsisX` after the text's start.
    std::optional<PlainLine> ellipsis;
    double ellipsisX = 0;

    int bytes() const
    {
        size_t total = sizeof(PreparedText) + glyphs.bytes() + styledRuns.capacity() * sizeof(StyledText::Run)
                       + colours.capacity() * sizeof(QString) + (ellipsis ? ellipsis->glyphs.bytes() : 0);
        return static_cast<int>(std::min<size_t>(total, std::numeric_limits<int>::max()));
    }
};

FlowListCellDelegate::FlowListCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

FlowListCellDelegate::~FlowListCellDelegate() = default;

QSize FlowListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows have the table's one height; the width is the column's.
    (void)index;
    return QSize(option.rect.width(), option.rect.height());
}

int FlowListCellDelegate::fontIndex(const QFont& font) const
{
    for (size_t i = 0; i < fonts_.size(); ++i) {
        // Copies first: the model hands out the same fonts, cell after cell.
        if (fonts_[i].isCopyOf(font) || fonts_[i] == font)
            return static_cast<int>(i);
    }
    fonts_.push_back(font);
    return static_cast<int>(fonts_.size() - 1);
}

int FlowListCellDelegate::pieceFontIndex(int base, bool medium, double kern) const
{
    for (const PieceFont& known : pieceFonts_) {
        if (known.base == base && known.medium == medium && known.kern == kern)
            return known.index;
    }
    QFont font = fonts_[static_cast<size_t>(base)];
    if (medium)
        font.setWeight(QFont::Medium);
    if (kern != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, kern);
    const int index = fontIndex(font);
    pieceFonts_.push_back({base, medium, kern, index});
    return index;
}

bool FlowListCellDelegate::fillsItemsPlainly(const QStyle* style) const
{
    if (style != knownStyle_) {
        // Qt's own desktop styles: an item's panel is the selection's fill.
        const QString name = style ? style->name() : QString();
        knownStyle_ = style;
        plainStyle_ = name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
                      || name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
    }
    return plainStyle_;
}

const FlowListCellDelegate::PreparedText* FlowListCellDelegate::prepared(const PreparedKey& key,
                                                                         const StyledText* styled) const
{
    const PreparedText* found = prepared_.object(key);
    if (found && styled && found->styledRuns != styled->runs())
        return nullptr;
    return found;
}

void FlowListCellDelegate::keep(const PreparedKey& key, PreparedText* text) const
{
    // Too big for the budget, it is dropped at once: the caller draws
    // from it first.
    prepared_.insert(key, text, text->bytes());
}

void FlowListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Fonts change with the settings: a few in a session. Many: start over,
    // between cells, where no key or kept glyphs are held.
    if (fonts_.size() > 32) {
        fonts_.clear();
        pieceFonts_.clear();
        prepared_.clear();
    }
    const auto* model = qobject_cast<const FlowListTableModel*>(index.model());
    const std::optional<FlowListTableModel::PaintedCell> cell = model ? model->paintedCell(index) : std::nullopt;

    const auto* table = qobject_cast<const FlowListTableView*>(option.widget);
    const bool contextMenuHighlighted = table && table->isContextMenuHighlighted(index.row());
    const bool selected = !contextMenuHighlighted && option.state.testFlag(QStyle::State_Selected);
    if (contextMenuHighlighted) {
        painter->fillRect(option.rect, contextMenuHighlightFill(option.palette));
    } else if (const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
               fillsItemsPlainly(style) && option.showDecorationSelected
               && option.backgroundBrush.style() == Qt::NoBrush) {
        // What the style's item panel would draw, without the copy of the
        // option and the style's look-ups: the selection, if any.
        if (option.state.testFlag(QStyle::State_Selected)) {
            QPalette::ColorGroup group = (option.widget ? option.widget->isEnabled()
                                                        : option.state.testFlag(QStyle::State_Enabled))
                                             ? QPalette::Normal
                                             : QPalette::Disabled;
            if (group == QPalette::Normal && !option.state.testFlag(QStyle::State_Active))
                group = QPalette::Inactive;
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        }
    } else {
        // The option as the view made it carries no text, icon or brush of
        // the cell: the style draws the item's background alone.
        QStyleOptionViewItem background = option;
        // Rows are selected whole: no focus frame around one cell.
        background.state &= ~QStyle::State_HasFocus;
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())
            ->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    }
    if (!cell)
        return;

    const FlowListCellKind kind = cell->kind;
    const QPalette::ColorGroup group = option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                                   : QPalette::Inactive;
    const QColor selectedText = option.palette.color(group, QPalette::HighlightedText);
    const QColor normalText = option.palette.color(group, QPalette::Text);
    const QRectF rect = option.rect;

    switch (kind) {
    case FlowListCellKind::statusIndicator: {
        if (cell->imageName.isEmpty())
            return;
        std::optional<QColor> tint;
        if (cell->tint)
            tint = tintColor(*cell->tint, option.palette);
        drawStatusIndicator(*painter, cellImageRect(kind, rect, 1), cell->imageName, tint.value_or(normalText));
        return;
    }
    case FlowListCellKind::number:
        // Numbers are dimmed but on an emphasized row.
        drawText(*painter, *cell->text, *cell->font, cell->alignment, kind, rect,
                 selected ? selectedText : withSecondaryOpacity(normalText));
        return;
    case FlowListCellKind::text:
        drawText(*painter, *cell->text, *cell->font, cell->alignment, kind, rect, selected ? selectedText : normalText);
        return;
    case FlowListCellKind::styledText:
        if (!cell->styled) {
            drawText(*painter, *cell->text, *cell->font, cell->alignment, kind, rect,
                     selected ? selectedText : normalText);
            return;
        }
        drawStyledText(*painter, option.palette, *cell->font, *cell->styled, cellTextRect(kind, rect, insetsScale_),
                       selected ? std::optional<QColor>(selectedText) : std::nullopt);
        return;
    case FlowListCellKind::textImage:
        if (!cell->icon.isNull())
            cell->icon.paint(painter, cellImageRect(kind, rect, insetsScale_).toAlignedRect());
        drawText(*painter, *cell->text, *cell->font, cell->alignment, kind, rect, selected ? selectedText : normalText);
        return;
    }
}

void FlowListCellDelegate::drawText(QPainter& painter, const QString& text, const QFont& font, Qt::Alignment alignment,
                                    FlowListCellKind kind, const QRectF& cell, const QColor& color) const
{
    if (text.isEmpty())
        return;
    // The whole text's entry: its width, and its glyphs once it was drawn
    // whole. A text cut short has an entry per width.
    const PreparedKey key {text, fontIndex(font), false, -1};
    PreparedText* whole = prepared_.object(key);
    std::unique_ptr<PreparedText> madeWhole;
    if (!whole) {
        ++shapedTextCount_;
        madeWhole = std::make_unique<PreparedText>();
        madeWhole->plain = !needsTextLayout(text);
        if (madeWhole->plain) {
            // Laid out at once: its advance is its width, and a text that
            // fits is not shaped again.
            PlainLine laid = layOutPlainLine(text, font, painter.device());
            madeWhole->width = laid.advance;
            madeWhole->glyphs = std::move(laid.glyphs);
            madeWhole->advance = laid.advance;
            madeWhole->height = laid.height;
            madeWhole->laidOut = true;
        } else {
            madeWhole->width = QFontMetricsF(font).horizontalAdvance(text);
        }
        whole = madeWhole.get();
    }
    bool wholeGrew = false;
    PreparedKey cutKey = key;
    std::unique_ptr<PreparedText> madeCut;
    const QRectF rect = fittedCellTextRect(kind, cell, insetsScale_, alignment, whole->width);
    if (rect.width() > 0) {
        setTextPen(painter, color);
        if (!whole->plain) {
            const QFont before = painter.font();
            painter.setFont(font);
            const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
            painter.drawText(
                rect, static_cast<int>((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine),
                shown);
            painter.setFont(before);
        } else {
            const PreparedText* line = whole;
            if (whole->width > rect.width()) {
                cutKey.width = std::llround(rect.width() * 64);
                line = prepared_.object(cutKey);
                if (!line) {
                    ++shapedTextCount_;
                    madeCut = std::make_unique<PreparedText>();
                    PlainLine laid = layOutPlainLine(QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()),
                                                     font, painter.device());
                    madeCut->width = whole->width;
                    madeCut->glyphs = std::move(laid.glyphs);
                    madeCut->advance = laid.advance;
                    madeCut->height = laid.height;
                    madeCut->laidOut = true;
                    line = madeCut.get();
                }
            } else if (!whole->laidOut) {
                ++shapedTextCount_;
                PlainLine laid = layOutPlainLine(text, font, painter.device());
                whole->glyphs = std::move(laid.glyphs);
                whole->advance = laid.advance;
                whole->height = laid.height;
                whole->laidOut = true;
                wholeGrew = true;
            }
            drawGlyphs(
                painter, glyphRun_,
                QPointF(alignedX(rect, alignment, line->advance), rect.top() + (rect.height() - line->height) / 2),
                line->glyphs, [](int) -> const QColor* { return nullptr; });
        }
    }
    if (madeWhole)
        keep(key, madeWhole.release());
    else if (wholeGrew)
        keep(key, prepared_.take(key)); // Kept again at its new cost.
    if (madeCut)
        keep(cutKey, madeCut.release());
}

// A styled text's runs apart: where each starts and the font its format
// gives it (medium weight, extra spacing) over the cell's.
struct StyledPiece {
    int start = 0;
    int length = 0;
    bool medium = false;
    double kern = 0;
    int colour = -1;
};

std::unique_ptr<FlowListCellDelegate::PreparedText> FlowListCellDelegate::layOutRunByRun(const StyledText& text,
                                                                                         const QFont& font) const
{
    // Printable ASCII only: its shaping never looks past a run, which the
    // text layout makes one item of (formats split items), so each run
    // shaped alone gives the same glyphs. Runs repeat from row to row
    // ("/", "v1", "items", "?expand=all"): their glyphs are kept and only
    // the new ones are shaped.
    const QString& string = text.text();
    const auto length = static_cast<int>(string.size());
    if (std::any_of(string.begin(), string.end(), [](QChar c) { return c.unicode() < 0x21 || c.unicode() > 0x7e; }))
        return nullptr;
    auto made = std::make_unique<PreparedText>();
    made->styledRuns = text.runs();
    std::vector<StyledPiece> pieces;
    int covered = 0;
    const auto addPiece = [&](int start, int end, const StyledAttributes* attributes) {
        if (end <= start)
            return;
        StyledPiece piece {start, end - start};
        if (attributes) {
            piece.medium = attributes->font && attributes->font->weight == StyledFontWeight::medium;
            piece.kern = attributes->kern.value_or(0);
            if (attributes->color) {
                const auto found = std::find(made->colours.begin(), made->colours.end(), *attributes->color);
                piece.colour = static_cast<int>(found - made->colours.begin());
                if (found == made->colours.end())
                    made->colours.push_back(*attributes->color);
            }
        }
        pieces.push_back(piece);
    };
    for (const StyledText::Run& run : text.runs()) {
        const int start = std::clamp(run.start, covered, length);
        const int end = std::clamp(run.start + run.length, start, length);
        if (start < run.start || run.start < covered)
            return nullptr; // Runs out of order: the layout's own way.
        addPiece(covered, start, nullptr);
        addPiece(start, end, &run.attributes);
        covered = end;
    }
    addPiece(covered, length, nullptr);

    double x = 0;
    double ascent = 0;
    double descent = 0;
    struct Placed {
        const PreparedText* glyphs;
        double x;
        int colour;
    };
    std::vector<Placed> placed;
    placed.reserve(pieces.size());
    std::vector<std::pair<PreparedKey, std::unique_ptr<PreparedText>>> shaped;
    const int baseFont = fontIndex(font);
    for (const StyledPiece& piece : pieces) {
        // Kept apart from whole texts by their width, -2. Looked up in the
        // text's own characters: most pieces were shaped before.
        PreparedKey key {QString::fromRawData(string.constData() + piece.start, piece.length),
                         pieceFontIndex(baseFont, piece.medium, piece.kern), false, -2};
        const PreparedText* glyphs = prepared_.object(key);
        for (const auto& [madeKey, madeGlyphs] : shaped) {
            if (!glyphs && madeKey == key)
                glyphs = madeGlyphs.get();
        }
        if (!glyphs) {
            ++shapedTextCount_;
            key.text = string.mid(piece.start, piece.length); // kept: its own copy
            auto made = std::make_unique<PreparedText>();
            QTextLayout layout(key.text, fonts_[static_cast<size_t>(key.font)]);
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            if (!line.isValid())
                return nullptr;
            line.setLineWidth(1e6);
            layout.endLayout();
            made->glyphs.add(layout.glyphRuns(), -1);
            made->width = line.naturalTextWidth(); // with the last glyph's overhang
            made->advance = line.horizontalAdvance();
            made->ascent = line.ascent();
            made->descent = line.descent();
            made->laidOut = true;
            glyphs = made.get();
            shaped.emplace_back(key, std::move(made));
        }
        placed.push_back({glyphs, x, piece.colour});
        // The line's natural width: the runs' advances, then the last one's
        // own natural width.
        made->width = x + glyphs->width;
        x += glyphs->advance;
        ascent = std::max(ascent, glyphs->ascent);
        descent = std::max(descent, glyphs->descent);
    }
    made->height = std::ceil(ascent + descent);
    for (const Placed& piece : placed) {
        // Each piece's glyphs sit on its own line's baseline: moved to the
        // whole line's.
        const double dy = ascent - piece.glyphs->ascent;
        const GlyphLine& from = piece.glyphs->glyphs;
        for (const GlyphLine::Run& run : from.runs) {
            made->glyphs.runs.push_back(
                {run.font, run.flags, static_cast<int>(made->glyphs.glyphs.size()), run.count, piece.colour});
            made->glyphs.glyphs.insert(made->glyphs.glyphs.end(), from.glyphs.begin() + run.first,
                                       from.glyphs.begin() + run.first + run.count);
            for (int i = run.first; i < run.first + run.count; ++i)
                made->glyphs.positions.push_back(from.positions[static_cast<size_t>(i)] + QPointF(piece.x, dy));
        }
    }
    made->laidOut = true;
    for (auto& [key, glyphs] : shaped)
        keep(key, glyphs.release());
    return made;
}

std::unique_ptr<FlowListCellDelegate::PreparedText> FlowListCellDelegate::layOutStyledText(
    const StyledText& text, const QFont& font, const QPalette& palette, const QRectF& rect,
    const QPaintDevice* device) const
{
    if (auto byRuns = layOutRunByRun(text, font); byRuns && byRuns->width <= rect.width())
        return byRuns;
    ++shapedTextCount_;
    auto made = std::make_unique<PreparedText>();
    made->styledRuns = text.runs();
    // The layout the text always had: its runs' formats split it into the
    // same items whatever their colours, so its glyphs are the same.
    AttributedString attributed = attributedString(text, palette);
    QTextLayout::FormatRange all;
    all.start = 0;
    all.length = static_cast<int>(text.text().size());
    all.format.setForeground(palette.color(QPalette::Text));
    attributed.formats.prepend(all);
    QTextLayout layout(attributed.string, font);
    layout.setFormats(attributed.formats);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    if (!line.isValid())
        return made;
    made->width = line.naturalTextWidth();
    made->height = line.height();
    // Characters in a colour of their own, the others in the text's.
    const int length = static_cast<int>(text.text().size());
    std::vector<int> colourOf(static_cast<size_t>(length), -1);
    for (const StyledText::Run& run : text.runs()) {
        if (!run.attributes.color)
            continue;
        const auto found = std::find(made->colours.begin(), made->colours.end(), *run.attributes.color);
        const auto slot = static_cast<int>(found - made->colours.begin());
        if (found == made->colours.end())
            made->colours.push_back(*run.attributes.color);
        for (int i = std::max(0, run.start); i < std::min(length, run.start + run.length); ++i)
            colourOf[static_cast<size_t>(i)] = slot;
    }
    int end = length;
    if (made->width > rect.width()) {
        // Cut at its tail: the characters that fit before an ellipsis.
        const QString ellipsis(QChar(0x2026));
        const double ellipsisWidth = QFontMetricsF(font).horizontalAdvance(ellipsis);
        end = line.xToCursor(std::max(0.0, rect.width() - ellipsisWidth), QTextLine::CursorBetweenCharacters);
        made->ellipsisX = line.cursorToX(end);
        made->ellipsis = layOutPlainLine(ellipsis, font, device);
    }
    // The colours' spans along the line, left to right.
    struct Span {
        double left;
        int colour;
    };
    std::vector<Span> spans;
    for (int start = 0; start < end;) {
        int stop = start + 1;
        while (stop < end && colourOf[static_cast<size_t>(stop)] == colourOf[static_cast<size_t>(start)])
            ++stop;
        spans.push_back({line.cursorToX(start), colourOf[static_cast<size_t>(start)]});
        start = stop;
    }
    const bool leftToRight = !needsTextLayout(text.text())
                             && std::is_sorted(spans.begin(), spans.end(),
                                               [](const Span& a, const Span& b) { return a.left < b.left; });
    if (!leftToRight || spans.size() <= 1) {
        // One colour, or text whose glyphs may not follow its characters:
        // asked for span by span.
        for (int start = 0; start < end;) {
            int stop = start + 1;
            while (stop < end && colourOf[static_cast<size_t>(stop)] == colourOf[static_cast<size_t>(start)])
                ++stop;
            made->glyphs.add(layout.glyphRuns(start, stop - start), colourOf[static_cast<size_t>(start)]);
            start = stop;
        }
        made->laidOut = true;
        return made;
    }
    // Left to right, each glyph starts in its character's span: the line's
    // glyphs are asked for once and split where the colour changes.
    for (const QGlyphRun& run : layout.glyphRuns(0, end)) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> at = run.positions();
        const auto count = std::min(indexes.size(), at.size());
        const auto colourAt = [&](double x) {
            auto after = std::upper_bound(spans.begin(), spans.end(), x + 1e-6,
                                          [](double value, const Span& span) { return value < span.left; });
            return after == spans.begin() ? spans.front().colour : std::prev(after)->colour;
        };
        for (qsizetype first = 0; first < count;) {
            const int colour = colourAt(at[first].x());
            qsizetype last = first + 1;
            while (last < count && colourAt(at[last].x()) == colour)
                ++last;
            GlyphLine& glyphs = made->glyphs;
            glyphs.runs.push_back({run.rawFont(), run.flags(), static_cast<int>(glyphs.glyphs.size()),
                                   static_cast<int>(last - first), colour});
            glyphs.glyphs.insert(glyphs.glyphs.end(), indexes.begin() + first, indexes.begin() + last);
            glyphs.positions.insert(glyphs.positions.end(), at.begin() + first, at.begin() + last);
            first = last;
        }
    }
    made->laidOut = true;
    return made;
}

void FlowListCellDelegate::drawStyledText(QPainter& painter, const QPalette& palette, const QFont& font,
                                          const StyledText& text, const QRectF& rect,
                                          const std::optional<QColor>& color) const
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const QColor base = color.value_or(palette.color(QPalette::Text));
    const PreparedKey key {text.text(), fontIndex(font), true, -1};
    PreparedKey madeKey = key;
    const PreparedText* entry = prepared(key, &text);
    bool widthEntryNeeded = !entry;
    if (entry && entry->width > rect.width()) {
        madeKey.width = std::llround(rect.width() * 64);
        entry = prepared(madeKey, &text);
    } else if (entry && !entry->laidOut) {
        entry = nullptr; // Only its width was kept; now it fits.
    }
    std::unique_ptr<PreparedText> made;
    if (!entry) {
        made = layOutStyledText(text, font, palette, rect, painter.device());
        if (made->ellipsis)
            madeKey.width = std::llround(rect.width() * 64);
        else
            madeKey = key;
        entry = made.get();
    }
    const QPointF origin(rect.left(), rect.top() + (rect.height() - entry->height) / 2);
    std::vector<QColor> colours;
    if (!color) {
        for (const QString& name : entry->colours)
            colours.push_back(styledTextColor(name, palette));
    }
    setTextPen(painter, base);
    drawGlyphs(painter, glyphRun_, origin, entry->glyphs,
               [&](int colour) { return colour < 0 || color ? &base : &colours[static_cast<size_t>(colour)]; });
    if (entry->ellipsis) {
        setTextPen(painter, base);
        const PlainLine& ellipsis = *entry->ellipsis;
        drawGlyphs(painter, glyphRun_,
                   QPointF(rect.left() + entry->ellipsisX, rect.top() + (rect.height() - ellipsis.height) / 2),
                   ellipsis.glyphs, [](int) -> const QColor* { return nullptr; });
    }
    if (!made)
        return;
    if (made->ellipsis && widthEntryNeeded) {
        // Later paints learn from the whole text's entry that it is cut.
        auto widthOnly = std::make_unique<PreparedText>();
        widthOnly->width = made->width;
        widthOnly->styledRuns = made->styledRuns;
        keep(key, widthOnly.release());
    }
    keep(madeKey, made.release());
}

} // namespace vardun

#include "moc_FlowListCells.cpp"
