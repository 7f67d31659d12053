/*
 * Finds a font file through fontconfig. A freshly loaded configuration matches a pattern that asks
 * for the family and a scalable face, after the configured and default substitutions. The match is
 * then checked for scalability and a file name. The unique_ptr deleters release every fontconfig
 * object on each return.
 */
#include "desktop/SystemFont.h"

#include <memory>

#include <fontconfig/fontconfig.h>

namespace desktop {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

}  // namespace

std::optional<std::string> FindSystemFontFile(const std::string& name) {
    // A configuration of our own for this lookup, released after it: the host's own use of
    // fontconfig stays untouched.
    const std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
    if (!config) {
        return std::nullopt;
    }
    const Pattern pattern(FcPatternCreate());
    if (!pattern) {
        return std::nullopt;
    }
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // FcFontMatch returns the closest font even when it is not scalable, so the match's own
    // FC_SCALABLE is checked again below.
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(config.get(), pattern.get(), &result));
    if (!match || result != FcResultMatch) {
        return std::nullopt;
    }
    FcBool scalable = FcFalse;
    FcChar8* file = nullptr;
    if (FcPatternGetBool(match.get(), FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable ||
        FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
        return std::nullopt;
    }
    // file points into match, so it is copied here before match, pattern and then config are
    // destroyed in reverse order of declaration.
    return std::string(reinterpret_cast<const char*>(file));
}

}  // namespace desktop
