/*
 * Declares the property interface a host layer implements for showing, enabling and labelling
 * parameters, plus an in-memory implementation for use before any instance exists. Each Do* method
 * is a pure virtual hook, while the plain-named methods are non-virtual, so a derived class can
 * change behaviour only through the hooks. ParameterInitialProperties keeps one Settings record
 * per key in a hash map.
 */
#pragma once

#include "PluginBase/Parameters/ParameterDescriptionGetter.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace tq {

// Visibility, enabled state and label of parameters. A split Point3 or Angle3D is served by its
// sub-descriptions.
class ParameterProperties : public ParameterDescriptionGetter {
public:
    using ParameterDescriptionGetter::ParameterDescriptionGetter;
    virtual ~ParameterProperties() = default;

    virtual bool DoIsVisible(const ParameterDescription& desc) const = 0;
    virtual void DoShow(const ParameterDescription& desc, bool visible) = 0;
    virtual bool DoIsEnabled(const ParameterDescription& desc) const = 0;
    virtual void DoEnable(const ParameterDescription& desc, bool enabled) = 0;
    virtual std::string DoGetLabel(const ParameterDescription& desc) const = 0;
    virtual void DoSetLabel(const ParameterDescription& desc, std::string_view label) = 0;

    bool IsVisible(const ParameterDescription& desc) const;
    void Show(const ParameterDescription& desc, bool visible);
    bool IsEnabled(const ParameterDescription& desc) const;
    void Enable(const ParameterDescription& desc, bool enabled);
    std::string GetLabel(const ParameterDescription& desc) const;
    void SetLabel(const ParameterDescription& desc, std::string_view label);
};

// Keeps the properties in memory while the parameters are described, before any instance exists.
class ParameterInitialProperties : public ParameterProperties {
public:
    // A record not yet changed reads as visible and enabled with an empty label, from the member
    // defaults below.
    struct Settings {
        bool mVisible = true;
        bool mEnabled = true;
        std::string mLabel;
    };

    // Explicit, so a manager is never converted to properties implicitly.
    explicit ParameterInitialProperties(const ParametersManagerBase& manager);

    bool DoIsVisible(const ParameterDescription& desc) const override;
    void DoShow(const ParameterDescription& desc, bool visible) override;
    bool DoIsEnabled(const ParameterDescription& desc) const override;
    void DoEnable(const ParameterDescription& desc, bool enabled) override;
    std::string DoGetLabel(const ParameterDescription& desc) const override;
    void DoSetLabel(const ParameterDescription& desc, std::string_view label) override;

private:
    void AddEntry(const ParameterDescription& desc);

    // A hash map, so entries have no order and each key holds at most one record.
    std::unordered_map<int32_t, Settings> mSettings;
};

}  // namespace tq
