/*
 * Declares the read side of the parameter system. It holds a current-value getter and a temporal
 * getter that each turn a description index into a typed value, an adapter that serves current
 * reads from a temporal getter, and a getter of description defaults. Derived classes supply the
 * Do* hooks, which read the host given a description, while the non-virtual Get* methods take an
 * index. Each getter keeps its own copy of the SpatialValues it was built with. Custom types are
 * read as text and parsed into a fresh object.
 */
#pragma once

#include "PluginBase/Parameters/ParameterDescriptionGetter.h"
#include "PluginBase/Parameters/SpatialValues.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <filesystem>
#include <string>
#include <unordered_map>

namespace tq {

// Reads current values by description index in the system's units. Derived classes give the
// host's values (angles already in radians); scaling, composition of 3-D values and the Nuke
// Point3 orientation happen here.
class ParameterCurrentValueGetter : public ParameterDescriptionGetter {
public:
    // Copies spatial into mSpatialValues, so later changes to the caller's object do not reach
    // this getter.
    ParameterCurrentValueGetter(const ParametersManagerBase& manager, const SpatialValues& spatial)
        : ParameterDescriptionGetter(manager), mSpatialValues(spatial) {}
    virtual ~ParameterCurrentValueGetter() = default;

    virtual int32_t DoGetInt(const ParameterDescription& desc) const = 0;
    virtual double DoGetDouble(const ParameterDescription& desc) const = 0;
    virtual glm::vec2 DoGetVec2(const ParameterDescription& desc) const = 0;
    virtual glm::vec3 DoGetVec3(const ParameterDescription& desc) const = 0;
    virtual bool DoGetBool(const ParameterDescription& desc) const = 0;
    virtual std::filesystem::path DoGetFilePath(const ParameterDescription& desc) const = 0;
    virtual int32_t DoGetEnumValue(const ParameterDescription& desc) const = 0;
    virtual std::string DoGetCustomString(const ParameterDescription& desc) const = 0;

    int32_t GetInt(int index) const;
    double GetDouble(int index) const;
    // Raw reads exist beside the plain ones for doubles and vectors only; ints, bools, enums,
    // paths and strings have a single form.
    double GetRawDouble(int index) const;
    // No DoGetFloat hook exists, so a float read has to come from one of the hooks declared above.
    float GetFloat(int index) const;
    glm::vec2 GetVec2(int index) const;
    glm::vec2 GetRawVec2(int index) const;
    glm::vec3 GetVec3(int index) const;
    glm::vec3 GetRawVec3(int index) const;
    // GetPoint3 and GetAngle3 take a description rather than an index, so the caller resolves the
    // description first.
    glm::vec3 GetPoint3(const ParameterDescription& desc) const;
    glm::vec3 GetAngle3(const ParameterDescription& desc) const;
    bool GetBool(int index) const;
    std::filesystem::path GetFilePath(int index) const;
    int32_t GetEnumValue(int index) const;
    std::string GetCustomString(int index) const;

    // Returns a reference to this getter's own copy, valid while the getter lives.
    const SpatialValues& GetSpatialValues() const { return mSpatialValues; }

    // Reads a custom value: the type's default object, replaced by the parameter's text.
    template <typename T>
    struct CustomGetter {
        // Each call builds a new default T through MakeUnique and hands ownership to the caller; T
        // needs a default constructor and a FromString member that accepts the string. If
        // FromString throws, the unique pointer frees the object before the exception leaves.
        static UniquePtr<T> Get(const ParameterCurrentValueGetter& getter, int index) {
            auto value = MakeUnique<T>();
            value->FromString(getter.GetCustomString(index));
            return value;
        }
    };

protected:
    SpatialValues mSpatialValues;
};

// Reads values at a given time; the same rules as the current-value getter.
class ParameterTemporalValueGetter : public ParameterDescriptionGetter {
public:
    // Copies spatial as the current-value getter does; the two classes share no base that holds
    // it, so each keeps its own.
    ParameterTemporalValueGetter(const ParametersManagerBase& manager, const SpatialValues& spatial)
        : ParameterDescriptionGetter(manager), mSpatialValues(spatial) {}
    virtual ~ParameterTemporalValueGetter() = default;

    virtual int32_t DoGetInt(const ParameterDescription& desc, const double& time) const = 0;
    virtual double DoGetDouble(const ParameterDescription& desc, const double& time) const = 0;
    virtual glm::vec2 DoGetVec2(const ParameterDescription& desc, const double& time) const = 0;
    virtual glm::vec3 DoGetVec3(const ParameterDescription& desc, const double& time) const = 0;
    virtual bool DoGetBool(const ParameterDescription& desc, const double& time) const = 0;
    virtual std::filesystem::path DoGetFilePath(const ParameterDescription& desc,
                                                const double& time) const = 0;
    virtual int32_t DoGetEnumValue(const ParameterDescription& desc, const double& time) const = 0;
    virtual std::string DoGetCustomString(const ParameterDescription& desc,
                                          const double& time) const = 0;

    int32_t GetInt(int index, const double& time) const;
    double GetDouble(int index, const double& time) const;
    double GetRawDouble(int index, const double& time) const;
    float GetFloat(int index, const double& time) const;
    glm::vec2 GetVec2(int index, const double& time) const;
    glm::vec2 GetRawVec2(int index, const double& time) const;
    glm::vec3 GetVec3(int index, const double& time) const;
    glm::vec3 GetRawVec3(int index, const double& time) const;
    glm::vec3 GetPoint3(const ParameterDescription& desc, const double& time) const;
    glm::vec3 GetAngle3(const ParameterDescription& desc, const double& time) const;
    bool GetBool(int index, const double& time) const;
    std::filesystem::path GetFilePath(int index, const double& time) const;
    int32_t GetEnumValue(int index, const double& time) const;
    std::string GetCustomString(int index, const double& time) const;

    const SpatialValues& GetSpatialValues() const { return mSpatialValues; }

protected:
    SpatialValues mSpatialValues;
};

// A current-value getter that reads a temporal getter at the time of the running host action.
class ParameterCurrentValueGetterFromTemporal : public ParameterCurrentValueGetter {
public:
    // Borrows temporal, which is bound to mTemporal and must outlive this object.
    ParameterCurrentValueGetterFromTemporal(const ParametersManagerBase& manager,
                                            const SpatialValues& spatial,
                                            const ParameterTemporalValueGetter& temporal);
    // Takes ownership of temporal into mOwnedTemporal, so it is destroyed together with this
    // object.
    ParameterCurrentValueGetterFromTemporal(const ParametersManagerBase& manager,
                                            const SpatialValues& spatial,
                                            UniquePtr<ParameterTemporalValueGetter> temporal);

    int32_t DoGetInt(const ParameterDescription& desc) const override;
    double DoGetDouble(const ParameterDescription& desc) const override;
    glm::vec2 DoGetVec2(const ParameterDescription& desc) const override;
    glm::vec3 DoGetVec3(const ParameterDescription& desc) const override;
    bool DoGetBool(const ParameterDescription& desc) const override;
    std::filesystem::path DoGetFilePath(const ParameterDescription& desc) const override;
    int32_t DoGetEnumValue(const ParameterDescription& desc) const override;
    std::string DoGetCustomString(const ParameterDescription& desc) const override;

    double GetTime() const { return mTime; }

private:
    // Must stay declared before mTemporal: members initialise in declaration order, so the owning
    // constructor can bind mTemporal to the object already held here. Swapping the two would bind
    // the reference through an empty pointer.
    UniquePtr<ParameterTemporalValueGetter> mOwnedTemporal;
    // Refers either to the borrowed getter or to the owned one; being a reference member, it also
    // makes the class not copy-assignable.
    const ParameterTemporalValueGetter& mTemporal;
    // The time at which this adapter reads the temporal getter, returned by GetTime.
    double mTime;
};

// Serves the description's defaults, as written there (degrees; percent values as fractions).
class ParameterDefaultValueGetter : public ParameterCurrentValueGetter {
public:
    // Explicit, so a manager is never turned into a default getter implicitly.
    explicit ParameterDefaultValueGetter(const ParametersManagerBase& manager);

    // Each setter writes through operator[], so a first call inserts and a repeated call for the
    // same index replaces the earlier value; for example, SetDefaultInt(3, 1) followed by
    // SetDefaultInt(3, 5) leaves 5.
    void SetDefaultInt(int index, int32_t value) { mInts[index] = value; }
    void SetDefaultDouble(int index, double value) { mDoubles[index] = value; }
    void SetDefaultBool(int index, bool value) { mBools[index] = value; }
    void SetDefaultVec2(int index, const glm::vec2& value) { mVec2s[index] = value; }
    void SetDefaultVec3(int index, const glm::vec3& value) { mVec3s[index] = value; }
    void SetDefaultEnumValue(int index, int32_t value) { mEnumValues[index] = value; }
    void SetDefaultCustomString(int index, const std::string& value) { mCustomStrings[index] = value; }

    int32_t DoGetInt(const ParameterDescription& desc) const override;
    double DoGetDouble(const ParameterDescription& desc) const override;
    glm::vec2 DoGetVec2(const ParameterDescription& desc) const override;
    glm::vec3 DoGetVec3(const ParameterDescription& desc) const override;
    bool DoGetBool(const ParameterDescription& desc) const override;
    std::filesystem::path DoGetFilePath(const ParameterDescription& desc) const override;
    int32_t DoGetEnumValue(const ParameterDescription& desc) const override;
    std::string DoGetCustomString(const ParameterDescription& desc) const override;

private:
    // One map per value type, keyed by description index; file paths have neither a map nor a
    // setter.
    std::unordered_map<int32_t, int32_t> mInts;
    std::unordered_map<int32_t, double> mDoubles;
    std::unordered_map<int32_t, bool> mBools;
    std::unordered_map<int32_t, glm::vec2> mVec2s;
    std::unordered_map<int32_t, glm::vec3> mVec3s;
    std::unordered_map<int32_t, int32_t> mEnumValues;
    std::unordered_map<int32_t, std::string> mCustomStrings;
};

}  // namespace tq
