/*
 * Declares the owner of the parameter description and a helper that widens slider display ranges.
 * ParametersManagerBase keeps the descriptions in a vector, indexed by three hash maps keyed by
 * numeric id, string id and host parameter index. It also holds the handlers, custom-type
 * factories and default-value getter that other parts reach through it. Getters, setters and
 * properties elsewhere are built from a const reference to it, and copying it is forbidden.
 */
#pragma once

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Parameters/ParameterDescription.h"
#include "PluginBase/Parameters/PluginHostKind.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tq {

class ParameterCurrentValueGetter;
class ParameterDefaultValueGetter;
class ParameterDefiner;
class ParameterPacker;
class ParameterProperties;
class ParameterInitialProperties;
class ParameterValueSetter;

// Widens a slider's display range around its description so the user can drag beyond it.
class SliderDisplayValuesCorrector {
public:
    // Overloads for double and int32_t, each returning a pair, so an integer slider's result stays
    // integral without rounding by the caller.
    std::pair<double, double> Correct(double validMin, double validMax, double displayMin,
                                      double displayMax) const;
    std::pair<int32_t, int32_t> Correct(int32_t validMin, int32_t validMax, int32_t displayMin,
                                        int32_t displayMax) const;

    bool mEnabled = true;
};

// Owns the parameter description: loads it, defines it in the host, finds descriptions,
// runs the UI and change handlers, and dumps, loads and resets values as JSON.
class ParametersManagerBase {
public:
    using UpdateUIHandler = std::function<void(const ParameterCurrentValueGetter&, ParameterProperties&)>;
    using ParameterChangedHandler =
        std::function<void(const ParameterCurrentValueGetter&, const ParameterValueSetter&, int32_t)>;
    using InteractCreator = std::function<UniquePtr<InteractBase>()>;

    // Registered per type name. The two factories build a parameter's interact info and custom
    // settings from its description and JSON entry, and the post-load handler receives the manager
    // itself, so it may change manager state.
    struct CustomParameterInfo {
        std::function<ParameterInteractInfo(const ParameterDescription&, const nlohmann::json&)>
            mInteractInfoFactory;
        std::function<UniquePtr<ParameterCustomSettings>(const ParameterDescription&,
                                                         const nlohmann::json&)>
            mCustomSettingsFactory;
        std::function<void(ParametersManagerBase&, const ParameterDescription&, const nlohmann::json&)>
            mPostLoadHandler;
    };

    ParametersManagerBase();
    virtual ~ParametersManagerBase();
    // Copying is deleted, since the manager owns unique pointers.
    ParametersManagerBase(const ParametersManagerBase&) = delete;
    ParametersManagerBase& operator=(const ParametersManagerBase&) = delete;

    // Loads the description for the plug-in's host.
    virtual void Init();
    virtual void Cleanup() {}
    virtual void Define(ParameterDefiner& definer);
    virtual void UpdateUI(const ParameterCurrentValueGetter& getter, ParameterProperties& properties);
    virtual void ParameterChanged(const ParameterCurrentValueGetter& getter,
                                  const ParameterValueSetter& setter, int32_t index);
    // Pure virtual, so every concrete manager supplies its own JSON text.
    virtual std::string GetJsonDescription() const = 0;

    // Loads the description as seen by a host of the given kind.
    void Load(HostKind hostKind);

    void RegisterCustomParameter(const std::string& name, CustomParameterInfo info);
    // Changed handlers live in a map keyed by index, so an index holds at most one; update-UI
    // handlers live in a vector and are kept in the order added.
    void RegisterParameterChangedHandler(int32_t index, ParameterChangedHandler handler);
    void AddUpdateUIHandler(UpdateUIHandler handler);

    // The pointee is owned by mDefaultValuesGetter and lives as long as the manager holds it.
    const ParameterCurrentValueGetter* GetDefaultValuesGetter() const;
    // Each call returns an object owned by the caller.
    UniquePtr<ParameterInitialProperties> MakeInitialProperties();

    bool HasParameterWithNumId(int32_t numId) const;
    // Returns a reference with no empty case; HasParameterWithNumId answers beforehand whether the
    // id is known.
    const ParameterDescription& GetDescriptionByNumId(int32_t numId) const;
    // Null for a name or host index that was never entered.
    const ParameterDescription* GetDescriptionByStrId(const char* strId) const;
    const ParameterDescription* GetDescriptionByParameterIndex(int32_t parameterIndex) const;

    nlohmann::json DumpJson(const ParameterCurrentValueGetter& getter, int32_t group) const;
    void LoadJson(const ParameterValueSetter& setter, const nlohmann::json& values) const;
    void ApplyDefaultValues(const ParameterValueSetter& setter, int32_t group) const;

    // References and pointers to descriptions point into this vector, so they stay valid only
    // until it is refilled or grows.
    const std::vector<ParameterDescription>& GetDescriptions() const { return mDescriptions; }
    int32_t GetParameterCount() const { return mParameterCount; }
    HostKind GetHostKind() const { return mHostKind; }
    ParameterPacker* GetPacker() const { return mPacker.get(); }
    // Returns a mutable reference, so callers can append creators to the list the manager keeps.
    std::vector<InteractCreator>& GetGlobalInteractCreators() { return mGlobalInteractCreators; }

protected:
    void LoadDesc(HostKind hostKind, ParameterDescription& desc, const nlohmann::json& entry,
                  int32_t position);

    std::vector<ParameterDescription> mDescriptions;
    int32_t mParameterCount = 0;
    UniquePtr<ParameterPacker> mPacker;
    // These three maps turn a numeric id, a string id and a host parameter index into a position
    // in mDescriptions.
    std::unordered_map<int32_t, int32_t> mNumIdToIndex;
    std::unordered_map<std::string, int32_t> mStrIdToIndex;
    std::unordered_map<int32_t, int32_t> mParameterIndexToIndex;
    UniquePtr<ParameterCurrentValueGetter> mDefaultValuesGetter;
    std::vector<InteractCreator> mGlobalInteractCreators;
    std::unordered_map<std::string, CustomParameterInfo> mCustomParameters;
    std::vector<UpdateUIHandler> mUpdateUIHandlers;
    std::unordered_map<int32_t, ParameterChangedHandler> mParameterChangedHandlers;
    HostKind mHostKind = HostKind::Generic;

private:
    void LoadSettings(HostKind hostKind, ParameterDescription& desc, const nlohmann::json& entry,
                      int32_t position);
    void RecordDefault(ParameterDefaultValueGetter& defaults, const ParameterDescription& desc,
                       const nlohmann::json& entry) const;
    void NumberHostParameters();
    void EnterParameterIndex(int32_t parameterIndex, int32_t descriptionIndex);
    void DefineOne(ParameterDefiner& definer, const ParameterDescription& desc,
                   const SliderDisplayValuesCorrector& corrector) const;
    // Visits the descriptions of a group, with definedOnly narrowing the walk; Visit is taken by
    // forwarding reference, so lambdas pass without a copy.
    template <typename Visit>
    void WalkRange(int32_t group, bool definedOnly, Visit&& visit) const;
};

}  // namespace tq
