// The rows of a key-value editor: the trailing row, growing, removing,
// moving, loading and committing; the one-line form of values.

#include "composer/model/KeyValueList.h"
#include "composer/model/ValueLineBreaks.h"
#include "tests/composer/model/ComposerModelTestSupport.h"

#include <QSignalSpy>

namespace vardun {
namespace {

using testing::rowsText;

TEST(KeyValueList, TypingIntoTheTrailingRowMakesItARowAndAddsAnother)
{
    KeyValueList list;
    ASSERT_EQ(list.models().size(), 1u);
    EXPECT_TRUE(list.models()[0]->isBlank());
    EXPECT_FALSE(list.hasContent());
    QSignalSpy inserted(&list, &KeyValueList::rowInserted);

    list.setKey(0, QStringLiteral("a"));
    EXPECT_EQ(rowsText(list.models()), (QStringList {"a=", "-="}));
    EXPECT_EQ(inserted.count(), 1);
    list.setKey(0, QStringLiteral("ab"));
    EXPECT_EQ(inserted.count(), 1) << "only the trailing row grows the list";
    list.setValue(1, QStringLiteral("v"));
    EXPECT_EQ(rowsText(list.models()), (QStringList {"ab=", "=v", "-="}));
    EXPECT_TRUE(list.hasContent());

    // Every change of a switch is told, once, by text or by the check box.
    QSignalSpy switched(&list, &KeyValueList::rowEnabledChanged);
    list.setKey(2, QStringLiteral("c"));
    EXPECT_EQ(switched.takeFirst(), QVariantList {2});
    list.setEnabled(0, false);
    list.setEnabled(0, false);
    list.setEnabled(3, true);
    EXPECT_EQ(rowsText(list.models()), (QStringList {"-ab=", "=v", "c=", "-="})) << "the trailing row stays off";
    EXPECT_EQ(switched.size(), 1);
    EXPECT_EQ(switched.takeFirst(), QVariantList {0});
}

TEST(KeyValueList, TheTrailingRowIsNeverRemovedOrMoved)
{
    KeyValueList list;
    list.setModels({KeyValueItem::make("a", "1"), KeyValueItem::make("b", "2"), KeyValueItem::make("c", "3")});
    ASSERT_EQ(rowsText(list.models()), (QStringList {"a=1", "b=2", "c=3", "-="}));
    struct Case {
        const char* name;
        int from;
        int to;
        QStringList rows;
    };
    const std::vector<Case> cases {
        {"down, before the row at the target", 0, 2, {"b=2", "a=1", "c=3", "-="}},
        {"up", 2, 0, {"c=3", "a=1", "b=2", "-="}},
        {"past the end lands before the trailing row", 0, 9, {"b=2", "c=3", "a=1", "-="}},
        {"the trailing row stays", 3, 0, {"a=1", "b=2", "c=3", "-="}},
        {"onto itself", 1, 1, {"a=1", "b=2", "c=3", "-="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyValueList moved;
        moved.setModels({KeyValueItem::make("a", "1"), KeyValueItem::make("b", "2"), KeyValueItem::make("c", "3")});
        moved.move(c.from, c.to);
        EXPECT_EQ(rowsText(moved.models()), c.rows);
    }
    list.remove(3);
    list.remove(1);
    EXPECT_EQ(rowsText(list.models()), (QStringList {"a=1", "c=3", "-="}));
    list.setModels({});
    EXPECT_EQ(rowsText(list.models()), QStringList {"-="});
}

TEST(KeyValueList, LoadingAndCommittingCopyTheRows)
{
    const KeyValueItems draft {KeyValueItem::make(" X-A\t", "1"), KeyValueItem::make("off", "2", false),
                               KeyValueItem::make("", "keyless"), KeyValueItem::make("B\n", "3")};
    for (const auto trimming : {KeyValueList::KeyTrimming::none, KeyValueList::KeyTrimming::spaces}) {
        KeyValueList list(trimming);
        list.load(draft);
        EXPECT_NE(list.models()[0], draft[0]);
        EXPECT_NE(list.models()[0]->id(), draft[0]->id());
        const KeyValueItems committed = list.committedRows();
        if (trimming == KeyValueList::KeyTrimming::spaces)
            EXPECT_EQ(rowsText(committed), (QStringList {"X-A=1", "B\n=3"}));
        else
            EXPECT_EQ(rowsText(committed), (QStringList {" X-A\t=1", "B\n=3"}));
        EXPECT_NE(committed[0], list.models()[0]);
        EXPECT_EQ(list.models().size(), 5u) << "disabled and keyless rows stay in the editor";
    }
}

// Every line break shows as a marker, one character for one: ↵ for a CR,
// ⏎ for any other. Shown and not edited, or edited elsewhere, a value keeps
// its own breaks; typed or pasted, ↵ is a CR and ⏎ a line feed.
TEST(ValueLineBreaks, EachKindOfBreakIsAMarkerAndComesBackAsItWas)
{
    const struct {
        QString value;
        QString shown;
        QString typed; // what the shown form reads as when the user typed it
    } cases[] = {
        {"a\r\nb", "a↵⏎b", "a\r\nb"},
        {"a\nb", "a⏎b", "a\nb"},
        {"a\rb", "a↵b", "a\rb"},
        {"\n\r\r\n", "⏎↵↵⏎", "\n\r\r\n"},
        {"a\vb", "a⏎b", "a\nb"},
        {"a\fb", "a⏎b", "a\nb"},
        {QStringLiteral("a\u0085b"), "a⏎b", "a\nb"},
        {QStringLiteral("a\u2028b"), "a⏎b", "a\nb"},
        {QStringLiteral("a\u2029b"), "a⏎b", "a\nb"},
        {QStringLiteral("\u2029\r\n\v\f\u0085\u2028"), "⏎↵⏎⏎⏎⏎⏎", "\n\r\n\n\n\n\n"},
        {"a⏎b", "a⏎b", "a\nb"}, // a marker in the value itself
        {"plain\tvalue", "plain\tvalue", "plain\tvalue"},
        {"", "", ""},
    };
    for (const auto& [value, shown, typed] : cases) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_EQ(lineBreaksShown(value), shown);
        EXPECT_EQ(lineBreaksRestored(shown, value), value) << "shown and not edited: the value itself";
        EXPECT_EQ(lineBreaksRestored(shown), typed) << "typed or pasted";
        // An edit elsewhere in the value keeps the breaks as they were.
        EXPECT_EQ(lineBreaksRestored(QStringLiteral("x") + shown, value), QStringLiteral("x") + value);
        EXPECT_EQ(lineBreaksRestored(shown + QStringLiteral("x"), value), value + QStringLiteral("x"));
    }
    // An edit between two breaks keeps both; a marker typed there is a line feed.
    const QString two = QStringLiteral("a\v\u2028b");
    EXPECT_EQ(lineBreaksRestored(QStringLiteral("a⏎x⏎b"), two), QStringLiteral("a\vx\u2028b"));
    EXPECT_EQ(lineBreaksRestored(QStringLiteral("a⏎⏎⏎b"), two), QStringLiteral("a\v\u2028\nb"));
    EXPECT_EQ(lineBreaksRestored(QStringLiteral("ab"), two), QStringLiteral("ab"));
}

} // namespace
} // namespace vardun
