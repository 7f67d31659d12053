#pragma once

// A parameters manager over a JSON text, loaded with the spy effect as the plug-in object.

#include <memory>
#include <string>

#include "ParamsTestSupport.h"

namespace params_test {

class TestManager : public tq::ParametersManagerBase {
public:
    explicit TestManager(std::string description);
    std::string GetJsonDescription() const override { return mText; }

private:
    std::string mText;
};

// Loads the text (the fixture by default) through Init, with the plug-in object reporting a
// host of the given kind.
std::unique_ptr<TestManager> LoadManager(tq::HostKind hostKind, std::string description = ReadFixture("description.json"));

}  // namespace params_test
