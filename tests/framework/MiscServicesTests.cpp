/*
 * Checks the plugin base's small services: text files served from registered in-memory views,
 * conversions between UTF-8, UTF-16 and UTF-32, the version text, the clipboard, modifier flags
 * and the save dialog. The clipboard stays in the process when there is no display, and otherwise
 * goes through wl-copy/wl-paste or xclip found on PATH. The save dialog takes a path from
 * NIMBREL_SAVE_PATH or runs zenity, and a separate rule decides which entries the save panel
 * enables. The fixtures write fake tools as shell scripts into a per-process temporary folder, put
 * it on PATH, and compare the argument logs those scripts leave. ScopedEnvironment puts every
 * environment variable a test touches back afterwards.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <utf8.h>

#include "desktop/ModifierFlags.h"
#include "desktop/Pasteboard.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Misc/Clipboard.h"
#include "PluginBase/Misc/SaveFileDialog.h"
#include "PluginBase/Misc/TextFileLoader.h"
#include "PluginBase/StringUtils.h"
#include "PluginBase/Version.h"
#include "SpyEffect.h"
#include "desktop/SavePanel.h"

namespace {
// sizeof counts the terminating zero, so sizeof(kScript) - 1 is 21: ten characters, the embedded
// zero, ten more.
const char kScript[] = "var a = 1;\0var b = 2;";  // an embedded zero belongs to the text
}  // namespace

namespace {

namespace fs = std::filesystem;

// Twice.js is registered twice and the later text is expected to win. The loaded text must be the
// registered view itself, which is why its data pointer equals kScript. Lookup is by exact path: a
// case change, "./", a doubled slash, a trailing space or an empty path each fail with code 1, and
// the message quotes the path as given.
TEST(TextFileLoader, LoadsTheRegisteredViewByExactPath) {
    spy::GetTextFiles() = {{"Script/ProcessParameters.js", std::string_view(kScript, sizeof(kScript) - 1)},
                           {"Twice.js", "first"},
                           {"Twice.js", "second text"}};
    const tq::TextFileLoader loader;
    const auto script = loader.Load("Script/ProcessParameters.js");
    EXPECT_EQ(script->GetText().data(), kScript);
    EXPECT_EQ(script->GetText().size(), sizeof(kScript) - 1);
    EXPECT_EQ(loader.Load("Twice.js")->GetText(), "second text");
    for (const char* other : {"script/processparameters.js", "./Script/ProcessParameters.js", "Script//ProcessParameters.js",
                              "Script/ProcessParameters.js ", ""}) {
        try {
            loader.Load(other);
            FAIL() << other;
        } catch (const tq::Exception& error) {
            EXPECT_EQ(error.GetCode(), 1);
            EXPECT_NE(std::string(error.what()).find("\"Failed to open text file \"" + std::string(other) + "\"\""),
                      std::string::npos)
                << error.what();
        }
    }
}

// StrAsUTF8 and UTF8AsStr copy the bytes between char and char8_t strings, while the View variants
// reinterpret the same buffer, as the pointer equalities show.
TEST(StringUtils, ByteCopiesAndViews) {
    const std::string text = "na\xC3\xAFve";
    EXPECT_TRUE(tq::StrAsUTF8(text) == u8"naïve");
    EXPECT_EQ(tq::UTF8AsStr(u8"naïve"), text);
    EXPECT_EQ(tq::StrAsUTF8View(text).data(), reinterpret_cast<const char8_t*>(text.data()));
    const std::u8string utf8 = u8"x";
    EXPECT_EQ(tq::UTF8AsStrView(utf8).data(), reinterpret_cast<const char*>(utf8.data()));
    EXPECT_TRUE(tq::StrAsUTF8("plain") == u8"plain");
}

// The strict decoders throw on a truncated sequence and on a byte that never starts one, but the
// exception type differs by overload: the std::string overload of UTF8ToUTF16 throws
// std::range_error, and the char8_t view overload and UTF8ToUTF32 throw utf8::exception. A caller
// catching only one of them misses the other.
TEST(StringUtils, DecodingAndMalformedInput) {
    // A code point above U+FFFF becomes a surrogate pair in UTF-16: U+1F600 gives 0xD83D then
    // 0xDE00.
    EXPECT_EQ(tq::UTF8ToUTF16(std::u8string(u8"\U0001F600")), (std::u16string{0xD83D, 0xDE00}));
    EXPECT_EQ(tq::UTF8ToUTF16(std::string("A\xE2\x82\xAC")), u"A€");
    EXPECT_EQ(tq::UTF8ToUTF32(std::string("\xF0\x9F\x98\x80z")), U"\U0001F600z");
    EXPECT_EQ(tq::UTF8AsStr(tq::UTF16ToUTF8(u"\U0001F600é")), "\xF0\x9F\x98\x80\xC3\xA9");

    const std::string truncated = "ab\xE2\x82";
    const std::string invalid = "\xFF";
    for (const std::string& bad : {truncated, invalid}) {
        EXPECT_THROW(tq::UTF8ToUTF16(bad), std::range_error);
        EXPECT_THROW(tq::UTF8ToUTF16(tq::StrAsUTF8View(bad)), utf8::exception);
        EXPECT_THROW(tq::UTF8ToUTF32(bad), utf8::exception);
    }
    // UTF16ToUTF8 rejects a high surrogate at the end, a high surrogate followed by a
    // non-surrogate, and a low surrogate standing alone.
    EXPECT_THROW(tq::UTF16ToUTF8(std::u16string{u'a', 0xD800}), utf8::invalid_utf16);
    EXPECT_THROW(tq::UTF16ToUTF8(std::u16string{0xD800, u'a'}), utf8::invalid_utf16);
    EXPECT_THROW(tq::UTF16ToUTF8(std::u16string{0xDE00}), utf8::invalid_utf16);
}

// The lenient decoder never throws. Each byte of a malformed sequence becomes 0xDC00 plus the
// byte, so the truncated "\xE2\x82" gives 0xDCE2, 0xDC82. An overlong form and an encoded
// surrogate count as malformed too. A stray continuation byte is escaped alone, and the valid
// sequence after it still decodes, to 0xE9 in the last case.
TEST(StringUtils, LenientDecodingEscapesEachByteOfAMalformedSequence) {
    struct Case {
        std::string text;
        std::u32string expected;
    };
    const Case cases[] = {
        {"", U""},
        {"a\xC3\xA9\xF0\x9F\x98\x80", U"a\u00E9\U0001F600"},
        {"ab\xE2\x82", {U'a', U'b', 0xDCE2, 0xDC82}},
        {"\xFFz", {0xDCFF, U'z'}},
        {"\xC0\xAF", {0xDCC0, 0xDCAF}},                     // an overlong '/'
        {"\xED\xA0\x80x", {0xDCED, 0xDCA0, 0xDC80, U'x'}},  // an encoded surrogate
        {"\x80\xC3\xA9", {0xDC80, 0xE9}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tq::UTF8ToUTF32Lenient(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

// The version hooks are global, so the saved value is restored for later tests. The fourth field
// adds "beta": {2, 0, 7, true} reads "v2.0.7beta".
TEST(Version, TextFromTheHooks) {
    const spy::Version saved = spy::GetVersion();
    spy::GetVersion() = {2, 0, 7, true};
    EXPECT_EQ(tq::GetVersionString(), "v2.0.7beta");
    spy::GetVersion() = {1, 3, 0, false};
    EXPECT_EQ(tq::GetVersionString(), "v1.3.0");
    spy::GetVersion() = saved;
}

// Sets or clears environment variables for one test and restores them afterwards.
class ScopedEnvironment {
public:
    // The previous value is remembered before it is changed, so the destructor can restore it.
    void Set(const char* name, const std::string& value) {
        Remember(name);
        setenv(name, value.c_str(), 1);
    }
    void Clear(const char* name) {
        Remember(name);
        unsetenv(name);
    }
    ~ScopedEnvironment() {
        // Latest first, so that a variable set twice gets its first saved value back.
        for (auto saved = mSaved.rbegin(); saved != mSaved.rend(); ++saved) {
            const auto& [name, value] = *saved;
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    // A missing variable is kept as nullopt, not as an empty string, so the destructor unsets it
    // again instead of leaving it set to "".
    void Remember(const char* name) {
        const char* value = std::getenv(name);
        mSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // Entries are kept in call order, so a name may appear more than once.
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

// With neither display variable set, the clipboard lives in the process's own pasteboard. Copying
// empty text must replace the earlier content, not leave it in place.
TEST(Clipboard, CopiesAndPastesUtf8Text) {
    ScopedEnvironment noDesktop;
    noDesktop.Clear("DISPLAY");
    noDesktop.Clear("WAYLAND_DISPLAY");
    desktop::SetPasteboardText("");
    EXPECT_EQ(tq::UTF8AsStr(tq::PasteFromClipboard()), "");
    tq::CopyToClipboard(u8"{\"model\": \"Ä\"}");
    EXPECT_EQ(desktop::GetPasteboardText(), "{\"model\": \"\xC3\x84\"}");
    EXPECT_EQ(tq::UTF8AsStr(tq::PasteFromClipboard()), "{\"model\": \"\xC3\x84\"}");
    tq::CopyToClipboard(u8"");
    EXPECT_EQ(tq::UTF8AsStr(tq::PasteFromClipboard()), "");
}

// A desktop clipboard of fake tools placed first on PATH. One script stands for wl-copy, wl-paste
// and xclip: it logs each call's arguments to "calls", keeps the copied text in "clipboard" and
// lists the offered types from "types". A copy leaves a child running with the tool's standard
// output and error, as the real tools do to serve the clipboard, and ends the previous one.
class DesktopClipboardTest : public testing::Test {
protected:
    // The folder name carries the process id, so test processes running side by side each get
    // their own folder, and remove_all clears whatever an earlier run with the same id left
    // behind. The folder goes in front of PATH, so the fake tools shadow the real ones while sh,
    // cat and sleep are still found.
    DesktopClipboardTest() {
        mFolder = fs::temp_directory_path() / ("nimbrel-clipboard-" + std::to_string(getpid()));
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        mEnvironment.Set("PATH", mFolder.string() + ":" + std::getenv("PATH"));
    }
    // The pid in "server" belongs to the sleep child left by the last fake copy; it is ended here
    // because it would otherwise run for an hour. Read gives "" when no copy happened.
    ~DesktopClipboardTest() override {
        if (const std::string server = Read("server"); !server.empty()) {
            kill(std::stoi(server), SIGTERM);
        }
        fs::remove_all(mFolder);
    }

    // Copy calls (wl-copy, xclip -in) store standard input in "clipboard" and replace the previous
    // server child. Type listings (--list-types, or the TARGETS target) print "types". Every other
    // call prints "clipboard".
    void InstallFakeTools() {
        InstallTools("case \"$(basename \"$0\") $*\" in\n"
                     "  'wl-copy '*|'xclip -in '*)\n"
                     "    cat > \"$dir/clipboard\"\n"
                     "    [ -f \"$dir/server\" ] && kill \"$(cat \"$dir/server\")\"\n"
                     "    sleep 3600 &\n"
                     "    echo $! > \"$dir/server\" ;;\n"
                     "  *--list-types*|*TARGETS*) cat \"$dir/types\" ;;\n"
                     "  *) cat \"$dir/clipboard\" ;;\n"
                     "esac\n");
    }
    // All three names get the same script. Its header logs "name arguments" before the body runs,
    // so each call is recorded even when the body exits, is killed or hangs. owner_all makes the
    // script executable.
    void InstallTools(const std::string& body) {
        for (const char* name : {"wl-copy", "wl-paste", "xclip"}) {
            const fs::path script = mFolder / name;
            std::ofstream(script) << "#!/bin/sh\ndir='" << mFolder.string() << "'\n"
                                  << "printf '%s\\n' \"$(basename \"$0\") $*\" >> \"$dir/calls\"\n"
                                  << body;
            fs::permissions(script, fs::perms::owner_all);
        }
    }

    // An X11 session, or a Wayland one with X11 beside it as under XWayland.
    void UseSession(bool wayland) {
        // DISPLAY is set in both cases, so only WAYLAND_DISPLAY tells the two sessions apart.
        mEnvironment.Set("DISPLAY", ":99");
        if (wayland) {
            mEnvironment.Set("WAYLAND_DISPLAY", "wayland-99");
        } else {
            mEnvironment.Clear("WAYLAND_DISPLAY");
        }
    }

    // A file that does not exist reads as "", because the stream's buffer is not open and yields
    // nothing.
    std::string Read(const char* name) const {
        std::ifstream file(mFolder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    void Write(const char* name, const std::string& text) const {
        std::ofstream(mFolder / name, std::ios::binary) << text;
    }
    // The calls logged since the last take.
    std::string TakeCalls() const {
        const std::string calls = Read("calls");
        fs::remove(mFolder / "calls");
        return calls;
    }

    static void Copy(const std::string& text) { tq::CopyToClipboard(tq::StrAsUTF8View(text)); }
    static std::string Paste() { return tq::UTF8AsStr(tq::PasteFromClipboard()); }

    fs::path mFolder;
    ScopedEnvironment mEnvironment;
};

// For each session and each text, the tool gets exactly one copy call and the stored bytes must
// equal the text, with newlines and the empty text kept as they are. A paste first lists the
// offered types and asks for the content only when a UTF-8 plain-text type is among them.
TEST_F(DesktopClipboardTest, TextGoesThroughTheSessionsToolExactly) {
    struct Session {
        bool wayland;
        std::string offeredTypes;
        std::string copyCall;
        std::string listCall;
        std::string pasteCall;
    };
    const Session sessions[] = {
        {true, "text/html\ntext/plain\ntext/plain;charset=utf-8\nUTF8_STRING\n",
         "wl-copy --type text/plain;charset=utf-8\n", "wl-paste --list-types\n",
         "wl-paste --no-newline --type text/plain;charset=utf-8\n"},
        {false, "TARGETS\nTIMESTAMP\nSTRING\ntext/plain\nUTF8_STRING\n",
         "xclip -in -selection clipboard -target UTF8_STRING\n", "xclip -out -selection clipboard -target TARGETS\n",
         "xclip -out -selection clipboard -target UTF8_STRING\n"},
    };
    InstallFakeTools();
    for (const Session& session : sessions) {
        UseSession(session.wayland);
        // The texts include trailing newlines and an empty string, since a tool or a pipe that
        // adds or strips a newline would change them.
        for (const std::string text : {"[{\"id\":2,\"value\":\"\xC3\x84\"}]", "two\nlines\n", "\xF0\x9F\x98\x80\t\n\n", ""}) {
            SCOPED_TRACE(testing::PrintToString(session.copyCall + text));
            Copy(text);
            EXPECT_EQ(Read("clipboard"), text);
            EXPECT_EQ(TakeCalls(), session.copyCall);

            // What another program put there, rather than the process's own copy.
            Write("clipboard", "from elsewhere: " + text);
            Write("types", session.offeredTypes);
            // The paste must return what the tool prints, not the text this process copied a
            // moment before.
            EXPECT_EQ(Paste(), "from elsewhere: " + text);
            EXPECT_EQ(TakeCalls(), session.listCall + session.pasteCall);

            // Content offered in no plain-text type pastes as nothing.
            Write("types", "TARGETS\nimage/png\ntext/plain;charset=utf-16\n");
            // No paste call follows the listing, as the next line checks.
            EXPECT_EQ(Paste(), "");
            EXPECT_EQ(TakeCalls(), session.listCall);
        }
    }
}

// The fake copy leaves a sleep child holding the tool's standard output and error. With an hour's
// timeout, a copy that waited for those streams to close would block this test, so returning at
// all is the check.
TEST_F(DesktopClipboardTest, CopyDoesNotWaitForTheChildServingTheClipboard) {
    InstallFakeTools();
    UseSession(false);
    desktop::SetPasteboardText("served", std::chrono::hours(1));
    EXPECT_EQ(Read("clipboard"), "served");
}

// Every failure is tried under both sessions with 100 ms limits. The process's own text must still
// read back in full, and waitpid(-1, ..., WNOHANG) returning -1 means no child is left: even a
// hanging tool must have been ended and reaped. The missing case points PATH at a folder that does
// not exist.
TEST_F(DesktopClipboardTest, FailingOrHangingToolKeepsTheProcesssText) {
    struct Tool {
        const char* behaviour;
        const char* body;  // none: no tool at all
    };
    const Tool tools[] = {
        {"exits with 1 before reading", "exit 1\n"},
        {"is killed", "kill -KILL $$\n"},
        {"hangs", "exec sleep 3600\n"},
        {"is missing", nullptr},
    };
    // More than a pipe holds, so that writing to a tool that does not read would raise SIGPIPE.
    const std::string text = std::string(1 << 20, 'x') + "\n";
    for (const Tool& tool : tools) {
        for (const bool wayland : {true, false}) {
            SCOPED_TRACE(std::string(tool.behaviour) + (wayland ? " under Wayland" : " under X11"));
            UseSession(wayland);
            if (tool.body) {
                InstallTools(tool.body);
            } else {
                mEnvironment.Set("PATH", (mFolder / "nowhere").string());
            }
            desktop::SetPasteboardText(text, std::chrono::milliseconds(100));
            EXPECT_EQ(desktop::GetPasteboardText(std::chrono::milliseconds(100)), text);
            EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a tool was left unreaped";
        }
    }
}

// An empty WAYLAND_DISPLAY counts as no Wayland session. The absence of "calls" shows that no tool
// ran, and the text stays in the process.
TEST_F(DesktopClipboardTest, WithoutADisplayTheToolsAreNotCalled) {
    InstallFakeTools();
    mEnvironment.Clear("DISPLAY");
    mEnvironment.Set("WAYLAND_DISPLAY", "");
    Copy("kept\n");
    EXPECT_EQ(Paste(), "kept\n");
    EXPECT_FALSE(fs::exists(mFolder / "calls"));
}

// The flags are stored state, so they are expected to start at 0 and are set back to 0 for the
// tests that follow.
TEST(ModifierFlags, HeldInMacBits) {
    EXPECT_EQ(desktop::GetModifierFlags(), 0u);
    desktop::SetModifierFlags(desktop::kModifierShift | desktop::kModifierCommand);
    EXPECT_EQ(desktop::GetModifierFlags(), 0x120000u);
    desktop::SetModifierFlags(0);
}

class SaveDialogTest : public testing::Test {
protected:
    // As in the clipboard fixture, the folder name carries the process id and leftovers from an
    // earlier run are removed first.
    SaveDialogTest() {
        mFolder = fs::temp_directory_path() / ("nimbrel-save-" + std::to_string(getpid()));
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    ~SaveDialogTest() override { fs::remove_all(mFolder); }

    // A fake zenity that logs its arguments one per line and answers with a path.
    void InstallFakeZenity(int exitCode) {
        const fs::path script = mFolder / "zenity";
        // The printed path has a trailing newline and a space; the tests expect the space kept and
        // the newline gone.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                              << (mFolder / "arguments").string() << "\"\n"
                              << "printf '/tmp/chosen scene.ply\\n'\nexit " << exitCode << "\n";
        fs::permissions(script, fs::perms::owner_all);
        // PATH is replaced by this folder alone, so the fake zenity is the only program a search
        // can find.
        mEnvironment.Set("PATH", mFolder.string());
    }

    // Gives one entry per logged argument, or an empty list when the fake zenity never ran.
    std::vector<std::string> LoggedArguments() const {
        std::ifstream log(mFolder / "arguments");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    fs::path mFolder;
    ScopedEnvironment mEnvironment;
};

// The preset path comes back unchanged: relative, with its case, and without being checked against
// the filter's extensions. No zenity is installed here.
TEST_F(SaveDialogTest, PresetPathIsReturnedAsItStands) {
    mEnvironment.Set("NIMBREL_SAVE_PATH", "relative dir/Out.PLY");
    EXPECT_EQ(tq::SaveFileDialog("Export Scene", {{"PLY files", {"ply"}}}), fs::path("relative dir/Out.PLY"));
}

// A cancel is an empty path, and the missing "arguments" file shows that zenity never ran.
TEST_F(SaveDialogTest, WithoutADisplayTheDialogIsCancelled) {
    InstallFakeZenity(0);
    mEnvironment.Clear("NIMBREL_SAVE_PATH");
    mEnvironment.Clear("DISPLAY");
    mEnvironment.Clear("WAYLAND_DISPLAY");
    EXPECT_EQ(tq::SaveFileDialog("Export Scene", {{"PLY files", {"ply"}}}), fs::path());
    EXPECT_FALSE(fs::exists(mFolder / "arguments"));
}

// Each extension becomes a case-insensitive glob with one bracket per letter and digits left as
// they are: "a1" turns into "*.[aA]1". The title holds shell metacharacters and must arrive as one
// unchanged argument, and no file named "pwned" may appear, which shows that nothing passed it to
// a shell.
TEST_F(SaveDialogTest, ZenityGetsTitleAndFiltersLiterally) {
    InstallFakeZenity(0);
    mEnvironment.Clear("NIMBREL_SAVE_PATH");
    mEnvironment.Clear("WAYLAND_DISPLAY");
    mEnvironment.Set("DISPLAY", ":99");
    const std::string title = "Export $(touch pwned); `id` | \"x\" 'y' > z";
    const fs::path chosen = tq::SaveFileDialog(title, {{"PLY files", {"ply"}}, {"Any", {"a1", "bin"}}});
    EXPECT_EQ(chosen, fs::path("/tmp/chosen scene.ply"));
    EXPECT_EQ(LoggedArguments(), (std::vector<std::string>{"--file-selection", "--save", "--title=" + title,
                                                           "--file-filter=PLY files | *.[pP][lL][yY]",
                                                           "--file-filter=Any | *.[aA]1 *.[bB][iI][nN]"}));
    EXPECT_FALSE(fs::exists("pwned"));
}

// A nonzero exit counts as a cancel even though the fake still printed a path, and so does a
// zenity that PATH cannot find.
TEST_F(SaveDialogTest, ZenityFailureOrAbsenceIsACancel) {
    mEnvironment.Clear("NIMBREL_SAVE_PATH");
    mEnvironment.Set("DISPLAY", ":99");
    InstallFakeZenity(1);
    EXPECT_EQ(tq::SaveFileDialog("Export Scene", {}), fs::path());
    mEnvironment.Set("PATH", (mFolder / "nowhere").string());
    EXPECT_EQ(tq::SaveFileDialog("Export Scene", {}), fs::path());
}

// Folders are enabled whatever their name, unless IsPackage treats them as packages, which are
// then judged by extension like files. Extensions are compared lower-cased. Links are judged by
// their destination, and an entry that does not exist is judged by its name, so missing.ply is
// enabled.
TEST_F(SaveDialogTest, EnablingRule) {
    const fs::path other = mFolder / "other";
    fs::create_directories(mFolder / "plain.ply");
    fs::create_directories(mFolder / "Scene.bundle" / "Contents");
    fs::create_directories(mFolder / "Model.ply" / "Contents");
    fs::create_directories(other);
    std::ofstream(mFolder / "UPPER.PLY") << "x";
    std::ofstream(mFolder / "notes.txt") << "x";
    std::ofstream(mFolder / "noextension") << "x";
    std::ofstream(other / "target.ply") << "x";
    fs::create_directories(mFolder / "links");
    // A relative target is resolved from the link's own folder: links/../other/target.ply, an
    // allowed .ply file, although the link's name ends in .txt.
    fs::create_symlink("../other/target.ply", mFolder / "links" / "relative.txt");
    fs::create_symlink(mFolder / "notes.txt", mFolder / "links" / "absolute.ply");
    // Both Scene.bundle and Model.ply hold a Contents folder; the bundle is expected disabled and
    // Model.ply enabled, so their extensions decide.
    fs::create_symlink("../Scene.bundle", mFolder / "links" / "package");

    const std::vector<std::string> allowed = {"ply"};
    struct Case {
        const char* entry;
        bool enabled;
    };
    const Case cases[] = {
        {"plain.ply", true},            // a folder, whatever its name
        {"other", true},
        {"Scene.bundle", false},        // a package is a file with its own extension
        {"Model.ply", true},
        {"UPPER.PLY", true},            // compared lower-cased
        {"notes.txt", false},
        {"noextension", false},
        {"links/relative.txt", true},   // judged by its destination, from the link's folder
        {"links/absolute.ply", false},
        {"links/package", false},
        {"missing.ply", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktop::ShouldEnableSavePanelEntry(mFolder / c.entry, allowed, desktop::IsPackage), c.enabled)
            << c.entry;
    }
}

}  // namespace
