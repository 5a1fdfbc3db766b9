// The host executables as a user runs them: the environment's settings,
// refusals, exit codes passed through, KORVAN under its DOS name, --help and
// --version, and which display libraries vistel loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "tests/converter/macpaint_files.h"
#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/sockets.h"

namespace {

using pc::testing::run_process;

const std::string bin = PROGRAMS_DIR;
const std::string sample = SAMPLE_PICTURE;

struct RunCase {
  const char* name;
  const char* program;  // in bin
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  int exit_code;
  const char* error;  // standard error, exactly
};

void PrintTo(const RunCase& run, std::ostream* out) { *out << run.name; }

class HostProgram : public ::testing::TestWithParam<RunCase> {};

TEST_P(HostProgram, EndsWithTheExpectedCodeAndMessage) {
  const auto& param = GetParam();
  const std::string program = bin + "/" + param.program;
  if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), param.arguments.begin(), param.arguments.end());
  // No graphical display, and standard output a pipe: auto is none.
  std::vector<std::string> environment{"DISPLAY=", "WAYLAND_DISPLAY="};
  environment.insert(environment.end(), param.environment.begin(), param.environment.end());
  const auto result = run_process(argv, {"", environment, {}});
  EXPECT_EQ(result.exit_code, param.exit_code) << result.err;
  EXPECT_EQ(result.err, param.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostProgram,
    ::testing::Values(
        RunCase{"BadMemorySizeIsRefused",
                "vistel",
                {"pic"},
                {"PC_MEMORY_KB=641"},
                125,
                "vistel: PC_MEMORY_KB must be a whole number of KiB from 40 to 640, not \"641\"\n"},
        RunCase{"MemorySizeMustBeANumber",
                "KORVAN",
                {},
                {"PC_MEMORY_KB=512k"},
                125,
                "KORVAN: PC_MEMORY_KB must be a whole number of KiB from 40 to 640, not \"512k\"\n"},
        RunCase{"BadDisplayIsRefused",
                "vistel",
                {"pic"},
                {"PC_DISPLAY=sdl"},
                125,
                "vistel: PC_DISPLAY must be auto, window, terminal, frames:DIR or none, not \"sdl\"\n"},
        RunCase{"WindowWithoutGraphicalDisplayIsRefused",
                "vistel",
                {"pic"},
                {"PC_DISPLAY=window"},
                125,
                "vistel: PC_DISPLAY=window, but there is no graphical display (DISPLAY and WAYLAND_DISPLAY are not "
                "set)\n"},
        RunCase{"FramesDirectoryThatCannotBeMadeIsRefused",
                "vistel",
                {"pic"},
                {"PC_DISPLAY=frames:/dev/null/x"},
                125,
                "vistel: cannot make the frames directory /dev/null/x: Not a directory\n"},
        RunCase{"CommandTailThatCannotBeMadeToFitIsRefused",
                "vistel",
                std::vector<std::string>(64, "ab"),
                {},
                125,
                "vistel: The arguments make a command line of 192 characters; DOS allows at most 126\n"},
        RunCase{"EmptyArgumentIsRefused",
                "korvan",
                {"0", "", "out"},
                {},
                125,
                "korvan: Argument 2 is empty, which a DOS command line cannot carry\n"},
        RunCase{"ProgramTooBigForTheMemoryIsRefused",
                "vistel",
                {"pic"},
                {"PC_MEMORY_KB=40"},
                125,
                "vistel: Program too big to fit in memory\n"},
        RunCase{"ConverterIgnoresTheDisplay", "KORVAN", {"2", "a", "b"}, {"PC_DISPLAY=sdl"}, 1, ""},
        RunCase{"ProgramsExitCodeIsTheProcesss", "korvan", {"2", "a", "b"}, {}, 1, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// The tests' own spawner: whatever display the caller's environment names,
// a child sees the test's variables, or none.
TEST(TestProcesses, SeeTheTestsDisplayVariablesNeverTheCallers) {
  ::setenv("DISPLAY", ":caller", 1);
  ::setenv("PC_DISPLAY", "window", 1);
  ::setenv("TMUX", "/tmp/caller,1,0", 1);
  const std::vector<std::string> show{"sh", "-c",
                                      "printf '%s|%s|%s' \"${DISPLAY-unset}\" \"${PC_DISPLAY-unset}\" "
                                      "\"${TMUX-unset}\""};
  EXPECT_EQ(run_process(show, {"", {"DISPLAY=:test"}, {}}).out, ":test|unset|unset");

  pc::testing::TempDir dir;
  {
    pc::testing::BackgroundProcess background(show, {"", {"PC_DISPLAY=none"}, {}}, {dir.path() / "seen"});
    ASSERT_EQ(background.wait_for_exit(std::chrono::seconds(30)), 0);
  }
  std::ifstream seen(dir.path() / "seen");
  std::stringstream text;
  text << seen.rdbuf();
  EXPECT_EQ(text.str(), "unset|none|unset");
}

TEST(HostProgram, KorvanUnderItsDosNameIsTheSameProgram) {
  if (!std::filesystem::exists(bin + "/KORVAN")) GTEST_SKIP() << "KORVAN is not built";
  const auto upper = run_process({bin + "/KORVAN"});
  const auto lower = run_process({bin + "/korvan"});
  EXPECT_EQ(upper.exit_code, lower.exit_code);
  EXPECT_EQ(upper.out, lower.out);
  EXPECT_FALSE(upper.out.empty());
}

// --help alone: the DOS program's own help or usage text, byte for byte,
// then the host's notes, and exit code 0; even where the display asked for
// cannot open, since the help shows no screen.
TEST(HostOptions, HelpIsTheProgramsOwnTextThenTheHostsNotes) {
  const struct {
    const char* program;
    const char* manual;
    bool shows_screens;
  } cases[] = {{"vistel", "man vistel.", true}, {"korvan", "man korvan.", false}, {"KORVAN", "man korvan.", false}};
  for (const auto& c : cases) {
    const std::string program = bin + "/" + c.program;
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
    const std::vector<std::string> environment{"DISPLAY=", "WAYLAND_DISPLAY=", "PC_DISPLAY=window"};
    const auto own = run_process({program}, {"", {"PC_DISPLAY=none"}, {}});
    const auto help = run_process({program, "--help"}, {"", environment, {}});
    EXPECT_EQ(help.exit_code, 0) << c.program;
    EXPECT_EQ(help.err, "") << c.program;
    ASSERT_FALSE(own.out.empty()) << c.program;
    ASSERT_TRUE(help.out.starts_with(own.out)) << c.program;
    const std::string notes = help.out.substr(own.out.size());
    for (const char* topic : {"PC_MEMORY_KB", "drive letter", "short alias", "exit code 125", c.manual}) {
      EXPECT_NE(notes.find(topic), std::string::npos) << c.program << ": " << topic;
    }
    for (const char* topic : {"PC_DISPLAY", "F12", "Ctrl-Break", "./--help", "../libexec/vistel/ from its folder"}) {
      EXPECT_EQ(notes.find(topic) != std::string::npos, c.shows_screens) << c.program << ": " << topic;
    }
  }
}

TEST(HostOptions, VersionIsTheCommandsNameAndTheProjectsVersion) {
  const struct {
    const char* program;
    const char* name;
  } cases[] = {{"vistel", "vistel"}, {"korvan", "korvan"}, {"KORVAN", "korvan"}, {"pic2png", "pic2png"}};
  for (const auto& c : cases) {
    const std::string program = bin + "/" + c.program;
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
    const auto result = run_process({program, "--version"}, {"", {"PC_MEMORY_KB=1"}, {}});
    EXPECT_EQ(result.exit_code, 0) << c.program;
    EXPECT_EQ(result.out, std::string(c.name) + " " + PROJECT_VERSION + "\n") << c.program;
    EXPECT_EQ(result.err, "") << c.program;
  }
}

// Only --help or --version as the one argument is the host's: any other
// command line reaches the DOS program, which takes the words as names.
TEST(HostOptions, EveryOtherCommandLineGoesToTheProgram) {
  if (!std::filesystem::exists(bin + "/vistel") || !std::filesystem::exists(bin + "/korvan")) GTEST_SKIP();
  pc::testing::TempDir dir;
  const auto in_dir = [&](std::vector<std::string> argv, std::vector<std::string> environment = {}) {
    return run_process(argv, {"", environment, dir.path()});
  };
  const std::string not_opened = "Open failed on input file: No such file or directory\n";
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--help", "x"}, {"--HELP"}, {"-h"}, {"--version", "--help"}}) {
    std::vector<std::string> argv{bin + "/vistel"};
    argv.insert(argv.end(), words.begin(), words.end());
    const auto result = in_dir(argv, {"PC_DISPLAY=none"});
    EXPECT_EQ(result.exit_code, 1) << words[0];
    EXPECT_EQ(result.err, not_opened) << words[0];
  }
  const auto korvan = in_dir({bin + "/korvan", "0", "--help", "out"});
  EXPECT_EQ(korvan.exit_code, 1);
  EXPECT_TRUE(korvan.out.ends_with("Cannot open source file --help: file not found\r\n")) << korvan.out;

  // A picture named --help, given as ./--help.
  std::filesystem::copy_file(sample, dir.path() / "--help");
  const auto viewed = in_dir({bin + "/vistel", "./--help"}, {"PC_DISPLAY=frames:" + (dir.path() / "frames").string()});
  EXPECT_EQ(viewed.exit_code, 0) << viewed.err;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "frames" / "0000.png"));
}

// Which display libraries a run of vistel loads, from the dynamic loader's
// own account (LD_DEBUG=files) on standard error.
struct LoadCase {
  const char* name;
  std::vector<std::string> arguments;  // "SAMPLE" is the test card
  std::string display;                 // PC_DISPLAY; "frames:" gets a fresh directory
  std::vector<std::string> loaded;     // of libSDL2, libchafa, libpng16
};

void PrintTo(const LoadCase& load, std::ostream* out) { *out << load.name; }

class VistelLoads : public ::testing::TestWithParam<LoadCase> {};

TEST_P(VistelLoads, OnlyTheDisplayLibrariesItsRunNeeds) {
  const auto& param = GetParam();
  if (!std::filesystem::exists(bin + "/vistel")) GTEST_SKIP() << "vistel is not built";
  pc::testing::TempDir dir;
  std::vector<std::string> argv{bin + "/vistel"};
  for (const auto& argument : param.arguments) argv.push_back(argument == "SAMPLE" ? sample : argument);
  const std::string display = param.display == "frames:" ? "frames:" + dir.path().string() : param.display;
  const auto result = run_process(
      argv, {"",
             {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen", "PC_DISPLAY=" + display, "LD_DEBUG=files"},
             dir.path()});
  ASSERT_NE(result.err.find("file=libc.so.6"), std::string::npos) << "no account from the loader";
  for (const std::string library : {"libSDL2", "libchafa", "libpng16"}) {
    const bool wanted = std::ranges::find(param.loaded, library) != param.loaded.end();
    EXPECT_EQ(result.err.find("file=" + library) != std::string::npos, wanted) << library;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VistelLoads,
    ::testing::Values(LoadCase{"HelpTextWithAutoLoadsNone", {}, "auto", {}},
                      LoadCase{"HelpTextWithTheWindowLoadsNone", {}, "window", {}},
                      LoadCase{"HelpTextWithTheTerminalLoadsNone", {}, "terminal", {}},
                      LoadCase{"MissingPictureWithTheTerminalLoadsNone", {"missing.mac"}, "terminal", {}},
                      LoadCase{"PictureWithNoDisplayLoadsNone", {"SAMPLE"}, "none", {}},
                      LoadCase{"PictureAsFramesLoadsOnlyPng", {"SAMPLE"}, "frames:", {"libpng16"}},
                      LoadCase{"PictureInTheTerminalLoadsChafa", {"SAMPLE"}, "terminal", {"libchafa", "libpng16"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The libraries ldd names for a file, by their names.
std::set<std::string> libraries(const std::string& file) {
  const auto result = run_process({"ldd", file});
  EXPECT_EQ(result.exit_code, 0) << file << ": " << result.err;
  std::set<std::string> names;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.insert(name);
  }
  return names;
}

// What the dynamic loader would load with each display module that vistel
// has not loaded already (ldd): no shared C++ run-time, since each module
// carries its own. (A sanitizer's run-time brings it into vistel itself.)
TEST(VistelModules, LoadNoSharedCppRuntime) {
  const std::set<std::string> program = libraries(bin + "/vistel");
  ASSERT_TRUE(program.contains("libc.so.6")) << "no account from ldd";
  for (const std::string kind : {"window", "terminal", "frames"}) {
    for (const std::string& library : libraries(bin + "/vistel-" + kind + ".so")) {
      if (program.contains(library)) continue;
      EXPECT_FALSE(library.starts_with("libstdc++") || library.starts_with("libgcc_s")) << kind << " loads " << library;
    }
  }
}

// vistel moved away from its display modules: before the program starts
// (nothing on standard output), the display that needs one says where it
// looked, beside the program and in the installed tree's folder for the modules.
struct MissingModuleCase {
  const char* name;
  std::string display;                   // PC_DISPLAY; "frames:" gets a fresh directory
  std::vector<std::string> environment;  // besides PC_DISPLAY
  std::string kind;
};

void PrintTo(const MissingModuleCase& missing, std::ostream* out) { *out << missing.name; }

class VistelWithoutModules : public ::testing::TestWithParam<MissingModuleCase> {};

TEST_P(VistelWithoutModules, RefusesToStartNamingWhereItLooked) {
  const auto& param = GetParam();
  if (!std::filesystem::exists(bin + "/vistel")) GTEST_SKIP() << "vistel is not built";
  pc::testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "bin");
  const auto alone = dir.path() / "bin" / "vistel";
  std::filesystem::copy_file(bin + "/vistel", alone);
  const std::string display = param.display == "frames:" ? "frames:" + (dir.path() / "frames").string() : param.display;
  std::vector<std::string> environment{"PC_DISPLAY=" + display};
  environment.insert(environment.end(), param.environment.begin(), param.environment.end());
  const auto result = run_process({alone.string(), sample}, {"", environment, dir.path()});
  EXPECT_EQ(result.exit_code, 125);
  EXPECT_EQ(result.out, "");
  const std::string module = "vistel-" + param.kind + ".so";
  EXPECT_EQ(result.err, "vistel: cannot load the " + param.kind + " display: neither " +
                            (dir.path() / "bin" / module).string() + " nor " +
                            (dir.path() / INSTALLED_LIBEXECDIR / "vistel" / module).string() + " exists\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, VistelWithoutModules,
    ::testing::Values(MissingModuleCase{"Window", "window", {"SDL_VIDEODRIVER=offscreen"}, "window"},
                      MissingModuleCase{"Terminal", "terminal", {}, "terminal"},
                      MissingModuleCase{"Frames", "frames:", {}, "frames"},
                      // Standard output is a pipe: of auto's displays only the window may be used.
                      MissingModuleCase{"AutoWithAWindowServerNamed", "auto", {"DISPLAY=:0"}, "window"}),
    [](const auto& test) { return std::string(test.param.name); });

// vistel where there is no /proc (a chroot, a minimal container): it finds
// its folder from the name it was started by, taken from the current folder
// when relative, links resolved, so its modules are found beside it as with
// /proc; a copy alone names the places it looked in from there. Started
// through a descriptor, the name tells nothing: it says so.
struct WithoutProcCase {
  const char* name;
  // The command line, from the build's bin/, a fresh folder holding
  // bin/vistel alone and a link to the build's vistel, and the picture.
  std::function<std::vector<std::string>(const std::filesystem::path& bin, const std::filesystem::path& dir)> argv;
  bool in_fresh_folder;  // run there, else in the build folder
  std::string error;     // standard error with DIR for the fresh folder; empty: the picture shown
};

void PrintTo(const WithoutProcCase& c, std::ostream* out) { *out << c.name; }

class VistelWithoutProc : public ::testing::TestWithParam<WithoutProcCase> {};

TEST_P(VistelWithoutProc, FindsItsModulesFromTheNameItWasStartedBy) {
  const auto& param = GetParam();
  if (!std::filesystem::exists(bin + "/vistel")) GTEST_SKIP() << "vistel is not built";
  pc::testing::require_namespace_without_proc();
  if (IsSkipped() || HasFailure()) return;
  pc::testing::require_tool("python3");
  if (IsSkipped() || HasFailure()) return;
  pc::testing::TempDir temp;
  const std::filesystem::path dir = std::filesystem::canonical(temp.path());
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::copy_file(bin + "/vistel", dir / "bin" / "vistel");
  std::filesystem::create_symlink(bin + "/vistel", dir / "link");
  const std::vector<std::string> environment{"PC_DISPLAY=frames:" + (dir / "frames").string()};
  const std::filesystem::path where = param.in_fresh_folder ? dir : std::filesystem::path(bin).parent_path();
  const auto result = run_process(pc::testing::without_proc(param.argv(bin, dir)), {"q", environment, where});
  if (!param.error.empty()) {
    std::string error = param.error;
    for (std::size_t at = error.find("DIR"); at != std::string::npos; at = error.find("DIR", at)) {
      error.replace(at, 3, dir.string());
    }
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.err, error);
    EXPECT_FALSE(std::filesystem::exists(dir / "frames"));
    return;
  }
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto expected =
      run_process({bin + "/vistel", sample}, {"q", {"PC_DISPLAY=frames:" + (dir / "expected").string()}, {}});
  ASSERT_EQ(expected.exit_code, 0) << expected.err;
  EXPECT_EQ(korvan::testing::read_host_file(dir / "frames" / "0000.png"),
            korvan::testing::read_host_file(dir / "expected" / "0000.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VistelWithoutProc,
    ::testing::Values(
        WithoutProcCase{"ByARelativeName",
                        [](const auto&, const auto&) {
                          return std::vector<std::string>{"bin/vistel", sample};
                        },
                        false, ""},
        WithoutProcCase{"ThroughASymbolicLink",
                        [](const auto&, const auto&) {
                          return std::vector<std::string>{"./link", sample};
                        },
                        true, ""},
        WithoutProcCase{"FoundOnThePath",
                        [](const auto& programs, const auto&) {
                          return std::vector<std::string>{"sh", "-c", "PATH=\"$0:$PATH\" exec vistel \"$1\"",
                                                          programs.string(), sample};
                        },
                        true, ""},
        WithoutProcCase{"ACopyAloneByARelativeName",
                        [](const auto&, const auto&) {
                          return std::vector<std::string>{"bin/vistel", sample};
                        },
                        true,
                        "vistel: cannot load the frames display: neither DIR/bin/vistel-frames.so nor DIR/" +
                            std::filesystem::path(INSTALLED_LIBEXECDIR).lexically_normal().string() +
                            "/vistel/vistel-frames.so exists\n"},
        WithoutProcCase{"ThroughADescriptor",
                        [](const auto& programs, const auto&) {
                          return std::vector<std::string>{
                              "python3", "-c",
                              "import os, sys\n"
                              "os.execve(os.open(sys.argv[1], os.O_RDONLY), ['vistel', sys.argv[2]], os.environ)",
                              (programs / "vistel").string(), sample};
                        },
                        true, "vistel: cannot load the frames display: the folder vistel runs from is not known\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// A module that is there but does not load: the same refusal, when the
// display is first used (the frames display at the start, the window when
// the program first shows its screen).
struct BrokenModuleCase {
  const char* name;
  std::string display;
  std::string kind;
  std::string out;  // what the program wrote before
};

void PrintTo(const BrokenModuleCase& broken, std::ostream* out) { *out << broken.name; }

class VistelWithABrokenModule : public ::testing::TestWithParam<BrokenModuleCase> {};

TEST_P(VistelWithABrokenModule, RefusesItWhenItIsLoaded) {
  const auto& param = GetParam();
  pc::testing::TempDir dir;
  std::filesystem::copy_file(bin + "/vistel", dir.path() / "vistel");
  const auto module = dir.path() / ("vistel-" + param.kind + ".so");
  std::ofstream(module) << std::string(200, 'x');
  const std::string display = param.display == "frames:" ? "frames:" + (dir.path() / "frames").string() : param.display;
  const auto result = run_process({(dir.path() / "vistel").string(), sample},
                                  {"", {"PC_DISPLAY=" + display, "SDL_VIDEODRIVER=offscreen"}, dir.path()});
  EXPECT_EQ(result.exit_code, 125);
  EXPECT_EQ(result.out, param.out);
  const std::string start = "vistel: cannot load the " + param.kind + " display: " + module.string() + ": ";
  EXPECT_TRUE(result.err.starts_with(start) && result.err.ends_with("\n") && result.err.size() > start.size() + 1)
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(Table, VistelWithABrokenModule,
                         ::testing::Values(BrokenModuleCase{"Frames", "frames:", "frames", ""},
                                           BrokenModuleCase{"Window", "window", "window",
                                                            "\nReading data for picture...\n"}),
                         [](const auto& test) { return std::string(test.param.name); });

// PC_DISPLAY=window where the window server named is gone or never
// answers: why, and 125, once the probe's two seconds are up at most.
struct NoWindowCase {
  const char* name;
  bool silent;
  const char* why;
};

void PrintTo(const NoWindowCase& no_window, std::ostream* out) { *out << no_window.name; }

class VistelWithoutAWindow : public ::testing::TestWithParam<NoWindowCase> {};

TEST_P(VistelWithoutAWindow, SaysWhyAndEnds) {
  std::optional<pc::testing::SilentXServer> silent;
  if (GetParam().silent) silent.emplace();
  const std::string display = ":" + std::to_string(silent ? silent->display() : pc::testing::free_x_display());
  const auto result = run_process({bin + "/vistel", sample}, {"", {"PC_DISPLAY=window", "DISPLAY=" + display}, {}});
  EXPECT_EQ(result.exit_code, 125);
  EXPECT_EQ(result.err, "vistel: PC_DISPLAY=window, but no window can open: the X display " + display + " " +
                            GetParam().why + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, VistelWithoutAWindow,
                         ::testing::Values(NoWindowCase{"ServerGone", false, "cannot be opened"},
                                           NoWindowCase{"ServerSilent", true, "does not answer within 2 seconds"}),
                         [](const auto& test) { return std::string(test.param.name); });

// vistel's picture as its standard input: its bytes are no keys, so the
// frames and none displays end at once, as they do with no keys at all.
struct PictureInputCase {
  const char* name;
  const char* display;  // PC_DISPLAY; "frames:" gets a fresh directory
  const char* shell;    // how sh runs vistel: VISTEL and PICTURE put in
};

void PrintTo(const PictureInputCase& input, std::ostream* out) { *out << input.name; }

class VistelPictureAsInput : public ::testing::TestWithParam<PictureInputCase> {};

TEST_P(VistelPictureAsInput, TakesNoKeysFromIt) {
  const PictureInputCase& param = GetParam();
  if (!std::filesystem::exists(bin + "/vistel")) GTEST_SKIP() << "vistel is not built";
  pc::testing::TempDir dir;
  // The same run with no keys, and the picture named, is what it must do.
  const auto run = [&](const std::string& frames, std::string shell) {
    const auto put = [&](const std::string& word, const std::string& value) {
      shell.replace(shell.find(word), word.size(), "'" + value + "'");
    };
    put("VISTEL", bin + "/vistel");
    put("PICTURE", sample);
    std::filesystem::create_directory(dir.path() / frames);
    const std::string display = *param.display == 'f' ? "frames:" + (dir.path() / frames).string() : param.display;
    return run_process({"sh", "-c", shell}, {"", {"PC_DISPLAY=" + display}, dir.path()});
  };
  const auto expected = run("expected", "exec VISTEL PICTURE </dev/null");
  const auto shown = run("shown", param.shell);
  EXPECT_EQ(shown.exit_code, expected.exit_code) << shown.err;
  EXPECT_EQ(shown.out, expected.out);
  EXPECT_EQ(shown.err, "");
  // Each frame's name and bytes.
  const auto frames = [&](const std::string& folder) {
    std::vector<std::string> files;
    for (const std::string& name : pc::testing::names_in(dir.path() / folder)) {
      files.push_back(name + ":" + pc::testing::file_text(dir.path() / folder / name));
    }
    return files;
  };
  EXPECT_EQ(frames("shown"), frames("expected"));
  EXPECT_EQ(frames("expected").empty(), *param.display != 'f');
}

INSTANTIATE_TEST_SUITE_P(
    Table, VistelPictureAsInput,
    ::testing::Values(PictureInputCase{"FramesFromARedirectedFile", "frames:", "exec VISTEL /dev/stdin <PICTURE"},
                      PictureInputCase{"FramesFromAPipe", "frames:", "cat PICTURE | VISTEL /dev/stdin"},
                      PictureInputCase{"NoneFromARedirectedFile", "none", "exec VISTEL /dev/stdin <PICTURE"},
                      PictureInputCase{"NoneFromAPipe", "none", "cat PICTURE | VISTEL /dev/stdin"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
