// Country flags as the program ships them: the images behind the ISO codes
// a GeoIP database gives, and the Location column drawing them for flows
// whose server the database places.

#include "core/services/IPLocation.h"
#include "flow_list/FlowListCells.h"
#include "flow_list/model/FlowListKeys.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/flow_list/FlowListTestSupport.h"

#include <QIcon>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vardun::testing {
namespace {

TEST(LocationFlagsTest, TheShippedFlagsAndThePlaceholderLoad)
{
    CountryFlagImages& flags = CountryFlagImages::shared();
    struct Case {
        const char* code;
        bool hasFlag;
    };
    // Databases give upper-case codes; the files are named in lower case.
    const Case cases[] = {{"DE", true}, {"us", true}, {"JP", true}, {"XK", false}, {"ZZ", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QString path = flags.flag(QString::fromLatin1(c.code));
        if (c.hasFlag)
            EXPECT_NE(path, flags.placeholder());
        else
            EXPECT_EQ(path, flags.placeholder());
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_EQ(image.size(), QSize(16, 11));
    }
    EXPECT_NE(QImage(flags.flag("DE")), QImage(flags.flag("US")));
    EXPECT_EQ(flags.flag("DE"), flags.flag("de"));
}

// The pixels `icon` paints into a transparent image of `size`.
QImage painted(const QIcon& icon, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(0, 0), size));
    return image;
}

class LocationColumnTest : public FlowListTest {
protected:
    // A flow whose server was at `ip`, shown in the list.
    void deliverTo(const std::string& ip)
    {
        TestFlow made = makeTestFlow("GET /" + ip + " HTTP/1.1\r\nHost: example.test\r\n\r\n");
        made.engine->setDestination(ip + ":80", ip);
        session->appendFlow(made.flow);
        const int expected = model().rowCount() + 1;
        session->evaluateFlows({made.flow}, FlowAdditionAction::supplement);
        ASSERT_TRUE(spinUntil([&] { return model().rowCount() == expected; }));
    }
};

TEST_F(LocationColumnTest, AFlowPlacedByTheDatabaseShowsItsCountrysFlag)
{
    TemporaryDirectory folder;
    const std::filesystem::path database = folder.path() / "test.mmdb";
    const std::string command = "perl '" + (sourceRoot() / "tests/engine/tools/make-test-geoip.pl").string() + "' '"
                                + database.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    setGeoIPDatabase(QString::fromStdString(database.string()));
    using Case = FlowListColumn::Case;
    FlowListKeys::flowListColumns().set({FlowListColumn(Case::number), FlowListColumn(Case::location)});
    show();
    deliverTo("127.0.0.1");    // Germany
    deliverTo("198.51.100.7"); // Japan
    deliverTo("192.0.2.1");    // Kosovo, which has no flag of its own

    const int column = table().columnWithIdentifier(QStringLiteral("Location"));
    ASSERT_GE(column, 0);
    const QImage shown = table().viewport()->grab().toImage();
    const char* expected[] = {":/Flags/de.png", ":/Flags/jp.png", nullptr};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QRect cell = table().visualRect(model().index(row, column));
        const auto* delegate = qobject_cast<FlowListCellDelegate*>(table().itemDelegate());
        ASSERT_NE(delegate, nullptr);
        const QRect imageRect =
            cellImageRect(FlowListCellKind::textImage, cell, delegate->insetsScale()).toAlignedRect();
        const QString path = expected[row] ? QString::fromLatin1(expected[row])
                                           : CountryFlagImages::shared().placeholder();
        const QImage flag = painted(QIcon(path), imageRect.size());
        int opaque = 0;
        int differing = 0;
        for (int y = 0; y < flag.height(); ++y) {
            for (int x = 0; x < flag.width(); ++x) {
                const QRgb want = flag.pixel(x, y);
                if (qAlpha(want) != 255)
                    continue;
                ++opaque;
                if (shown.pixel(imageRect.topLeft() + QPoint(x, y)) != want)
                    ++differing;
            }
        }
        EXPECT_GE(opaque, 16 * 10) << path.toStdString() << " has a picture";
        EXPECT_EQ(differing, 0) << "the cell draws " << path.toStdString();
    }
    EXPECT_EQ(model().index(0, column).data().toString(), QStringLiteral("Germany"));
}

} // namespace
} // namespace vardun::testing
