#pragma once

#include <string>
#include <utility>

namespace tq::render {

// Base of every named GPU object; Metal objects made for it carry the name as their label.
class ObjectWithName {
public:
    explicit ObjectWithName(std::string name) : mName(std::move(name)) {}
    virtual ~ObjectWithName() = default;

    ObjectWithName(const ObjectWithName&) = delete;
    ObjectWithName& operator=(const ObjectWithName&) = delete;

    const std::string& GetName() const noexcept { return mName; }

private:
    std::string mName;
};

}  // namespace tq::render
