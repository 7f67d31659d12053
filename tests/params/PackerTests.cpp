/*
 * Exercises ParameterPacker on the small parameter set from PackerTestSupport. It covers the
 * packed part's byte layout, how each member type is filled from a source parameter or left zero,
 * script functions that complete a pack, script failures, description checks, Ramp and Gradient
 * sample tables, JSON dumps and per-thread interpreters. Most tests build a Packing from pack JSON
 * made with MemberJson and PackJson, pack one frame and read words back from the bytes. Failures
 * are compared as substrings of the message ErrorOf catches. Scripts are registered by path before
 * the manager that loads them.
 */
#include <barrier>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PackerTestSupport.h"
#include "PluginBase/Parameters/Custom/Gradient.h"
#include "PluginBase/Parameters/Custom/Ramp.h"
#include "PluginBase/Script/JSContext.h"

namespace {

using nlohmann::json;
using params_test::Packing;
using params_test::PackerDescription;
using params_test::RegisterScript;
using testing::HasSubstr;
using namespace params_test;

// The optional keys are left out entirely when arraySize is 0 or no source is given, so those
// cases test descriptions without the keys.
json MemberJson(const std::string& name, const std::string& type, int offset, int arraySize = 0,
                int source = kNoSource) {
    json member{{"name", name}, {"type", type}, {"offset", offset}};
    if (arraySize > 0) member["arraySize"] = arraySize;
    if (source != kNoSource) member["sourceParameter"] = source;
    return member;
}

// No scriptFunction key is written when the name is empty.
json PackJson(const std::string& name, int size, json members, const std::string& scriptFunction = "") {
    json pack{{"name", name}, {"sizeInBytes", size}, {"members", std::move(members)}};
    if (!scriptFunction.empty()) pack["scriptFunction"] = scriptFunction;
    return pack;
}

// Returns the message of any std::exception the call throws, or an empty string when the call
// completes. Other exception types pass through.
template <typename Function>
std::string ErrorOf(Function&& function) {
    try {
        function();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Float bit patterns let packed words be compared exactly, word for word.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Reads native-order words from any byte offset through memcpy, so unaligned offsets such as 41
// work. The bytes must reach offset + 4 * count.
std::vector<uint32_t> Words(const std::string& bytes, size_t offset, size_t count) {
    std::vector<uint32_t> words(count);
    std::memcpy(words.data(), bytes.data() + offset, 4 * count);
    return words;
}

uint64_t U64(const std::string& bytes, size_t offset) {
    uint64_t value;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}

// One pack "A" (data at byte 41 of the part) whose script object the script declares.
Packing PackingOfA(json members, const std::string& script, const std::string& scriptFunction = "",
                   const std::string& path = "Tests/pack.js", int size = 128) {
    RegisterScript(path, script);
    return Packing(PackerDescription(json::array({PackJson("A", size, std::move(members), scriptFunction)}),
                                     json::array({path})));
}

// A part with one pack named A holds 8 bytes of pack count, then four 8-byte fields: name offset
// 40, name length 1, data offset 41 and data size. The name A sits at byte 40, and the data starts
// at 41 = 8 + 32 + 1.
constexpr size_t kDataOfA = 41;

TEST(PackerTest, PartLayoutHasNoAlignment) {
    const Packing none(PackerDescription(json::array()));
    const std::string empty = none.Pack();
    // With no packs the part is only the 8-byte pack count, 0.
    ASSERT_EQ(empty.size(), 8u);
    EXPECT_EQ(U64(empty, 0), 0u);
    const tq::PluginState emptyState = StateWithPart(empty);
    EXPECT_TRUE(tq::PackedParameters(emptyState.MakeUnpacker().MakePart(tq::PluginStatePart::Type::PackedParameters))
                    .GetStructNames()
                    .empty());

    RegisterScript("Tests/a.js", "var A = {f: 0.0};");
    const Packing one(PackerDescription(json::array({PackJson("A", 8, json::array({MemberJson("f", "Float32", 4)}))}),
                                        json::array({"Tests/a.js"})));
    const std::string part = one.Pack();
    ASSERT_EQ(part.size(), 49u);
    EXPECT_EQ(U64(part, 0), 1u);
    EXPECT_EQ((std::vector{U64(part, 8), U64(part, 16), U64(part, 24), U64(part, 32)}),
              (std::vector<uint64_t>{40, 1, 41, 8}));
    EXPECT_EQ(part[40], 'A');
    // All 8 data bytes are zero: f holds 0.0, and bytes 0 to 3 belong to no member.
    EXPECT_EQ(part.substr(41), std::string(8, '\0'));
    const tq::PluginState state = StateWithPart(part);
    const tq::PackedParameters packed(state.MakeUnpacker().MakePart(tq::PluginStatePart::Type::PackedParameters));
    EXPECT_EQ(packed.GetStructInfoByName("A").mSize, 8u);
}

// Each member kind filled from a usable source, a skipped one and none, written at offset 4 of
// a 128-byte pack; the other bytes stay zero.
struct MemberCase {
    const char* type;
    int arraySize;
    int source;
    const char* init;  // the script object's initial value of the member
    std::variant<std::vector<uint32_t>, const char*> expected;
};

// Each case packs a fresh Packing with member m at offset 4, so the expected words are copied in
// from word 1. Without a script function, members with no source or a skipped one pack as zero
// whatever the script's initial value, and the checkbox packs 1 over an initial false. Worked
// sources: the XCoordinate slider's 0.5 packs as 960 on the 1920 width, the Point3 (1, 2, 3) packs
// as (1920, -3840, -5760) plus a zero padding word, and a linear Ramp sampled three times gives 0,
// 0.5, 1.
TEST(PackerTest, MemberKindsBySource) {
    const auto f = Bits;
    const uint32_t one = Bits(1.0f);
    // Two Gradient samples are black and white, each with alpha 1. Messages are matched as
    // substrings, so some cases keep only the message's end.
    const std::vector<MemberCase> cases = {
        {"Bool", 0, kCheckbox, "false", std::vector<uint32_t>{1}},
        {"Bool", 0, kSkipped, "true", std::vector<uint32_t>{0}},
        {"Bool", 0, kNoSource, "true", std::vector<uint32_t>{0}},
        {"Bool", 2, kNoSource, "[]",
         "function SetJSStructValuesFromGetter() with message \"Array of bools is not supported. Member m of struct A.\""},
        {"Int32", 0, kIntSlider, "0", std::vector<uint32_t>{7}},
        {"Int32", 0, kPopup, "0", std::vector<uint32_t>{2}},
        {"Int32", 0, kXSlider, "0", "Source parameter 3 for member m of struct A must be of type int."},
        {"Int32", 0, kSkipped, "5", std::vector<uint32_t>{0}},
        {"Int32", 0, kNoSource, "5", std::vector<uint32_t>{0}},
        {"Int32", 2, kIntSlider, "new Int32Array(2)", "Member m of struct A can't be loaded from a source parameter."},
        {"Int32", 2, kNoSource, "new Int32Array([3, 4])", std::vector<uint32_t>{0, 0}},
        {"Int32", 2, kNoSource, "[1, 2]", "function operator() with message \"Member m of struct A must be of type Int32Array.\""},
        {"Int32", 2, kNoSource, "new Float64Array(2)",
         "Member m of struct A must be of type Int32Array or Float32Array (current element size of 8)."},
        {"Int32", 2, kNoSource, "new Int32Array(0)", "Member m of struct A expected to be of length 2 but has 0."},
        {"Float32", 0, kXSlider, "0", std::vector<uint32_t>{f(960.0f)}},
        {"Float32", 0, kSkipped, "1", std::vector<uint32_t>{0}},
        {"Float32", 0, kNoSource, "1", std::vector<uint32_t>{0}},
        {"Float32", 3, kRamp, "new Float32Array(3)", std::vector<uint32_t>{0, f(0.5f), one}},
        {"Float32", 3, kSkipped, "new Float32Array([1, 2, 3])", std::vector<uint32_t>{0, 0, 0}},
        {"Float32", 1, kRamp, "new Float32Array(1)", std::vector<uint32_t>{0}},
        {"Float32", 3, kRamp, "new Float32Array(2)", "Member m of struct A expected to be of length 3 but has 2."},
        {"Float32", 3, kRamp, "new Float32Array(0)", "Member m of struct A expected to be of length 3 but has 0."},
        {"Float32", 3, kNoSource, "new Uint8Array(3)", "(current element size of 1)."},
        {"Float32", 3, kNoSource, "{}", "Member m of struct A must be of type Float32Array."},
        {"Vec2", 0, kPoint3, "new vec2(1, 2)", "Member m of struct A can't be loaded from a source parameter."},
        {"Vec2", 0, kNoSource, "new vec2(1, 2)", std::vector<uint32_t>{0, 0}},
        {"Vec2", 0, kNoSource, "{}", "Member m of struct A must be of type vec2."},
        {"Vec2", 1, kNoSource, "new Float32Array([5, 6])", std::vector<uint32_t>{0, 0}},
        {"Vec3", 0, kPoint3, "new vec3()", std::vector<uint32_t>{f(1920.0f), f(-3840.0f), f(-5760.0f), 0}},
        {"Vec3", 0, kColor, "new vec3()", std::vector<uint32_t>{f(0.25f), f(0.5f), one, 0}},
        {"Vec3", 0, kSkipped, "new vec3(1, 2, 3)", std::vector<uint32_t>{0, 0, 0, 0}},
        {"Vec3", 0, kNoSource, "new vec4(1, 2, 3, 4)", "Member m of struct A must be of type vec3."},
        {"Vec3", 1, kPoint3, "new Float32Array(4)", "Member m of struct A can't be loaded from a source parameter."},
        {"Vec4", 0, kGradient, "new vec4()", "Member m of struct A can't be loaded from a source parameter."},
        {"Vec4", 0, kNoSource, "new vec4(1, 2, 3, 4)", std::vector<uint32_t>{0, 0, 0, 0}},
        {"Vec4", 2, kGradient, "new Float32Array(8)", std::vector<uint32_t>{0, 0, 0, one, one, one, one, one}},
        {"Vec4", 2, kGradient, "new Float32Array(4)",
         "function PackStructFromJSValues() with message \"Member m of struct A expected to be of length 8 but has 4.\""},
        // A Gradient source with no whole sample to fill.
        {"Vec4", 2, kGradient, "new Float32Array(3)",
         "function operator() with message \"Member m of struct A expected to be of length 8 but has 3.\""},
        {"Vec4", 1, kGradient, "new Float32Array(1)", "Member m of struct A expected to be of length 4 but has 1."},
        {"Vec4", 1, kSkipped, "new Float32Array(4)", std::vector<uint32_t>(4, 0)},
        {"Vec4", 2, kSkipped, "new Float32Array(8)", std::vector<uint32_t>(8, 0)},
        {"Mat4x4", 0, kNoSource, "mat4x4.makeIdentity()", std::vector<uint32_t>(16, 0)},
        {"Mat4x4", 0, kIntSlider, "new mat4x4()", "Member m of struct A can't be loaded from a source parameter."},
        {"Mat4x4", 0, kNoSource, "new vec4()", "Member m of struct A must be of type mat4x4."},
        {"Mat4x4", 1, kNoSource, "[]", "Array of mat4x4 is not supported. Member m of struct A."},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const MemberCase& c = cases[i];
        // SCOPED_TRACE names the failing case's index, type, array size, source and initial value.
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.type << "[" << c.arraySize << "] from "
                                        << c.source << " = " << c.init);
        const Packing packing = PackingOfA(json::array({MemberJson("m", c.type, 4, c.arraySize, c.source)}),
                                           std::string("var A = {m: ") + c.init + "};");
        std::string bytes;
        const std::string error = ErrorOf([&] { bytes = packing.Pack(); });
        // An expected message means Pack must fail with that text, and the bytes are not checked.
        if (const auto* message = std::get_if<const char*>(&c.expected)) {
            EXPECT_THAT(error, HasSubstr(*message));
            continue;
        }
        ASSERT_EQ(error, "");
        const auto& words = std::get<std::vector<uint32_t>>(c.expected);
        // The whole 128-byte pack as 32 words, zero except for the member's words from word 1 on.
        std::vector<uint32_t> expected(32, 0);
        std::copy(words.begin(), words.end(), expected.begin() + 1);
        EXPECT_EQ(Words(bytes, kDataOfA, 32), expected);
    }
}

// Offsets in words: the Vec3 v at 16 is words 4 to 7, n and big are words 8 and 9, text is word
// 10, and the matrix at 48 is words 12 to 27.
TEST(PackerTest, ScriptFunctionCompletesThePack) {
    const Packing packing = PackingOfA(
        json::array({MemberJson("one", "Bool", 0), MemberJson("yes", "Bool", 4), MemberJson("v", "Vec3", 16),
                     MemberJson("n", "Int32", 32), MemberJson("big", "Int32", 36), MemberJson("text", "Float32", 40),
                     MemberJson("m", "Mat4x4", 48)}),
        "var A = {one: false, yes: false, v: new vec3(0, 0, 0), n: 0, big: 0, text: 0, m: new mat4x4()};"
        "function Complete(g) {"
        "  A.one = 1; A.yes = true; A.v.z = 0.1; A.n = g.Get(1) * -2.9; A.big = 1e12; A.text = 'x';"
        "  A.m.setMul(mat4x4.makeTranslate(1, 2, 3), mat4x4.makeScale(2, 2, 2));"
        "}",
        "Complete");
    const std::string bytes = packing.Pack();
    const std::vector<uint32_t> words = Words(bytes, kDataOfA, 28);
    EXPECT_EQ(words[0], 0u);  // the number 1 is not true
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ((std::vector(words.begin() + 4, words.begin() + 8)), (std::vector<uint32_t>{0, 0, Bits(0.1f), 0}));
    // Get(1) reads the int slider's 7, and 7 * -2.9 = -20.3 packs as -20.
    EXPECT_EQ(static_cast<int32_t>(words[8]), -20);
    // 1e12 is beyond the int32 range and packs as INT32_MAX.
    EXPECT_EQ(static_cast<int32_t>(words[9]), INT32_MAX);
    // The string 'x' packs as NaN.
    float text;
    std::memcpy(&text, &words[10], 4);
    EXPECT_TRUE(std::isnan(text));
    // Translate times scale gives a column-major matrix with 2 on the diagonal and the translation
    // 1, 2, 3 in the first three words of the last column.
    EXPECT_EQ((std::vector(words.begin() + 12, words.begin() + 28)),
              (std::vector<uint32_t>{Bits(2), 0, 0, 0, 0, Bits(2), 0, 0, 0, 0, Bits(2), 0, Bits(1), Bits(2), Bits(3),
                                     Bits(1)}));
}

TEST(PackerTest, ScriptFailuresAreReportedEveryFrame) {
    const std::string script =
        "var A = {n: 0}; var kept;"
        "function Throws(g) { throw new Error('boom'); }"
        "function Keeps(g) { if (kept) { kept.Get(1); } kept = g; }"
        "function BadIndex(g) { g.Get(99); }";
    const auto packing = [&](const std::string& function) {
        return PackingOfA(json::array({MemberJson("n", "Int32", 0)}), script, function, "Tests/failing.js");
    };

    const Packing throws = packing("Throws");
    // Both frames fail the same way, so a failure does not stop the next frame from calling the
    // script again.
    for (int frame = 0; frame < 2; ++frame) {
        const std::string error = ErrorOf([&] { throws.Pack(); });
        EXPECT_THAT(error, HasSubstr("Failed to call duk_pcall(script, 1): Error: boom"));
        EXPECT_THAT(error, HasSubstr("Tests/failing.js"));
    }
    EXPECT_THAT(ErrorOf([&] { packing("Missing").Pack(); }),
                HasSubstr("Failed to call duk_pcall(script, 1): TypeError"));

    const Packing keeps = packing("Keeps");
    EXPECT_EQ(ErrorOf([&] { keeps.Pack(); }), "");
    // The first frame stores its getter in kept. The second frame calls that stored getter and
    // gets a TypeError.
    EXPECT_THAT(ErrorOf([&] { keeps.Pack(); }), HasSubstr("Failed to call duk_pcall(script, 1): TypeError"));

    const Packing badIndex = packing("BadIndex");
    EXPECT_THROW(badIndex.Pack(), std::out_of_range);  // the getter's own failure, unchanged
    EXPECT_THROW(badIndex.Pack(), std::out_of_range);

    // A script that declares only B leaves A undeclared, and this is reported as A not being an
    // object.
    EXPECT_THAT(ErrorOf([&] { PackingOfA(json::array(), "var B = {};").Pack(); }),
                HasSubstr("\"Struct A must be an object.\""));
}

TEST(PackerTest, ScriptLoadingFailuresRetryOnTheNextFrame) {
    RegisterScript("Tests/broken.js", "var A = ;");
    RegisterScript("Tests/throwing.js", "var A = {}; throw new Error('load');");
    const json packs = json::array({PackJson("A", 4, json::array())});

    // A syntax error fails at compile time, and the message names the script's path.
    const Packing broken(PackerDescription(packs, json::array({"Tests/broken.js"})));
    const std::string compile = ErrorOf([&] { broken.Pack(); });
    EXPECT_THAT(compile, HasSubstr("Failed to call duk_pcompile_lstring_filename(mContext, flags, code.data(), "
                                   "code.size()): SyntaxError"));
    EXPECT_THAT(compile, HasSubstr("Tests/broken.js"));

    const Packing throwing(PackerDescription(packs, json::array({"Tests/throwing.js"})));
    // The throwing script is run again on the second frame and fails again with the same error.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_THAT(ErrorOf([&] { throwing.Pack(); }), HasSubstr("Failed to call duk_pcall(*context, 0): Error: load"));
    }

    const Packing missing(PackerDescription(packs, json::array({"Tests/missing.js"})));
    EXPECT_THAT(ErrorOf([&] { missing.Pack(); }), HasSubstr("Failed to open text file \"Tests/missing.js\""));
}

// The description is checked when the manager loads.
TEST(PackerTest, DescriptionChecks) {
    const auto errorOf = [](json packs) {
        return ErrorOf([&] { params_test::LoadManager(tq::HostKind::Generic, PackerDescription(packs)); });
    };
    const auto a = [](json members) { return json::array({PackJson("A", 16, std::move(members))}); };
    EXPECT_THAT(errorOf(a(json::array({MemberJson("m", "Float", 0)}))), HasSubstr("Unknown member type of Float"));
    // Each of these breaks the 16-byte size: a Vec4 at 4 ends at 20, one has a negative offset,
    // one is a billion-element array, and one has an offset of INT32_MAX.
    for (const json& member : {MemberJson("m", "Vec4", 4), MemberJson("m", "Float32", -4),
                               MemberJson("m", "Float32", 0, 1000000000), MemberJson("m", "Int32", 2147483647)}) {
        EXPECT_THAT(errorOf(a(json::array({member}))), HasSubstr("Member m of struct A does not fit into 16 bytes."))
            << member;
    }
    // A Vec4 at 0 fills the 16 bytes exactly and is accepted.
    EXPECT_EQ(errorOf(a(json::array({MemberJson("m", "Vec4", 0)}))), "");
    EXPECT_THAT(errorOf(json::array({PackJson("A", 4, json::array()), PackJson("A", 4, json::array())})),
                HasSubstr("Struct A is declared more than once."));
    // A member without an offset fails with nlohmann's missing-key message.
    EXPECT_THAT(errorOf(json::array({PackJson("A", 4, json::array({{{"name", "m"}, {"type", "Int32"}}}))})),
                HasSubstr("key 'offset' not found"));

    tq::ParameterPacker::Member member;
    // A type value of 7 is not one that GetArrayElementValuesCount handles, so it throws.
    member.type = static_cast<tq::ParameterPacker::MemberType>(7);
    EXPECT_THAT(ErrorOf([&] { member.GetArrayElementValuesCount(); }), HasSubstr("Inexpected member type of 7"));
}

// Tables of 1024 samples equal the values' own evaluation bit for bit; a new text is sampled
// again, the same text reuses the samples.
TEST(PackerTest, RampAndGradientTablesMatchTheirValues) {
    const std::string rampText1 = R"({"interpolation":3,"keys":[[0.0,0.2],[0.3,0.9],[0.7,0.1],[1.0,0.6]],"type":0})";
    const std::string rampText2 = R"({"interpolation":0,"keys":[[0.1,1.0],[0.5,0.0],[0.9,1.0]],"type":0})";
    const std::string gradientText =
        R"({"keys":[[0.0,{"color":[1.0,0.0,0.0],"type":1}],[0.4,{"color":[0.0,1.0,0.0],"type":2}],)"
        R"([0.6,{"color":[0.0,0.0,1.0],"type":0}],[1.0,{"color":[1.0,1.0,1.0],"type":1}]]})";
    RegisterScript("Tests/tables.js", "var T = {r: new Float32Array(1024), g: new Float32Array(4096)};");
    // Pack T is 20480 bytes. The ramp table r at 0 takes 1024 * 4 = 4096 bytes, and the gradient
    // table g at 4096 takes 1024 * 16 = 16384.
    Packing tables(PackerDescription(
        json::array({PackJson("T", 20480,
                              json::array({MemberJson("r", "Float32", 0, 1024, kRamp),
                                           MemberJson("g", "Vec4", 4096, 1024, kGradient)}))}),
        json::array({"Tests/tables.js"})));
    // The data offset of the single pack, the same sum as kDataOfA.
    const size_t data = 8 + 32 + 1;

    const auto expectTables = [&](const std::string& rampText) {
        tq::Ramp ramp;
        ramp.FromString(rampText);
        std::vector<float> rampSamples(1024);
        for (int i = 0; i < 1024; ++i) {
            // The ramp is sampled at i / 1023, so the first sample is at 0 and the last at 1.
            rampSamples[i] = ramp.GetValueAt(static_cast<float>(i) / 1023.0f);
        }
        tq::Gradient gradient;
        gradient.FromString(gradientText);
        std::vector<glm::vec4> colors(1024);
        gradient.GetSamples(colors.data(), 1024);
        const std::string bytes = tables.Pack();
        EXPECT_EQ(std::memcmp(bytes.data() + data, rampSamples.data(), 4096), 0);
        EXPECT_EQ(std::memcmp(bytes.data() + data + 4096, colors.data(), 16384), 0);
    };
    // The host texts for ids 15 and 16 are the Ramp and Gradient values the tables are sampled
    // from.
    params_test::FakeHost& host = tables.host;
    host.texts["15"] = rampText1;
    host.texts["16"] = gradientText;
    expectTables(rampText1);
    // Packing the same text again must give the same bytes.
    expectTables(rampText1);
    host.texts["15"] = rampText2;
    expectTables(rampText2);
    // An unparsable ramp text fails the frame with the parse error.
    host.texts["15"] = "{}";
    EXPECT_THAT(ErrorOf([&] { tables.Pack(); }), HasSubstr("key 'type' not found"));
}

// The dump is fed back through PackFromJson twice, once as the parsed object and once after a text
// round trip, and both must rebuild identical bytes.
TEST(PackerTest, JsonDumpRebuildsTheSameBytes) {
    // The last member m, at 96 with its 64 bytes, ends exactly at the pack's size of 160.
    const Packing packing = PackingOfA(
        json::array({MemberJson("b", "Bool", 0, 0, kCheckbox), MemberJson("i", "Int32", 4),
                     MemberJson("f", "Float32", 8, 0, kXSlider), MemberJson("v", "Vec3", 16, 0, kPoint3),
                     MemberJson("w", "Vec4", 32), MemberJson("r", "Float32", 48, 3, kRamp),
                     MemberJson("a", "Vec3", 64, 2), MemberJson("m", "Mat4x4", 96)}),
        "var A = {b: false, i: 0, f: 0, v: new vec3(), w: new vec4(), r: new Float32Array(3),"
        "         a: new Float32Array(8), m: new mat4x4()};"
        "function Fill(g) { A.i = -12; A.w.y = 0.3; A.a[7] = 2.5; A.m.setIdentity(); }",
        "Fill", "Tests/dump.js", 160);
    const std::string bytes = packing.Pack();
    const tq::PluginState state = StateWithPart(bytes);
    const tq::ParameterPacker& packer = *packing.manager->GetPacker();
    const json dump = state.MakeUnpacker().DumpJson(packer)["PackedParameters"];
    EXPECT_EQ(dump["A"]["i"], -12);
    EXPECT_EQ(dump["A"]["a"].size(), 8u);  // each Vec3 element with its padding value
    EXPECT_EQ(dump["A"]["v"].size(), 3u);

    for (const json& form : {dump, json::parse(dump.dump())}) {
        tq::PluginState rebuilt;
        {
            tq::PluginStatePacker part = rebuilt.MakePacker(tq::PluginStatePart::Type::PackedParameters);
            packer.PackFromJson(part, form);
        }
        const tq::PluginStatePart part = rebuilt.MakeUnpacker().MakePart(tq::PluginStatePart::Type::PackedParameters);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.mData), part.mSize), bytes);
    }

    // packFrom changes only r in the dump and packs it again into a new state.
    const auto packFrom = [&](const json& value) {
        json changed = dump;
        changed["A"]["r"] = value;
        tq::PluginState rebuilt;
        tq::PluginStatePacker part = rebuilt.MakePacker(tq::PluginStatePart::Type::PackedParameters);
        packer.PackFromJson(part, changed);
    };
    // A single number is accepted for the three-element r.
    EXPECT_EQ(ErrorOf([&] { packFrom(0); }), "");
    EXPECT_THAT(ErrorOf([&] { packFrom(json::array({1, 2})); }), HasSubstr("Member r of struct A must be of size 3 but not of 2)."));
    EXPECT_THAT(ErrorOf([&] { packFrom("x"); }), HasSubstr("Member r of struct A must be an array or number."));
}

// Two threads packing first at once each build their interpreter and run the scripts once.
TEST(PackerTest, EachThreadRunsTheScriptsOnce) {
    // The script adds one to loads each time it runs in an interpreter, and Count copies that
    // count into the pack. A 1 in the second frame therefore means the thread ran the script once
    // and kept its interpreter for that frame.
    const Packing packing = PackingOfA(json::array({MemberJson("loads", "Int32", 0), MemberJson("r", "Float32", 4, 1024, kRamp)}),
                                       "var loads = (typeof loads === 'number' ? loads : 0) + 1;"
                                       "var A = {loads: 0, r: new Float32Array(1024)};"
                                       "function Count(g) { A.loads = loads; }",
                                       "Count", "Tests/count.js", 4100);
    // The barrier holds both threads until each has its getter, so their first packs start
    // together.
    std::barrier start(2);
    std::string frames[2];
    const auto packTwice = [&](int thread) {
        params_test::FakeGetter getter(*packing.manager,
                                       params_test::SceneSpatialValues(tq::HostKind::DaVinciResolve, 1920, 1080),
                                       packing.host);
        start.arrive_and_wait();
        tq::PluginState state;
        for (int frame = 0; frame < 2; ++frame) {
            tq::PluginStatePacker part = state.MakePacker(tq::PluginStatePart::Type::PackedParameters);
            packing.manager->GetPacker()->PackFromGetter(part, getter);
        }
        const tq::PluginStatePart part = state.MakeUnpacker().MakePart(tq::PluginStatePart::Type::PackedParameters);
        frames[thread].assign(reinterpret_cast<const char*>(part.mData), part.mSize);
    };
    std::thread first(packTwice, 0);
    std::thread second(packTwice, 1);
    first.join();
    second.join();
    EXPECT_EQ(Words(frames[0], kDataOfA, 1), std::vector<uint32_t>{1});
    // Both threads produce the same bytes, including the ramp table.
    EXPECT_EQ(frames[0], frames[1]);
}

// Exposes the calling thread's interpreter so that a test can install a native in it.
class ExposedPacker : public tq::ParameterPacker {
public:
    using ParameterPacker::GetScriptContext;
    using ParameterPacker::ParameterPacker;
};

// duk_fatal does not return; the return statement only satisfies the native's signature.
duk_ret_t ForceFatal(duk_context* context) {
    duk_fatal(context, "forced by a test");
    return 0;
}

// Installs a native that takes no arguments as a global in the given interpreter, or installs true
// when native is null. Protect must report no failure.
void SetGlobal(const tq::JSContext& script, const char* name, duk_c_function native) {
    ASSERT_FALSE(script.Protect([&](duk_context* context) {
        if (native != nullptr) {
            duk_push_c_function(context, native, 0);
        } else {
            duk_push_true(context);
        }
        duk_put_global_string(context, name);
    }));
}

// A fatal error abandons the thread's interpreter; script errors keep it. Every frame leaves the
// interpreter's value stack as it found it.
TEST(PackerTest, FatalErrorFailsTheFrameAndTheNextBuildsAFreshInterpreter) {
    // forceFatal exists only in the interpreter it is installed into, and failOnce is set to true
    // only in the fresh one.
    RegisterScript("Tests/fatal.js", "var A = {n: 0}; var failOnce = false;"
                                     "function Run(g) {"
                                     "  if (typeof forceFatal === 'function') { forceFatal(); }"
                                     "  if (failOnce) { failOnce = false; throw new Error('once'); }"
                                     "  A.n = 1;"
                                     "}");
    const std::string description = PackerDescription(
        json::array({PackJson("A", 4, json::array({MemberJson("n", "Int32", 0)}), "Run")}), json::array({"Tests/fatal.js"}));
    const Packing packing(description);
    // A second packer over the same manager and description, used through Pack(packer) so the test
    // can reach its interpreter.
    const ExposedPacker packer(*packing.manager, json::parse(description));
    // The native goes into this thread's current interpreter, so the first frame fails fatally.
    SetGlobal(packer.GetScriptContext(), "forceFatal", ForceFatal);
    EXPECT_THAT(ErrorOf([&] { packing.Pack(packer); }),
                HasSubstr("Script interpreter failed with a fatal error: forced by a test"));

    // The next frame builds a fresh interpreter without forceFatal, so the script sets n to 1.
    EXPECT_EQ(Words(packing.Pack(packer), kDataOfA, 1), std::vector<uint32_t>{1});
    const tq::JSContext& fresh = packer.GetScriptContext();
    EXPECT_EQ(duk_get_top(fresh.mContext), 0);
    SetGlobal(fresh, "failOnce", nullptr);
    EXPECT_THAT(ErrorOf([&] { packing.Pack(packer); }), HasSubstr("Failed to call duk_pcall(script, 1): Error: once"));
    // A script error keeps the interpreter: its address is unchanged, and its stack is empty
    // again.
    EXPECT_EQ(&packer.GetScriptContext(), &fresh);
    EXPECT_EQ(duk_get_top(fresh.mContext), 0);
    // The failing run reset failOnce, so this frame packs 1.
    EXPECT_EQ(Words(packing.Pack(packer), kDataOfA, 1), std::vector<uint32_t>{1});
}

// Values written with SetCustom go into the shared host, and the Packing's own getter reads them
// back as equal Ramp and Gradient values.
TEST(CustomValuesTest, SetCustomThenCustomGetterGivesAnEqualValue) {
    Packing packing(PackerDescription(json::array()));
    const params_test::FakeSetter setter(*packing.manager,
                                         params_test::SceneSpatialValues(tq::HostKind::DaVinciResolve, 1920, 1080),
                                         packing.host);
    tq::Ramp ramp(tq::Ramp::RampType(1), 0.25f, 0.75f);
    ramp.mInterpolation = tq::Ramp::Bezier;
    ramp.mKeys[0.5f] = 0.1f;
    setter.SetCustom(kRamp, ramp);
    tq::Gradient gradient(tq::Gradient::Hold, glm::vec3(0.1f, 0.2f, 0.3f), glm::vec3(1.0f));
    gradient.mInteractInfo = "1";
    setter.SetCustom(kGradient, gradient);
    using Getter = tq::ParameterCurrentValueGetter;
    EXPECT_TRUE(Getter::CustomGetter<tq::Ramp>::Get(packing.getter, kRamp)->IsEqual(ramp));
    EXPECT_TRUE(Getter::CustomGetter<tq::Gradient>::Get(packing.getter, kGradient)->IsEqual(gradient));
    // The host records the Gradient saved as a string under id 16, with its interactInfo in the
    // text.
    EXPECT_THAT(packing.host.calls, testing::Contains(HasSubstr("DoSetCustomString 16 Gradient {\"interactInfo\":1")));
}

}  // namespace
