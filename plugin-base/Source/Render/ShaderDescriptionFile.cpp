/*
 * Loads a YAML shader description file into the render's table of shader libraries. SetupShaders
 * first records the include directories, with the shader directory appended last, and then reads
 * the file from the shader directory. For each library entry, ReadLibrary fills the vertex, pixel
 * or compute stage that each shader names, and a shader without its own filename falls back on the
 * library's. A missing required key, an unknown type, an unresolved filename or a duplicate
 * library name throws, and libraries added before the failure stay in the table.
 */
#include <fstream>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/Render.h"

// The shader description file: a sequence of libraries, each with a "name", an optional default
// "filename" and its "shaders" (type, function, target and an optional own filename).
namespace tq::render {
namespace {

// The stage entry a shader type selects: "VS" vertex, "PS" pixel, "CS" compute.
int StageIndex(const std::string& type, const std::string& libraryName, const std::string& filePath) {
    if (type == "VS") {
        return 0;
    }
    if (type == "PS") {
        return 1;
    }
    if (type == "CS") {
        return 2;
    }
    TQ_THROW(1, fmt::format("Unknown shader type \"{}\" in library \"{}\" in descrition file \"{}\"",
                            type, libraryName, filePath));
}

// Reads go through const nodes: a missing key then fails as YAML's invalid node.
std::string Required(const YAML::Node& node, const char* key) {
    return node[key].as<std::string>();
}

// A missing key yields an empty string. Callers treat that as "not given", so an explicitly empty
// value counts as absent too.
std::string Optional(const YAML::Node& node, const char* key) {
    const YAML::Node value = node[key];
    return value ? value.as<std::string>() : std::string();
}

ShaderLibraryDescription ReadLibrary(const YAML::Node& library, const std::string& name,
                                     const std::string& filePath) {
    ShaderLibraryDescription description;
    const std::string libraryFilename = Optional(library, "filename");
    const YAML::Node shaders = library["shaders"];
    // A library without a shaders list is an error rather than an empty library.
    if (!shaders) {
        throw YAML::InvalidNode("shaders");
    }
    for (const YAML::Node& shader : shaders) {
        const std::string type = Required(shader, "type");
        // A later shader of the same type overwrites the function, target and filename already
        // stored in that stage slot.
        auto& stage = description.mStages[StageIndex(type, name, filePath)];
        stage.mFunction = Required(shader, "function");
        stage.mTarget = Required(shader, "target");
        stage.mFilename = Optional(shader, "filename");
        // A shader without a filename, in a library whose filename is "Blur.hlsl", uses
        // "Blur.hlsl". If neither gives a filename, the check below throws.
        if (stage.mFilename.empty()) {
            stage.mFilename = libraryFilename;
        }
        if (stage.mFilename.empty()) {
            TQ_THROW(1, fmt::format("Failed to determine a filename for shader \"{}\" from library "
                                    "\"{}\" in descrition file \"{}\"",
                                    type, name, filePath));
        }
    }
    return description;
}

}  // namespace

void Render::SetupShaders(const std::filesystem::path& descriptionFile,
                          const std::filesystem::path& shaderDirectory,
                          std::vector<std::filesystem::path> includeDirectories) {
    mShaderIncludeDirectories = std::move(includeDirectories);
    // Appended after the caller's directories.
    mShaderIncludeDirectories.push_back(shaderDirectory);

    const std::filesystem::path path = shaderDirectory / descriptionFile;
    const std::string filePath = path.string();
    std::ifstream file(path);
    if (!file) {
        TQ_THROW(1, fmt::format("Failed to load shaders descrition file \"{}\"", filePath));
    }
    const YAML::Node root = YAML::Load(file);
    for (const YAML::Node& library : root) {
        const std::string name = Required(library, "name");
        auto description = ReadLibrary(library, name, filePath);
        // try_emplace leaves an existing entry untouched and reports false. The table is not
        // cleared here, so a name loaded by an earlier SetupShaders call also counts as a
        // duplicate.
        if (!mShaderDescriptions.try_emplace(name, std::move(description)).second) {
            TQ_THROW(1, fmt::format("Failed to add a shader library with the same name \"{}\" in "
                                    "descrition file \"{}\"",
                                    name, filePath));
        }
    }
}

}  // namespace tq::render
