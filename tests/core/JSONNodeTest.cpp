#include "core/handles/EngineRegex.h"
#include "core/flows/JSONNode.h"
#include "core/flows/JSONValue.h"

#include <gtest/gtest.h>

#include <QHash>

#include <memory>

namespace vardun {
namespace {

std::shared_ptr<JSONNode> rootOf(std::string_view text)
{
    ostra_error* err = nullptr;
    ostra_json_value* value = ostra_parse_json(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &err);
    if (err) {
        ADD_FAILURE() << "does not parse: " << text;
        ostra_error_free(err);
        return nullptr;
    }
    return JSONNode::makeRoot(std::make_shared<JSONValue>(value));
}

QStringList keysOf(const std::shared_ptr<JSONNode>& root)
{
    QStringList keys;
    for (const auto& node : *root)
        keys << node->key();
    return keys;
}

TEST(JSONValueType, RawAndEngineValues)
{
    EXPECT_EQ(fromRawValue<JSONValueType>("Null"), JSONValueType::null);
    EXPECT_EQ(fromRawValue<JSONValueType>("Array"), JSONValueType::array);
    EXPECT_EQ(fromRawValue<JSONValueType>("array"), std::nullopt);
    EXPECT_EQ(fromRawValue<JSONValueType>(""), std::nullopt);
    EXPECT_EQ(rawValue(JSONValueType::boolean), "Boolean");
    EXPECT_EQ(qHash(JSONValueType::string), qHash(QStringLiteral("String")));
    EXPECT_EQ(jsonValueTypeFromEngineValue(0), JSONValueType::null);
    EXPECT_EQ(jsonValueTypeFromEngineValue(5), JSONValueType::array);
    EXPECT_EQ(jsonValueTypeFromEngineValue(6), std::nullopt);
}

TEST(JSONValue, DataOfEachType)
{
    const auto root = rootOf(R"({"b": true, "n": 1.0e+10, "s": "x\ny", "z": null, "dup": 1, "dup": [2, {}]})");
    ASSERT_TRUE(root);
    const auto& object = std::get<JSONObject>(root->value()->data());
    ASSERT_EQ(object.members.size(), 6u);
    EXPECT_TRUE(std::get<JSONBoolean>(object.members[0].value->data()).value);
    EXPECT_EQ(std::get<JSONNumber>(object.members[1].value->data()).text, "1.0e+10");
    EXPECT_EQ(std::get<JSONString>(object.members[2].value->data()).preview, "\"x\\ny\"");
    EXPECT_TRUE(std::holds_alternative<JSONNull>(object.members[3].value->data()));
    EXPECT_EQ(object.members[4].key, "dup");
    EXPECT_EQ(object.members[5].key, "dup");
    const auto& array = std::get<JSONArray>(object.members[5].value->data());
    ASSERT_EQ(array.values.size(), 2u);
    EXPECT_EQ(array.values[1]->type(), JSONValueType::object);
    // Read once, kept.
    EXPECT_EQ(&root->value()->data(), &root->value()->data());
}

TEST(JSONValue, HasElementsBeforeAndAfterItsDataIsRead)
{
    for (const auto& [text, has] : std::vector<std::pair<std::string, bool>> {
             {"{}", false}, {"[]", false}, {R"({"a": 1})", true}, {"[0]", true}, {"7", false}, {R"("s")", false}}) {
        const auto root = rootOf(text);
        ASSERT_TRUE(root) << text;
        EXPECT_EQ(root->value()->hasElements(), has) << text;
        root->value()->data();
        EXPECT_EQ(root->value()->hasElements(), has) << text << " after data()";
        EXPECT_EQ(root->childCount() > 0, has) << text;
    }
}

TEST(JSONNode, RootsMembersAndElements)
{
    const auto scalar = rootOf("1.0e+10");
    EXPECT_EQ(scalar->key(), "");
    EXPECT_EQ(scalar->displayKey(), "");
    EXPECT_EQ(scalar->displayValue(), "1.0e+10");
    EXPECT_EQ(scalar->childCount(), 0);
    EXPECT_TRUE(scalar->isRoot());
    EXPECT_TRUE(scalar->isScalar());
    EXPECT_EQ(scalar->child(0), nullptr);

    const auto root = rootOf(R"({"a": 1, "list": [true, "s", null], "content-type": {}, "o": {"x": 1}})");
    EXPECT_EQ(root->key(), "$");
    EXPECT_EQ(root->index(), 0);
    EXPECT_EQ(root->displayValue(), "{4}");
    EXPECT_EQ(root->keyLiteral(), "$");
    ASSERT_EQ(root->childCount(), 4);

    const auto a = root->child(0);
    EXPECT_EQ(a->displayKey(), "a:");
    EXPECT_EQ(a->displayValue(), "1");
    EXPECT_EQ(a->keyLiteral(), "a");
    EXPECT_EQ(a->parent(), root);
    EXPECT_FALSE(a->isArrayElement());

    const auto list = root->child(1);
    EXPECT_EQ(list->displayKey(), "list"); // a container member: no colon
    EXPECT_EQ(list->displayValue(), "{3}");
    EXPECT_EQ(list->valueType(), JSONValueType::array);
    const auto second = list->child(1);
    EXPECT_EQ(second->key(), "[1]");
    EXPECT_EQ(second->index(), 1);
    EXPECT_EQ(second->displayKey(), "[1]");
    EXPECT_EQ(second->displayValue(), "\"s\"");
    EXPECT_EQ(second->keyLiteral(), "[1]");
    EXPECT_TRUE(second->isArrayElement());
    EXPECT_EQ(list->child(0)->displayValue(), "true");
    EXPECT_EQ(list->child(2)->displayValue(), "null");
    EXPECT_EQ(list->child(3), nullptr);
    EXPECT_EQ(list->child(-1), nullptr);

    const auto contentType = root->child(2);
    EXPECT_FALSE(contentType->isKeyValidIdentifier());
    EXPECT_EQ(contentType->keyLiteral(), "\"content-type\"");
    EXPECT_EQ(contentType->displayValue(), "{0}");

    // Made once, then kept by the parent.
    EXPECT_EQ(root->child(3), root->child(3));
    EXPECT_EQ(root->child(3)->child(0), root->child(3)->child(0));
}

TEST(JSONNode, ChildrenOutliveAnAbandonedParent)
{
    auto root = rootOf(R"({"a": {"b": [1, 2]}})");
    const auto b = root->child(0)->child(0);
    root.reset();
    EXPECT_EQ(b->parent(), nullptr); // the parent went with the root
    EXPECT_EQ(b->toString(), "[1,2]");
    EXPECT_EQ(b->child(1)->displayValue(), "2");
}

TEST(JSONNode, IteratesDepthFirstInPreOrder)
{
    const auto root = rootOf(R"({"a": [1, 2], "b": 3})");
    EXPECT_EQ(keysOf(root), QStringList({"$", "a", "[0]", "[1]", "b"}));
    // The walk made (and cached) the same nodes the tree hands out.
    JSONNodeIterator it = root->makeIterator();
    EXPECT_EQ(it.next(), root);
    EXPECT_EQ(it.next(), root->child(0));
    EXPECT_EQ(it.next(), root->child(0)->child(0));
    it.next();
    EXPECT_EQ(it.next(), root->child(1));
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(it.next(), nullptr);

    EXPECT_EQ(keysOf(rootOf("7")), QStringList({""}));
    // A subtree walks only itself.
    EXPECT_EQ(keysOf(root->child(0)), QStringList({"a", "[0]", "[1]"}));
}

TEST(JSONNode, QueriesAnswerRootsWithChildrenOrNothing)
{
    const auto root = rootOf(R"({"a": [1, 2], "b": {"c": "x"}, "e": [], "f": {}})");
    const auto found = root->query("$.a[*]");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key(), "$");
    EXPECT_TRUE(found->isRoot());
    EXPECT_EQ(found->childCount(), 2);
    EXPECT_EQ(found->child(1)->displayValue(), "2");
    EXPECT_EQ(found->toString(), "[1,2]");

    // A result is queried again from its own root.
    EXPECT_EQ(found->query("$[-1]")->toString(), "[2]");
    // A query on a member starts from that member.
    EXPECT_EQ(root->child(1)->query("$.c")->toString(), "[\"x\"]");

    for (const char* nothing : {"$.missing", "$.a[?@ > 5]", "$[", "no dollar", "", "$.e[*]"})
        EXPECT_EQ(root->query(nothing), nullptr) << nothing;
    // A result that is one empty container still has a child: the container.
    EXPECT_EQ(root->query("$.e")->childCount(), 1);
}

TEST(JSONNode, KeyLiteralsReadBackAsPaths)
{
    const QStringList keys = {
        "plain",
        "_u1",
        QString::fromUtf8("\xC3\xA9t\xC3\xA9"),
        "content-type",
        "a b",
        "",
        "1st",
        "a\"b",
        "a\\b",
        "\\\"",
        "tab\there",
        "nl\n",
        QString(QChar(0)) + "nul",
        "bell\x07",
        QString::fromUtf8("emoji \xF0\x9F\x98\x80"),
        "$",
        "a.b",
        "[0]",
        "'single'",
        "@",
        "a]b",
    };
    QString document = "{";
    for (int i = 0; i < keys.size(); ++i) {
        QString quoted = keys[i];
        quoted.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n").replace("\t", "\\t");
        quoted.replace(QChar(0), "\\u0000").replace(QChar(7), "\\u0007");
        document += (i ? "," : "") + QString("\"%1\": %2").arg(quoted).arg(i);
    }
    document += "}";
    const QByteArray utf8 = document.toUtf8();
    const auto root = rootOf(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    ASSERT_TRUE(root);
    ASSERT_EQ(root->childCount(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        const auto node = root->child(i);
        ASSERT_EQ(node->key(), keys[i]);
        const QString literal = node->keyLiteral();
        EXPECT_EQ(literal.startsWith('"'), !node->isKeyValidIdentifier()) << literal.toStdString();
        // The path bar's two forms: dot with the literal, and brackets with
        // the key always quoted.
        const QString quoted = literal.startsWith('"') ? literal : '"' + literal + '"';
        for (const QString& path : {"$." + literal, "$[" + quoted + "]"}) {
            const auto found = root->query(path);
            ASSERT_TRUE(found) << path.toStdString();
            EXPECT_EQ(found->toString(), QString("[%1]").arg(i)) << path.toStdString();
        }
    }
}

TEST(JSONNode, MatchesValuesAndPrintsThem)
{
    const auto root = rootOf(R"({"name": "caf\u00e9", "n": 12.50, "list": [true]})");
    const EngineRegex cafe(QString::fromUtf8("^caf\xC3\xA9$"));
    const EngineRegex digits("2\\.5");
    EXPECT_TRUE(root->child(0)->isValueMatches(cafe));
    EXPECT_FALSE(root->child(1)->isValueMatches(cafe));
    EXPECT_TRUE(root->child(1)->isValueMatches(digits));
    EXPECT_FALSE(root->isValueMatches(cafe)); // containers never match
    EXPECT_TRUE(root->child(2)->child(0)->isValueMatches(EngineRegex("true")));

    EXPECT_EQ(root->toString(), R"({"name":"caf\u00e9","n":12.50,"list":[true]})");
    const TextFormattingOptions options {true, 4, 120};
    const QString pretty = root->toFormattedString(options);
    EXPECT_EQ(pretty, "{\n\t\"name\": \"caf\\u00e9\",\n\t\"n\": 12.50,\n\t\"list\": [true]\n}");
    const OSTWebString web = root->toFormattedWebString(options);
    EXPECT_EQ(web.toQString(), pretty);
    EXPECT_EQ(root->child(2)->toFormattedString({false, 2, 0}), "[\n  true\n]");
}

} // namespace
} // namespace vardun
