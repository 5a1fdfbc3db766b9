#include "pc/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>

#include "pc/path_steps.h"

namespace pc {

namespace {

// A written file's first room: a scale-1 PIC file (at most 87 KB for the
// corpus's pictures) fits whole, copied nowhere as it grows.
constexpr std::size_t first_room = std::size_t{128} << 10;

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

// The current directory is the root: "/x" and "x" are one path, kept
// without the separators in front.
std::string from_root(const std::string& path) {
  return path.substr(std::min(path.find_first_not_of('/'), path.size()));
}

std::string last_component(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

MemoryFile::MemoryFile(std::vector<uint8_t> contents)
    : MemoryFile(std::make_shared<std::vector<uint8_t>>(std::move(contents)), Access::read_write) {}

MemoryFile::MemoryFile(std::shared_ptr<std::vector<uint8_t>> contents, Access access)
    : contents_(std::move(contents)), access_(access) {}

HostResult<std::size_t> MemoryFile::read(std::span<uint8_t> buffer) {
  if (access_ == Access::write) return {0, EBADF};
  return {read_at(*contents_, position_, buffer), 0};
}

HostResult<std::size_t> MemoryFile::write(std::span<const uint8_t> data) {
  if (access_ == Access::read) return {0, EBADF};
  std::vector<uint8_t>& contents = *contents_;
  // Room grows by doubling from first_room: each step copies all the file
  // had, which for a PIC written a block at a time cost more than the writes.
  const std::size_t end = position_ + data.size();
  if (contents.capacity() < end) contents.reserve(std::max({end, 2 * contents.capacity(), first_room}));
  if (contents.size() < position_) contents.resize(position_);  // a hole past the end reads as zeros
  // Over what is there, then appended (not zero-filled first); through
  // plain pointers, which every library copies as one block.
  const std::size_t over = std::min(data.size(), contents.size() - position_);
  std::copy_n(data.data(), over, contents.data() + position_);
  contents.insert(contents.end(), data.data() + over, data.data() + data.size());
  position_ += data.size();
  return {data.size(), 0};
}

HostResult<uint64_t> MemoryFile::seek(int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  if (origin == SeekOrigin::current) base = static_cast<int64_t>(position_);
  if (origin == SeekOrigin::end) base = static_cast<int64_t>(contents_->size());
  if (base + offset < 0) return {0, EINVAL};
  position_ = static_cast<std::size_t>(base + offset);
  return {position_, 0};
}

void MemoryFileSystem::add_file(const std::string& given_path, std::vector<uint8_t> contents) {
  const std::string path = from_root(given_path);
  files_[path] = std::make_shared<std::vector<uint8_t>>(std::move(contents));
}

void MemoryFileSystem::add_directory(const std::string& path) { directories_[from_root(path)] = true; }

bool MemoryFileSystem::has_file(const std::string& path) const { return files_.contains(from_root(path)); }

std::vector<uint8_t> MemoryFileSystem::contents(const std::string& given_path) const {
  const std::string path = from_root(given_path);
  const auto found = files_.find(path);
  return found == files_.end() ? std::vector<uint8_t>{} : *found->second;
}

std::vector<std::string> MemoryFileSystem::file_paths() const {
  std::vector<std::string> paths;
  for (const auto& [path, contents] : files_) paths.push_back(path);
  return paths;
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::open(const std::string& given_path, Access access) {
  const std::string path = from_root(given_path);
  if (kind_of(path) == EntryKind::directory) return {nullptr, EISDIR};
  const auto found = files_.find(path);
  if (found == files_.end()) return {nullptr, ENOENT};
  return {std::make_unique<MemoryFile>(found->second, access), 0};
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::create(const std::string& given_path) {
  const std::string path = from_root(given_path);
  const EntryKind existing = kind_of(path);
  if (existing == EntryKind::directory) return {nullptr, EISDIR};
  if (kind_of(parent_of(path)) != EntryKind::directory) return {nullptr, ENOENT};
  auto& contents = files_[path];
  if (existing == EntryKind::file) {
    contents->clear();
  } else {
    contents = std::make_shared<std::vector<uint8_t>>();
  }
  return {std::make_unique<MemoryFile>(contents, Access::read_write), 0};
}

HostResult<bool> MemoryFileSystem::remove(const std::string& given_path) {
  const std::string path = from_root(given_path);
  if (kind_of(path) == EntryKind::directory) return {false, EISDIR};
  if (files_.erase(path) == 0) return {false, ENOENT};
  return {true, 0};
}

EntryKind MemoryFileSystem::kind_of(const std::string& given_path) const {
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

HostResult<std::vector<std::string>> MemoryFileSystem::list_directory(const std::string& given_path) {
  const std::string path = from_root(given_path);
  const EntryKind what = kind_of(path);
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

// A directory's inode is told by its path from the root, which is one.
HostResult<DirectoryStatus> MemoryFileSystem::directory_status(const std::string& given_path) {
  const std::string path = from_root(given_path);
  const EntryKind what = kind_of(path);
  if (what == EntryKind::missing) return {{}, ENOENT};
  if (what == EntryKind::file) return {{}, ENOTDIR};
  return {{0, std::hash<std::string>{}(path), 0}, 0};
}

HostResult<std::size_t> MemoryFileSystem::first_held(const std::string& given_path,
                                                     std::span<const std::string> names) {
  const std::string path = from_root(given_path);
  const EntryKind what = kind_of(path);
  if (what == EntryKind::missing) return {0, ENOENT};
  if (what == EntryKind::file) return {0, ENOTDIR};
  const auto held = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
    return kind_of(path.empty() ? name : path + "/" + name) != EntryKind::missing;
  });
  return {static_cast<std::size_t>(held - names.begin()), 0};
}

// There are no links, and its current directory is the root: a path's
// real path is that path from the root, with "." and ".." taken away.
HostResult<std::string> MemoryFileSystem::real_path(const std::string& given_path) {
  const std::string path = from_root(given_path);
  if (kind_of(parent_of(path)) != EntryKind::directory) return {{}, ENOENT};
  return {steps_taken(path), 0};
}

PathStatus MemoryFileSystem::status(const std::string& path) {
  const EntryKind kind = kind_of(path);
  if (kind == EntryKind::missing) return {};
  const auto real = real_path(path);
  if (!real.ok()) return {};
  return {kind, {0, std::hash<std::string>{}(real.value)}, false};
}

}  // namespace pc
