/*
 * Builds packer test descriptions around a fixed parameter list, keeps registered script texts in
 * memory, and packs frames through a manager loaded as DaVinci Resolve. Packing owns the manager,
 * a host filled with fresh values plus two fixed numbers, and a 1920 x 1080 getter over both. Pack
 * writes one packed-parameters part into a new PluginState and hands back its bytes. StateWithPart
 * turns such bytes into a state again.
 */
#include "PackerTestSupport.h"

#include <deque>

#include "PluginBase/Misc/TextFileLoader.h"
#include "SpyEffect.h"

namespace params_test {

using nlohmann::json;

namespace {

// Unique ids 10 to 18 sit at description indices 0 to 8, in the order the Source enum names. The
// host's value maps are keyed by these ids written as strings.
constexpr const char* kParameters = R"([
 {"control":"Checkbox","uniqueID":10,"fullName":"B","hint":"","scriptName":"B","default":{"value":true}},
 {"control":"IntSlider","uniqueID":11,"fullName":"I","hint":"","scriptName":"I","default":{"value":7},
  "displayMin":{"value":0},"displayMax":{"value":10}},
 {"control":"Popup","uniqueID":12,"fullName":"P","hint":"","scriptName":"P","default":{"value":2},
  "enum":{"value":["a","b","c"]}},
 {"control":"FloatSlider","uniqueID":13,"fullName":"X","hint":"","scriptName":"X","flags":["XCoordinate"],
  "displayMin":{"value":0},"displayMax":{"value":1},"precision":null},
 {"control":"Point3","uniqueID":14,"fullName":"V","hint":"","scriptName":"V",
  "xyControl":{"control":"Point2","uniqueID":141,"fullName":"V","hint":"","scriptName":"Vxy"},
  "zControl":{"control":"FloatSlider","uniqueID":142,"fullName":"V","hint":"","scriptName":"Vz",
   "displayMin":{"value":0},"displayMax":{"value":1},"precision":null}},
 {"control":"Custom","uniqueID":15,"fullName":"R","hint":"","scriptName":"R","valueType":"Ramp",
  "showControlIndex":0,
  "default":{"interpolation":1,"keys":[[0.0,0.0],[1.0,1.0]],"type":0}},
 {"control":"Custom","uniqueID":16,"fullName":"G","hint":"","scriptName":"G","valueType":"Gradient",
  "colorIndex":8,"showControlIndex":0,
  "default":{"keys":[[0.0,{"color":[0.0,0.0,0.0],"type":0}],[1.0,{"color":[1.0,1.0,1.0],"type":0}]]}},
 {"control":"FloatSlider","uniqueID":17,"fullName":"S","hint":"","scriptName":"S","skipAPI":["OpenFX"],
  "default":{"value":3},"displayMin":{"value":0},"displayMax":{"value":1},"precision":null},
 {"control":"Color","uniqueID":18,"fullName":"C","hint":"","scriptName":"C",
  "defaultRed":{"value":0.25},"defaultGreen":{"value":0.5},"defaultBlue":{"value":1}}
])";

}  // namespace

std::string PackerDescription(const json& packs, const json& scripts) {
    json description;
    description["parameters"] = json::parse(kParameters);
    description["packs"] = packs;
    description["packJSFilenames"] = scripts;
    return description.dump();
}

// A deque keeps its earlier elements in place on push_back, so each text handed to Register stays
// at the same address while later scripts are added.
void RegisterScript(const std::string& path, std::string text) {
    static std::deque<std::string> texts;
    texts.push_back(std::move(text));
    spy::GetSpy().TextFiles().Register(path, texts.back());
}

// Members are built in declaration order (manager, host, getter), and this list relies on that
// order: the host needs the manager, and the getter needs both.
Packing::Packing(const std::string& description)
    : manager(LoadManager(tq::HostKind::DaVinciResolve, description)),
      host(MakeFreshHost(*manager)),
      getter(*manager, SceneSpatialValues(tq::HostKind::DaVinciResolve, 1920, 1080), host) {
    // Keyed by unique id: the X slider gets 0.5, and the Point3 gets its three components.
    host.numbers["13"] = {0.5};
    host.numbers["14"] = {1, 2, 3};
}

std::string Packing::Pack() const { return Pack(*manager->GetPacker()); }

std::string Packing::Pack(const tq::ParameterPacker& packer) const {
    tq::PluginState state;
    {
        tq::PluginStatePacker part = state.MakePacker(tq::PluginStatePart::Type::PackedParameters);
        packer.PackFromGetter(part, getter);
    }
    const tq::PluginStatePart part = state.MakeUnpacker().MakePart(tq::PluginStatePart::Type::PackedParameters);
    return std::string(reinterpret_cast<const char*>(part.mData), part.mSize);
}

tq::PluginState StateWithPart(const std::string& part) {
    tq::PluginState state;
    {
        tq::PluginStatePacker packer = state.MakePacker(tq::PluginStatePart::Type::PackedParameters);
        state.AppendBytes(part.data(), part.size());
    }
    return state;
}

}  // namespace params_test
