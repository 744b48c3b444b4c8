#include "foundation/widgets/Paths.h"
#include "foundation/widgets/Views.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace vardun {
namespace {

QWidget* child(QWidget* parent, const char* name)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

TEST(ViewsTest, FindingSubviews)
{
    QWidget root;
    QWidget* unnamed = child(&root, "");
    QWidget* a = child(&root, "a");
    QWidget* second = child(&root, "a");
    new QDialog(&root); // a window, not a subview
    QWidget* nested = child(a, "b");

    EXPECT_EQ(subviews(root), (QList<QWidget*> {unnamed, a, second}));
    EXPECT_EQ(subviewWithIdentifier(root, QStringLiteral("a")), a);
    EXPECT_EQ(subviewWithIdentifier(root, QStringLiteral("b")), nullptr); // direct subviews only
    EXPECT_EQ(subviewWithIdentifier(root, QString()), nullptr);
    EXPECT_EQ(subview(root, 2), second);
    EXPECT_EQ(subview(root, -1), nullptr);
    EXPECT_EQ(subview(root, 3), nullptr);
    EXPECT_EQ(subview(*nested, 0), nullptr);
}

TEST(ViewsTest, SearchByClassName)
{
    // root > [plain > [frameUnderFirst > [deepLabel]], frame > [nearLabel]]
    QWidget root;
    auto* plain = new QWidget(&root);
    auto* frameUnderFirst = new QFrame(plain);
    auto* deepLabel = new QLabel(frameUnderFirst);
    auto* frame = new QFrame(&root);
    auto* nearLabel = new QLabel(frame);

    // The grandchild under the later child comes before the great-grandchild under the earlier one.
    EXPECT_EQ(descendantView(root, QStringLiteral("Label")), nearLabel);
    EXPECT_EQ(descendantView(root, QStringLiteral("Frame")), frame);
    EXPECT_EQ(descendantView(*plain, QStringLiteral("Frame")), frameUnderFirst);
    EXPECT_EQ(descendantView(root, QStringLiteral("label")), nullptr);       // case-sensitive
    EXPECT_EQ(descendantView(*nearLabel, QStringLiteral("Label")), nullptr); // never the view itself

    EXPECT_EQ(ancestorView(*deepLabel, QStringLiteral("Frame")), frameUnderFirst);
    EXPECT_EQ(ancestorView(*deepLabel, QStringLiteral("QWidget")), plain);
    EXPECT_EQ(ancestorView(*frameUnderFirst, QStringLiteral("Frame")), nullptr); // not itself
    EXPECT_EQ(ancestorView(root, QStringLiteral("Widget")), nullptr);
}

TEST(ViewsTest, RemoveAllSubviewsDeletesThemLater)
{
    QWidget root;
    QWidget empty;
    removeAllSubviews(empty);
    EXPECT_TRUE(subviews(empty).isEmpty());

    auto* button = new QPushButton(QStringLiteral("Remove all"), &root);
    QPointer<QWidget> other = child(&root, "other");
    // Removing from a subview's own signal is safe.
    QObject::connect(button, &QPushButton::clicked, [&root] { removeAllSubviews(root); });
    QPointer<QPushButton> clicked = button;
    button->click();
    EXPECT_TRUE(subviews(root).isEmpty());
    EXPECT_TRUE(clicked && other);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(clicked || other);
}

TEST(ViewsTest, BringSubviewToFront)
{
    QWidget root;
    QWidget* a = child(&root, "a");
    QWidget* b = child(&root, "b");
    QWidget* c = child(&root, "c");
    QWidget stranger;
    bringSubviewToFront(root, *a);
    EXPECT_EQ(subviews(root), (QList<QWidget*> {b, c, a}));
    bringSubviewToFront(root, stranger);
    EXPECT_EQ(subviews(root), (QList<QWidget*> {b, c, a}));
}

TEST(ViewsTest, LightAndBright)
{
    QWidget view;
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x22, 0x22, 0x22));

    view.setPalette(light);
    EXPECT_TRUE(isLight(view));
    EXPECT_TRUE(isBright(view));
    EXPECT_FALSE(isReallyBright(view)); // no window yet, and a ratio of 1 after
    {
        testing::ScopedEnv theme("GTK_THEME", "HighContrastInverse");
        EXPECT_TRUE(isLight(view));
        EXPECT_FALSE(isBright(view));
    }
    view.setPalette(dark);
    EXPECT_FALSE(isLight(view));
    EXPECT_FALSE(isBright(view));
}

TEST(ViewsTest, EnumerateCellsRowByRow)
{
    QWidget host;
    auto* grid = new QGridLayout(&host);
    QLabel first;
    QLabel last;
    grid->addWidget(&first, 0, 0);
    grid->addLayout(new QHBoxLayout, 0, 2);
    grid->addWidget(&last, 1, 2);
    std::vector<std::tuple<QWidget*, int, int>> calls;
    enumerateCells(*grid,
                   [&calls](QWidget* content, int row, int column) { calls.emplace_back(content, row, column); });
    const std::vector<std::tuple<QWidget*, int, int>> expected = {
        {&first, 0, 0}, {nullptr, 0, 1}, {nullptr, 0, 2}, {nullptr, 1, 0}, {nullptr, 1, 1}, {&last, 1, 2},
    };
    EXPECT_EQ(calls, expected);
    grid->removeWidget(&first);
    grid->removeWidget(&last);
}

// Compares which of the pixel centres of `area` lie inside each path.
int differingSamples(const QPainterPath& path, const QPainterPath& reference, const QRectF& area)
{
    int differing = 0;
    for (double y = area.top() + 0.5; y < area.bottom(); y += 1)
        for (double x = area.left() + 0.5; x < area.right(); x += 1)
            differing += path.contains(QPointF(x, y)) != reference.contains(QPointF(x, y));
    return differing;
}

TEST(PathsTest, RoundedRectWithChosenCorners)
{
    const QRectF rect(10, 5, 100, 20);
    const QRectF around = rect.adjusted(-2, -2, 2, 2);
    QPainterPath roundedBy10;
    roundedBy10.addRoundedRect(rect, 10, 10);
    QPainterPath sharp;
    sharp.addRect(rect);

    EXPECT_EQ(differingSamples(roundedRectPath(rect, RectCorner::allCorners, 50), roundedBy10, around), 0);
    EXPECT_EQ(differingSamples(roundedRectPath(rect, RectCorner::allCorners, -5), sharp, around), 0);
    EXPECT_EQ(differingSamples(roundedRectPath(rect, RectCorner::none, 8), sharp, around), 0);
    EXPECT_EQ(differingSamples(roundedRectPath(rect, 10), roundedBy10, around), 0);

    const QPainterPath two = roundedRectPath(rect, RectCorner::topLeft | RectCorner::bottomRight, 8);
    EXPECT_FALSE(two.contains(QPointF(10.5, 5.5)));   // top left
    EXPECT_TRUE(two.contains(QPointF(109.5, 5.5)));   // top right
    EXPECT_TRUE(two.contains(QPointF(10.5, 24.5)));   // bottom left
    EXPECT_FALSE(two.contains(QPointF(109.5, 24.5))); // bottom right
    EXPECT_EQ(two.boundingRect(), rect);
}

TEST(PathsTest, InnerAndOuterStrokes)
{
    QImage image(130, 130, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 2));

    QPainterPath inner;
    inner.addRect(10, 10, 100, 100);
    innerStroke(inner, painter);
    EXPECT_EQ(inner.boundingRect(), QRectF(11, 11, 98, 98));
    QPainterPath outer;
    outer.addRect(10, 10, 100, 100);
    outerStroke(outer, painter);
    EXPECT_EQ(outer.boundingRect(), QRectF(9, 9, 102, 102));
    painter.end();

    // Along y = 60: the inner stroke covers x 10 and 11, the outer one 8 and 9.
    const auto drawn = [&image](int x) { return qAlpha(image.pixel(x, 60)) != 0; };
    EXPECT_FALSE(drawn(7));
    EXPECT_TRUE(drawn(8) && drawn(9) && drawn(10) && drawn(11));
    EXPECT_FALSE(drawn(12));

    QImage scratch(10, 10, QImage::Format_ARGB32);
    QPainter again(&scratch);
    again.setPen(QPen(Qt::black, 2));
    QPainterPath twice;
    twice.addRect(0, 0, 100, 100);
    innerStroke(twice, again);
    innerStroke(twice, again);
    EXPECT_EQ(twice.boundingRect(), QRectF(2, 2, 96, 96));

    // A line has no height to scale; a cosmetic pen leaves the path alone.
    QPainterPath line(QPointF(0, 5));
    line.lineTo(100, 5);
    outerStroke(line, again);
    EXPECT_EQ(line.boundingRect(), QRectF(-1, 5, 102, 0));
    again.setPen(QPen(Qt::black, 0));
    innerStroke(twice, again);
    EXPECT_EQ(twice.boundingRect(), QRectF(2, 2, 96, 96));
}

} // namespace
} // namespace vardun
