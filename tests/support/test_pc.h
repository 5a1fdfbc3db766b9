// A fresh emulated PC for a test, in one line:
//
//   pc::testing::TestPc pc;                       // 640 KiB, DOS 3.30
//   pc.files.add_file("PIC.MAC", bytes);
//   auto result = pc.run(program, {"0", "pic.mac", "out"});
//   EXPECT_EQ(pc.output_text(), "...");
//
// Its host is made of doubles: files in memory that can fail on demand, a
// keyboard fed from a script, a display that keeps every frame it is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bios/video.h"
#include "pc/devices.h"
#include "pc/dos/loader.h"
#include "pc/machine.h"
#include "pc/memory_files.h"

namespace pc::testing {

std::vector<uint8_t> bytes_of(std::string_view text);

// Faults the fake file system injects into files it opens or creates (not
// into the devices): a host errno, 0 for none. open_error fails both open and
// create. They are read at each call, so a test may set them while a file is
// open.
struct FileFaults {
  int open_error = 0;
  int read_error = 0;
  int write_error = 0;
  int seek_error = 0;
  int close_error = 0;
  // A full disk: writes beyond this many bytes in all stop short with ENOSPC.
  std::optional<std::size_t> disk_free_bytes;
  // Short reads: each read gives at most this many bytes, as a read of a pipe
  // or a network file may; the reader asks again for the rest.
  std::optional<std::size_t> read_bytes_at_most;
};

// Files in memory (pc/memory_files.h) that fail on demand and count what is
// asked of them. A file made by create is written at its name, and what the
// name held comes back when the file is let go of unclosed or its close
// fails, as on a host where the new file takes its name at close; unless
// the test writes created files in place, as a host does in a folder the
// user may not write to.
class FakeFileSystem final : public ForwardingFileSystem {
 public:
  FakeFileSystem() : ForwardingFileSystem(files_) {}
  void add_file(const std::string& path, std::vector<uint8_t> contents) { files_.add_file(path, std::move(contents)); }
  void add_directory(const std::string& path) { files_.add_directory(path); }
  bool has_file(const std::string& path) const { return files_.has_file(path); }
  // The file's bytes; empty when there is no such file.
  std::vector<uint8_t> contents(const std::string& path) const { return files_.contents(path); }
  // Every file path, sorted.
  std::vector<std::string> file_paths() const { return files_.file_paths(); }
  // Files that are open now.
  int open_count() const { return *open_count_; }
  // Folders listed so far.
  int listing_count() const { return listing_count_; }
  // Folders asked for some names so far (first_held).
  int question_count() const { return question_count_; }
  // The size directory_status reports for every directory: 0, unknown,
  // unless a test makes the directories look large.
  uint64_t reported_directory_bytes = 0;

  FileFaults faults;
  bool creates_in_place = false;

  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, Access access) override;
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override;
  HostResult<std::vector<std::string>> list_directory(const std::string& path) override;
  HostResult<DirectoryStatus> directory_status(const std::string& path) override;
  HostResult<std::size_t> first_held(const std::string& path, std::span<const std::string> names) override;

 private:
  HostResult<std::unique_ptr<HostFile>> watched(HostResult<std::unique_ptr<HostFile>> opened);

  MemoryFileSystem files_;
  std::size_t bytes_written_ = 0;  // by every file, for disk_free_bytes
  std::shared_ptr<int> open_count_ = std::make_shared<int>(0);
  int listing_count_ = 0;
  int question_count_ = 0;
};

using pc::MemoryFile;  // a device stream: what a test feeds to standard input, or what the program wrote

// Keys from a script; when the script runs out, Ctrl-Break.
class ScriptedKeyboard final : public Keyboard {
 public:
  // Bytes as DOS key codes: 0 followed by a scan code is an extended key.
  void type(std::string_view codes);
  void press(KeyEvent key) { keys_.push_back(key); }
  KeyEvent read_key() override;
  std::size_t keys_left() const { return keys_.size() - next_; }

 private:
  std::vector<KeyEvent> keys_;
  std::size_t next_ = 0;
};

// Keeps every screen presented to it.
class RecordingDisplay final : public Display {
 public:
  struct Shown {
    VideoMode mode;
    GraphicsFrame frame;  // unfolded from the banks; meaningful in mode 40h
  };
  void present(const Screen& screen) override;
  std::vector<Shown> shown;
};

struct TestPc {
  explicit TestPc(MachineConfig config = {});
  TestPc(const TestPc&) = delete;  // the machine holds references to the doubles
  TestPc& operator=(const TestPc&) = delete;

  FakeFileSystem files;
  MemoryFile input;
  MemoryFile output;
  MemoryFile error;
  ScriptedKeyboard keyboard;
  RecordingDisplay display;
  Machine machine;

  std::string output_text() const { return output.text(); }
  std::string error_text() const { return error.text(); }
  // Runs a whole program; each run needs a machine of its own, so that
  // nothing one run left in memory or in DOS's state reaches the next.
  RunResult run(const Program& program, const std::vector<std::string>& words);
  // A new machine over the same doubles, for another run.
  void new_machine();

 private:
  bool ran_ = false;
};

}  // namespace pc::testing
