/*
 * Exposes a parameter value getter to script and checks how its Get method reads each value type.
 * Manager describes five parameters, and InMemoryGetter answers every read with a constant.
 * CallWithGetter pushes a getter object, calls a named script function with it and releases the
 * object afterwards, so a reference kept past the call turns into a TypeError when used.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/Script/JSContext.h"

namespace {

// Index 0 a group, 1 an IntSlider, 2 an X-coordinate FloatSlider, 3 a Point3, 4 a Checkbox.
class Manager : public tq::ParametersManagerBase {
public:
    std::string GetJsonDescription() const override {
        return R"({"parameters":[
 {"control":"GroupBegin","uniqueID":10,"fullName":"G","hint":"","scriptName":"G"},
 {"control":"IntSlider","uniqueID":11,"fullName":"I","hint":"","scriptName":"I",
  "displayMin":{"value":0},"displayMax":{"value":10}},
 {"control":"FloatSlider","uniqueID":12,"fullName":"F","hint":"","scriptName":"F","flags":["XCoordinate"],
  "displayMin":{"value":0},"displayMax":{"value":1},"precision":null},
 {"control":"Point3","uniqueID":13,"fullName":"P","hint":"","scriptName":"P",
  "xyControl":{"control":"Point2","uniqueID":14,"fullName":"P","hint":"","scriptName":"Pxy"},
  "zControl":{"control":"FloatSlider","uniqueID":15,"fullName":"P","hint":"","scriptName":"Pz",
   "displayMin":{"value":0},"displayMax":{"value":1},"precision":null}},
 {"control":"Checkbox","uniqueID":16,"fullName":"C","hint":"","scriptName":"C"}]})";
    }
};

class InMemoryGetter : public tq::ParameterCurrentValueGetter {
public:
    using ParameterCurrentValueGetter::ParameterCurrentValueGetter;
    int32_t DoGetInt(const tq::ParameterDescription&) const override { return 7; }
    double DoGetDouble(const tq::ParameterDescription& desc) const override {
        // Only the X-coordinate slider at index 2 may be read as a double; any other double read
        // throws, so a wrong type dispatch shows up as a failure.
        if (desc.mDescriptionIndex != 2) throw std::logic_error("unexpected double read");
        return 0.5;
    }
    glm::vec2 DoGetVec2(const tq::ParameterDescription&) const override { return {1, 2}; }
    glm::vec3 DoGetVec3(const tq::ParameterDescription&) const override { return {1, 2, 3}; }
    bool DoGetBool(const tq::ParameterDescription&) const override { return true; }
    std::filesystem::path DoGetFilePath(const tq::ParameterDescription&) const override { return {}; }
    int32_t DoGetEnumValue(const tq::ParameterDescription&) const override { return 0; }
    std::string DoGetCustomString(const tq::ParameterDescription&) const override { return {}; }
};

tq::SpatialValues SceneScale() {
    tq::SpatialValues values;
    // With an x factor of 1920, the X slider's host value of 0.5 reads back as 0.5 * 1920 = 960.
    values.mScale = {true, 1920.0f, -1920.0f, -1920.0f};
    return values;
}

// Calls `function(g)` with a getter object for `getter`, then releases the getter object.
std::string CallWithGetter(const tq::JSContext& script, const tq::ParameterCurrentValueGetter& getter,
                           const char* function) {
    const auto failure = script.Protect(
        [&](duk_context* context) {
            // The stack goes from [fn] to [fn g], then [fn g g], and the insert gives [g fn g].
            // The call leaves [g result], and the string form plus the swap give [string g], so
            // the spare g is released and popped.
            duk_get_global_string(context, function);
            script.PushCurrentValueGetter(getter);
            duk_dup_top(context);
            duk_insert(context, -3);
            duk_call(context, 1);
            duk_safe_to_string(context, -1);
            duk_swap_top(context, -2);
            script.ReleaseCurrentValueGetter(-1);
            duk_pop(context);
        },
        true);
    if (failure) return "error: " + *failure;
    std::string text = duk_get_string(script.mContext, -1);
    duk_pop(script.mContext);
    return text;
}

void Define(const tq::JSContext& script, const char* code) {
    // ASSERT_FALSE inside a helper ends only this function on failure; the completion value is
    // popped so the stack stays empty.
    ASSERT_FALSE(script.Protect([&](duk_context* context) {
        script.PCompileText("Tests/getter.js", code, 0);
        duk_call(context, 0);
        duk_pop(context);
    }));
}

TEST(ScriptGetterTest, GetReadsByValueType) {
    Manager manager;
    manager.Load(tq::HostKind::Generic);
    const InMemoryGetter getter(manager, SceneScale());
    tq::JSContext script;
    Define(script, R"(
        function readAll(g) {
            return [g.Get(0), g.Get(1), g.Get(2.9), JSON.stringify(g.Get(3)), g.Get(4), g.Get(1.99)].join('|');
        }
        var kept;
        function keep(g) { kept = g; return 'kept'; }
        function useKept(g) { return kept.Get(1); }
        function badIndex(g) { return g.Get(99); }
        function notANumber(g) { return g.Get('1'); }
        function onGlobal(g) { return ParameterCurrentValueGetter.Get(1); }
    )");
    // Indices 2.9 and 1.99 are truncated to 2 and 1; index 0, a group, joins as an empty field;
    // the Point3 has no spatial flag, so [1,2,3] stays unscaled.
    EXPECT_EQ(CallWithGetter(script, getter, "readAll"), "|7|960|[1,2,3]|true|7");
    EXPECT_EQ(CallWithGetter(script, getter, "keep"), "kept");
    // keep stored the getter object from an earlier call that has since been released, so using it
    // must fail.
    EXPECT_EQ(CallWithGetter(script, getter, "useKept").rfind("error: TypeError", 0), 0u);
    EXPECT_EQ(CallWithGetter(script, getter, "notANumber").rfind("error: TypeError", 0), 0u);
    EXPECT_EQ(CallWithGetter(script, getter, "onGlobal").rfind("error: TypeError", 0), 0u);
    // The std::out_of_range from a bad index propagates out of Protect instead of becoming error
    // text.
    EXPECT_THROW(CallWithGetter(script, getter, "badIndex"), std::out_of_range);
    EXPECT_EQ(duk_get_top(script.mContext), 0);
}

}  // namespace
