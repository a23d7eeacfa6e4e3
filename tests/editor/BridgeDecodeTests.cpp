/*
 * Runs the readers that turn a bridge message's JSON parameter text into C++ values. Single-key
 * readers take the raw text and return a value or a BridgeDecodeError, while the integer and
 * object-list readers take an already parsed object and return an optional. The last tests cover
 * escaped lone surrogates, which must turn into U+FFFD instead of making the text fail to parse.
 */
#include "editor/BridgeDecode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace bridgeDecodeTests {

using namespace penvarro::editor;

TEST(BridgeDecode, ErrorDescriptions) {
    EXPECT_EQ(BridgeDecodeError::missingKey("text").description(), "Bridge parameter missing required key: text");
    EXPECT_EQ(BridgeDecodeError::invalidJSON().description(), "Bridge parameter data is not valid JSON");
}

TEST(BridgeDecode, SingleKeyReaders) {
    using Kind = BridgeDecodeError::Kind;
    struct Case {
        const char* json;
        std::optional<bool> boolValue; // nothing: the error below
        // Read only when boolValue is empty, so the success rows leave it value-initialised.
        Kind boolError;
    };
    // 0 and 1 count as booleans but 2 does not. A value of the wrong type gives the same
    // missingKey as an absent key, while invalidJSON also covers text such as [1] or "k" that
    // parses but has no object at its root.
    const Case boolCases[] = {
        {R"({"k":true})", true, {}},
        {R"({"k":false})", false, {}},
        {R"({"k":1})", true, {}},
        {R"({"k":0})", false, {}},
        {R"({"k":2})", std::nullopt, Kind::missingKey},
        {R"({"k":"true"})", std::nullopt, Kind::missingKey},
        {R"({"k":null})", std::nullopt, Kind::missingKey},
        {R"({})", std::nullopt, Kind::missingKey},
        {R"([1])", std::nullopt, Kind::invalidJSON},
        {R"(not json)", std::nullopt, Kind::invalidJSON},
        {R"("k")", std::nullopt, Kind::invalidJSON},
    };
    for (const auto& c : boolCases) {
        auto result = bridgeParameterBool(c.json, "k");
        if (c.boolValue) {
            ASSERT_TRUE(result.hasValue()) << c.json;
            EXPECT_EQ(*result, *c.boolValue) << c.json;
        } else {
            ASSERT_TRUE(result.hasError()) << c.json;
            EXPECT_EQ(result.error().kind(), c.boolError) << c.json;
            if (c.boolError == Kind::missingKey) {
                EXPECT_EQ(result.error().key(), "k");
            }
        }
    }

    EXPECT_EQ(*bridgeParameterDouble(R"({"k":2.5})", "k"), 2.5);
    EXPECT_EQ(*bridgeParameterDouble(R"({"k":-3})", "k"), -3.0);
    EXPECT_TRUE(bridgeParameterDouble(R"({"k":"2.5"})", "k").hasError());
    EXPECT_EQ(*bridgeParameterString(R"({"k":"v"})", "k"), "v");
    EXPECT_EQ(bridgeParameterString(R"({"k":5})", "k").error(), BridgeDecodeError::missingKey("k"));
}

TEST(BridgeDecode, IntegersMustBeWholeAndInRange) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> value;
    };
    // 2.0 is whole and passes. 9223372036854775808 is one above INT64_MAX and must be refused, not
    // wrapped to a negative number; 1e300 is whole too but far out of range.
    const Case cases[] = {
        {R"({"n":2})", 2},
        {R"({"n":2.0})", 2},
        {R"({"n":-7})", -7},
        {R"({"n":2.5})", std::nullopt},
        {R"({"n":"2"})", std::nullopt},
        {R"({"n":true})", std::nullopt},
        {R"({"n":9223372036854775807})", INT64_MAX},
        {R"({"n":9223372036854775808})", std::nullopt},
        {R"({"n":1e300})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parseBridgeParameters(c.json);
        ASSERT_TRUE(parsed.hasValue()) << c.json;
        EXPECT_EQ(bridgeInteger(*parsed, "n"), c.value) << c.json;
    }
}

TEST(BridgeDecode, ObjectLists) {
    // One element that is not an object, the 2 in c, refuses the whole list, while the empty
    // object in b still counts.
    auto parsed = *parseBridgeParameters(R"({"a":[],"b":[{"x":1},{}],"c":[{"x":1},2],"d":{}})");
    EXPECT_EQ(bridgeObjectList(parsed, "a")->size(), 0u);
    EXPECT_EQ(bridgeObjectList(parsed, "b")->size(), 2u);
    EXPECT_FALSE(bridgeObjectList(parsed, "c").has_value());
    EXPECT_FALSE(bridgeObjectList(parsed, "d").has_value());
    EXPECT_FALSE(bridgeObjectList(parsed, "missing").has_value());
}

TEST(BridgeDecode, LoneSurrogateEscapesAreReplaced) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {R"({"t":"\ud800"})", R"({"t":"\ufffd"})"},
        {R"({"t":"a\udc00b"})", R"({"t":"a\ufffdb"})"},
        {R"({"t":"\ud83d\ude00"})", R"({"t":"\ud83d\ude00"})"}, // a real pair stays
        {R"({"t":"\ud83d\ud83d\ude00"})", R"({"t":"\ufffd\ud83d\ude00"})"},
        {R"({"t":"\\ud800"})", R"({"t":"\\ud800"})"}, // an escaped backslash, not an escape
        {R"({"t":"\ud800\n"})", R"({"t":"\ufffd\n"})"},
        {R"({"t":"x"})", R"({"t":"x"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizeLoneSurrogateEscapes(c.in), c.out) << c.in;
}

TEST(BridgeDecode, ParsesJsonWithLoneSurrogates) {
    // What JSON.stringify writes for a string holding a lone surrogate.
    auto parsed = parseBridgeParameters(R"({"insert":"a\ud800b"})");
    ASSERT_TRUE(parsed.hasValue());
    // Split in two because a hex escape takes in every hex digit after it: \xBDb would be read as
    // one number.
    EXPECT_EQ((*parsed)["insert"].get<std::string>(), "a\xEF\xBF\xBD"
                                                      "b");
    EXPECT_EQ(*bridgeParameterString(R"({"k":"\udfff"})", "k"), "\xEF\xBF\xBD");
    EXPECT_TRUE(parseBridgeParameters(R"({"k":"\ud800)").hasError());
}

} // namespace bridgeDecodeTests
