/*
 * Puts an emulated PC on doubles held in memory: files wrapped in a FakeFile, a scripted keyboard
 * and a display that records. A FakeFile refers back to the faults and the byte total of the
 * FakeFileSystem that made it, so a fault set later reaches files already open and the disk limit
 * covers the files together. The file system must therefore outlive the use of its files. TestPc
 * allows one run for a machine, with new_machine between runs.
 */
#include "tests/support/test_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>

namespace pc::testing {

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

namespace {

// A file of the fake file system, open: the memory file, failing as the
// faults say, short on a full disk, and counted while open.
class FakeFile final : public HostFile {
 public:
  FakeFile(std::unique_ptr<HostFile> file, FileFaults& faults, std::size_t& bytes_written,
           std::shared_ptr<int> open_count)
      : file_(std::move(file)), faults_(faults), bytes_written_(bytes_written), open_count_(std::move(open_count)) {
    ++*open_count_;
  }
  ~FakeFile() override {
    if (open_) --*open_count_;
    if (open_ && undo_) undo_();
  }
  // For a file made by create: what puts back what the name held, when the
  // file is let go of unclosed or its close fails.
  void undo_with(std::function<void()> undo) { undo_ = std::move(undo); }
  // True for a created file until close clears undo_; false for one that was opened or created in
  // place, which is given no undo.
  bool takes_name_at_close() const override { return static_cast<bool>(undo_); }
  FakeFile(const FakeFile&) = delete;
  FakeFile& operator=(const FakeFile&) = delete;

  HostResult<std::size_t> read(std::span<uint8_t> buffer) override {
    if (faults_.read_error != 0) return {0, faults_.read_error};
    if (faults_.read_bytes_at_most) buffer = buffer.first(std::min(buffer.size(), *faults_.read_bytes_at_most));
    return file_->read(buffer);
  }

  HostResult<std::size_t> write(std::span<const uint8_t> data) override {
    if (faults_.write_error != 0) return {0, faults_.write_error};
    std::size_t count = data.size();
    int error = 0;
    // The limit counts what the files have written together, and the room stops at 0 should a test
    // set the limit below that total. With a limit of 10 and 8 bytes written, a write of 5 stores
    // 2 and returns {2, ENOSPC}.
    if (faults_.disk_free_bytes) {
      const std::size_t room =
          *faults_.disk_free_bytes > bytes_written_ ? *faults_.disk_free_bytes - bytes_written_ : 0;
      if (count > room) {
        count = room;
        error = ENOSPC;
      }
    }
    const auto written = file_->write(data.first(count));
    if (!written.ok()) return written;
    bytes_written_ += written.value;
    return {written.value, error};
  }

  HostResult<uint64_t> seek(int64_t offset, SeekOrigin origin) override {
    if (faults_.seek_error != 0) return {0, faults_.seek_error};
    return file_->seek(offset, origin);
  }

  int close() override {
    // open_ keeps the count right when the destructor follows a close, or close is called twice.
    if (open_) --*open_count_;
    open_ = false;
    file_->close();
    if (faults_.close_error != 0 && undo_) undo_();
    // Dropped so that a second close cannot put the old contents back over newer ones.
    undo_ = nullptr;
    return faults_.close_error;
  }

 private:
  std::unique_ptr<HostFile> file_;
  FileFaults& faults_;
  std::size_t& bytes_written_;
  std::shared_ptr<int> open_count_;
  bool open_ = true;
  std::function<void()> undo_;
};

}  // namespace

HostResult<std::unique_ptr<HostFile>> FakeFileSystem::watched(HostResult<std::unique_ptr<HostFile>> opened) {
  if (!opened.ok()) return opened;
  return {std::make_unique<FakeFile>(std::move(opened.value), faults, bytes_written_, open_count_), 0};
}

HostResult<std::unique_ptr<HostFile>> FakeFileSystem::open(const std::string& path, Access access) {
  if (faults.open_error != 0) return {nullptr, faults.open_error};
  return watched(files_.open(path, access));
}

HostResult<std::unique_ptr<HostFile>> FakeFileSystem::create(const std::string& path) {
  if (faults.open_error != 0) return {nullptr, faults.open_error};
  // Copied before create, because the new file is written at this same name from the start.
  std::optional<std::vector<uint8_t>> old;
  if (files_.has_file(path)) old = files_.contents(path);
  auto created = watched(files_.create(path));
  if (!created.ok() || creates_in_place) return created;
  // The cast holds because watched wraps what it opens in a FakeFile. A name that held nothing is
  // removed again rather than left as an empty file.
  static_cast<FakeFile&>(*created.value).undo_with([this, path, old] {
    if (old) {
      files_.add_file(path, *old);
    } else {
      files_.remove(path);
    }
  });
  return created;
}

HostResult<std::vector<std::string>> FakeFileSystem::list_directory(const std::string& path) {
  ++listing_count_;
  return files_.list_directory(path);
}

HostResult<DirectoryStatus> FakeFileSystem::directory_status(const std::string& path) {
  auto status = files_.directory_status(path);
  status.value.bytes = reported_directory_bytes;
  return status;
}

HostResult<std::size_t> FakeFileSystem::first_held(const std::string& path, std::span<const std::string> names) {
  ++question_count_;
  return files_.first_held(path, names);
}

// A 0 takes the next byte with it: the bytes 0, 48h, 'a' give extended key 48h, then 'a'. A 0 at
// the very end has no partner and is typed as character 0. Codes with a 0 in them need a view made
// with its length, since one made from a plain literal stops at the first 0.
void ScriptedKeyboard::type(std::string_view codes) {
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto code = static_cast<uint8_t>(codes[i]);
    if (code == 0 && i + 1 < codes.size()) {
      press(KeyEvent::extended(static_cast<uint8_t>(codes[++i])));
    } else {
      press(KeyEvent::character(code));
    }
  }
}

// next_ stays at the end of the script, so a program that keeps reading gets Ctrl-Break again, and
// a key pressed later is still delivered.
KeyEvent ScriptedKeyboard::read_key() { return next_ < keys_.size() ? keys_[next_++] : KeyEvent::ctrl_break(); }

void RecordingDisplay::present(const Screen& screen) {
  Shown& now = shown.emplace_back();
  now.mode = screen.mode;
  std::copy(screen.rows.begin(), screen.rows.end(), now.frame.begin());
}

TestPc::TestPc(MachineConfig config) : machine(config, Devices{files, input, output, error, display, keyboard}) {}

void TestPc::new_machine() {
  // Copied out first, as the configuration is destroyed with the machine. The doubles stay as they
  // are, so files, unread keys and recorded frames carry over to the next run.
  const MachineConfig config = machine.config;
  std::destroy_at(&machine);
  std::construct_at(&machine, config, Devices{files, input, output, error, display, keyboard});
  ran_ = false;
}

RunResult TestPc::run(const Program& program, const std::vector<std::string>& words) {
  // This marks the test as failed but does not stop it: the second run still goes ahead.
  EXPECT_FALSE(ran_) << "a second program run on one machine: call new_machine() first";
  ran_ = true;
  return run_program(machine, program, words);
}

}  // namespace pc::testing
