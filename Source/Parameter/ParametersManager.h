#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "PluginBase/Parameters/ParametersManagerBase.h"

// The effect's parameters: its description, its show and hide rules, and its answers to the
// user's edits (the export, the debug captures, and each model group's file check, Info box,
// Copy, Paste and Reset).
class ParametersManager : public tq::ParametersManagerBase {
public:
    // The framework's rules, then the effect's.
    void UpdateUI(const tq::ParameterCurrentValueGetter& getter, tq::ParameterProperties& properties) override;
    // The handler registered for the index, then the effect's answer to that parameter.
    void ParameterChanged(const tq::ParameterCurrentValueGetter& getter, const tq::ParameterValueSetter& setter,
                          int32_t index) override;
    std::string GetJsonDescription() const override;

    // The values of the model group beginning at that index onto the clipboard, as compact JSON
    // under model 1's identifiers. A file path that is not UTF-8 (legal on Linux) cannot be JSON
    // text: the copy is refused with an Error naming the parameter, and the clipboard keeps what
    // it held.
    void CopyGroup(int32_t group);
    // The clipboard's values of model 1's parameters into the group beginning at that index, in
    // one undo group; other identifiers are passed over. A text that is not a values list
    // throws, changing nothing.
    void PasteGroup(int32_t group);
    // Every parameter of the group back to its default, in one undo group.
    void ResetGroup(int32_t group);
    // Null objects belong to hosts that define their buttons; OpenFX hosts do not: nothing to do.
    void CreateNullObject(const tq::ParameterValueSetter& setter, int32_t index);
    void UnlinkNullObject(const tq::ParameterValueSetter& setter, int32_t index);

    // A count in groups of three digits separated by spaces ("1 000 999").
    static std::string FormatSplatsCount(uint64_t count);
    // A size in B, kB, MB, GB, TB or PB (powers of 1000) with three significant digits.
    static std::string GetBytesize(uint64_t bytes);

private:
    // A newly chosen model file: read in full without caching it; a file the reader refuses (or
    // a cached failure) clears the path with an Error naming the reader's complaint.
    void CheckModelFile(const tq::ParameterCurrentValueGetter& getter, const tq::ParameterValueSetter& setter,
                        int32_t index);
    // The "Model Info" box about the model file of the path parameter at the index.
    void ShowModelInfo(const tq::ParameterCurrentValueGetter& getter, int32_t index);
    std::string ModelInfoText(const std::filesystem::path& path);
    // The pasted elements that name model 1's parameters, renamed to the same parameters of the
    // group; throws the library's error for a text that is not a list of values.
    nlohmann::json IntoGroup(const nlohmann::json& pasted, int32_t group) const;
};
