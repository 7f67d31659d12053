// The scene export on the real bundle, loaded by our host as a generic host with a 128 x 128
// project: the Export button with the save dialog answered through NIMBREL_SAVE_PATH, and the
// files it writes read back.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <glm/glm.hpp>

#include "PlyWriter/SplatFile.h"
#include "PluginBase/Misc/RotationMatrices.h"
#include "SplatReference/SHEvaluator.h"
#include "ofxhost/Host.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Host parameter names (the identifiers of the stored values).
constexpr const char* kExportButton = "1696";
constexpr const char* kModel1Show = "2";
constexpr const char* kModel1Path = "3";
constexpr const char* kModel2Path = "108";
constexpr const char* kModel2Position = "143";
constexpr const char* kModel1CropEnabled = "16";
constexpr const char* kModel1CropSize = "19";
constexpr const char* kModel1Brightness = "1617";
constexpr const char* kModel1Position = "38";
constexpr const char* kModel1Scale = "31";
constexpr const char* kModel1XRotation = "35";
constexpr const char* kModel1YRotation = "36";
constexpr const char* kModel1ZRotation = "37";
constexpr const char* kModel1Rotation = "2179";  // Nuke: the three angles in one parameter
constexpr const char* kModel1Temperature = "1686";

constexpr const char* kExported = "OfxMessageWarning The scene has been successfully exported.";

// The file as a splat file: its vertex count, rest coefficients per channel and floats.
struct ExportedFile {
    uint64_t mCount = 0;
    uint32_t mRest = 0;
    size_t mHeaderSize = 0;
    std::vector<float> mFloats;

    size_t Stride() const { return 17 + 3 * mRest; }
    const float* Record(size_t i) const { return mFloats.data() + i * Stride(); }
};

ExportedFile ReadExport(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ExportedFile file;
    file.mHeaderSize = bytes.find("end_header\n") + 11;
    const std::string header = bytes.substr(0, file.mHeaderSize);
    std::sscanf(header.c_str() + header.find("element vertex ") + 15, "%lu", &file.mCount);
    for (size_t at = header.find("f_rest_"); at != std::string::npos; at = header.find("f_rest_", at + 1)) {
        ++file.mRest;
    }
    file.mRest /= 3;
    file.mFloats.resize((bytes.size() - file.mHeaderSize) / 4);
    std::memcpy(file.mFloats.data(), bytes.data() + file.mHeaderSize, file.mFloats.size() * 4);
    return file;
}

// The real bundle in our host of a kind, with a 128 x 128 project and one instance.
class ExportSession {
public:
    explicit ExportSession(ofxhost::HostKind kind = ofxhost::HostKind::Generic) : mHost(kind, Profile(kind)) {
        mHost.LoadBundle(NIMBREL_BUNDLE);
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        EXPECT_EQ(mHost.Describe(), kOfxStatOK);
        EXPECT_EQ(mHost.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
        EXPECT_EQ(mHost.CreateInstance(kOfxImageEffectContextGeneral, &mInstance), kOfxStatOK);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        mFolder = std::filesystem::path(NIMBREL_BINARY_DIR) / "export-fixtures" / test->name();
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
    }
    ~ExportSession() {
        mHost.DestroyInstance(*mInstance);
        mHost.Unload();
        ::unsetenv("NIMBREL_SAVE_PATH");
    }
    static ofxhost::HostProfile Profile(ofxhost::HostKind kind) {
        ofxhost::HostProfile profile = ofxhost::HostProfile::For(kind);
        profile.mProjectWidth = 128.0;
        profile.mProjectHeight = 128.0;
        return profile;
    }

    void SetDoubles(const char* name, std::vector<double> values) { mInstance->GetParam(name).SetValue({{}, values, ""}); }
    void SetText(const char* name, const std::string& text) { mInstance->GetParam(name).SetValue({{}, {}, text}); }
    void SetInt(const char* name, int value) { mInstance->GetParam(name).SetValue({{value}, {}, ""}); }
    void SetDouble(const char* name, double value) { mInstance->GetParam(name).SetValue({{}, {value}, ""}); }

    // Presses Export with the dialog answering the path; the messages it showed, by type.
    OfxStatus Export(const std::string& savePath) {
        ::setenv("NIMBREL_SAVE_PATH", savePath.c_str(), 1);
        mHost.ClearLogs();
        return mHost.InstanceChanged(*mInstance, kOfxChangeUserEdited, kOfxTypeParameter, kExportButton);
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& message : mHost.Messages()) {
            texts.push_back(message.mType + " " + message.mText);
        }
        return texts;
    }
    // A model file of random splats, returned as written.
    std::vector<plywriter::Splat> WriteModel(const std::string& name, uint64_t count, uint32_t degree, uint64_t seed) {
        std::vector<plywriter::Splat> splats = plywriter::RandomSplats(seed).Take(count);
        plywriter::WriteSplatFile(mFolder / name, splats, plywriter::Layout{degree, true, false});
        return splats;
    }

    // Renders the frame into a float RGBA image of the project's size.
    std::vector<float> Render() {
        ofxhost::Clip& output = *mInstance->FindClip(kOfxImageEffectOutputClipName);
        ofxhost::ImageSpec spec;
        spec.mBounds = {0, 0, 128, 128};
        spec.mRowBytes = 128 * 16;
        output.SetImage(spec);
        EXPECT_EQ(mHost.Render(*mInstance, 0.0), kOfxStatOK);
        std::vector<float> pixels(128 * 128 * 4);
        std::memcpy(pixels.data(), output.ImageData(), pixels.size() * 4);
        return pixels;
    }

    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
    std::filesystem::path mFolder;
};

class SceneExport : public ::testing::Test, public ExportSession {};

// A compact cloud of distinct, clearly visible splats of the degree: positions in ±0.5,
// log-scales near -3, opacities about 0.9.
std::vector<plywriter::Splat> VisibleSplats(uint64_t count, uint64_t seed) {
    std::vector<plywriter::Splat> splats = plywriter::RandomSplats(seed).Take(count);
    for (plywriter::Splat& splat : splats) {
        splat.mPosition *= 0.1f;
        splat.mScale = glm::vec3(-3.0f) + 0.1f * glm::sin(splat.mScale);
        splat.mOpacity = 2.0f;
    }
    return splats;
}

TEST_F(SceneExport, CancelledOrEmptyScenesWriteNothing) {
    EXPECT_EQ(Export(""), kOfxStatOK);
    EXPECT_THAT(Messages(), ElementsAre("OfxMessageWarning Exporting was cancelled."));

    const auto path = mFolder / "scene.ply";
    EXPECT_EQ(Export(path.string()), kOfxStatOK);
    EXPECT_THAT(Messages(), ElementsAre("OfxMessageWarning No splats to export."));
    EXPECT_FALSE(std::filesystem::exists(path));

    // A shown model whose crop (a sphere of size 0) takes every splat away.
    WriteModel("model.ply", 16, 0, 1);
    SetText(kModel1Path, (mFolder / "model.ply").string());
    SetInt(kModel1CropEnabled, 1);
    SetDouble(kModel1CropSize, 0.0);
    EXPECT_EQ(Export(path.string()), kOfxStatOK);
    EXPECT_THAT(Messages(), ElementsAre("OfxMessageWarning No splats to export."));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SceneExport, FailedWritesAreErrorsWithoutSuccess) {
    WriteModel("model.ply", 16, 0, 1);
    SetText(kModel1Path, (mFolder / "model.ply").string());

    const auto missing = mFolder / "no folder" / "scene.ply";
    EXPECT_EQ(Export(missing.string()), kOfxStatFailed);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_THAT(Messages()[0],
                HasSubstr(fmt::format("Failed to open file \"{}\": No such file or directory", missing.string())));

    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(Export("/dev/full"), kOfxStatFailed);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_THAT(Messages()[0], HasSubstr("Failed to write file \"/dev/full\": No space left on device"));
        struct stat status {};
        ASSERT_EQ(::stat("/dev/full", &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
}

// Each exported position lies within the 16-bit position step of export quality of one of the
// expected positions (the asset keeps splats in its own order).
void ExpectPositions(const ExportedFile& file, const std::vector<glm::vec3>& expected) {
    ASSERT_EQ(file.mCount, expected.size());
    for (size_t i = 0; i < file.mCount; ++i) {
        const glm::vec3 exported(file.Record(i)[0], file.Record(i)[1], file.Record(i)[2]);
        float nearest = INFINITY;
        for (const glm::vec3& position : expected) {
            nearest = std::min(nearest, glm::length(exported - position));
        }
        EXPECT_LT(nearest, 5e-4f) << i;
    }
}

// An untouched model comes back in the file's frame, moved by half the project size over the
// scene scale; the file loads back, and placed at (64, 64, 0) it sits where the model was.
TEST_F(SceneExport, UntouchedModelComesBackShiftedByHalfTheProject) {
    const std::vector<plywriter::Splat> splats = WriteModel("model.ply", 16, 0, 7);
    SetText(kModel1Path, (mFolder / "model.ply").string());
    const auto path = mFolder / "scene.splat";         // no extension added
    std::ofstream(path) << std::string(100000, 'x');  // a longer old file is truncated
    EXPECT_EQ(Export(path.string()), kOfxStatOK);
    EXPECT_THAT(Messages(), ElementsAre(kExported));

    const ExportedFile file = ReadExport(path);
    EXPECT_EQ(file.mRest, 0u);
    EXPECT_EQ(std::filesystem::file_size(path), file.mHeaderSize + splats.size() * 68);
    std::vector<glm::vec3> expected;
    for (const plywriter::Splat& splat : splats) {
        expected.push_back(splat.mPosition - glm::vec3(0.064f, 0.064f, 0.0f));
    }
    ExpectPositions(file, expected);

    SetInt(kModel1Show, 0);
    SetText(kModel2Path, path.string());
    SetDoubles(kModel2Position, {64.0, 64.0, 0.0});
    const auto again = mFolder / "again.ply";
    EXPECT_EQ(Export(again.string()), kOfxStatOK);
    EXPECT_THAT(Messages(), ElementsAre(kExported));
    ExpectPositions(ReadExport(again), expected);
}

// A placed, rotated, scaled, cropped and graded model, exported and loaded into another slot at
// (64, 64, 0) with the first hidden, renders as before: the export quality's steps (16-bit
// positions and scales, 11-10-11 SH) re-encoded at display quality move no pixel by more than
// 0.06 nor the mean by more than 0.002.
TEST_F(SceneExport, RoundTripRendersTheSameScene) {
    const std::vector<plywriter::Splat> splats = VisibleSplats(400, 11);
    plywriter::WriteSplatFile(mFolder / "model.ply", splats, plywriter::Layout{1, true, false});
    SetText(kModel1Path, (mFolder / "model.ply").string());
    SetDoubles(kModel1Position, {0.0, 0.0, 2000.0});
    SetDouble(kModel1XRotation, 30.0);
    SetDouble(kModel1ZRotation, 45.0);
    SetDouble(kModel1Scale, 0.5);
    SetInt(kModel1CropEnabled, 1);
    SetDouble(kModel1CropSize, 1200.0);
    SetDouble(kModel1Brightness, 0.2);
    const std::vector<float> original = Render();

    const auto path = mFolder / "scene.ply";
    EXPECT_EQ(Export(path.string()), kOfxStatOK);
    EXPECT_THAT(Messages(), ElementsAre(kExported));
    const ExportedFile file = ReadExport(path);
    EXPECT_GT(file.mCount, 0u);
    EXPECT_LT(file.mCount, splats.size());  // the crop took some

    SetInt(kModel1Show, 0);
    SetText(kModel2Path, path.string());
    SetDoubles(kModel2Position, {64.0, 64.0, 0.0});
    const std::vector<float> reloaded = Render();

    size_t covered = 0;
    double largest = 0.0, total = 0.0;
    for (size_t i = 0; i < original.size(); ++i) {
        const double difference = std::abs(double(original[i]) - double(reloaded[i]));
        largest = std::max(largest, difference);
        total += difference;
        covered += (i % 4 == 3 && original[i] > 0.05f) ? 1 : 0;
    }
    EXPECT_GE(covered, 128u * 128u / 10);
    EXPECT_LE(largest, 0.06);
    EXPECT_LE(total / double(original.size()), 0.002);
}

// A model of 1,000 splats where one carries f_dc_0 and f_rest_0 of 1e30, past the half-float range
// of its chunk's colour and SH ranges, and another x = 3e38, which no float can place in the scene:
// the exported file leaves that one out and holds only finite values.
TEST_F(SceneExport, ValuesPastTheHalfRangeExportFinite) {
    std::vector<plywriter::Splat> splats = plywriter::RandomSplats(5).Take(1000);
    splats[500].mDC.x = 1e30f;
    splats[500].mRest[0].x = 1e30f;
    splats[501].mPosition.x = 3e38f;
    plywriter::WriteSplatFile(mFolder / "model.ply", splats, plywriter::Layout{3, true, false});
    SetText(kModel1Path, (mFolder / "model.ply").string());
    const auto path = mFolder / "scene.ply";
    EXPECT_EQ(Export(path.string()), kOfxStatOK);
    EXPECT_THAT(Messages(), ElementsAre(kExported));
    const ExportedFile file = ReadExport(path);
    ASSERT_EQ(file.mCount, splats.size() - 1);
    EXPECT_EQ(std::count_if(file.mFloats.begin(), file.mFloats.end(), [](float v) { return !std::isfinite(v); }), 0);
}

TEST_F(SceneExport, MixedDegreesTakeTheGreatest) {
    WriteModel("flat.ply", 20, 0, 3);
    WriteModel("rich.ply", 12, 3, 4);
    SetText(kModel1Path, (mFolder / "flat.ply").string());
    SetText(kModel2Path, (mFolder / "rich.ply").string());
    const auto path = mFolder / "scene.ply";
    EXPECT_EQ(Export(path.string()), kOfxStatOK);
    EXPECT_THAT(Messages(), ElementsAre(kExported));
    const ExportedFile file = ReadExport(path);
    ASSERT_EQ(file.mCount, 32u);
    ASSERT_EQ(file.mRest, 15u);
    ASSERT_EQ(file.mFloats.size(), 32u * file.Stride());
    for (size_t i = 0; i < file.mCount; ++i) {
        for (size_t k = 0; k < file.Stride(); ++k) {
            EXPECT_TRUE(std::isfinite(file.Record(i)[k])) << i << " " << k;
        }
    }
    // Model 1's records come first: its rest values are zero; model 2 has its own.
    size_t nonZero = 0;
    for (size_t i = 0; i < file.mCount; ++i) {
        for (size_t k = 9; k < 9 + 45; ++k) {
            if (i < 20) {
                EXPECT_EQ(file.Record(i)[k], 0.0f) << i << " " << k;
            } else {
                nonZero += file.Record(i)[k] != 0.0f;
            }
        }
    }
    EXPECT_GT(nonZero, 0u);
}

}  // namespace

namespace {

// The exported records of three splats stretched along x, turned by two angles: positions along
// u = R x, each splat's long axis on u, and its colour seen from R d as the file's from d.
TEST(SceneExportOrientation, FollowsTheModelRotationPerHostKind) {
    const std::pair<ofxhost::HostKind, tq::HostKind> kinds[] = {{ofxhost::HostKind::Generic, tq::HostKind::Generic},
                                                                {ofxhost::HostKind::Nuke, tq::HostKind::Nuke},
                                                                {ofxhost::HostKind::DaVinciResolve, tq::HostKind::DaVinciResolve}};
    const glm::vec3 degrees(30.0f, 50.0f, 0.0f);
    for (const auto& [hostKind, kind] : kinds) {
        SCOPED_TRACE(ofxhost::HostProfile::For(hostKind).mName);
        ExportSession session(hostKind);
        std::vector<plywriter::Splat> splats(3);
        for (int i = 0; i < 3; ++i) {
            splats[i].mPosition = {0.3f * float(i - 1), 0.0f, 0.0f};
            splats[i].mScale = {-1.0f, -4.0f, -4.5f};
            splats[i].mOpacity = 2.0f;
            splats[i].mDC = {0.1f * float(i), 0.2f, -0.1f};
            for (int k = 0; k < 3; ++k) {
                splats[i].mRest[k] = {0.3f - 0.2f * float(k), 0.1f * float(i + k) - 0.2f, 0.25f * float(k - i)};
            }
        }
        const auto model = session.mFolder / "model.ply";
        plywriter::WriteSplatFile(model, splats, plywriter::Layout{1, true, false});
        session.SetText(kModel1Path, model.string());
        if (hostKind == ofxhost::HostKind::Nuke) {
            session.SetDoubles(kModel1Rotation, {degrees.x, degrees.y, degrees.z});
        } else {
            session.SetDouble(kModel1XRotation, degrees.x);
            session.SetDouble(kModel1YRotation, degrees.y);
        }
        session.SetDouble(kModel1Temperature, 6600.0);
        const auto path = session.mFolder / "scene.ply";
        ASSERT_EQ(session.Export(path.string()), kOfxStatOK);
        const ExportedFile file = ReadExport(path);
        ASSERT_EQ(file.mCount, 3u);
        ASSERT_EQ(file.mRest, 3u);

        const glm::mat3 R(tq::GetRotationMat(kind, glm::radians(degrees)));
        const glm::vec3 u = R * glm::vec3(1.0f, 0.0f, 0.0f);
        const auto position = [&](size_t i) { return glm::vec3(file.Record(i)[0], file.Record(i)[1], file.Record(i)[2]); };
        const glm::vec3 centre = (position(0) + position(1) + position(2)) / 3.0f;
        for (size_t i = 0; i < 3; ++i) {
            const glm::vec3 offset = position(i) - centre;
            EXPECT_LT(glm::length(glm::cross(offset, u)), 1e-3f * std::max(1.0f, glm::length(offset))) << i;

            const float* rot = file.Record(i) + 13 + 3 * file.mRest;  // rot_0..3: w, x, y, z
            const glm::quat q = glm::normalize(glm::quat(rot[0], rot[1], rot[2], rot[3]));
            const glm::vec3 axis = q * glm::vec3(1.0f, 0.0f, 0.0f);
            EXPECT_GT(std::abs(glm::dot(axis, u)), std::cos(glm::radians(1.0f))) << i;

            // The file splat this record came from: the one at the same place along u.
            const float along = glm::dot(offset, u) / 0.3f;
            const int source = int(std::lround(along)) + 1;
            ASSERT_TRUE(source >= 0 && source < 3) << along;
            std::array<glm::vec3, 15> exported{}, original{};
            for (int k = 0; k < 3; ++k) {
                exported[k] = {file.Record(i)[9 + k], file.Record(i)[12 + k], file.Record(i)[15 + k]};
                original[k] = splats[source].mRest[k];
            }
            for (const glm::vec3 d : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1),
                                      glm::normalize(glm::vec3(1, -2, 3)), glm::normalize(glm::vec3(-3, 1, 0.5f))}) {
                const glm::vec3 seen = splatref::EvaluateSH(exported, 1, R * d);
                const glm::vec3 expected = splatref::EvaluateSH(original, 1, d);
                EXPECT_LT(glm::length(seen - expected), 0.01f) << i;
            }
        }
    }
}

}  // namespace
