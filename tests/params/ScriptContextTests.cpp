/*
 * Runs snippets and stack operations on a tq::JSContext and checks the contract they depend on.
 * RunSnippet compiles and calls code inside Protect and turns a script failure into "error: "
 * text, so the tests compare plain strings. The vec and mat4x4 cases pin down storage, property
 * layout and matrix math, and every misuse must end in a TypeError. Other tests require an empty
 * stack afterwards, a file name in compile errors, C++ exceptions passing through Protect
 * unchanged, and a fatal error that abandons only its own context.
 */
#include <string>

#include <gtest/gtest.h>

#include "PluginBase/Script/JSContext.h"

namespace {

// The script's completion value as text, or "error: " and the error's stack text.
std::string RunSnippet(const tq::JSContext& script, const std::string& code) {
    // On success the string form of the completion value is left on top of the stack and popped
    // after Protect returns, so the stack ends where it began.
    const auto failure = script.Protect(
        [&](duk_context* context) {
            script.PCompileText("Tests/snippet.js", code, 0);
            duk_call(context, 0);
            duk_safe_to_string(context, -1);
        },
        true);
    if (failure) {
        return "error: " + *failure;
    }
    std::string text = duk_get_string(script.mContext, -1);
    duk_pop(script.mContext);
    return text;
}

// rfind from position 0 can only match at the start, which makes this a prefix test.
bool IsTypeError(const std::string& result) { return result.rfind("error: TypeError", 0) == 0; }

struct SnippetCase {
    const char* code;
    const char* expected;
};

TEST(ScriptContextTest, VectorAndMatrixSnippets) {
    tq::JSContext script;
    // Vec components are 32-bit floats, so 0.1 reads back as 0.10000000149011612. The accessors
    // live on the prototype and are non-enumerable, so Object.keys of an instance is empty.
    // makeRotateY(0.5) then scale(2, 1, 1) doubles column 0, so element 2 is -2 sin 0.5 =
    // -0.958851. rotateX after translate keeps elements 12 to 15, and mulBy returns its argument.
    const SnippetCase cases[] = {
        {"var v = new vec3(); isNaN(v.x) && isNaN(v.y) && isNaN(v.z)", "true"},
        {"JSON.stringify(new vec2(1, 2))", "[1,2]"},
        {"var v = new vec4(1, 2, 3, 4); v.length() + ',' + v.w", "4,4"},
        {"var v = new vec2(0, 0); v.x = 0.1; v.x", "0.10000000149011612"},
        {"Object.keys(new vec3(1, 2, 3)).length", "0"},
        {"Object.getOwnPropertyNames(vec4.prototype).join()", "length,toJSON,w,z,y,x"},
        {"var d = Object.getOwnPropertyDescriptor(vec2.prototype, 'x'); d.configurable + ',' + d.enumerable",
         "true,false"},
        {"JSON.stringify(new mat4x4())", "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"},
        {"var m = mat4x4.makeIdentity(); m.length() + ':' + JSON.stringify(m)",
         "16:[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]"},
        {"var m = mat4x4.makeRotateZ(Math.PI / 2).toJSON(); [m[0].toFixed(6), m[1], m[2], m[3]].join()",
         "-0.000000,1,0,0"},
        {"var m = mat4x4.makeIdentity(); m.translate(1, 2, 3); m.rotateX(0.7); m.toJSON().slice(12).join()",
         "1,2,3,1"},
        {"var m = mat4x4.makeScale(2, 3, 4); m.setMul(m, m); m.toJSON().join()",
         "4,0,0,0,0,9,0,0,0,0,16,0,0,0,0,1"},
        {"var m = mat4x4.makeTranslate(1, 0, 0); var b = mat4x4.makeTranslate(0, 2, 0); (m.mulBy(b) === b) + ':' + m.toJSON().slice(12).join()",
         "true:1,2,0,1"},
        {"var m = mat4x4.makeScale(2, 2, 2); var c = m.makeCopy(); m.setIdentity(); c.toJSON()[0] + ',' + m.toJSON()[0]",
         "2,1"},
        {"var m = mat4x4.makeRotateY(0.5); m.scale(2, 1, 1); m.toJSON()[2].toFixed(6)",
         "-0.958851"},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(RunSnippet(script, code), expected) << code;
    }
}

TEST(ScriptContextTest, MisuseIsATypeError) {
    tq::JSContext script;
    // Each snippet calls a constructor without new, runs an accessor or method on a receiver of
    // the wrong type, or stores a non-number; none may crash or return a value.
    const char* misuse[] = {
        "vec3(1, 2, 3)",
        "mat4x4()",
        "Object.getOwnPropertyDescriptor(vec3.prototype, 'x').get.call({})",
        "Object.getOwnPropertyDescriptor(vec2.prototype, 'x').get.call(new vec3(1, 2, 3))",
        "Object.getOwnPropertyDescriptor(vec2.prototype, 'y').set.call(5, 1)",
        "new vec2(1, 2).x = 'a'",
        "var m = new mat4x4(); m.setMul({}, {})",
        "var m = new mat4x4(); m.mulBy(new vec4(1, 2, 3, 4))",
        "mat4x4.prototype.toJSON.call(new vec4(1, 2, 3, 4))",
        "vec2.prototype.length.call(new mat4x4())",
        "new vec3(1, 2, 3).toJSON.call(undefined)",
    };
    for (const char* code : misuse) {
        EXPECT_TRUE(IsTypeError(RunSnippet(script, code))) << code << " gave " << RunSnippet(script, code);
    }
    // After all these failures no value may remain on the stack.
    EXPECT_EQ(duk_get_top(script.mContext), 0);
}

TEST(ScriptContextTest, StackOperationsMoveValuesAndKeepTheStack) {
    tq::JSContext script;
    // The lambda pops both pushed values itself, so the top is back to zero once Protect returns.
    const auto failure = script.Protect([&](duk_context* context) {
        script.PushVec3({1.0f, 2.0f, 3.0f});
        EXPECT_EQ(script.GetVec3(-1), glm::vec3(1, 2, 3));
        script.SetVec3(-1, {4.0f, 5.0f, 6.0f});
        EXPECT_EQ(script.GetVec3(-1), glm::vec3(4, 5, 6));
        EXPECT_EQ(script.FindData(-1, 16), nullptr);
        glm::mat4 m(1.0f);
        m[3] = glm::vec4(7, 8, 9, 1);
        script.PushMat4x4(m);
        EXPECT_EQ(script.GetMat4x4(-1), m);
        EXPECT_EQ(duk_get_top(context), 2);
        duk_pop_2(context);
    });
    EXPECT_FALSE(failure);
    EXPECT_EQ(duk_get_top(script.mContext), 0);
}

TEST(ScriptContextTest, CompileErrorNamesTheFile) {
    tq::JSContext script;
    // The syntax error must come out of PCompileText as a tq::ScriptException; reaching FAIL()
    // means nothing was thrown.
    try {
        script.PCompileText("Script/Broken.js", "var a = ;", 0);
        FAIL();
    } catch (const tq::ScriptException& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("JSContext.cpp"), std::string::npos) << text;
        EXPECT_NE(text.find("Throw in function PCompile()"), std::string::npos) << text;
        EXPECT_NE(text.find("Failed to call duk_pcompile_lstring_filename(mContext, flags, "
                            "code.data(), code.size()): SyntaxError"),
                  std::string::npos)
            << text;
        EXPECT_NE(error.GetScriptError().find("Script/Broken.js"), std::string::npos) << text;
    }
    EXPECT_EQ(duk_get_top(script.mContext), 0);
}

TEST(ScriptContextTest, CppExceptionPassesThroughUnchanged) {
    tq::JSContext script;
    struct Marker : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // Without the second argument, Protect lets the lambda's C++ exception escape with its own
    // type, and the context still runs the next snippet.
    EXPECT_THROW(script.Protect([](duk_context*) { throw Marker("inner"); }), Marker);
    EXPECT_EQ(RunSnippet(script, "1 + 1"), "2");
}

duk_ret_t CallFatal(duk_context* context) {
    duk_fatal(context, "forced by a test");
    return 0;
}

TEST(ScriptContextTest, FatalErrorAbandonsTheContextAndTheProcessLives) {
    // A unique_ptr lets the abandoned context be destroyed before a fresh one is built.
    auto script = std::make_unique<tq::JSContext>();
    ASSERT_FALSE(script->Protect([](duk_context* context) {
        duk_push_c_function(context, CallFatal, 0);
        duk_put_global_string(context, "forceFatal");
    }));
    try {
        RunSnippet(*script, "forceFatal()");
        FAIL();
    } catch (const tq::Exception& error) {
        EXPECT_NE(std::string(error.what()).find(
                      "Script interpreter failed with a fatal error: forced by a test"),
                  std::string::npos);
    }
    // Once abandoned, the context refuses further use with tq::Exception.
    EXPECT_TRUE(script->IsAbandoned());
    EXPECT_THROW(RunSnippet(*script, "1"), tq::Exception);
    script.reset();
    tq::JSContext fresh;
    EXPECT_EQ(RunSnippet(fresh, "6 * 7"), "42");
}

}  // namespace
