/*
 * Converts shaders between languages: GLSL source is compiled to SPIR-V words with glslang, and
 * SPIR-V bytecode is translated to MSL, HLSL or GLSL source with SPIRV-Cross. GlSLToSPIRV holds a
 * GlslangProcess for its whole call, so glslang's process state is set up before parsing and
 * finalised on every exit, early returns included. Diagnostics from parsing, linking and code
 * generation are printed to standard output rather than returned, and a failed compile or link
 * yields an empty word vector.
 */
#include "PluginBase/Render/ShaderConversion.h"

#include <cstring>
#include <iostream>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_glsl.hpp>
#include <spirv_hlsl.hpp>
#include <spirv_msl.hpp>

#include "PluginBase/Exception.h"
#include "Render/DirectoryStackIncluder.h"

namespace tq::render {
namespace {

// Initialises glslang's process state for one call and finalises it on every exit.
class GlslangProcess {
public:
    GlslangProcess() { glslang::InitializeProcess(); }
    ~GlslangProcess() { glslang::FinalizeProcess(); }
    GlslangProcess(const GlslangProcess&) = delete;
    GlslangProcess& operator=(const GlslangProcess&) = delete;
};

// Null and empty logs are skipped, so a compile without messages prints nothing.
void PrintIfNotEmpty(const char* text) {
    if (text != nullptr && *text != '\0') {
        std::cout << text;
    }
}

// Any stage other than Vertex maps to the fragment stage.
EShLanguage GlslangStage(ShaderStageType stage) {
    return stage == ShaderStageType::Vertex ? EShLangVertex : EShLangFragment;
}

// The words are taken by value so they can be moved into the compiler. MSL 2.1 is requested
// through the options before compiling.
std::string CompileMSL(std::vector<uint32_t> words) {
    spirv_cross::CompilerMSL compiler(std::move(words));
    auto options = compiler.get_msl_options();
    options.msl_version = spirv_cross::CompilerMSL::Options::make_msl_version(2, 1);
    compiler.set_msl_options(options);
    return compiler.compile();
}

}  // namespace

std::string GenerateShaderSourceFromSPIRV(const void* bytecode, int sizeInBytes,
                                          ShaderTargetType target) {
    // SPIR-V is a stream of 32-bit words, so 12 bytes give three words while 10 bytes throw.
    if (sizeInBytes < 0 || sizeInBytes % 4 != 0) {
        TQ_THROW(1, "SPIR-V bytecode has wrong size");
    }
    std::vector<uint32_t> words(static_cast<size_t>(sizeInBytes) / 4);
    // Zero bytes give an empty vector, and the copy is skipped so the bytecode pointer is not read
    // at all.
    if (!words.empty()) {
        std::memcpy(words.data(), bytecode, static_cast<size_t>(sizeInBytes));
    }
    switch (target) {
    case ShaderTargetType::MSL:
        return CompileMSL(std::move(words));
    case ShaderTargetType::HLSL:
        return spirv_cross::CompilerHLSL(std::move(words)).compile();
    case ShaderTargetType::GLSL:
        return spirv_cross::CompilerGLSL(std::move(words)).compile();
    }
    // Reached only for a target value outside the three handled enumerators, and then returns an
    // empty string.
    return {};
}

std::vector<uint32_t> GlSLToSPIRV(const std::string_view& source, ShaderStageType stage) {
    // Declared first so glslang is initialised before the shader and program are built and
    // finalised only after both are destroyed, since locals are destroyed in reverse order.
    const GlslangProcess process;
    const EShLanguage language = GlslangStage(stage);

    glslang::TShader shader(language);
    // The explicit length means the view does not need a terminating null.
    const char* const strings[] = {source.data()};
    const int lengths[] = {static_cast<int>(source.size())};
    const char* const names[] = {""};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_6);
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    shader.setTextureSamplerTransformMode(EShTexSampTransUpgradeTextureRemoveSampler);
    shader.setDebugInfo(true);

    // Resolves #include directives during the parse.
    DirectoryStackIncluder includer;
    const bool parsed = shader.parse(GetDefaultResources(), 110, ENoProfile, false, false,
                                     EShMsgDefault, includer);
    PrintIfNotEmpty(shader.getInfoLog());
    PrintIfNotEmpty(shader.getInfoDebugLog());

    glslang::TProgram program;
    program.addShader(&shader);
    // Short-circuits: linking runs only after a successful parse, and mapIO only after a
    // successful link. The program logs are printed in every case.
    const bool linked = parsed && program.link(EShMsgDefault) && program.mapIO();
    PrintIfNotEmpty(program.getInfoLog());
    PrintIfNotEmpty(program.getInfoDebugLog());
    if (!linked) {
        std::cout << "SPIR-V is not generated for failed compile or link" << std::endl;
        return {};
    }

    std::vector<uint32_t> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    options.generateDebugInfo = true;
    // The program holds only the one shader added above, so its intermediate is fetched by that
    // shader's stage. The generated words carry debug info.
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
    PrintIfNotEmpty(logger.getAllMessages().c_str());
    return spirv;
}

}  // namespace tq::render
