// What is installed and packaged: the tree cmake --install makes, run from a
// temporary prefix and after that prefix is moved; the manual pages as groff
// renders them, against the README's tables of messages and exit codes; the
// desktop entry and the MIME package as the desktop's tools read them; the
// Debian package unpacked and run. Each test skips when its tool is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using pc::testing::run_process;
using pc::testing::TempDir;

const fs::path build_dir = BUILD_DIR;
const fs::path source_dir = SOURCE_DIR;
const fs::path pages_dir = MANUAL_PAGES_DIR;
const std::string sample = SAMPLE_PICTURE;
const std::vector<std::string> manual_pages{"vistel", "korvan", "pic2png"};

bool have_tool(const std::string& name) { return run_process({"sh", "-c", "command -v " + name}).exit_code == 0; }

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every file and link under root, as paths relative to it, sorted.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory() || entry.is_symlink()) paths.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void install_into(const fs::path& prefix) {
  const auto result = run_process({CMAKE_COMMAND, "--install", build_dir.string(), "--prefix", prefix.string()});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
}

// DIR/frames/0000.png, the first frame of the test card, is the one the
// build's vistel shows.
void expect_first_frame_as_the_builds(const fs::path& dir, const std::string& where) {
  const auto expected = run_process({(build_dir / "bin" / "vistel").string(), sample},
                                    {"q", {"PC_DISPLAY=frames:" + (dir / "expected").string()}, {}});
  ASSERT_EQ(expected.exit_code, 0) << expected.err;
  EXPECT_EQ(read_text(dir / "frames" / "0000.png"), read_text(dir / "expected" / "0000.png")) << where;
}

// The programs of a tree whose bin/ is bin, run as a user runs them in a
// fresh directory: vistel's first frame of the test card, korvan's PIC file
// under the DOS name, and pic2png's PNG of it.
void expect_programs_run(const fs::path& bin, const std::string& where) {
  TempDir dir;
  fs::copy_file(sample, dir.path() / "card.mac");
  const auto in_dir = [&](std::vector<std::string> argv, std::vector<std::string> environment = {}) {
    return run_process(argv, {"q", environment, dir.path()});
  };
  const auto viewed = in_dir({(bin / "vistel").string(), "card.mac"}, {"PC_DISPLAY=frames:frames"});
  EXPECT_EQ(viewed.exit_code, 0) << where << ": " << viewed.err;
  expect_first_frame_as_the_builds(dir.path(), where);

  const auto converted = in_dir({(bin / "KORVAN").string(), "1", "card.mac", "Card"});
  EXPECT_EQ(converted.exit_code, 0) << where << ": " << converted.out;
  const auto shown = in_dir({(bin / "pic2png").string(), "Card.pic", "card.png"});
  EXPECT_EQ(shown.exit_code, 0) << where << ": " << shown.err;
  EXPECT_TRUE(read_text(dir.path() / "card.png").starts_with("\x89PNG")) << where;
  const auto version = in_dir({(bin / "korvan").string(), "--version"});
  EXPECT_EQ(version.out, std::string("korvan ") + PROJECT_VERSION + "\n") << where;
}

const std::vector<std::string> installed_files{
    "bin/KORVAN",
    "bin/korvan",
    "bin/pic2png",
    "bin/vistel",
    std::string(INSTALL_LIBEXECDIR) + "/vistel/vistel-frames.so",
    std::string(INSTALL_LIBEXECDIR) + "/vistel/vistel-terminal.so",
    std::string(INSTALL_LIBEXECDIR) + "/vistel/vistel-window.so",
    "share/applications/vistel.desktop",
    "share/doc/vistel-korvan/changelog.gz",
    "share/doc/vistel-korvan/copyright",
    "share/icons/hicolor/scalable/apps/vistel.svg",
    "share/lintian/overrides/vistel-korvan",
    "share/man/man1/KORVAN.1.gz",
    "share/man/man1/korvan.1.gz",
    "share/man/man1/pic2png.1.gz",
    "share/man/man1/vistel.1.gz",
    "share/mime/packages/vistel.xml",
};

// KORVAN, the program's DOS name, is korvan and has its manual page.
void expect_dos_name_links(const fs::path& prefix) {
  for (const auto& [link, target] : {std::pair{prefix / "bin" / "KORVAN", "korvan"},
                                     std::pair{prefix / "share" / "man" / "man1" / "KORVAN.1.gz", "korvan.1.gz"}}) {
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(fs::read_symlink(link), target) << link;
  }
}

TEST(Installed, TreeHoldsTheCommandsModulesPagesAndDesktopFilesAndNoTests) {
  TempDir dir;
  install_into(dir.path() / "prefix");
  std::vector<std::string> expected = installed_files;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree(dir.path() / "prefix"), expected);
  expect_dos_name_links(dir.path() / "prefix");
}

TEST(Installed, ProgramsRunFromThePrefixAndAfterItIsMoved) {
  TempDir dir;
  install_into(dir.path() / "prefix");
  expect_programs_run(dir.path() / "prefix" / "bin", "installed");
  fs::create_directory(dir.path() / "elsewhere");
  fs::rename(dir.path() / "prefix", dir.path() / "elsewhere" / "moved");
  expect_programs_run(dir.path() / "elsewhere" / "moved" / "bin", "moved");
}

// Where there is no /proc, a moved tree's vistel, started by a relative name,
// finds its modules from that name.
TEST(Installed, VistelFindsItsModulesWithoutProcAfterAMove) {
  pc::testing::require_namespace_without_proc();
  if (IsSkipped() || HasFailure()) return;
  TempDir dir;
  install_into(dir.path() / "prefix");
  fs::rename(dir.path() / "prefix", dir.path() / "moved");
  const auto viewed = run_process(pc::testing::without_proc({"moved/bin/vistel", sample}),
                                  {"q", {"PC_DISPLAY=frames:frames"}, dir.path()});
  EXPECT_EQ(viewed.exit_code, 0) << viewed.err;
  expect_first_frame_as_the_builds(dir.path(), "moved, without /proc");
}

// A manual page as groff renders it in plain text, without hyphenation and
// with lines long enough that no paragraph breaks.
std::string rendered(const std::string& page) {
  const auto result = run_process(
      {"groff", "-man", "-Tascii", "-P-cbou", "-rHY=0", "-rLL=2000n", (pages_dir / (page + ".1")).string()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

std::string squeezed(const std::string& text) { return std::regex_replace(text, std::regex("[ \t\n]+"), " "); }

TEST(ManualPages, RenderWithoutAWarningAndHaveEverySection) {
  if (!have_tool("groff")) GTEST_SKIP() << "groff is not installed";
  for (const std::string& page : manual_pages) {
    const auto checked = run_process({"groff", "-man", "-ww", "-z", (pages_dir / (page + ".1")).string()});
    EXPECT_EQ(checked.exit_code, 0) << page;
    EXPECT_EQ(checked.err, "") << page;
    const std::string text = rendered(page);
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"}) {
      EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << page << ": " << section;
    }
    EXPECT_NE(text.find(std::string("vistel-korvan ") + PROJECT_VERSION), std::string::npos) << page;
  }
  EXPECT_NE(rendered("vistel").find("\nKEYS\n"), std::string::npos);
  for (const char* variable : {"PC_MEMORY_KB", "PC_DISPLAY"}) {
    EXPECT_NE(rendered("vistel").find(variable), std::string::npos) << variable;
    EXPECT_NE(rendered("korvan").find(variable), std::string::npos) << variable;
  }
}

// The text under each exit code of a rendered page's EXIT STATUS, squeezed.
std::map<int, std::string> exit_codes_of(const std::string& text) {
  std::map<int, std::string> codes;
  const std::size_t start = text.find("\nEXIT STATUS\n");
  if (start == std::string::npos) return codes;
  std::istringstream lines(text.substr(start + 13));
  const std::regex code_line(R"(^ {7}(\d+)( .*)?$)");
  std::string line;
  int code = -1;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != ' ') break;  // the next section
    std::smatch match;
    if (std::regex_match(line, match, code_line)) {
      code = std::stoi(match[1]);
      codes[code] = squeezed(match[2].str());
    } else if (code >= 0) {
      codes[code] += squeezed(" " + line);
    }
  }
  return codes;
}

// One row of a README table with an exit code column: the texts in
// backquotes of its message column and its exit codes, with the manual
// pages that must hold them (from the section the table is in).
struct ReadmeRow {
  std::string section;
  std::vector<std::string> pages;
  std::vector<std::string> messages;
  std::vector<int> codes;
};

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '`') quoted = !quoted;
    if (line[i] == '|' && !quoted) {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

std::vector<std::string> pages_for(const std::string& section) {
  std::vector<std::string> pages;
  for (const std::string& page : manual_pages) {
    std::string lower = section;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find(page) != std::string::npos) pages.push_back(page);
  }
  // The emulated PC's own tables are both DOS programs'.
  if (pages.empty()) pages = {"vistel", "korvan"};
  return pages;
}

std::vector<ReadmeRow> readme_rows() {
  std::istringstream readme(read_text(source_dir / "README.md"));
  std::vector<ReadmeRow> rows;
  std::string line, section;
  int message_column = -1, code_column = -1;
  bool in_table = false;
  while (std::getline(readme, line)) {
    if (line.starts_with("## ") || line.starts_with("### ")) section = line.substr(line.find(' ') + 1);
    if (!line.starts_with("|")) {
      in_table = false;
      continue;
    }
    const std::vector<std::string> cells = cells_of(line);
    if (!in_table) {  // the header row
      in_table = true;
      message_column = code_column = -1;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].find("message") != std::string::npos) message_column = int(i);
        if (cells[i].find("exit code") != std::string::npos) code_column = int(i);
      }
      continue;
    }
    if (code_column < 0 || line.starts_with("|---")) continue;
    ReadmeRow row{section, pages_for(section), {}, {}};
    if (message_column >= 0) {
      const std::string& cell = cells[std::size_t(message_column)];
      const std::regex quoted("`([^`]*)`");
      for (auto it = std::sregex_iterator(cell.begin(), cell.end(), quoted); it != std::sregex_iterator(); ++it) {
        // "..." stands for the rest of the message.
        std::string message = squeezed((*it)[1].str());
        if (message.ends_with("...")) message.resize(message.size() - 3);
        while (!message.empty() && message.back() == ' ') message.pop_back();
        if (!message.empty()) row.messages.push_back(message);
      }
    }
    const std::string& codes = cells[std::size_t(code_column)];
    const std::regex number("\\d+");
    for (auto it = std::sregex_iterator(codes.begin(), codes.end(), number); it != std::sregex_iterator(); ++it) {
      row.codes.push_back(std::stoi(it->str()));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(ManualPages, HoldEveryMessageAndExitCodeOfTheReadmesTablesUnderItsCode) {
  if (!have_tool("groff")) GTEST_SKIP() << "groff is not installed";
  std::map<std::string, std::map<int, std::string>> exit_codes;
  for (const std::string& page : manual_pages) exit_codes[page] = exit_codes_of(rendered(page));
  const std::vector<ReadmeRow> rows = readme_rows();
  std::set<std::string> sections;
  for (const ReadmeRow& row : rows) {
    sections.insert(row.section);
    ASSERT_FALSE(row.codes.empty()) << row.section;
    for (const std::string& page : row.pages) {
      for (const int code : row.codes) {
        ASSERT_TRUE(exit_codes[page].contains(code)) << page << "(1) has no exit code " << code;
        for (const std::string& message : row.messages) {
          EXPECT_NE(exit_codes[page][code].find(message), std::string::npos)
              << page << "(1), exit code " << code << ", lacks \"" << message << "\" (README, " << row.section << ")";
        }
      }
    }
  }
  // The tables the README has today are among them.
  for (const char* section :
       {"Viewing a picture: vistel", "Converting a picture: KORVAN", "Looking at a PIC file: pic2png"}) {
    EXPECT_TRUE(sections.contains(section)) << section;
  }
}

TEST(DesktopEntry, Validates) {
  if (!have_tool("desktop-file-validate")) GTEST_SKIP() << "desktop-file-utils is not installed";
  const auto result = run_process({"desktop-file-validate", (source_dir / "packaging" / "vistel.desktop").string()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out + result.err, "");
  const std::string entry = read_text(source_dir / "packaging" / "vistel.desktop");
  EXPECT_NE(entry.find("\nMimeType=image/x-macpaint;\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=vistel %f\n"), std::string::npos);
  EXPECT_NE(entry.find("\nIcon=vistel\n"), std::string::npos);
}

// A MIME database in a temporary folder, of the system's shared package and,
// if asked, ours, and the type GIO gives a file with it.
class MimeDatabase {
 public:
  explicit MimeDatabase(bool with_ours) {
    const fs::path packages = dir_.path() / "share" / "mime" / "packages";
    fs::create_directories(packages);
    fs::copy_file("/usr/share/mime/packages/freedesktop.org.xml", packages / "freedesktop.org.xml");
    if (with_ours) fs::copy_file(source_dir / "packaging" / "vistel.xml", packages / "vistel.xml");
    const auto updated =
        run_process({"update-mime-database", (dir_.path() / "share" / "mime").string()}, {"", environment_, {}});
    EXPECT_EQ(updated.exit_code, 0) << updated.err;
    EXPECT_EQ(updated.err, "");
  }

  std::string type_of(const fs::path& file) const {
    const auto result =
        run_process({"gio", "info", "-a", "standard::content-type", file.string()}, {"", environment_, {}});
    std::smatch match;
    return std::regex_search(result.out, match, std::regex("standard::content-type: (\\S+)")) ? match[1].str()
                                                                                              : result.err;
  }

 private:
  TempDir dir_;
  const std::vector<std::string> environment_{"XDG_DATA_HOME=" + (dir_.path() / "home").string(),
                                              "XDG_DATA_DIRS=" + (dir_.path() / "share").string()};
};

// Skips the test (or fails it in CI) without the tools that build and read a
// database.
void require_mime_tools() {
  for (const char* tool : {"update-mime-database", "gio"}) {
    pc::testing::require_tool(tool);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFailure()) return;
  }
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(MimePackage, AddsTheGlobAndTheMacBinaryMagicToTheSharedType) {
  require_mime_tools();
  if (IsSkipped() || HasFailure()) return;
  const MimeDatabase database(true);
  TempDir dir;
  std::string macbinary(640, '\0');
  macbinary[1] = 4;
  macbinary.replace(2, 4, "card");
  macbinary.replace(65, 8, "PNTGMPNT");
  write_file(dir.path() / "card.mac", std::string(700, '\x55'));
  write_file(dir.path() / "card.pntg", std::string(700, '\x55'));
  write_file(dir.path() / "transferred", macbinary);
  write_file(dir.path() / "notes.txt", "plain words\n");
  EXPECT_EQ(database.type_of(dir.path() / "card.mac"), "image/x-macpaint");
  EXPECT_EQ(database.type_of(dir.path() / "card.pntg"), "image/x-macpaint");
  EXPECT_EQ(database.type_of(dir.path() / "transferred"), "image/x-macpaint");
  EXPECT_EQ(database.type_of(dir.path() / "notes.txt"), "text/plain");
  // The type stays the shared one's: its comment is not given again.
  EXPECT_EQ(read_text(source_dir / "packaging" / "vistel.xml").find("<comment"), std::string::npos);
}

// The real pictures under names with no extension, so that only their bytes
// tell them: the two with a MacBinary header and the bare ones that begin
// with version 2 and a solid black first pattern; not the two bare ones
// whose pattern table is zeroed, which begin as many other files do.
TEST(MimePackage, TellsBareMacPaintFilesByTheStartOfTheirHeader) {
  require_mime_tools();
  if (IsSkipped() || HasFailure()) return;
  const MimeDatabase database(true);
  const std::set<std::string> zeroed_patterns{"chipwits-screen-2", "gomac-plain"};
  TempDir dir;
  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(source_dir / "tests" / "corpus")) {
    if (entry.path().extension() != ".mac") continue;
    const std::string name = entry.path().stem().string();
    fs::copy_file(entry.path(), dir.path() / name);
    EXPECT_EQ(database.type_of(dir.path() / name),
              zeroed_patterns.contains(name) ? "application/octet-stream" : "image/x-macpaint")
        << name;
    ++pictures;
  }
  EXPECT_EQ(pictures, 15);
}

// Common files made here, under names with no extension: each keeps the type
// the shared database alone gives it, and none is taken for a MacPaint
// picture.
TEST(MimePackage, TakesNoCommonFileForABareMacPaintFile) {
  require_mime_tools();
  if (IsSkipped() || HasFailure()) return;
  for (const char* tool : {"macptopbm", "pnmtopng", "ppmtogif", "pnmtojpeg", "ppmtobmp", "pnmtotiff", "gzip", "zip"}) {
    pc::testing::require_tool(tool);
    if (IsSkipped() || HasFailure()) return;
  }
  TempDir dir;
  const fs::path made = dir.path() / "made";
  fs::create_directory(made);
  const auto result =
      run_process({"sh", "-c",
                   "set -e; cd \"$1\"; macptopbm \"$2\" > pbm; pnmtopng < pbm > png; ppmtogif < pbm > gif 2>/dev/null;"
                   " pnmtojpeg < pbm > jpeg; ppmtobmp < pbm > bmp 2>/dev/null; pnmtotiff < pbm > tiff;"
                   " gzip -9n < \"$2\" > gzip; zip -q zip.zip pbm; mv zip.zip zip; cp \"$3\" elf",
                   "sh", made.string(), sample, (build_dir / "bin" / "vistel").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  write_file(made / "pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  write_file(made / "text", "A MacPaint picture and its PIC file.\n");
  write_file(made / "empty", "");

  const MimeDatabase shared(false), ours(true);
  for (const char* name : {"pbm", "png", "gif", "jpeg", "bmp", "tiff", "gzip", "zip", "elf", "pdf", "text", "empty"}) {
    const std::string type = ours.type_of(made / name);
    EXPECT_NE(type, "image/x-macpaint") << name;
    EXPECT_EQ(type, shared.type_of(made / name)) << name;
    EXPECT_NE(type, "application/octet-stream") << name << ": the shared database does not tell it either";
  }
}

TEST(DebianPackage, HasItsFieldsAndFilesAndItsVistelRunsUnpacked) {
  if (!have_tool("dpkg-deb") || !have_tool("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-dev is not installed";
  TempDir dir;
  const auto made = run_process(
      {CPACK_COMMAND, "-G", "DEB", "-B", dir.path().string(), "--config", (build_dir / "CPackConfig.cmake").string()});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const fs::path deb = dir.path() / (std::string("vistel-korvan_") + PROJECT_VERSION + "_amd64.deb");
  ASSERT_TRUE(fs::exists(deb)) << made.out;

  const auto field = [&](const std::string& name) {
    std::string value = run_process({"dpkg-deb", "-f", deb.string(), name}).out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  EXPECT_EQ(field("Package"), "vistel-korvan");
  EXPECT_EQ(field("Version"), PROJECT_VERSION);
  EXPECT_TRUE(std::regex_match(field("Maintainer"), std::regex(".+ <[^ ]+@[^ ]+>")));
  EXPECT_NE(field("Description").find("\n "), std::string::npos) << "a long description";
  const std::string depends = field("Depends");
  for (const char* library : {"libsdl2-2.0-0", "libchafa0", "libpng16-16", "libc6"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << depends;
  }

  // No maintainer scripts: nothing to run at install (cpack's ldconfig
  // calls come with shared objects in usr/lib).
  const auto control = run_process({"sh", "-c", "dpkg-deb --ctrl-tarfile \"$1\" | tar -t | sort", "sh", deb.string()});
  EXPECT_EQ(control.out, "./control\n./md5sums\n");

  const fs::path root = dir.path() / "root";
  ASSERT_EQ(run_process({"dpkg-deb", "-x", deb.string(), root.string()}).exit_code, 0);
  std::vector<std::string> expected;
  for (const std::string& file : installed_files) expected.push_back("usr/" + file);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree(root), expected);
  expect_dos_name_links(root / "usr");
  expect_programs_run(root / "usr" / "bin", "unpacked");
}

}  // namespace
