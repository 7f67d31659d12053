// Run-time shader compilation: GLSL → SPIR-V → MSL/GLSL/HLSL through the real libraries, the
// shader description file, and the run-time libraries' documented failures.

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/exceptions.h>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/Metal/ShaderLibraryMetal.h"
#include "PluginBase/Render/ShaderConversion.h"

namespace {

using tq::render::GenerateShaderSourceFromSPIRV;
using tq::render::GlSLToSPIRV;
using tq::render::ShaderStageType;
using tq::render::ShaderTargetType;
using tq::render::ShaderType;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A small fragment shader that samples one texture. It compiles to SPIR-V and serves as the input
// for the conversion and compile tests below.
constexpr const char* kFragmentShader = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(image, uv) * 0.5; }
)";

// Compiled once on first use and kept in a function-local static, so every test shares the same
// words.
const std::vector<uint32_t>& FragmentWords() {
    static const std::vector<uint32_t> words = GlSLToSPIRV(kFragmentShader, ShaderStageType::Fragment);
    return words;
}

std::string Convert(const std::vector<uint32_t>& words, ShaderTargetType target) {
    // The size argument is in bytes, so the word count is multiplied by 4; for example, a 10-word
    // vector gives 40.
    return GenerateShaderSourceFromSPIRV(words.data(), static_cast<int>(words.size() * 4), target);
}

TEST(ShaderConversion, GlslBecomesSpirv16AndEachTargetLanguage) {
    const auto& words = FragmentWords();
    ASSERT_GT(words.size(), 5u);
    // These are the first two words of the module header; the second is the version word that the
    // test name expects from the compiler.
    EXPECT_EQ(words[0], 0x07230203u);
    EXPECT_EQ(words[1], 0x00010600u);
    EXPECT_THAT(Convert(words, ShaderTargetType::MSL), HasSubstr("#include <metal_stdlib>"));
    EXPECT_THAT(Convert(words, ShaderTargetType::GLSL), StartsWith("#version"));
    EXPECT_FALSE(Convert(words, ShaderTargetType::HLSL).empty());
    // A target value outside the three known languages gives an empty string rather than an error.
    EXPECT_EQ(Convert(words, static_cast<ShaderTargetType>(3)), "");
}

TEST(ShaderConversion, RefusesBadSizesAndBrokenSources) {
    const auto& words = FragmentWords();
    // 10 bytes is not a whole number of 4-byte words, and -4 is negative; both sizes are refused
    // before any conversion.
    EXPECT_TQ_FAILURE(GenerateShaderSourceFromSPIRV(words.data(), 10, ShaderTargetType::MSL),
                      "SPIR-V bytecode has wrong size");
    EXPECT_TQ_FAILURE(GenerateShaderSourceFromSPIRV(words.data(), -4, ShaderTargetType::MSL),
                      "SPIR-V bytecode has wrong size");
    // An undeclared identifier makes compilation fail, and the failure is reported as an empty
    // word vector rather than an exception.
    EXPECT_TRUE(GlSLToSPIRV("#version 450\nvoid main() { undeclared = 1; }\n", ShaderStageType::Vertex).empty());
    // The process state is finalised after a failure too: a later compile still works.
    EXPECT_FALSE(GlSLToSPIRV(kFragmentShader, ShaderStageType::Fragment).empty());
}

TEST(ShaderConversion, IncludesResolveAgainstTheIncludingFilesDirectory) {
    // The main source has no name: its includes are relative to the working directory.
    const auto previous = std::filesystem::current_path();
    // Moves the working directory to the fixture shader folder so that "include/colour.glsl"
    // resolves there.
    std::filesystem::current_path(std::filesystem::path(NIMBREL_FIXTURES_DIR) / "shaders");
    const auto words = GlSLToSPIRV(R"(#version 450
#extension GL_GOOGLE_include_directive : require
#include "include/colour.glsl"
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = Colour(uv); }
)",
                                   ShaderStageType::Fragment);
    // Restores the previous directory before checking the result, so later tests run in the
    // directory they started in.
    std::filesystem::current_path(previous);
    EXPECT_FALSE(words.empty());
}

class ShaderDescriptionTest : public gpu_test::DeviceTest {
protected:
    // The fixture directory holding the YAML description files and the shader sources they name.
    static std::filesystem::path Directory() { return std::filesystem::path(NIMBREL_FIXTURES_DIR) / "shaders"; }
    static std::string PathText(const char* file) { return (Directory() / file).string(); }
};

TEST_F(ShaderDescriptionTest, ReadsLibrariesWithTheirFilesAndIncludeList) {
    auto render = MakeRender({mtl::DefaultDeviceConfig()});
    // Loads valid.yaml from the fixture directory with two extra include directories.
    render->SetupShaders("valid.yaml", Directory(), {"include/a", "include/b"});

    const auto& blur = render->GetShaderDescrition("Blur");
    EXPECT_EQ(blur.mStages[0].mFunction, "VSMain");
    EXPECT_EQ(blur.mStages[0].mTarget, "vs_6_0");
    EXPECT_EQ(blur.mStages[0].mFilename, "BlurVertex.hlsl");
    EXPECT_EQ(blur.mStages[1].mFunction, "PSMain");  // the later "PS" entry wins
    EXPECT_EQ(blur.mStages[1].mTarget, "ps_6_2");
    EXPECT_EQ(blur.mStages[1].mFilename, "Blur.hlsl");
    // A stage the library does not list keeps an empty function name.
    EXPECT_EQ(blur.mStages[2].mFunction, "");
    EXPECT_EQ(render->GetShaderDescrition("Sort").mStages[2].mFilename, "Sort.hlsl");
    // The given include directories come first, followed by the directory of the description file.
    EXPECT_EQ(render->GetShaderIncludeDirectories(),
              (std::vector<std::filesystem::path>{"include/a", "include/b", Directory()}));
    EXPECT_TQ_FAILURE(render->GetShaderDescrition("nope"), "Failed to find shader description \"nope\"");
}

TEST_F(ShaderDescriptionTest, RejectsBadFilesWithTheirMessages) {
    struct Case {
        const char* file;
        std::string message;
    };
    // Each malformed file yields a tq failure whose message ends with the full path of the file.
    // The cases are a shader type in the wrong case, a stage with no filename, two libraries with
    // one name, and a file that does not exist.
    const Case cases[] = {
        {"lower-case-type.yaml", "Unknown shader type \"vs\" in library \"Blur\" in descrition file \"" +
                                     PathText("lower-case-type.yaml") + "\""},
        {"no-filename.yaml", "Failed to determine a filename for shader \"PS\" from library \"Blur\" in "
                             "descrition file \"" + PathText("no-filename.yaml") + "\""},
        {"duplicate-library.yaml", "Failed to add a shader library with the same name \"Blur\" in descrition "
                                   "file \"" + PathText("duplicate-library.yaml") + "\""},
        {"absent.yaml", "Failed to load shaders descrition file \"" + PathText("absent.yaml") + "\""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        auto render = MakeRender({mtl::DefaultDeviceConfig()});
        EXPECT_TQ_FAILURE(render->SetupShaders(testCase.file, Directory(), {}), testCase.message);
    }
    auto render = MakeRender({mtl::DefaultDeviceConfig()});
    // A stage without a function name surfaces as the YAML library's own exception, not wrapped in
    // a tq one.
    EXPECT_THROW(render->SetupShaders("missing-function.yaml", Directory(), {}), YAML::InvalidNode);
}

using RunTimeLibraryTest = gpu_test::DeviceTest;

TEST_F(RunTimeLibraryTest, SourceLibraryReportsOptionsFirstThenTheMissingCompiler) {
    auto render = MakeRender({mtl::DefaultDeviceConfig()});
    tq::UniquePtr<tq::render::ShaderLibrary> library;
    {
        // The library keeps its own copy of the options.
        const tq::render::ShaderCompileOptionsMap options{{ShaderType::Vertex, {"VSMain", "6_0"}}};
        library = render->GetAnyDevice().CreateShaderLibraryFromSource("Blur", "float4 VSMain() {}", options);
    }
    // No options exist for the pixel type, numbered 1 in the message, so the lookup fails before
    // any compile is attempted. The vertex type has options and reaches the compiler, which the
    // software device lacks.
    EXPECT_TQ_FAILURE(library->GetShader(ShaderType::Pixel),
                      "Failed to get compiler options for shader of type 1 with name \"Blur\"");
    EXPECT_TQ_FAILURE(library->GetShader(ShaderType::Vertex), "Shader compiling unavailable");
}

TEST_F(RunTimeLibraryTest, FileLibraryNeedsItsDescriptionBeforeTheCompiler) {
    auto render = MakeRender({mtl::DefaultDeviceConfig()});
    render->SetupShaders("valid.yaml", std::filesystem::path(NIMBREL_FIXTURES_DIR) / "shaders", {});
    auto& device = AnyDeviceMetal(*render);
    // The library looks up its description by name only when a shader is requested. An unknown
    // name fails there, while a known one gets as far as the missing compiler.
    tq::render::ShaderLibraryFromHLSLFileMetal unknown(device, "Unknown");
    EXPECT_TQ_FAILURE(unknown.GetShader(ShaderType::Vertex), "Failed to find shader description \"Unknown\"");
    tq::render::ShaderLibraryFromHLSLFileMetal blur(device, "Blur");
    EXPECT_TQ_FAILURE(blur.GetShader(ShaderType::Pixel), "Shader compiling unavailable");
}

TEST_F(RunTimeLibraryTest, MetalRenderAddsItsDefine) {
    auto render = MakeRender({mtl::DefaultDeviceConfig()});
    // The list holds exactly these two defines in this order, the second being the Metal one.
    EXPECT_EQ(render->GetCommonShaderDefines(), (std::vector<std::string>{"TQ_API_OFX", "TQ_GAPI_METAL"}));
}

TEST_F(RunTimeLibraryTest, GeneratedMetalSourceCannotBeCompiledBySoftwareDevice) {
    auto render = MakeRender({mtl::DefaultDeviceConfig()});
    const auto bytecode = tq::render::MakeBytecode(FragmentWords());
    try {
        // The shared SPIR-V is turned into Metal source and handed to the device, whose compiler
        // refuses it. The exception carries code 1 and the compiler output, and that output is
        // also appended to its message.
        tq::render::MakeShaderWithSPIRVBytecode(AnyDeviceMetal(*render), bytecode, "main0");
        ADD_FAILURE() << "no exception";
    } catch (const tq::ShaderCompilationException& exception) {
        EXPECT_EQ(exception.GetCode(), 1);
        EXPECT_THAT(exception.GetOutput(), HasSubstr("cannot compile"));
        EXPECT_THAT(exception.what(), HasSubstr("Failed to compile generated Metal shader with error: " +
                                                exception.GetOutput()));
    }
}

}  // namespace
