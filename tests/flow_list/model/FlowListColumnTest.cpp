#include "flow_list/model/FlowListColumn.h"
#include "flow_list/model/FlowListKeys.h"
#include "flow_list/model/FlowSortDescriptor.h"

#include "tests/core/CoreTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vardun::testing {
namespace {

using Case = FlowListColumn::Case;
using Collection = FlowListCustomColumn::Collection;

class FlowListColumnTest : public SettingsTest {
protected:
    static std::shared_ptr<FlowListCustomColumn> customColumn(Collection collection, const QString& key,
                                                              const QString& title = {})
    {
        return std::make_shared<FlowListCustomColumn>(collection, key, title);
    }
};

TEST_F(FlowListColumnTest, RawValuesFindTheirColumnsExactly)
{
    struct Row {
        QString raw;
        std::optional<Case> expected;
    };
    const Row rows[] = {
        {"Number", Case::number},         {"Status", Case::status},     {"Status Code", Case::statusCode},
        {"Status Indicator", Case::icon}, {"Path & Query", Case::path}, {"Total Payload Size", Case::totalSize},
        {"number", std::nullopt},         {"Path", std::nullopt},       {"", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto column = FlowListColumn::fromRawValue(row.raw);
        ASSERT_EQ(column.has_value(), row.expected.has_value()) << row.raw.toStdString();
        if (column) {
            EXPECT_EQ(column->caseValue(), *row.expected) << row.raw.toStdString();
        }
    }
    // Every built-in column reads back from its own raw value.
    for (int i = 0; i < FlowListColumn::builtinCount; ++i) {
        const FlowListColumn column(static_cast<Case>(i));
        EXPECT_EQ(FlowListColumn::fromRawValue(column.rawValue()), column) << column.rawValue().toStdString();
    }
}

TEST_F(FlowListColumnTest, MenuLayoutAndDefaults)
{
    QStringList titles;
    for (const auto& entry : FlowListColumn::menuLayout())
        titles << (entry ? entry->rawValue() : QStringLiteral("-"));
    EXPECT_EQ(titles.join(QLatin1Char('|')),
              "Number|Status Indicator|Status Code|Method|Scheme|Host|Path & Query|Full URL|Protocol|"
              "Client HTTP Version|Remote HTTP Version|-|Client|Client Address|Client IP|Remote Address|Remote IP|"
              "Location|-|Status|Request Start Time|Duration|Total Payload Size|Upload Size|Download Size|-|"
              "Rules Modified|Notes");
    QStringList defaults;
    for (const auto& column : FlowListColumn::defaultColumns())
        defaults << column.title();
    EXPECT_EQ(defaults.join(QLatin1Char('|')), "#||Host|Path|Size|Duration|Client");
}

TEST_F(FlowListColumnTest, ColumnProperties)
{
    const FlowListColumn host(Case::host), icon(Case::icon), path(Case::path), duration(Case::duration);
    EXPECT_EQ(host.minimumWidth(), 54);
    EXPECT_EQ(host.cellKind(), FlowListCellKind::text);
    EXPECT_EQ(icon.defaultWidth(), 28);
    EXPECT_FALSE(icon.isSortable());
    EXPECT_EQ(icon.cellKind(), FlowListCellKind::statusIndicator);
    EXPECT_EQ(path.cellKind(), FlowListCellKind::styledText);
    EXPECT_EQ(path.maximumWidth(), 5000);
    EXPECT_TRUE(duration.usesMonospacedDigits());
    EXPECT_EQ(duration.headerAlignment(), FlowListColumn::HeaderAlignment::right);
    EXPECT_EQ(FlowListColumn(Case::client).cellKind(), FlowListCellKind::textImage);
    EXPECT_EQ(reuseIdentifier(FlowListCellKind::textImage), "ImageTextCellView");
    const auto custom = FlowListColumn::custom(customColumn(Collection::requestHeaders, "Accept", "Accept"));
    EXPECT_EQ(custom.defaultWidth(), 100);
    EXPECT_EQ(custom.cellKind(), FlowListCellKind::text);
    EXPECT_FALSE(custom.usesMonospacedDigits());
}

TEST_F(FlowListColumnTest, CustomColumnIdentityAndEquality)
{
    auto a = customColumn(Collection::responseHeaders, "Content-Type", "Type");
    auto b = customColumn(Collection::responseHeaders, "content-type", "Type");
    EXPECT_EQ(a->columnIdentifier(), "Response Headers $$ Content-Type");
    EXPECT_EQ(customColumn(Collection::responseHeaders, "")->columnIdentifier(), "Response Headers $$ ");
    // Equal as custom columns (key case ignored), different as table columns.
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_NE(FlowListColumn::custom(a), FlowListColumn::custom(b));
    EXPECT_FALSE(*a == *customColumn(Collection::responseHeaders, "Content-Type", "Other"));
    EXPECT_FALSE(*a == *customColumn(Collection::requestHeaders, "Content-Type", "Type"));
    // Same raw value, different titles: the same column.
    EXPECT_EQ(FlowListColumn::custom(a),
              FlowListColumn::custom(customColumn(Collection::responseHeaders, "Content-Type", "Other")));
    std::unordered_set<FlowListColumn> set {FlowListColumn(Case::host), FlowListColumn::custom(a)};
    EXPECT_TRUE(set.contains(FlowListColumn::custom(customColumn(Collection::responseHeaders, "Content-Type"))));
}

TEST_F(FlowListColumnTest, StoredCustomColumnsAreFoundByExactIdentifier)
{
    FlowListKeys::flowListCustomColumns().set({customColumn(Collection::requestHeaders, "X-Foo", "Foo")});
    const auto found = FlowListColumn::fromRawValue("Request Headers $$ X-Foo");
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->isCustom());
    EXPECT_EQ(found->title(), "Foo");
    EXPECT_FALSE(FlowListColumn::fromRawValue("Request Headers $$ x-foo"));
    EXPECT_FALSE(FlowListColumn::fromRawValue("Response Headers $$ X-Foo"));
}

TEST_F(FlowListColumnTest, NormalizeBlankAndCapitalize)
{
    FlowListCustomColumn column(Collection::requestHeaders, "  x-request-id \n", "");
    EXPECT_FALSE(column.isHeaderNameBlank());
    int changes = 0;
    auto subscription = column.changes().sink([&](std::monostate) { ++changes; });
    column.normalize();
    EXPECT_EQ(column.columnKey(), "x-request-id");
    EXPECT_EQ(column.columnTitle(), "X-Request-Id");
    EXPECT_EQ(changes, 2);
    column.setColumnTitle("X-Request-Id"); // the same value notifies nobody
    EXPECT_EQ(changes, 2);

    FlowListCustomColumn titled(Collection::requestHeaders, "accept", "  my title ");
    titled.normalize();
    EXPECT_EQ(titled.columnTitle(), "my title");

    for (const char* blank : {"", "   ", " \t\n "}) {
        EXPECT_TRUE(FlowListCustomColumn(Collection::requestHeaders, blank, "").isHeaderNameBlank()) << blank;
    }
    EXPECT_FALSE(FlowListCustomColumn(Collection::requestHeaders, " a ", "").isHeaderNameBlank());
    EXPECT_EQ(capitalized("CONTENT-type"), "Content-Type");
}

TEST_F(FlowListColumnTest, HeaderValueReadsTheFirstHeaderOfTheMessage)
{
    auto flow = makeTestFlow("GET /p HTTP/1.1\r\nHost: example.test\r\nAccept: text/html\r\n\r\n");
    const FlowListCustomColumn accept(Collection::requestHeaders, "accept", "");
    const FlowListCustomColumn type(Collection::responseHeaders, "Content-Type", "");
    EXPECT_EQ(accept.headerValue(*flow.flow), "text/html");
    EXPECT_FALSE(type.headerValue(*flow.flow)); // no response yet
    flow.respond("HTTP/1.1 200 OK\r\ncontent-type: a/b\r\nContent-Type: c/d\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(type.headerValue(*flow.flow), "a/b");
    EXPECT_FALSE(FlowListCustomColumn(Collection::responseHeaders, "X-Missing", "").headerValue(*flow.flow));
}

TEST_F(FlowListColumnTest, StoredForms)
{
    FlowListKeys::flowListCustomColumns().set(
        {customColumn(Collection::responseHeaders, "content-type", "Content-Type")});
    EXPECT_EQ(stored("flowListCustomColumns")->toList().value(0).toString(),
              R"({"collection":"Response Headers","columnKey":"content-type","columnTitle":"Content-Type"})");

    FlowListKeys::flowListColumns().set(
        {Case::number, Case::path,
         FlowListColumn::custom(customColumn(Collection::responseHeaders, "content-type", "Content-Type"))});
    EXPECT_EQ(stored("flowListColumns")->toStringList(),
              QStringList({"Number", "Path & Query", "Response Headers $$ content-type"}));
    const auto columns = FlowListKeys::flowListColumns().get();
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[2].title(), "Content-Type");

    FlowListKeys::flowListColumnInfos().set({{"Host", {150}}, {"Path & Query", {120.5}}});
    const QVariantMap infos = stored("flowListColumnInfos")->toMap();
    EXPECT_EQ(infos.value("Host").toString(), R"({"width":150})");
    EXPECT_EQ(infos.value("Path & Query").toString(), R"({"width":120.5})");
    EXPECT_EQ(FlowListKeys::flowListColumnInfos().get().at("Path & Query").width, 120.5);

    FlowListKeys::flowListSortDescriptor().set(FlowSortDescriptor(Case::statusCode, false));
    EXPECT_EQ(stored("flowListSortDescriptor")->toString(), R"({"ascending":false,"column":"Status Code"})");
}

TEST_F(FlowListColumnTest, UnreadableStoredValuesAreLeftOut)
{
    store("flowListCustomColumns", QVariantList {
                                       R"({"collection":"Request Headers","columnKey":"a","columnTitle":"A"})",
                                       R"({"collection":"Cookies","columnKey":"b","columnTitle":"B"})",
                                       R"({"collection":"Request Headers","columnKey":"c"})",
                                       R"({"collection":"Request Headers","columnKey":1,"columnTitle":"D"})",
                                       "not json",
                                   });
    const auto custom = FlowListKeys::flowListCustomColumns().get();
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0]->columnKey(), "a");

    store("flowListColumns", QVariantList {"Host", "No Such Column", "Request Headers $$ a", "Request Headers $$ z"});
    const auto columns = FlowListKeys::flowListColumns().get();
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[1].rawValue(), "Request Headers $$ a");

    store("flowListColumnInfos", QVariantMap {{"Host", R"({"width":"wide"})"}, {"Method", R"({"width":70})"}});
    const auto infos = FlowListKeys::flowListColumnInfos().get();
    EXPECT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos.at("Method").width, 70);
}

TEST_F(FlowListColumnTest, SortDescriptorDecoding)
{
    struct Row {
        const char* json;
        std::optional<std::pair<Case, bool>> expected;
    };
    const Row rows[] = {
        {R"({"ascending":true,"column":"Full URL"})", std::pair {Case::url, true}},
        {R"({"column":"Number","ascending":false})", std::pair {Case::number, false}},
        {R"({"ascending":true,"column":"Nope"})", std::nullopt},
        {R"({"ascending":"yes","column":"Host"})", std::nullopt},
        {R"({"ascending":true})", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& row : rows) {
        store("flowListSortDescriptor", QString::fromUtf8(row.json));
        const auto descriptor = FlowListKeys::flowListSortDescriptor().get();
        ASSERT_EQ(descriptor.has_value(), row.expected.has_value()) << row.json;
        if (descriptor) {
            EXPECT_EQ(descriptor->column().caseValue(), row.expected->first);
            EXPECT_EQ(descriptor->ascending(), row.expected->second);
        }
    }
    try {
        FlowSortDescriptor::decode(R"({"ascending":true,"column":"Nope"})");
        FAIL();
    } catch (const FlowSortDescriptorDecodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid column value");
    }
    const FlowSortDescriptor d(Case::host, true);
    EXPECT_EQ(d.reversed().reversed(), d);
    EXPECT_FALSE(d.reversed().ascending());
    EXPECT_EQ(d.key(), "Host");
}

} // namespace
} // namespace vardun::testing
