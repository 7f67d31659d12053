/*
 * Unit tests for the Ramp and Gradient custom parameter values: reading a value at a position,
 * text and binary round trips, strict parsing, resampling and blending of two values. MakeRamp and
 * BlackToWhite set the public fields directly, so each test fixes only what it checks.
 * FromStringCase pairs an input text with whether parsing must succeed. Both parsers run over such
 * tables and then show which of two keys at the same position is kept.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/Custom/Gradient.h"
#include "PluginBase/Parameters/Custom/Ramp.h"

namespace {

using tq::Gradient;
using tq::Ramp;

// mKeys is a std::map from position to value, so the keys are held sorted by position.
Ramp MakeRamp(Ramp::Interpolation interpolation, std::initializer_list<std::pair<const float, float>> keys) {
    Ramp ramp;
    ramp.mInterpolation = interpolation;
    ramp.mKeys = keys;
    return ramp;
}

// A ramp made by type name and one with no keys both read 1 before, inside and after the unit
// interval. The default's text shows keys (0, 1) and (1, 1), and each creation by name returns a
// new object.
TEST(RampTest, DefaultAndEmptyRampsAreOneEverywhere) {
    auto value = tq::CreatePluginBaseCustomByType("Ramp");
    const auto& ramp = dynamic_cast<const Ramp&>(*value);
    Ramp empty;
    empty.mKeys.clear();
    for (float x : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f}) {
        EXPECT_EQ(ramp.GetValueAt(x), 1.0f);
        EXPECT_EQ(empty.GetValueAt(x), 1.0f);
    }
    EXPECT_EQ(ramp.ToString(), R"({"interpolation":0,"keys":[[0.0,1.0],[1.0,1.0]],"type":0})");
    EXPECT_NE(tq::CreatePluginBaseCustomByType("Ramp").get(), value.get());
}

TEST(RampTest, UnknownTypeNameFailsWithItsName) {
    try {
        // Type names are matched case-sensitively, so lowercase "ramp" fails with code 1 and a
        // message naming the type.
        tq::CreatePluginBaseCustomByType("ramp");
        FAIL();
    } catch (const tq::Exception& error) {
        EXPECT_EQ(error.GetCode(), 1);
        EXPECT_NE(std::string(error.what()).find("Failed to create a cutom parameter value of type ramp"),
                  std::string::npos);
    }
}

TEST(RampTest, EvaluatesEachInterpolation) {
    const Ramp cosine = MakeRamp(Ramp::Cosine, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    // Cosine eases between keys: at 0.25 the value is 0.5 - 0.5 cos(π/4) ≈ 0.146, and at the
    // midpoint it is exactly 0.5.
    EXPECT_FLOAT_EQ(cosine.GetValueAt(0.5f), 0.5f);
    EXPECT_NEAR(cosine.GetValueAt(0.25f), 0.5 - 0.5 * std::cos(M_PI / 4), 1e-6);

    const Ramp hold = MakeRamp(Ramp::Hold, {{0.0f, 0.2f}, {0.5f, 0.8f}});
    // Hold keeps a key's value up to the next key's position, where the next value starts. Past
    // the last key the last value stays.
    EXPECT_FLOAT_EQ(hold.GetValueAt(0.49f), 0.2f);
    EXPECT_FLOAT_EQ(hold.GetValueAt(0.5f), 0.8f);
    EXPECT_FLOAT_EQ(hold.GetValueAt(2.0f), 0.8f);

    // Key values above 1 or below 0 are clamped on reading, so 1.5 and -0.5 read as 1 and 0.
    const Ramp clamped = MakeRamp(Ramp::Linear, {{0.2f, 1.5f}, {0.8f, -0.5f}});
    EXPECT_EQ(clamped.GetValueAt(0.2f), 1.0f);
    EXPECT_EQ(clamped.GetValueAt(0.8f), 0.0f);
    // Before the first key every interpolation returns that key's value: 0.4 at x 0.1 when the
    // first key is at 0.3.
    for (auto interpolation : {Ramp::Cosine, Ramp::Linear, Ramp::Hold, Ramp::Bezier}) {
        EXPECT_EQ(MakeRamp(interpolation, {{0.3f, 0.4f}, {1.0f, 1.0f}}).GetValueAt(0.1f), 0.4f);
    }

    // An interpolation outside the known ones reads 1 everywhere, even though both keys are 0.
    Ramp unknown = MakeRamp(Ramp::Linear, {{0.0f, 0.0f}, {1.0f, 0.0f}});
    unknown.mInterpolation = Ramp::Interpolation(7);
    EXPECT_EQ(unknown.GetValueAt(0.5f), 1.0f);
}

TEST(RampTest, BezierFollowsNeighbourTangents) {
    const Ramp diagonal = MakeRamp(Ramp::Bezier, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    EXPECT_NEAR(diagonal.GetValueAt(0.5f), 0.5f, 5e-6);
    EXPECT_NEAR(diagonal.GetValueAt(0.25f), 0.2499712f, 5e-6);
    const Ramp peak = MakeRamp(Ramp::Bezier, {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}});
    EXPECT_NEAR(peak.GetValueAt(0.25f), 0.6125f, 5e-6);
}

TEST(RampTest, TextFormRoundTrips) {
    // Built with type 1 and end values 0.5 and 1.0. The text shows keys (0, 0.5) and (1, 1.0) with
    // interpolation 1, and reading it back compares equal.
    Ramp ramp(Ramp::RampType(1), 0.5f, 1.0f);
    const std::string text = ramp.ToString();
    EXPECT_EQ(text, R"({"interpolation":1,"keys":[[0.0,0.5],[1.0,1.0]],"type":1})");
    Ramp read;
    read.FromString(text);
    EXPECT_TRUE(read == ramp);

    Ramp tenth = MakeRamp(Ramp::Cosine, {{0.1f, 1.0f}});
    // Positions are written as the double value of the float, so 0.1f appears as
    // 0.10000000149011612.
    EXPECT_EQ(tenth.ToString(), R"({"interpolation":0,"keys":[[0.10000000149011612,1.0]],"type":0})");
}

struct FromStringCase {
    const char* text;
    bool accepted;
};

TEST(RampTest, FromStringAcceptsOnlyValuesItCouldHaveWritten) {
    // Accepted rows: members in any order, a repeated position, a third number in a key, a
    // fractional type and a type of 4294967295. Rejected rows: a boolean, null, negative or larger
    // type; a missing keys, type or interpolation member; keys that are not arrays of number
    // pairs; numbers outside float range; text that is not an object; trailing text; and empty
    // text.
    const FromStringCase cases[] = {
        {R"({"keys":[[0.5,0.2],[0.5,0.9]],"type":0,"interpolation":2})", true},
        {R"({"keys":[[0,1,7]],"type":1.9,"interpolation":0})", true},
        {R"({"keys":[],"type":4294967295,"interpolation":0})", true},
        {R"({"keys":[[0,1]],"type":true,"interpolation":0})", false},
        {R"({"keys":[[0,1]],"type":null,"interpolation":0})", false},
        {R"({"keys":[[0,1]],"type":-1,"interpolation":0})", false},
        {R"({"keys":[[0,1]],"type":4294967296,"interpolation":0})", false},
        {R"({"keys":[[0,1]],"type":1e20,"interpolation":0})", false},
        {R"({"keys":[[0,1]],"interpolation":0})", false},
        {R"({"keys":[[0,1]],"type":0})", false},
        {R"({"type":0,"interpolation":0})", false},
        {R"({"keys":{},"type":0,"interpolation":0})", false},
        {R"({"keys":[0.5],"type":0,"interpolation":0})", false},
        {R"({"keys":[[0.5]],"type":0,"interpolation":0})", false},
        {R"({"keys":[[0.5,"1"]],"type":0,"interpolation":0})", false},
        {R"({"keys":[[0.5,true]],"type":0,"interpolation":0})", false},
        {R"({"keys":[[0.5,null]],"type":0,"interpolation":0})", false},
        {R"({"keys":[[1e400,1]],"type":0,"interpolation":0})", false},
        {R"({"keys":[[0.5,1e39]],"type":0,"interpolation":0})", false},
        {R"([1,2])", false},
        {R"({"keys":[[0,1]],"type":0,"interpolation":0} // note)", false},
        {"", false},
    };
    for (const auto& [text, accepted] : cases) {
        Ramp ramp;
        if (accepted) {
            EXPECT_NO_THROW(ramp.FromString(text)) << text;
        } else {
            EXPECT_THROW(ramp.FromString(text), std::exception) << text;
        }
    }
    // With two keys at 0.5 the text parser keeps the first one, value 0.2.
    Ramp duplicate;
    duplicate.FromString(cases[0].text);
    ASSERT_EQ(duplicate.mKeys.size(), 1u);
    EXPECT_FLOAT_EQ(duplicate.mKeys.at(0.5f), 0.2f);
}

TEST(RampTest, FailedFromStringKeepsTheKeys) {
    // A parse that fails on the second key has already taken type 1 and interpolation 2 (Hold)
    // from the text, but mKeys still holds only the original (0.25, 0.5).
    Ramp ramp = MakeRamp(Ramp::Linear, {{0.25f, 0.5f}});
    EXPECT_THROW(ramp.FromString(R"({"keys":[[0,1],[1,"x"]],"type":1,"interpolation":2})"),
                 std::exception);
    EXPECT_EQ(ramp.mType, Ramp::RampType(1));
    EXPECT_EQ(ramp.mInterpolation, Ramp::Hold);
    EXPECT_EQ(ramp.mKeys.size(), 1u);
}

TEST(RampTest, BinaryFormChecksEveryField) {
    const Ramp ramp = MakeRamp(Ramp::Linear, {{0.0f, 0.25f}, {1.0f, 0.75f}});
    // ToBin with null returns the size it needs: 12 bytes of header and 8 per key, so 28 for two
    // keys. The key count is the 32-bit word at byte 8, as the writes below rely on.
    std::vector<unsigned char> bytes(static_cast<size_t>(ramp.ToBin(nullptr)));
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_EQ(ramp.ToBin(bytes.data()), 28);
    Ramp read;
    read.FromBin(28, bytes.data());
    EXPECT_TRUE(read == ramp);
    try {
        Ramp shortRead;
        // One byte short throws a tq::Exception whose message names the function that threw and
        // says a ramp failed to deserialize.
        shortRead.FromBin(27, bytes.data());
        FAIL();
    } catch (const tq::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("operator()"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("Failed to deserialize a ramp"), std::string::npos);
    }
    const int32_t hugeCount = 0x7fffffff;
    // A key count of INT32_MAX with only 28 bytes given must throw rather than read on.
    std::memcpy(bytes.data() + 8, &hugeCount, 4);
    EXPECT_THROW(read.FromBin(28, bytes.data()), tq::Exception);

    const float sameX[] = {0.5f, 0.1f, 0.5f, 0.9f};
    std::vector<unsigned char> duplicate(12 + sizeof(sameX));
    // Three 32-bit header words, the last a count of 2, are followed by two pairs at position 0.5.
    // Unlike the text parser, the binary reader keeps the later value, 0.9.
    const uint32_t header[] = {0, 1, 2};
    std::memcpy(duplicate.data(), header, 12);
    std::memcpy(duplicate.data() + 12, sameX, sizeof(sameX));
    read.FromBin(static_cast<long>(duplicate.size()), duplicate.data());
    ASSERT_EQ(read.mKeys.size(), 1u);
    EXPECT_FLOAT_EQ(read.mKeys.at(0.5f), 0.9f);
}

TEST(RampTest, DistributeAndInterpolate) {
    // Distribute(n) returns n positions across [0, 1]. For a flat two-key ramp they are evenly
    // spaced, 0.25 apart for n = 5.
    const auto uniform = MakeRamp(Ramp::Linear, {{0.0f, 1.0f}, {1.0f, 1.0f}}).Distribute(5);
    const std::vector<float> expected = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(uniform.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(uniform[i], expected[i], 1e-6) << i;
    }
    // Distribute(0) returns nothing, and a one-key ramp still spreads three positions as 0, 0.5
    // and 1.
    EXPECT_TRUE(Ramp().Distribute(0).empty());
    EXPECT_EQ(MakeRamp(Ramp::Linear, {{0.5f, 0.5f}}).Distribute(3), (std::vector<float>{0.0f, 0.5f, 1.0f}));

    const Ramp a = MakeRamp(Ramp::Linear, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    Ramp b = MakeRamp(Ramp::Hold, {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}});
    b.mType = Ramp::RampType(1);
    // Keys pair by order, and a's last key is reused once a runs out. So (0, 0) with (0, 1) gives
    // (0, 0.5), (1, 1) with (0.5, 0.5) gives (0.75, 0.75), and (1, 1) with (1, 0) gives (1, 0.5).
    // Interpolation and type come from a.
    const auto blended = a.Interpolate(b, 0.5);
    const auto& ramp = dynamic_cast<const Ramp&>(*blended);
    EXPECT_EQ(ramp.mKeys, (std::map<float, float>{{0.0f, 0.5f}, {0.75f, 0.75f}, {1.0f, 0.5f}}));
    EXPECT_EQ(ramp.mInterpolation, Ramp::Linear);
    EXPECT_EQ(ramp.mType, Ramp::RampType(0));

    Ramp empty;
    empty.mKeys.clear();
    Ramp result;
    // At t 0.25 the first ramp weighs 0.75. The empty ramp acts as keys (0, 1) and (1, 1), so the
    // first value is 0.75 * 1 + 0.25 * 0 = 0.75.
    result.Interpolate(0.25, empty, a);
    EXPECT_EQ(result.mKeys, (std::map<float, float>{{0.0f, 0.75f}, {1.0f, 1.0f}}));
    // Blending with or comparing to a Gradient throws std::bad_cast, so the other value must be a
    // Ramp.
    EXPECT_THROW(a.Interpolate(Gradient(), 0.5), std::bad_cast);
    EXPECT_THROW(a.IsEqual(Gradient()), std::bad_cast);
}

Gradient BlackToWhite(Gradient::KeyType type) {
    return Gradient(type, glm::vec3(0.0f), glm::vec3(1.0f));
}

TEST(GradientTest, EvaluatesKeyTypes) {
    Gradient::KeyType type = Gradient::KeyType(9);
    // The default gradient reads white at 0.3 and leaves the type out-parameter at the 9 it was
    // given.
    EXPECT_EQ(Gradient().GetValueAt(0.3f, &type), glm::vec3(1.0f));
    EXPECT_EQ(type, Gradient::KeyType(9));

    EXPECT_NEAR(BlackToWhite(Gradient::Linear).GetValueAt(0.25f, nullptr).g, 0.25f, 1e-6);
    // Smooth mixes 30 % linear with 70 % cosine: at 0.25 that is 0.3 * 0.25 + 0.7 * 0.146 ≈ 0.178.
    EXPECT_NEAR(BlackToWhite(Gradient::Smooth).GetValueAt(0.25f, nullptr).g,
                0.3 * 0.25 + 0.7 * (0.5 - 0.5 * std::cos(M_PI / 4)), 1e-6);
    EXPECT_EQ(BlackToWhite(Gradient::Hold).GetValueAt(0.25f, &type), glm::vec3(0.0f));
    EXPECT_EQ(type, Gradient::Hold);

    Gradient edges = BlackToWhite(Gradient::Linear);
    // Before the first key, the first key's colour and type are returned. Exactly on a key, that
    // key's own are returned.
    edges.mKeys = {{0.2f, {Gradient::Hold, glm::vec3(0.5f)}}, {0.8f, {Gradient::Linear, glm::vec3(1.0f)}}};
    EXPECT_EQ(edges.GetValueAt(0.1f, &type), glm::vec3(0.5f));
    EXPECT_EQ(type, Gradient::Hold);
    EXPECT_EQ(edges.GetValueAt(0.8f, &type), glm::vec3(1.0f));
    EXPECT_EQ(type, Gradient::Linear);

    Gradient empty;
    empty.mKeys.clear();
    // With no keys the colour is black and the reported type is Smooth. A sample adds alpha 1.
    EXPECT_EQ(empty.GetValueAt(0.5f, &type), glm::vec3(0.0f));
    EXPECT_EQ(type, Gradient::Smooth);
    glm::vec4 sample;
    empty.GetSamples(&sample, 1);
    EXPECT_EQ(sample, glm::vec4(0, 0, 0, 1));
}

TEST(GradientTest, SamplesSpanTheUnitInterval) {
    const Gradient gradient = BlackToWhite(Gradient::Smooth);
    std::vector<glm::vec4> samples(1024);
    // Samples run from position 0 to 1 inclusive, so sample i of 1024 is at i / 1023, with alpha
    // 1. A single sample is taken at position 0.
    gradient.GetSamples(samples.data(), 1024);
    EXPECT_EQ(samples[0], glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(samples[1023], glm::vec4(1, 1, 1, 1));
    EXPECT_EQ(samples[100], glm::vec4(gradient.GetValueAt(100.0f / 1023.0f, nullptr), 1.0f));
    glm::vec4 single;
    gradient.GetSamples(&single, 1);
    EXPECT_EQ(single, glm::vec4(0, 0, 0, 1));
}

TEST(GradientTest, TextFormKeepsInteractInfo) {
    Gradient gradient;
    const char* plain = R"({"keys":[[0.0,{"color":[1.0,1.0,1.0],"type":1}],[1.0,{"color":[1.0,1.0,1.0],"type":1}]]})";
    EXPECT_EQ(gradient.ToString(), plain);
    // interactInfo is written as a leading number member only when non-empty. Parsing text without
    // it clears it back to empty.
    gradient.mInteractInfo = "1";
    EXPECT_EQ(gradient.ToString(),
              R"({"interactInfo":1,"keys":[[0.0,{"color":[1.0,1.0,1.0],"type":1}],[1.0,{"color":[1.0,1.0,1.0],"type":1}]]})");
    gradient.FromString(plain);
    EXPECT_TRUE(gradient.mInteractInfo.empty());
    gradient.FromString(R"({"interactInfo":3,"keys":[]})");
    EXPECT_EQ(gradient.mInteractInfo, "3");
    EXPECT_NE(gradient.ToString().find(R"("interactInfo":3)"), std::string::npos);

    const Gradient original = BlackToWhite(Gradient::Hold);
    // ToBin writes exactly as many bytes as ToString has characters, and FromBin reads them back
    // to an equal gradient.
    std::string bytes(static_cast<size_t>(original.ToBin(nullptr)), '\0');
    EXPECT_EQ(original.ToBin(bytes.data()), static_cast<long>(original.ToString().size()));
    Gradient read;
    read.FromBin(static_cast<long>(bytes.size()), bytes.data());
    EXPECT_TRUE(read == original);
}

TEST(GradientTest, FromStringRefusesMalformedKeys) {
    // Repeated positions, extra colour channels, an extra pair element and a fractional type are
    // accepted. A missing keys, colour or type member, a short colour, a boolean, null or negative
    // type, out-of-range numbers and wrong shapes throw. Each such failure leaves the default two
    // keys in place.
    const FromStringCase cases[] = {
        {R"({"keys":[[0.5,{"color":[1,0,0],"type":2}],[0.5,{"color":[0,1,0],"type":0}]]})", true},
        {R"({"keys":[[0.5,{"color":[1,0,0,9],"type":2.7}, 4]]})", true},
        {R"({})", false},
        {R"({"keys":[[0.5,{"color":[1,0,0]}]]})", false},
        {R"({"keys":[[0.5,{"type":1}]]})", false},
        {R"({"keys":[[0.5,{"color":[1,0],"type":1}]]})", false},
        {R"({"keys":[[0.5,{"color":[1,0,0],"type":true}]]})", false},
        {R"({"keys":[[0.5,{"color":[1,0,0],"type":null}]]})", false},
        {R"({"keys":[[0.5,{"color":[1,0,0],"type":-2}]]})", false},
        {R"({"keys":[[0.5,{"color":[1,0,1e39],"type":1}]]})", false},
        {R"({"keys":[[1e400,{"color":[1,0,0],"type":1}]]})", false},
        {R"({"keys":[[0.5,[1,0,0]]]})", false},
        {R"({"keys":[[0.5]]})", false},
        {R"({"keys":[0.5]})", false},
        {R"({"keys":{}})", false},
    };
    for (const auto& [text, accepted] : cases) {
        Gradient gradient;
        if (accepted) {
            EXPECT_NO_THROW(gradient.FromString(text)) << text;
        } else {
            EXPECT_THROW(gradient.FromString(text), std::exception) << text;
            EXPECT_EQ(gradient.mKeys.size(), 2u) << text;
        }
    }
    Gradient duplicate;
    // The first of the two keys at 0.5 is kept: red, with type 2, which is Hold.
    duplicate.FromString(cases[0].text);
    ASSERT_EQ(duplicate.mKeys.size(), 1u);
    EXPECT_EQ(duplicate.mKeys.at(0.5f).mColor, glm::vec3(1, 0, 0));
    EXPECT_EQ(duplicate.mKeys.at(0.5f).mType, Gradient::Hold);
}

TEST(GradientTest, InterpolatePairsKeysByOrder) {
    const Gradient a = BlackToWhite(Gradient::Linear);
    Gradient b;
    // b's single key pairs with each of a's two keys. (0, black) with (0.5, red) gives (0.25,
    // (0.5, 0, 0)), and (1, white) with it gives (0.75, (1, 0.5, 0.5)). Types and interactInfo
    // come from a, whose interactInfo is empty.
    b.mKeys = {{0.5f, {Gradient::Hold, glm::vec3(1, 0, 0)}}};
    b.mInteractInfo = "2";
    const auto blended = a.Interpolate(b, 0.5);
    const auto& gradient = dynamic_cast<const Gradient&>(*blended);
    ASSERT_EQ(gradient.mKeys.size(), 2u);
    EXPECT_EQ(gradient.mKeys.at(0.25f).mColor, glm::vec3(0.5f, 0, 0));
    EXPECT_EQ(gradient.mKeys.at(0.25f).mType, Gradient::Linear);
    EXPECT_EQ(gradient.mKeys.at(0.75f).mColor, glm::vec3(1.0f, 0.5f, 0.5f));
    EXPECT_EQ(gradient.mKeys.at(0.75f).mType, Gradient::Linear);
    EXPECT_TRUE(gradient.mInteractInfo.empty());
    EXPECT_THROW(a.Interpolate(Ramp(), 0.5), std::bad_cast);
}

}  // namespace
