// nimbrel-render: its command line, parameter values decoded by declared type, the image files
// it writes, and the tool itself rendering the pattern bundle.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/packing.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <sys/wait.h>

#include "ImageWriter.h"
#include "Options.h"
#include "ParameterValues.h"
#include "PatternEffect.h"
#include "ofxhost/Host.h"

namespace {

using namespace nimbrel_render;
using nlohmann::json;

// Turns a std::exception into its message and a normal return into "no failure", so a missing
// throw shows up as a string mismatch. Other exception types pass through.
std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// Files go under the build folder's tests directory with a common prefix; repeated names are
// simply overwritten.
std::filesystem::path TempPath(const std::string& name) {
    return std::filesystem::path(NIMBREL_BINARY_DIR) / "tests" / ("nimbrel-render-" + name);
}

// A decoded PNG: channels per pixel 4, samples of 8 or 16 bits as integers, rows from the top.
struct Png {
    int mWidth = 0;
    int mHeight = 0;
    int mBitDepth = 0;
    // Each row holds 4 * mWidth samples, RGBA in pixel order.
    std::vector<std::vector<uint16_t>> mRows;

    uint16_t At(int x, int y, int c) const { return mRows[size_t(y)][size_t(4 * x + c)]; }
};

// Decodes with libpng as stored, without transforms. The file closes through the unique_ptr on
// every path, including the throws.
Png ReadPng(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        throw std::runtime_error("no file " + path.string());
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point, which frees its structures and turns
    // the error into an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("bad PNG " + path.string());
    }
    png_init_io(png, file.get());
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    Png result;
    result.mWidth = int(png_get_image_width(png, info));
    result.mHeight = int(png_get_image_height(png, info));
    result.mBitDepth = png_get_bit_depth(png, info);
    const bool rgba = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA;
    png_bytepp rows = png_get_rows(png, info);
    // Only RGBA images fill mRows; any other colour type leaves it empty.
    for (int y = 0; rgba && y < result.mHeight; ++y) {
        std::vector<uint16_t>& row = result.mRows.emplace_back();
        for (int i = 0; i < 4 * result.mWidth; ++i) {
            // Sixteen-bit samples are big-endian, high byte first: the bytes 0x01, 0x02 read as
            // 258.
            row.push_back(result.mBitDepth == 8 ? rows[y][i] : uint16_t(rows[y][2 * i] << 8 | rows[y][2 * i + 1]));
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

// A decoded PFM: RGB floats, rows from the top.
struct Pfm {
    std::string mHeader;
    std::vector<float> mFloats;  // as stored: bottom row first
};

// The header is three text lines: "PF", the size and the scale, where a negative scale marks
// little-endian floats. The floats are then read raw into memory.
Pfm ReadPfm(const std::filesystem::path& path, int width, int height) {
    std::ifstream file(path, std::ios::binary);
    Pfm pfm;
    std::string line;
    for (int i = 0; i < 3 && std::getline(file, line); ++i) {
        pfm.mHeader += line + "\n";
    }
    // A 3 x 2 image needs 18 floats, that is 72 bytes. A short file fails the expectation below,
    // and the floats it did not reach stay 0.
    pfm.mFloats.resize(size_t(width) * size_t(height) * 3);
    file.read(reinterpret_cast<char*>(pfm.mFloats.data()), std::streamsize(pfm.mFloats.size() * sizeof(float)));
    EXPECT_TRUE(file) << "short PFM " << path;
    return pfm;
}

// Options after the bundle come in any order, and repeated --set values are kept in command-line
// order. The window may hold negative values and equal Y values. Without options the host is
// Generic, the depth Byte, there is no size or window, and export and output stay empty.
TEST(NimbrelRenderOptions, ReadsEveryOption) {
    const Options options = ParseOptions({"X.ofx.bundle", "--host", "nuke", "--size", "64x32", "--window",
                                          "-3,4,60,4", "--depth", "half", "--time", "5.5", "--values", "v.json",
                                          "--set", "2=0.5", "--set", "11=Throw", "--export", "scene",
                                          "--output", "out.png"});
    EXPECT_EQ(options.mBundle, "X.ofx.bundle");
    EXPECT_EQ(options.mHostKind, ofxhost::HostKind::Nuke);
    EXPECT_EQ(options.mSize, (std::pair<int, int>(64, 32)));
    ASSERT_TRUE(options.mWindow);
    EXPECT_EQ((std::array{options.mWindow->x1, options.mWindow->y1, options.mWindow->x2, options.mWindow->y2}),
              (std::array{-3, 4, 60, 4}));
    EXPECT_EQ(options.mDepth, PixelDepth::Half);
    EXPECT_EQ(options.mTime, 5.5);
    EXPECT_EQ(options.mValuesFile, "v.json");
    ASSERT_EQ(options.mSettings.size(), 2u);
    EXPECT_EQ(options.mSettings[1].mId, "11");
    EXPECT_EQ(options.mSettings[1].mValue, "Throw");
    EXPECT_EQ(options.mExport, "scene");
    EXPECT_EQ(options.mOutput, "out.png");

    const Options defaults = ParseOptions({"X.ofx.bundle"});
    EXPECT_EQ(defaults.mHostKind, ofxhost::HostKind::Generic);
    EXPECT_FALSE(defaults.mSize);
    EXPECT_FALSE(defaults.mWindow);
    EXPECT_EQ(defaults.mDepth, PixelDepth::Byte);
    EXPECT_TRUE(defaults.mExport.empty());
    EXPECT_TRUE(defaults.mOutput.empty());
}

// Failures are compared as exact messages. A number too large for its field, such as 9999999999,
// is refused like any other bad number, and a trailing comma, a decimal or an empty field in
// --window all give the same four-integers message. Reversed bounds get their own message.
TEST(NimbrelRenderOptions, RefusesBadCommandLines) {
    const std::pair<std::vector<std::string_view>, std::string> cases[] = {
        {{}, "no bundle given"},
        {{"a", "b"}, "unexpected argument \"b\""},
        {{"a", "--bogus", "1"}, "unknown option \"--bogus\""},
        {{"a", "--output"}, "--output needs a value"},
        {{"a", "--export"}, "--export needs a value"},
        {{"a", "--host", "fusion"}, "unknown host \"fusion\""},
        {{"a", "--depth", "double"}, "unknown depth \"double\""},
        {{"a", "--size", "64"}, "--size needs WIDTHxHEIGHT, not \"64\""},
        {{"a", "--size", "0x5"}, "the width must be a positive integer, not \"0\""},
        {{"a", "--size", "5x9999999999"}, "the height must be a positive integer, not \"9999999999\""},
        {{"a", "--window", "1,2,3"}, "--window needs four integers X0,Y0,X1,Y1, not \"1,2,3\""},
        {{"a", "--window", "1,2,3,4,"}, "--window needs four integers X0,Y0,X1,Y1, not \"1,2,3,4,\""},
        {{"a", "--window", "1,2,3.5,4"}, "--window needs four integers X0,Y0,X1,Y1, not \"1,2,3.5,4\""},
        {{"a", "--window", "1,,3,4"}, "--window needs four integers X0,Y0,X1,Y1, not \"1,,3,4\""},
        {{"a", "--window", "0,0,9999999999,1"}, "--window needs four integers X0,Y0,X1,Y1, not \"0,0,9999999999,1\""},
        {{"a", "--window", "5,0,4,1"}, "--window needs X0 <= X1 and Y0 <= Y1, not \"5,0,4,1\""},
        {{"a", "--time", "soon"}, "--time needs a number, not \"soon\""},
        {{"a", "--set", "=3"}, "--set needs ID=VALUE, not \"=3\""},
        {{"a", "--set", "7"}, "--set needs ID=VALUE, not \"7\""},
    };
    for (const auto& [arguments, failure] : cases) {
        EXPECT_EQ(FailureOf([&] { ParseOptions(arguments); }), failure);
    }
}

// Parameters are held through unique_ptr, so a reference returned by Make stays valid while later
// calls grow the vector. Every parameter gets the id "12", which the failure messages below quote.
class ParameterDecoding : public ::testing::Test {
protected:
    ofxhost::Param& Make(const std::string& type) {
        mParams.push_back(std::make_unique<ofxhost::Param>(mHost, "test", "12", type));
        return *mParams.back();
    }

    ofxhost::Host mHost;
    std::vector<std::unique_ptr<ofxhost::Param>> mParams;
};

// ParamValue is {integers, doubles, string}, and the slot is chosen by the declared type, not by
// the JSON type. Doubles accept text or a number, and multi-component types accept a comma list,
// exponents included, or a JSON array. Booleans accept "true", "0" or a JSON bool as 1 or 0.
// Choices take a label ("Throw" is index 1) or the index as text. A custom value is stored as
// compact JSON text.
TEST_F(ParameterDecoding, DecodesByDeclaredType) {
    ofxhost::Param& choice = Make(kOfxParamTypeChoice);
    choice.Props().DeclareString(kOfxParamPropChoiceOption, {"Pattern", "Throw", "Nothing"});
    struct Case {
        ofxhost::Param& mParam;
        json mValue;
        ofxhost::ParamValue mExpected;
    };
    const Case cases[] = {
        {Make(kOfxParamTypeDouble), "0.25", {{}, {0.25}, {}}},
        {Make(kOfxParamTypeDouble), 3, {{}, {3.0}, {}}},
        {Make(kOfxParamTypeDouble3D), "1,-2.5,3e2", {{}, {1.0, -2.5, 300.0}, {}}},
        {Make(kOfxParamTypeRGB), json::array({0.1, 0.2, 0.3}), {{}, {0.1, 0.2, 0.3}, {}}},
        {Make(kOfxParamTypeInteger), "-7", {{-7}, {}, {}}},
        {Make(kOfxParamTypeBoolean), "true", {{1}, {}, {}}},
        {Make(kOfxParamTypeBoolean), "0", {{0}, {}, {}}},
        {Make(kOfxParamTypeBoolean), true, {{1}, {}, {}}},
        {choice, "Throw", {{1}, {}, {}}},
        {choice, "2", {{2}, {}, {}}},
        {Make(kOfxParamTypeString), "/tmp/a b.ply", {{}, {}, "/tmp/a b.ply"}},
        {Make(kOfxParamTypeCustom), json{{"keys", json::array()}}, {{}, {}, R"({"keys":[]})"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeValue(c.mParam, c.mValue), c.mExpected) << c.mParam.Type() << " " << c.mValue;
    }
}

// Refused are unreadable text, a count that does not match the type's components, a trailing
// comma, a fraction or 3000000000 for an integer, anything but the known boolean spellings, a
// choice label that does not exist, an index outside 0 to 1, a number for a string, and any value
// at all for a push button. rfind from position 0 checks the common "needs" prefix.
TEST_F(ParameterDecoding, RefusesValuesTheTypeCannotHold) {
    ofxhost::Param& choice = Make(kOfxParamTypeChoice);
    choice.Props().DeclareString(kOfxParamPropChoiceOption, {"A", "B"});
    const std::pair<ofxhost::Param*, json> cases[] = {
        {&Make(kOfxParamTypeDouble), "abc"},      {&Make(kOfxParamTypeDouble), "1,2"},
        {&Make(kOfxParamTypeDouble2D), "1"},      {&Make(kOfxParamTypeDouble), "1,"},
        {&Make(kOfxParamTypeInteger), "1.5"},     {&Make(kOfxParamTypeInteger), "3000000000"},
        {&Make(kOfxParamTypeBoolean), "2"},       {&Make(kOfxParamTypeBoolean), "yes"},
        {&choice, "C"},                          {&choice, "2"},
        {&choice, "-1"},                         {&Make(kOfxParamTypeString), 5},
        {&Make(kOfxParamTypePushButton), "1"},
    };
    for (const auto& [param, value] : cases) {
        const std::string failure = FailureOf([&] { DecodeValue(*param, value); });
        EXPECT_EQ(failure.rfind("parameter 12 (" + param->Type() + ") needs ", 0), 0u) << failure;
    }
    // With two options the bound in the message is 2.
    EXPECT_EQ(FailureOf([&] { DecodeValue(choice, "C"); }),
              "parameter 12 (OfxParamTypeChoice) needs an option index below 2 or an option's label, not \"C\"");
}

// An id may be a JSON integer or text and is kept as text; the value stays JSON. Each bad file
// must name its path in the failure: an object instead of an array, an entry without an id, a
// fractional id, truncated JSON, or an empty file. Each write truncates the previous content.
TEST(NimbrelRenderValuesFile, ReadsIdsAndValues) {
    const auto path = TempPath("values.json");
    std::ofstream(path) << R"([{"id": 2, "value": 0.5}, {"id": "11", "value": "Nothing"}, {"id": 8, "value": true}])";
    const std::vector<ParameterSetting> settings = ReadValuesFile(path);
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings[0].mId, "2");
    EXPECT_EQ(settings[0].mValue, 0.5);
    EXPECT_EQ(settings[1].mId, "11");
    EXPECT_EQ(settings[2].mValue, true);

    for (const char* bad : {R"({"id": 2})", R"([{"value": 1}])", R"([{"id": 2.5, "value": 1}])", "[1", ""}) {
        std::ofstream(path) << bad;
        EXPECT_NE(FailureOf([&] { ReadValuesFile(path); }).find(path.string()), std::string::npos) << bad;
    }
    EXPECT_EQ(FailureOf([&] { ReadValuesFile("/nonexistent/values.json"); }),
              "cannot open the values file \"/nonexistent/values.json\"");
}

// A 3 x 2 host image whose pixel (x, r), r counted from the data, holds channel values that
// name it, in every depth.
struct SmallImage {
    explicit SmallImage(PixelDepth depth, bool bottomUp) {
        // Row bytes are the 3 pixels times 4 channels times the channel size plus 4 padding bytes:
        // 16 for Byte, 52 for Float.
        const int channelBytes = depth == PixelDepth::Byte ? 1 : (depth == PixelDepth::Float ? 4 : 2);
        image = {3, 2, 3 * 4 * channelBytes + 4, depth, bottomUp, nullptr};
        // Padding and anything left unwritten keep the filler 0xEE, so a writer that read it would
        // show visibly wrong samples.
        bytes.assign(size_t(image.mRowBytes) * 2, 0xEE);
        for (int r = 0; r < 2; ++r) {
            for (int x = 0; x < 3; ++x) {
                for (int c = 0; c < 4; ++c) {
                    Write(bytes.data() + r * image.mRowBytes + (4 * x + c) * channelBytes, depth, Value(x, r, c));
                }
            }
        }
        image.mData = bytes.data();
    }

    // Values in [-0.5, 1.5]: some clamp.
    static float Value(int x, int r, int c) { return float(x + 3 * r) / 5.0f + float(c) * 0.25f - 0.5f; }

    // Byte and Short store the value clamped and scaled to their full range. Half and Float keep
    // the raw value, so clamping is left to the writer. Bytes are copied in host byte order.
    static void Write(uint8_t* at, PixelDepth depth, float value) {
        const float clamped = std::fmin(std::fmax(value, 0.0f), 1.0f);
        switch (depth) {
        case PixelDepth::Byte:
            *at = uint8_t(std::lround(clamped * 255.0f));
            return;
        case PixelDepth::Short: {
            const auto v = uint16_t(std::lround(clamped * 65535.0f));
            std::memcpy(at, &v, 2);
            return;
        }
        case PixelDepth::Half: {
            const uint16_t v = glm::packHalf1x16(value);
            std::memcpy(at, &v, 2);
            return;
        }
        case PixelDepth::Float:
            std::memcpy(at, &value, 4);
            return;
        }
    }

    HostImage image;
    std::vector<uint8_t> bytes;
};

// PNG rows are written from the top of the picture: the last host row first on bottom-left hosts.
TEST(NimbrelRenderImages, WritesPngsUprightInEightOrSixteenBits) {
    for (const PixelDepth depth : {PixelDepth::Byte, PixelDepth::Short, PixelDepth::Half, PixelDepth::Float}) {
        for (const bool bottomUp : {true, false}) {
            const SmallImage small(depth, bottomUp);
            const auto path = TempPath("small.png");
            WriteImage(path, small.image);
            const Png png = ReadPng(path);
            ASSERT_EQ(png.mWidth, 3);
            ASSERT_EQ(png.mHeight, 2);
            ASSERT_EQ(png.mBitDepth, depth == PixelDepth::Byte ? 8 : 16);
            const float maximum = depth == PixelDepth::Byte ? 255.0f : 65535.0f;
            for (int y = 0; y < 2; ++y) {
                const int hostRow = bottomUp ? 1 - y : y;
                for (int x = 0; x < 3; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        float expected = std::fmin(std::fmax(SmallImage::Value(x, hostRow, c), 0.0f), 1.0f);
                        if (depth == PixelDepth::Half) {
                            expected = std::fmin(std::fmax(glm::unpackHalf1x16(glm::packHalf1x16(SmallImage::Value(x, hostRow, c))), 0.0f), 1.0f);
                        }
                        EXPECT_EQ(png.At(x, y, c), uint16_t(std::lround(expected * maximum)))
                            << int(depth) << bottomUp << x << y << c;
                    }
                }
            }
        }
    }
}

// PFM rows are stored from the bottom of the picture up, as float RGB without clamping.
TEST(NimbrelRenderImages, WritesPfmsOfFloatRgb) {
    for (const bool bottomUp : {true, false}) {
        const SmallImage small(PixelDepth::Float, bottomUp);
        const auto path = TempPath("small.pfm");
        WriteImage(path, small.image);
        const Pfm pfm = ReadPfm(path, 3, 2);
        EXPECT_EQ(pfm.mHeader, "PF\n3 2\n-1.0\n");
        for (int stored = 0; stored < 2; ++stored) {
            const int hostRow = bottomUp ? stored : 1 - stored;
            for (int x = 0; x < 3; ++x) {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(pfm.mFloats[size_t(9 * stored + 3 * x + c)], SmallImage::Value(x, hostRow, c));
                }
            }
        }
    }
    const SmallImage bytes(PixelDepth::Byte, true);
    WriteImage(TempPath("bytes.pfm"), bytes.image);
    EXPECT_EQ(ReadPfm(TempPath("bytes.pfm"), 3, 2).mFloats[0], 0.0f);  // value -0.5 stored as byte 0

    // The format follows the file extension: an unknown one fails before anything is written, and
    // so does a directory that does not exist, with its own message prefix.
    EXPECT_EQ(FailureOf([&] { WriteImage(TempPath("small.tiff"), bytes.image); }).find("cannot tell the image format"),
              0u);
    EXPECT_EQ(FailureOf([&] { WriteImage("/nonexistent/dir/a.png", bytes.image); }).find("cannot write"), 0u);
}

// The tool on the pattern bundle, through a shell-free command line.
struct ToolRun {
    // Stays -1 when the tool did not exit normally, for instance when killed by a signal.
    int mExitCode = -1;
    std::string mOutput;  // standard output and standard error
};

// Wraps the argument in single quotes for sh and turns each quote inside into '\'': it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& argument) {
    std::string quoted = "'";
    for (const char c : argument) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// popen runs the command through sh, so each argument is quoted, and 2>&1 merges standard error
// into the captured text. Output is read until end of file; release hands the stream to the
// explicit pclose so it is not closed twice, and the status is decoded with the wait macros.
ToolRun RunTool(const std::vector<std::string>& arguments) {
    std::string command = Quoted(NIMBREL_RENDER_TOOL);
    for (const std::string& argument : arguments) {
        command += " " + Quoted(argument);
    }
    command += " 2>&1";
    ToolRun run;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::array<char, 4096> buffer;
    size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        run.mOutput.append(buffer.data(), read);
    }
    const int status = pclose(pipe.release());
    run.mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The upright picture of the pattern holds column x and row y counted from its top, on every
// host kind: red x mod 256, green y mod 256, the packed blue slider, alpha 1. --size makes the
// frame the image's size, so Nuke's pivot (from the frame's top) is 0 too.
TEST(NimbrelRenderTool, RendersThePatternBundleToAnUprightPng) {
    for (const char* host : {"generic", "resolve", "nuke"}) {
        for (const char* depth : {"byte", "short"}) {
            const auto path = TempPath(std::string("pattern-") + host + "-" + depth + ".png");
            // A file left by an earlier run must not let this run pass.
            std::filesystem::remove(path);
            const ToolRun run = RunTool({PATTERN_BUNDLE, "--host", host, "--size", "300x7", "--depth", depth, "--set",
                                         std::string(pattern::kBlue) + "=0.6", "--output", path.string()});
            ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
            // The tool's output must report the render status and the tile's pivotX of 0.
            EXPECT_NE(run.mOutput.find("render: kOfxStatOK (0)\n"), std::string::npos) << run.mOutput;
            EXPECT_NE(run.mOutput.find("\"pivotX\":0"), std::string::npos) << run.mOutput;  // the tile's report
            const Png png = ReadPng(path);
            ASSERT_EQ(png.mWidth, 300);
            ASSERT_EQ(png.mHeight, 7);
            const bool eightBit = std::string(depth) == "byte";
            // A 16-bit sample of an 8-bit level v is v * 257; for blue, 0.6 * 255 gives 153 and
            // 0.6 * 65535 gives 39321, which is also 153 * 257.
            const int unit = eightBit ? 1 : 257;
            const int blue = int(std::lround(0.6f * 255.0f)) * unit;
            for (int y = 0; y < 7; ++y) {
                for (int x = 0; x < 300; ++x) {
                    // Red and green wrap at 256, so column 257 has red 1.
                    const std::array<int, 4> expected{(x % 256) * unit, (y % 256) * unit,
                                                      eightBit ? blue : int(std::lround(0.6f * 65535.0f)),
                                                      255 * unit};
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_EQ(png.At(x, y, c), expected[size_t(c)]) << host << depth << x << ", " << y << c;
                    }
                }
            }
        }
    }
}

// --size is the frame's size as the effect reads it (its project extent); the host kind's
// 1920 x 1080 without it. Each tile reports the frame's size in its message.
TEST(NimbrelRenderTool, SizeSetsTheFrameTheEffectDraws) {
    // Every host kind must report the given size as the frame's full size and write an image of
    // that size. Without --size the frame, and so the image, is 1920 x 1080 on the generic host.
    const auto path = TempPath("frame-size.png");
    for (const char* host : {"generic", "resolve", "nuke"}) {
        const ToolRun sized = RunTool({PATTERN_BUNDLE, "--host", host, "--size", "512x256", "--output", path.string()});
        ASSERT_EQ(sized.mExitCode, 0) << sized.mOutput;
        EXPECT_NE(sized.mOutput.find(R"("fullHeight":256,"fullWidth":512)"), std::string::npos) << sized.mOutput;
        EXPECT_EQ(ReadPng(path).mWidth, 512);
    }
    const ToolRun standing = RunTool({PATTERN_BUNDLE, "--set", std::string(pattern::kDraw) + "=Nothing", "--output",
                                      path.string()});
    ASSERT_EQ(standing.mExitCode, 0) << standing.mOutput;
    EXPECT_NE(standing.mOutput.find(R"("fullHeight":1080,"fullWidth":1920)"), std::string::npos) << standing.mOutput;
    EXPECT_EQ(ReadPng(path).mHeight, 1080);
}

// --window draws only its pixels, in the host's coordinates (rows from the bottom here); the rest
// of the image stays transparent black.
TEST(NimbrelRenderTool, WindowLeavesTheRestTransparent) {
    const auto path = TempPath("window.png");
    // The window is half-open, x from 2 to 4 and host rows 1 and 2 counted from the bottom. In the
    // 4-row PNG the row y from the top is host row 3 - y, so only PNG rows 1 and 2 are drawn.
    const ToolRun run = RunTool({PATTERN_BUNDLE, "--size", "8x4", "--window", "2,1,5,3", "--output", path.string()});
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    const Png png = ReadPng(path);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && 3 - y >= 1 && 3 - y < 3;
            EXPECT_EQ(png.At(x, y, 0), inside ? x : 0) << x << ", " << y;
            EXPECT_EQ(png.At(x, y, 3), inside ? 255 : 0) << x << ", " << y;
        }
    }
}

// In float depth red is x / 255 and green y / 255, y counted from the top; PFM stores the bottom
// row first, so stored row s holds y = 2 - s. Blue and alpha are not checked.
TEST(NimbrelRenderTool, WritesFloatRgbAsPfm) {
    const auto path = TempPath("pattern.pfm");
    const ToolRun run = RunTool({PATTERN_BUNDLE, "--size", "4x3", "--depth", "float", "--output", path.string()});
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    const Pfm pfm = ReadPfm(path, 4, 3);
    for (int stored = 0; stored < 3; ++stored) {
        const int y = 2 - stored;  // from the top
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(pfm.mFloats[size_t(12 * stored + 3 * x)], float(x) / 255.0f);
            EXPECT_EQ(pfm.mFloats[size_t(12 * stored + 3 * x + 1)], float(y) / 255.0f);
        }
    }
}

// Exit code 2 stands for a command line or value the tool refuses, before rendering, with the
// usage text after a bad option's message. Exit code 1 stands for a render that failed; its output
// carries the effect's failure text and the status, and no image file may be left.
TEST(NimbrelRenderTool, EndsNonZeroWithTheMessage) {
    const auto path = TempPath("failed.png");
    std::filesystem::remove(path);
    const ToolRun unknown = RunTool({PATTERN_BUNDLE, "--set", "99=1", "--output", path.string()});
    EXPECT_EQ(unknown.mExitCode, 2);
    EXPECT_NE(unknown.mOutput.find("the effect has no parameter \"99\""), std::string::npos) << unknown.mOutput;

    const ToolRun badValue = RunTool({PATTERN_BUNDLE, "--set", std::string(pattern::kDraw) + "=Explode", "--output",
                                      path.string()});
    EXPECT_EQ(badValue.mExitCode, 2);
    EXPECT_NE(badValue.mOutput.find("needs an option index below 3 or an option's label, not \"Explode\""),
              std::string::npos)
        << badValue.mOutput;

    for (const char* option : {"--size", "--window"}) {
        const ToolRun badOption = RunTool({PATTERN_BUNDLE, option, "12abc", "--output", path.string()});
        EXPECT_EQ(badOption.mExitCode, 2);
        EXPECT_NE(badOption.mOutput.find("\"12abc\"\nusage: nimbrel-render"), std::string::npos) << badOption.mOutput;
    }

    const ToolRun failed =
        RunTool({PATTERN_BUNDLE, "--set", std::string(pattern::kDraw) + "=Throw", "--output", path.string()});
    EXPECT_EQ(failed.mExitCode, 1);
    EXPECT_NE(failed.mOutput.find(pattern::kDrawFailure), std::string::npos) << failed.mOutput;
    EXPECT_NE(failed.mOutput.find("render: kOfxStatFailed (1)"), std::string::npos) << failed.mOutput;
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The file sets id 2 to 1.0 and id 11 to Throw, then --set sets the draw parameter to Pattern. The
// test expects a successful render whose blue comes from the file's 1.0, which shows that
// command-line settings are applied after the file's.
TEST(NimbrelRenderTool, TakesValuesFromAFileBeforeTheCommandLine) {
    const auto values = TempPath("pattern-values.json");
    std::ofstream(values) << R"([{"id": 2, "value": 1.0}, {"id": 11, "value": "Throw"}])";
    const auto path = TempPath("from-values.png");
    const ToolRun run = RunTool({PATTERN_BUNDLE, "--size", "2x2", "--values", values.string(), "--set",
                                 std::string(pattern::kDraw) + "=Pattern", "--output", path.string()});
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_EQ(ReadPng(path).At(1, 1, 2), 255);
}

}  // namespace
