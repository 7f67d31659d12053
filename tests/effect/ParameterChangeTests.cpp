// The effect's answers to the user's edits, through our host with the effect attached in process
// (so that the clipboard and the alert recorder are the test's own): the dispatch, the model
// file check, the Info box per host kind, and a model group's Copy, Paste and Reset.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EffectTestSupport.h"
#include "Nimbrel/ModelsAndAssets.h"
#include "Nimbrel/PLYFileReader.h"
#include "Parameter/GeneratedParameters.h"
#include "Parameter/ParametersManager.h"
#include "ParamsTestSupport.h"
#include "PlyWriter/SplatFile.h"
#include "Plugin.h"
#include "PluginBase/Misc/Clipboard.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Version.h"
#include "desktop/Alert.h"

namespace {

using nlohmann::json;
using ofxhost::HostKind;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
namespace Index = ParameterIndex;

// These casts assume the framework's global plugin is this effect's Plugin, and that its manager
// is this effect's ParametersManager. Desc uses at(), so an index past the descriptions throws
// instead of reading out of range.
Plugin& ThePlugin() { return static_cast<Plugin&>(tq::GetPluginBase()); }
ParametersManager& Manager() { return static_cast<ParametersManager&>(ThePlugin().GetParametersManagerBase()); }
const tq::ParameterDescription& Desc(int index) { return Manager().GetDescriptions().at(index); }

void SetClipboard(const std::string& text) {
    // The std::string's bytes are passed on unchanged as char8_t, with no conversion, and
    // Clipboard copies them back byte for byte. The UTF-8 test relies on this to place bytes that
    // are not UTF-8 in the clipboard.
    tq::CopyToClipboard(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}
std::string Clipboard() {
    const std::u8string text = tq::PasteFromClipboard();
    return std::string(text.begin(), text.end());
}

// The clipboard here is the process's own, never the desktop clipboard of a developer's session.
class NoDesktopSession : public testing::Environment {
public:
    // A global environment's SetUp runs once before the first test, so every Session made later
    // already lacks both variables.
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
};
// The call runs during static initialization, before the tests start. gtest takes ownership of the
// environment, and the constant exists only so that the call is made.
const testing::Environment* const kNoDesktopSession = testing::AddGlobalTestEnvironment(new NoDesktopSession);

// The attached effect with the user's edits, the alerts (the Info box) and the host's logs.
class Session : public effecttest::AttachedEffect {
public:
    explicit Session(HostKind kind = HostKind::Generic) : AttachedEffect(kind) {
        // Each alert is stored as "title: text", which is why the expected Info texts begin with
        // "Model Info: ".
        desktop::SetAlertRecorder([this](std::string_view title, std::string_view text) {
            mAlerts.push_back(fmt::format("{}: {}", title, text));
        });
    }

    // The user edits the host parameter of that description index.
    OfxStatus Edit(int index) {
        // Sends the same user-edited change notice a host sends after the user changes a
        // parameter, naming the parameter by its string id. The effect's status is returned
        // unchanged.
        return Host().InstanceChanged(*Instance(), kOfxChangeUserEdited, kOfxTypeParameter, Desc(index).mStrId);
    }
    void SetPath(int index, const std::filesystem::path& path) {
        // Only the text part of the value is set, and the host sends no change notice, so the
        // effect's file check does not run. Tests use this to place a path as a loaded project
        // would.
        Instance()->GetParam(Desc(index).mStrId).SetValue({{}, {}, path.string()});
    }
    std::string Path(int index) { return Instance()->GetParam(Desc(index).mStrId).Value().mText; }
    // Chooses a file for model N as the user does: the value, then the change.
    OfxStatus Choose(int model, const std::filesystem::path& path) {
        // The order matters. The change notice is what triggers the check, and the check reads the
        // value that has just been set.
        SetPath(Index::ModelBase(model) + Index::Model::model, path);
        return Edit(Index::ModelBase(model) + Index::Model::model);
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& message : Host().Messages()) {
            // Gives entries such as "OfxMessageError Failed to load model ...", the same shape
            // that Refusal builds.
            texts.push_back(message.mType + " " + message.mText);
        }
        return texts;
    }
    std::vector<std::string> Edits() {
        std::vector<std::string> edits;
        for (const auto& edit : Host().Edits()) {
            // Gives entries such as "begin Load Values" followed by "end". An edit without a name
            // contributes only its call.
            edits.push_back(edit.mCall + (edit.mName.empty() ? "" : " " + edit.mName));
        }
        return edits;
    }
    std::vector<std::string> ParamSets() {
        std::vector<std::string> sets;
        for (const auto& set : Host().ParamSets()) {
            // Clearing a path shows up here as "<string id>=" with nothing after the equals sign.
            sets.push_back(set.mName + "=" + set.mValue);
        }
        return sets;
    }
    void ClearLogs() {
        // Both logs are emptied together, so the next expectations see only what the following
        // action produces.
        Host().ClearLogs();
        mAlerts.clear();
    }
    // The values of the whole instance, or of one model group, as the framework dumps them.
    json Dump(int group = -1) { return ThePlugin().DumpParametersJson(group); }

    // Filled by the recorder set up in the constructor, in the order the alerts are raised.
    std::vector<std::string> mAlerts;
};

// The asset settings the draw path caches models with.
GaussianSplatAssetCreator::Settings DisplaySettings() {
    GaussianSplatAssetCreator::Settings settings;
    // The tests pass these same settings to HasCachedModel and GetCachedModel, so the lookups use
    // the settings the draw used.
    settings.ApplyQualityLevel();
    return settings;
}

// A model drawn now: loads the shown models as the draw path does, at display quality.
std::vector<std::string> DrawModels(Session& session, const std::vector<std::string>& paths) {
    // Clearing first lets a caller's later Progress check see only this draw.
    session.ClearLogs();
    effecttest::PackedModels packed;
    const ModelsAndAssets models =
        MakeModelsAndAssets(effecttest::DrawState(paths), packed.Packed(), DisplaySettings(), true, false);
    // A positive progress total is the case where loading ran with progress, and only then is the
    // progress ended here.
    if (models.mProgressTotal > 0) {
        ThePlugin().DrawingProgressEnd();
    }
    std::vector<std::string> drawn;
    // Only models that loaded appear in mModels, so an empty result means the file failed to load.
    for (const ModelInfo& model : models.mModels) {
        drawn.push_back(model.mPath.string());
    }
    return drawn;
}

// The reader's own complaint about a file.
std::string ReaderMessage(const std::filesystem::path& path) {
    try {
        // Only the reader's LoadModelException is caught. Any other exception escapes and fails
        // the test.
        PLYFileReader::ReadFile(path, true);
    } catch (const PLYFileReader::LoadModelException& error) {
        return error.mMessage;
    }
    // "accepted" never equals a reader message, so a refusal expected for a readable file would
    // fail visibly.
    return "accepted";
}

std::string Refusal(const std::filesystem::path& path, const std::string& message) {
    // The message embeds both the path and the reader's text in double quotes.
    return fmt::format("OfxMessageError Failed to load model \"{}\" with error: \"{}\"", path.string(), message);
}

// --- Model file check -------------------------------------------------------------------------

TEST(ModelFileCheck, RefusedFilesResetThePathWithTheReadersText) {
    Session session;
    const auto folder = effecttest::TestFolder();
    const auto ascii = folder / "ascii.ply";
    plywriter::WriteRawFile(ascii, "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n");
    const auto badRest = folder / "rest.ply";
    // The sixteen zero bytes are the single vertex's four float properties, at 4 bytes each.
    plywriter::WriteRawFile(badRest, "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\n"
                                     "property float y\nproperty float z\nproperty float f_rest_abc\nend_header\n",
                            std::vector<uint8_t>(16, 0));
    // This file is never written, so the reader cannot open it.
    const auto missing = folder / "missing.ply";
    EXPECT_EQ(ReaderMessage(ascii), "Unexpected file format.");
    const int model = Index::ModelBase(1) + Index::Model::model;
    for (const auto& path : {ascii, badRest, missing}) {
        SCOPED_TRACE(path.filename().string());
        session.ClearLogs();
        // A refused file still returns kOfxStatOK. The refusal appears as an error message and a
        // cleared path, not as a failed status.
        EXPECT_EQ(session.Choose(1, path), kOfxStatOK);
        EXPECT_EQ(session.Path(model), "");
        // The expected text comes from ReaderMessage, so the test follows the reader's own wording
        // rather than repeating it.
        EXPECT_THAT(session.Messages(), ElementsAre(Refusal(path, ReaderMessage(path))));
        // The check leaves nothing in the cache for a refused file.
        EXPECT_FALSE(ThePlugin().HasCachedModel(path, DisplaySettings()));
    }
}

TEST(ModelFileCheck, AcceptedFilesAreSilentAndNotCached) {
    Session session;
    const auto folder = effecttest::TestFolder();
    const auto good = folder / "good.ply";
    effecttest::WriteSplats(good);
    session.ClearLogs();
    EXPECT_EQ(session.Choose(1, good), kOfxStatOK);
    // An accepted file leaves the path as chosen, so no parameter is set and no message is posted.
    EXPECT_THAT(session.Messages(), IsEmpty());
    EXPECT_THAT(session.ParamSets(), IsEmpty());
    // The check cached nothing: the draw that follows loads the file behind the progress bar.
    DrawModels(session, {good.string()});
    EXPECT_THAT(session.Progress(), testing::Contains("start Loading Models LoadingModels"));

    // A file already drawn (by slot 1) is not read again when slot 2 chooses it.
    std::ofstream(good, std::ios::trunc) << "garbage";
    session.ClearLogs();
    EXPECT_EQ(session.Choose(2, good), kOfxStatOK);
    EXPECT_THAT(session.Messages(), IsEmpty());
    // The path stays as chosen, which shows the file was taken as accepted.
    EXPECT_EQ(session.Path(Index::ModelBase(2) + Index::Model::model), good.string());
}

TEST(ModelFileCheck, ClearingThePathOnlyResetsIt) {
    Session session;
    const int model = Index::ModelBase(3) + Index::Model::model;
    // An empty path is cleared without a check: the one parameter set writes an empty value, and
    // no message is posted.
    EXPECT_EQ(session.Choose(3, ""), kOfxStatOK);
    EXPECT_THAT(session.ParamSets(), ElementsAre(Desc(model).mStrId + "="));
    EXPECT_THAT(session.Messages(), IsEmpty());
}

// A path set without the check (a project opened while the file was missing) and drawn: the
// draw cached the failure; choosing the file then refuses it from the cache. Once the file is
// back on disk, the cached failure is stale and the file is checked anew.
TEST(ModelFileCheck, CachedFailuresAreRefusedUntilTheFileChanges) {
    Session session;
    const auto folder = effecttest::TestFolder();
    const auto path = folder / "later.ply";
    const int model = Index::ModelBase(1) + Index::Model::model;
    session.SetPath(model, path);
    // The file is absent, so the draw loads no model. It still leaves an entry in the cache, as
    // the next assertion requires.
    EXPECT_THAT(DrawModels(session, {path.string()}), IsEmpty());
    ASSERT_TRUE(ThePlugin().HasCachedModel(path, DisplaySettings()));
    session.ClearLogs();
    EXPECT_EQ(session.Choose(1, path), kOfxStatOK);
    EXPECT_EQ(session.Path(model), "");
    // The refusal carries the cached entry's error text, without the file being read again.
    EXPECT_THAT(session.Messages(), ElementsAre(Refusal(path, "Failed to open the file.")));

    // Writing the file makes the cached failure stale, so the next Choose checks the file again.
    effecttest::WriteSplats(path);
    session.ClearLogs();
    EXPECT_EQ(session.Choose(1, path), kOfxStatOK);
    EXPECT_THAT(session.Messages(), IsEmpty());
    EXPECT_EQ(session.Path(model), path.string());
    // The same path now loads at draw time.
    EXPECT_THAT(DrawModels(session, {path.string()}), ElementsAre(path.string()));
}

// --- Info box ---------------------------------------------------------------------------------

// Two splats spanning x in [-0.5, 0.5], y in [0, 1], z in [-0.25, 0.25].
std::filesystem::path WriteBoundsFile(const std::filesystem::path& folder) {
    // The two positions set the bounds. All other Splat fields keep their defaults.
    plywriter::Splat low, high;
    low.mPosition = {-0.5f, 0.0f, -0.25f};
    high.mPosition = {0.5f, 1.0f, 0.25f};
    const std::vector<plywriter::Splat> splats = {low, high};
    const auto path = folder / "bounds.ply";
    plywriter::WriteSplatFile(path, splats, plywriter::Layout{0, true, false});
    return path;
}

TEST(ModelInfo, BoundsScaledPerHostKind) {
    struct Case {
        HostKind kind;
        const char* min;
        const char* max;
        const char* note;
    };
    // Each host kind scales positions by its own factor. Generic uses 1000, so -0.25 becomes -250
    // and 1 becomes 1000. Nuke uses 10, so 0.5 becomes 5. DaVinci Resolve leaves values unscaled
    // and gets no note.
    const Case cases[] = {
        {HostKind::Generic, "[-500, 0, -250]", "[500, 1000, 250]", "1000"},
        {HostKind::Nuke, "[-5, 0, -2.5]", "[5, 10, 2.5]", "10"},
        {HostKind::DaVinciResolve, "[-0.5, 0, -0.25]", "[0.5, 1, 0.25]", nullptr},
    };
    for (const Case& c : cases) {
        // A new session for each case, because the scaling depends on the kind of host the effect
        // is attached to.
        Session session(c.kind);
        SCOPED_TRACE(ThePlugin().GetHostDescription().mName);
        const auto path = WriteBoundsFile(effecttest::TestFolder());
        // The path is set without the file check, and the Info edit alone produces the alert.
        session.SetPath(Index::ModelBase(2) + Index::Model::model, path);
        session.ClearLogs();
        EXPECT_EQ(session.Edit(Index::ModelBase(2) + Index::Model::info), kOfxStatOK);
        // Exactly one alert: the Info box.
        ASSERT_EQ(session.mAlerts.size(), 1u);
        const std::string& alert = session.mAlerts[0];
        const std::string note =
            c.note ? fmt::format("\nNote: Splat positions were multiplied by {} to match the dimensions of the scene.",
                                 c.note)
                   : "";
        // The expected memory line is built from the cached entry, looked up with the display
        // settings.
        const auto cached = ThePlugin().GetCachedModel(path, DisplaySettings());
        // The layout is the version, the quoted path, the splat count, the memory, a blank line,
        // the two corners, the optional note, a blank line, and then the render description.
        EXPECT_EQ(alert, fmt::format("Model Info: Plugin Version: {}\nPath: \"{}\"\nSplats: 2\nVideo Memory: {}\n\n"
                                     "BBox Min: {}\nBBox Max: {}{}\n\nRender Info:\n{}",
                                     tq::GetVersionString(), path.string(),
                                     ParametersManager::GetBytesize(cached->GetApproxSize()), c.min, c.max, note,
                                     ThePlugin().GetRenderDescription()));
        EXPECT_THAT(session.Messages(), IsEmpty());
    }
}

TEST(ModelInfo, EmptySlotsAndFailures) {
    Session session;
    // An empty slot gives instructions that name the slot's own number ("4 Model"), followed by
    // the render description.
    EXPECT_EQ(session.Edit(Index::ModelBase(4) + Index::Model::info), kOfxStatOK);
    EXPECT_THAT(session.mAlerts,
                ElementsAre(fmt::format("Model Info: Please import a ply file, add it to a composition and select in "
                                        "popup \"4 Model\" to apply a model.\n\nRender Info:\n{}",
                                        ThePlugin().GetRenderDescription())));

    const auto missing = effecttest::TestFolder() / "missing.ply";
    session.SetPath(Index::ModelBase(4) + Index::Model::model, missing);
    session.ClearLogs();
    // A path that cannot be read makes Info report the cached entry's error instead of model
    // details.
    EXPECT_EQ(session.Edit(Index::ModelBase(4) + Index::Model::info), kOfxStatOK);
    const auto cached = ThePlugin().GetCachedModel(missing, DisplaySettings());
    ASSERT_FALSE(cached->mError.empty());
    EXPECT_THAT(session.mAlerts,
                ElementsAre(fmt::format("Model Info: Failed to load model \"{}\": {}", missing.string(), cached->mError)));
    EXPECT_THAT(cached->mError, HasSubstr("Failed to open the file."));
}

// The identifiers whose values differ between two dumps of the same instance.
std::vector<int32_t> ChangedIds(const json& before, const json& after) {
    // When an id appears twice in before, its later value wins.
    std::map<int32_t, json> old;
    for (const json& element : before) {
        old[element.at("id").get<int32_t>()] = element.at("value");
    }
    std::vector<int32_t> changed;
    for (const json& element : after) {
        const int32_t id = element.at("id").get<int32_t>();
        // Ids new in after are reported as changed. Ids present only in before are not reported.
        // The result follows the order of after.
        if (!old.contains(id) || old[id] != element.at("value")) {
            changed.push_back(id);
        }
    }
    return changed;
}

// --- Copy, Paste and Reset --------------------------------------------------------------------

// Sets a few values of a model group away from their defaults, through the values JSON.
void ChangeModel(int model) {
    const int base = Index::ModelBase(model);
    json values = json::array();
    // The ids are the descriptions' numeric ids, the same keys used by the dump, the clipboard and
    // LoadParametersJson.
    values.push_back({{"id", Desc(base + Index::Model::transform_position).mNumId}, {"value", {0.125, -0.375, 2.0}}});
    values.push_back({{"id", Desc(base + Index::Model::align_scale).mNumId}, {"value", 0.75}});
    values.push_back({{"id", Desc(base + Index::Model::showPivot).mNumId}, {"value", true}});
    values.push_back({{"id", Desc(base + Index::Model::crop_shape_type).mNumId}, {"value", 1}});
    ThePlugin().LoadParametersJson(values);
}

// The group's values by position in the group (0..149).
std::map<int, json> GroupValues(Session& session, int model) {
    const int base = Index::ModelBase(model);
    std::map<int, json> values;
    for (const json& element : session.Dump(base)) {
        // Subtracting the group's base puts groups on a shared scale, so position p of model 3
        // lines up with position p of model 7.
        values[Manager().GetDescriptionByNumId(element.at("id").get<int32_t>()).mDescriptionIndex - base] =
            element.at("value");
    }
    return values;
}

// Numbers within 1e-12 relative (spatial values pass through the project size), the rest equal.
void ExpectSameValues(const json& a, const json& b, const std::string& where) {
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        // The tolerance is relative above 1 and absolute below it. For x = 2.0 a gap of up to
        // 2e-12 passes; for x = 0.125 the limit is 1e-12.
        EXPECT_LE(std::abs(x - y), 1e-12 * std::max(1.0, std::abs(x))) << where;
    } else if (a.is_array() && b.is_array() && a.size() == b.size()) {
        // Arrays of equal size are compared element by element with the same tolerance.
        for (size_t i = 0; i < a.size(); ++i) {
            ExpectSameValues(a[i], b[i], where);
        }
    } else {
        // Everything else must match exactly, including arrays of different sizes and a number
        // paired with a non-number.
        EXPECT_EQ(a, b) << where;
    }
}

void ExpectSameGroups(Session& session, int modelA, int modelB) {
    const auto a = GroupValues(session, modelA), b = GroupValues(session, modelB);
    // Equal sizes, together with every position of a being found in b, mean both groups hold the
    // same positions.
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [position, value] : a) {
        ASSERT_TRUE(b.contains(position)) << position;
        // The position is used as a description index only to label a failure with a script name.
        ExpectSameValues(value, b.at(position), Desc(position).mScriptName);
    }
}

// Everything but one group's values.
json OutsideGroup(Session& session, int model) {
    json outside = json::array();
    for (const json& element : session.Dump()) {
        const int index = Manager().GetDescriptionByNumId(element.at("id").get<int32_t>()).mDescriptionIndex;
        // The group covers [ModelBase(model), ModelBase(model + 1)). Kept elements stay in dump
        // order, so two results compare as arrays.
        if (index < Index::ModelBase(model) || index >= Index::ModelBase(model + 1)) {
            outside.push_back(element);
        }
    }
    return outside;
}

TEST(ModelSettings, CopyInModelThreePasteInModelSeven) {
    Session session;
    ChangeModel(3);
    session.ClearLogs();
    ASSERT_EQ(session.Edit(Index::ModelBase(3) + Index::Model::modelSettings_copy), kOfxStatOK);
    // Copy writes JSON text. Parsing it both checks that it is valid and gives the elements to
    // inspect.
    const json copied = json::parse(Clipboard());
    ASSERT_FALSE(copied.empty());
    for (const json& element : copied) {
        const int index = Manager().GetDescriptionByNumId(element.at("id").get<int32_t>()).mDescriptionIndex;
        // Every copied id falls in the first group's description range, whichever group was
        // copied.
        EXPECT_TRUE(index >= 0 && index < Index::kModelSize) << element.dump();
    }
    // Re-dumping without an indent gives back the exact clipboard text, so Copy writes compact
    // JSON.
    EXPECT_EQ(Clipboard(), copied.dump());  // compact

    // This snapshot is taken before the paste, so the comparison below shows that the paste
    // touched only model 7.
    const json outside = OutsideGroup(session, 7);
    session.ClearLogs();
    ASSERT_EQ(session.Edit(Index::ModelBase(7) + Index::Model::modelSettings_paste), kOfxStatOK);
    ExpectSameGroups(session, 3, 7);
    EXPECT_EQ(OutsideGroup(session, 7), outside);
    // The whole paste is one host edit block named "Load Values".
    EXPECT_THAT(session.Edits(), ElementsAre("begin Load Values", "end"));
    EXPECT_THAT(session.Messages(), IsEmpty());
}

TEST(ModelSettings, PasteRefusesTextsThatAreNoValues) {
    Session session;
    const json before = session.Dump();
    // An empty clipboard gives an error message but still returns kOfxStatOK, unlike the malformed
    // texts below.
    SetClipboard("");
    EXPECT_EQ(session.Edit(Index::ModelBase(7) + Index::Model::modelSettings_paste), kOfxStatOK);
    EXPECT_THAT(session.Messages(), ElementsAre("OfxMessageError Failed to get a text from the clipboard"));
    // The texts are not JSON, an object instead of an array, a string id, a fractional id, and an
    // element that is not an object. Each must fail before any value changes.
    for (const char* text : {"nope", R"({"id":2})", R"([{"id":"2"}])", R"([{"id":2.5,"value":true}])", "[3]"}) {
        SCOPED_TRACE(text);
        SetClipboard(text);
        session.ClearLogs();
        // Malformed text returns kOfxStatFailed, with the JSON library's exception text in the
        // message.
        EXPECT_EQ(session.Edit(Index::ModelBase(7) + Index::Model::modelSettings_paste), kOfxStatFailed);
        ASSERT_EQ(session.Messages().size(), 1u);
        EXPECT_THAT(session.Messages()[0], HasSubstr("Failed to paste model settings: [json.exception."));
        // No edit block is opened, and the values match the snapshot taken before the first paste.
        EXPECT_THAT(session.Edits(), IsEmpty());
        EXPECT_THAT(ChangedIds(before, session.Dump()), IsEmpty());
    }
}

// A path beyond ASCII travels byte for byte; one that is not UTF-8 (legal on Linux) cannot be
// JSON text, so Copy refuses it with an Error and the clipboard keeps what it held.
TEST(ModelSettings, CopyCarriesUTF8PathsAndRefusesOthers) {
    const struct {
        const char* mCase;
        const char* mName;
        bool mCopied;
    } cases[] = {
        {"UTF-8", "caf\xC3\xA9.ply", true},
        {"the byte 0xFF", "caf\xFF.ply", false},
        {"an encoded surrogate", "\xED\xA0\x80.ply", false},
    };
    const int source = Index::ModelBase(3) + Index::Model::model;
    const int target = Index::ModelBase(7) + Index::Model::model;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCase);
        // A new session for each case, so paths and logs from one case cannot leak into the next.
        Session session;
        const std::string path = (effecttest::TestFolder() / c.mName).string();
        session.SetPath(source, path);
        // "kept" is placed first, so a refused copy can be seen to leave the clipboard alone.
        SetClipboard("kept");
        session.ClearLogs();
        // Copy returns kOfxStatOK even when it refuses. The refusal appears only as the error
        // message.
        EXPECT_EQ(session.Edit(Index::ModelBase(3) + Index::Model::modelSettings_copy), kOfxStatOK);
        if (c.mCopied) {
            EXPECT_THAT(session.Messages(), IsEmpty());
            EXPECT_EQ(session.Edit(Index::ModelBase(7) + Index::Model::modelSettings_paste), kOfxStatOK);
            // Copy then paste gives back the exact bytes of the path.
            EXPECT_EQ(session.Path(target), path);
        } else {
            EXPECT_THAT(session.Messages(),
                        ElementsAre("OfxMessageError Failed to copy model settings: the path of \"3 Model\" is not "
                                    "valid UTF-8 text and cannot be copied."));
            EXPECT_EQ(Clipboard(), "kept");
        }
    }
}

// Only model 1's identifiers are taken; others (the camera's, model 5's, unknown ones, and
// numbers beyond int32 that would wrap onto a real one) are passed over.
TEST(ModelSettings, PasteTakesOnlyModelOneIdentifiers) {
    // Model 1 is pasted into both itself and another group. In both cases, only model 1's ids
    // count.
    for (const int target : {7, 1}) {
        SCOPED_TRACE(target);
        Session session;
        const int scale = Index::Model::align_scale;
        const json pasted = json::array({
            {{"id", Desc(scale).mNumId}, {"value", 0.5}},
            {{"id", 2142}, {"value", {0.0, 0.0, 0.0}}},  // the camera's translation
            {{"id", Desc(Index::ModelBase(5) + scale).mNumId}, {"value", 0.25}},
            {{"id", 999999}, {"value", 0.25}},
            {{"id", 4294967296ull + Desc(scale).mNumId}, {"value", 0.25}},
        });
        SetClipboard(pasted.dump());
        const json before = session.Dump();
        EXPECT_EQ(session.Edit(Index::ModelBase(target) + Index::Model::modelSettings_paste), kOfxStatOK);
        const int32_t landed = Desc(Index::ModelBase(target) + scale).mNumId;
        // Only the target group's scale changes. The camera, model 5 and the unknown ids leave no
        // trace.
        EXPECT_THAT(ChangedIds(before, session.Dump()), ElementsAre(landed));
        for (const json& element : session.Dump()) {
            if (element.at("id") == landed) {
                // The value comes from the model 1 entry, not from any of the 0.25 entries.
                EXPECT_EQ(element.at("value"), 0.5);
            }
        }
    }
}

TEST(ModelSettings, ResetGivesAFreshInstancesValues) {
    json fresh;
    {
        Session session;
        // The first session ends at the closing brace, before the second is created.
        fresh = GroupValues(session, 3);
    }
    Session session;
    ChangeModel(3);
    // Changing model 4 as well lets the outside comparison show that resetting model 3 leaves
    // model 4's changes in place.
    ChangeModel(4);
    const json outside = OutsideGroup(session, 3);
    session.ClearLogs();
    ASSERT_EQ(session.Edit(Index::ModelBase(3) + Index::Model::modelSettings_reset), kOfxStatOK);
    // Both sides go through the same map-to-json conversion. Unlike a paste, reset values are
    // compared exactly, with no tolerance.
    EXPECT_EQ(json(GroupValues(session, 3)), fresh);
    EXPECT_EQ(OutsideGroup(session, 3), outside);
    // The reset is one host edit block named "Reset Values".
    EXPECT_THAT(session.Edits(), ElementsAre("begin Reset Values", "end"));
}

// --- Dispatch ---------------------------------------------------------------------------------

TEST(ParameterDispatch, ModelOneAndTenReactOthersDoNot) {
    Session session;
    const auto bad = effecttest::TestFolder() / "bad.ply";
    // An ASCII header with no elements, which the file check refuses with exactly one message.
    plywriter::WriteRawFile(bad, "ply\nformat ascii 1.0\nend_header\n");
    // The same five reactions are checked for the first and the tenth group.
    for (const int model : {1, 10}) {
        SCOPED_TRACE(model);
        const int base = Index::ModelBase(model);
        session.ClearLogs();
        session.Choose(model, bad);
        EXPECT_EQ(session.Messages().size(), 1u);  // the file check
        session.ClearLogs();
        session.Edit(base + Index::Model::info);
        EXPECT_EQ(session.mAlerts.size(), 1u);
        // Emptying the clipboard first means a non-empty result shows that Copy wrote to it.
        SetClipboard("");
        session.Edit(base + Index::Model::modelSettings_copy);
        EXPECT_FALSE(Clipboard().empty());
        session.ClearLogs();
        // Paste reads back what Copy just wrote, so it succeeds and opens one edit block.
        session.Edit(base + Index::Model::modelSettings_paste);
        EXPECT_THAT(session.Edits(), ElementsAre("begin Load Values", "end"));
        session.ClearLogs();
        session.Edit(base + Index::Model::modelSettings_reset);
        EXPECT_THAT(session.Edits(), ElementsAre("begin Reset Values", "end"));
    }

    // A camera parameter and model 10's Show Model: nothing beyond the UI update.
    const json before = session.Dump();
    SetClipboard("kept");
    // "2142" is the camera parameter's name, and the second entry is model 10's Show Model.
    // Neither may post a message, edit, set a value, alert or touch the clipboard.
    for (const std::string name : {std::string("2142"), Desc(Index::ModelBase(10) + Index::Model::showModel).mStrId}) {
        session.ClearLogs();
        EXPECT_EQ(session.Host().InstanceChanged(*session.Instance(), kOfxChangeUserEdited, kOfxTypeParameter, name),
                  kOfxStatOK);
        EXPECT_THAT(session.Messages(), IsEmpty());
        EXPECT_THAT(session.Edits(), IsEmpty());
        EXPECT_THAT(session.ParamSets(), IsEmpty());
        EXPECT_THAT(session.mAlerts, IsEmpty());
    }
    // No value changed and the clipboard still holds "kept", so neither change did anything that
    // the logs would miss.
    EXPECT_THAT(ChangedIds(before, session.Dump()), IsEmpty());
    EXPECT_EQ(Clipboard(), "kept");
}

// The debug buttons raise the capture requests (called directly where the build does not define
// them in the host).
TEST(ParameterDispatch, DebugButtonsRequestCaptures) {
    Session session;
    // The manager is called directly with a fake setter and host, bypassing the attached host.
    const auto getter = ThePlugin().MakeParameterCurrentValueGetter();
    params_test::FakeHost host;
    const params_test::FakeSetter setter(Manager(), params_test::NoSpatialAccess(), host);
    // Each request reads false before its button and true after it, which shows that the button
    // raised it.
    EXPECT_FALSE(ThePlugin().TakeRenderCapturingRequest());
    Manager().ParameterChanged(*getter, setter, Index::Debug_captureGAPICalls);
    EXPECT_TRUE(ThePlugin().TakeRenderCapturingRequest());
    EXPECT_FALSE(ThePlugin().TakeRenderStateCapturingRequest());
    Manager().ParameterChanged(*getter, setter, Index::Debug_captureRenderState);
    EXPECT_TRUE(ThePlugin().TakeRenderStateCapturingRequest());
    // The buttons make no call through the fake host.
    EXPECT_THAT(host.calls, IsEmpty());
}

}  // namespace
