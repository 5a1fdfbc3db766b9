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

// The directory holding a path: "" for a name in the current directory, "/"
// for a name in the root.
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Copies what lies at position into buffer and moves position past it.
std::size_t read_at(const std::vector<uint8_t>& contents, std::size_t& position, std::span<uint8_t> buffer) {
  const std::size_t available = position < contents.size() ? contents.size() - position : 0;
  const std::size_t count = std::min(available, buffer.size());
  if (count == 0) return 0;  // at or past the end: nothing to copy from
  std::copy_n(contents.begin() + static_cast<std::ptrdiff_t>(position), count, buffer.begin());
  position += count;
  return count;
}

// The fake's current directory is the root: "/x" and "x" are one path, kept
// without the separators in front.
std::string from_root(const std::string& path) {
  return path.substr(std::min(path.find_first_not_of('/'), path.size()));
}

std::string last_component(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of the fake file system, open. It shares the file's bytes with the
// file system, so a removed or re-created file keeps what it had for whoever
// still holds it open, as on a POSIX host.
class FakeFile final : public HostFile {
 public:
  FakeFile(std::shared_ptr<std::vector<uint8_t>> contents, Access access, FileFaults& faults,
           std::size_t& bytes_written, std::shared_ptr<int> open_count)
      : contents_(std::move(contents)),
        access_(access),
        faults_(faults),
        bytes_written_(bytes_written),
        open_count_(std::move(open_count)) {
    ++*open_count_;
  }
  ~FakeFile() override {
    if (open_) --*open_count_;
  }
  FakeFile(const FakeFile&) = delete;
  FakeFile& operator=(const FakeFile&) = delete;

  HostResult<std::size_t> read(std::span<uint8_t> buffer) override {
    if (faults_.read_error != 0) return {0, faults_.read_error};
    if (access_ == Access::write) return {0, EBADF};
    if (faults_.read_bytes_at_most) buffer = buffer.first(std::min(buffer.size(), *faults_.read_bytes_at_most));
    return {read_at(*contents_, position_, buffer), 0};
  }

  HostResult<std::size_t> write(std::span<const uint8_t> data) override {
    if (faults_.write_error != 0) return {0, faults_.write_error};
    if (access_ == Access::read) return {0, EBADF};
    std::size_t count = data.size();
    int error = 0;
    if (faults_.disk_free_bytes) {
      const std::size_t room =
          *faults_.disk_free_bytes > bytes_written_ ? *faults_.disk_free_bytes - bytes_written_ : 0;
      if (count > room) {
        count = room;
        error = ENOSPC;
      }
    }
    if (contents_->size() < position_ + count) contents_->resize(position_ + count);
    std::copy_n(data.begin(), count, contents_->begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += count;
    bytes_written_ += count;
    return {count, error};
  }

  HostResult<uint64_t> seek(int64_t offset, SeekOrigin origin) override {
    if (faults_.seek_error != 0) return {0, faults_.seek_error};
    int64_t base = 0;
    if (origin == SeekOrigin::current) base = static_cast<int64_t>(position_);
    if (origin == SeekOrigin::end) base = static_cast<int64_t>(contents_->size());
    if (base + offset < 0) return {0, EINVAL};
    position_ = static_cast<std::size_t>(base + offset);
    return {position_, 0};
  }

  int close() override {
    if (open_) --*open_count_;
    open_ = false;
    return faults_.close_error;
  }

 private:
  std::shared_ptr<std::vector<uint8_t>> contents_;
  Access access_;
  FileFaults& faults_;
  std::size_t& bytes_written_;
  std::shared_ptr<int> open_count_;
  std::size_t position_ = 0;
  bool open_ = true;
};

}  // namespace

void FakeFileSystem::add_file(const std::string& given_path, std::vector<uint8_t> contents) {
  const std::string path = from_root(given_path);
  files_[path] = std::make_shared<std::vector<uint8_t>>(std::move(contents));
}

void FakeFileSystem::add_directory(const std::string& path) { directories_[from_root(path)] = true; }

bool FakeFileSystem::has_file(const std::string& path) const { return files_.contains(from_root(path)); }

std::vector<uint8_t> FakeFileSystem::contents(const std::string& given_path) const {
  const std::string path = from_root(given_path);
  const auto found = files_.find(path);
  return found == files_.end() ? std::vector<uint8_t>{} : *found->second;
}

std::vector<std::string> FakeFileSystem::file_paths() const {
  std::vector<std::string> paths;
  for (const auto& [path, contents] : files_) paths.push_back(path);
  return paths;
}

HostResult<std::unique_ptr<HostFile>> FakeFileSystem::open(const std::string& given_path, Access access) {
  const std::string path = from_root(given_path);
  if (faults.open_error != 0) return {nullptr, faults.open_error};
  if (kind(path) == EntryKind::directory) return {nullptr, EISDIR};
  const auto found = files_.find(path);
  if (found == files_.end()) return {nullptr, ENOENT};
  return {std::make_unique<FakeFile>(found->second, access, faults, bytes_written_, open_count_), 0};
}

HostResult<std::unique_ptr<HostFile>> FakeFileSystem::create(const std::string& given_path) {
  const std::string path = from_root(given_path);
  if (faults.open_error != 0) return {nullptr, faults.open_error};
  const EntryKind existing = kind(path);
  if (existing == EntryKind::directory) return {nullptr, EISDIR};
  if (kind(parent_of(path)) != EntryKind::directory) return {nullptr, ENOENT};
  auto& contents = files_[path];
  if (existing == EntryKind::file) {
    contents->clear();
  } else {
    contents = std::make_shared<std::vector<uint8_t>>();
  }
  return {std::make_unique<FakeFile>(contents, Access::read_write, faults, bytes_written_, open_count_), 0};
}

HostResult<bool> FakeFileSystem::remove(const std::string& given_path) {
  const std::string path = from_root(given_path);
  if (kind(path) == EntryKind::directory) return {false, EISDIR};
  if (files_.erase(path) == 0) return {false, ENOENT};
  return {true, 0};
}

EntryKind FakeFileSystem::kind(const std::string& given_path) {
  const std::string path = from_root(given_path);
  if (path.empty() || path == "/" || directories_.contains(path)) return EntryKind::directory;
  if (files_.contains(path)) return EntryKind::file;
  const std::string prefix = path + "/";
  const auto below = [&](const auto& entries) {
    const auto next = entries.lower_bound(prefix);
    return next != entries.end() && next->first.starts_with(prefix);
  };
  return below(files_) || below(directories_) ? EntryKind::directory : EntryKind::missing;
}

HostResult<std::vector<std::string>> FakeFileSystem::list_directory(const std::string& given_path) {
  ++listing_count_;
  const std::string path = from_root(given_path);
  const EntryKind what = kind(path);
  if (what == EntryKind::missing) return {{}, ENOENT};
  if (what == EntryKind::file) return {{}, ENOTDIR};
  std::set<std::string> names;
  const auto collect = [&](std::string entry) {
    // Walk up from the entry; every ancestor directly inside path is a name.
    while (!entry.empty() && entry != "/") {
      const std::string parent = parent_of(entry);
      if (parent == path) names.insert(last_component(entry));
      entry = parent;
    }
  };
  for (const auto& [file, contents] : files_) collect(file);
  for (const auto& [directory, present] : directories_) collect(directory);
  return {{names.begin(), names.end()}, 0};
}

// A directory's inode is told by its path from the root, which the fake has
// one of.
HostResult<DirectoryStatus> FakeFileSystem::directory_status(const std::string& given_path) {
  const std::string path = from_root(given_path);
  const EntryKind what = kind(path);
  if (what == EntryKind::missing) return {{}, ENOENT};
  if (what == EntryKind::file) return {{}, ENOTDIR};
  return {{0, std::hash<std::string>{}(path), reported_directory_bytes}, 0};
}

HostResult<std::size_t> FakeFileSystem::first_held(const std::string& given_path, std::span<const std::string> names) {
  ++question_count_;
  const std::string path = from_root(given_path);
  const EntryKind what = kind(path);
  if (what == EntryKind::missing) return {0, ENOENT};
  if (what == EntryKind::file) return {0, ENOTDIR};
  const auto held = std::ranges::find_if(names, [&](const std::string& name) {
    return kind(path.empty() ? name : path + "/" + name) != EntryKind::missing;
  });
  return {static_cast<std::size_t>(held - names.begin()), 0};
}

// The fake has no links, and its current directory is the root: a path's
// real path is that path from the root, with "." and ".." taken away.
HostResult<std::string> FakeFileSystem::real_path(const std::string& given_path) {
  const std::string path = from_root(given_path);
  if (kind(parent_of(path)) != EntryKind::directory) return {{}, ENOENT};
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string real;
  for (const auto& part : parts) real += "/" + part;
  return {real.empty() ? "/" : real, 0};
}

// The fake has no links: a file is told by its real path.
HostResult<FileIdentity> FakeFileSystem::identity(const std::string& path) {
  if (kind(path) == EntryKind::missing) return {{}, ENOENT};
  const auto real = real_path(path);
  if (!real.ok()) return {{}, real.error};
  return {{0, std::hash<std::string>{}(real.value)}, 0};
}

HostResult<std::size_t> MemoryFile::read(std::span<uint8_t> buffer) {
  return {read_at(contents_, position_, buffer), 0};
}

HostResult<std::size_t> MemoryFile::write(std::span<const uint8_t> data) {
  if (contents_.size() < position_ + data.size()) contents_.resize(position_ + data.size());
  std::copy(data.begin(), data.end(), contents_.begin() + static_cast<std::ptrdiff_t>(position_));
  position_ += data.size();
  return {data.size(), 0};
}

HostResult<uint64_t> MemoryFile::seek(int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  if (origin == SeekOrigin::current) base = static_cast<int64_t>(position_);
  if (origin == SeekOrigin::end) base = static_cast<int64_t>(contents_.size());
  if (base + offset < 0) return {0, EINVAL};
  position_ = static_cast<std::size_t>(base + offset);
  return {position_, 0};
}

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

KeyEvent ScriptedKeyboard::read_key() { return next_ < keys_.size() ? keys_[next_++] : KeyEvent::ctrl_break(); }

void RecordingDisplay::present(const Screen& screen) {
  Shown& now = shown.emplace_back();
  now.mode = screen.mode;
  std::copy(screen.rows.begin(), screen.rows.end(), now.frame.begin());
}

TestPc::TestPc(MachineConfig config) : machine(config, Devices{files, input, output, error, display, keyboard}) {}

void TestPc::new_machine() {
  const MachineConfig config = machine.config;
  std::destroy_at(&machine);
  std::construct_at(&machine, config, Devices{files, input, output, error, display, keyboard});
  ran_ = false;
}

RunResult TestPc::run(const Program& program, const std::vector<std::string>& words) {
  EXPECT_FALSE(ran_) << "a second program run on one machine: call new_machine() first";
  ran_ = true;
  return run_program(machine, program, words);
}

}  // namespace pc::testing
