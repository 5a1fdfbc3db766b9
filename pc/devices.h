// What the emulated PC needs from the host: files, a display and a keyboard.
// pc/ declares these interfaces; host/ implements them, and tests bring
// doubles of their own.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pc/door/vocabulary.h"

namespace pc {

// A host call's outcome: a value, or a host errno (0 means success).
template <class T>
struct HostResult {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

enum class SeekOrigin : uint8_t { start = 0, current = 1, end = 2 };
enum class Access : uint8_t { read = 0, write = 1, read_write = 2 };
enum class EntryKind : uint8_t { missing, file, directory };

// A host directory: the same device and inode however a path names it, and
// the bytes its entries take, as its size tells (0 when unknown), which is
// about what listing it costs.
struct DirectoryStatus {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t bytes = 0;
  bool same_directory(const DirectoryStatus& other) const { return device == other.device && inode == other.inode; }
};

// Which file a path stands for, links followed: the same device and inode
// however a path spells it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What a path is: its kind and the file it stands for, links followed, and
// whether its last part is itself a symbolic link (whatever it points to).
struct PathStatus {
  EntryKind kind = EntryKind::missing;
  FileIdentity file;  // when not missing
  bool link = false;
};

// An open host file. A write may be short (a full disk reports ENOSPC after
// writing what fitted: value holds the bytes written, error ENOSPC).
class HostFile {
 public:
  virtual ~HostFile() = default;
  virtual HostResult<std::size_t> read(std::span<uint8_t> buffer) = 0;
  virtual HostResult<std::size_t> write(std::span<const uint8_t> data) = 0;
  virtual HostResult<uint64_t> seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int close() = 0;  // 0 or errno
  // Whether the file, made by create, takes its name only at its close, so
  // that letting it go unclosed (or a failed close) leaves what the name
  // held; false where it is written in place.
  virtual bool takes_name_at_close() const { return false; }
};

// Host paths are '/'-separated, relative to the host's current directory
// unless they begin with '/'.
class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;
  virtual HostResult<std::unique_ptr<HostFile>> open(const std::string& path, Access access) = 0;
  // Creates the file, or cuts an existing one to length 0; open for reading
  // and writing. Where the new file takes the name when it is closed
  // (HostFile::takes_name_at_close), one let go of unclosed, or whose close
  // fails, leaves what the name held.
  virtual HostResult<std::unique_ptr<HostFile>> create(const std::string& path) = 0;
  virtual HostResult<bool> remove(const std::string& path) = 0;
  virtual PathStatus status(const std::string& path) = 0;
  EntryKind kind(const std::string& path) { return status(path).kind; }
  // Names in a directory ("" is the current directory), without "." and "..".
  virtual HostResult<std::vector<std::string>> list_directory(const std::string& path) = 0;
  // Which directory a path names, and how large it is; fails as
  // list_directory does when the path names none.
  virtual HostResult<DirectoryStatus> directory_status(const std::string& path) = 0;
  // The index of the first of names that the directory holds (a link counts,
  // whatever it points to), names.size() when it holds none. Fails as
  // list_directory does on the directory.
  virtual HostResult<std::size_t> first_held(const std::string& path, std::span<const std::string> names) = 0;
  // The host file a path stands for, links followed, as an absolute path;
  // when the last component does not exist, its real folder and the name as
  // given. Fails when the folder does not exist.
  virtual HostResult<std::string> real_path(const std::string& path) = 0;
  // The file a path stands for, links followed; ENOENT when there is none.
  HostResult<FileIdentity> identity(const std::string& path) {
    const PathStatus found = status(path);
    if (found.kind == EntryKind::missing) return {{}, ENOENT};
    return {found.file, 0};
  }
};

// Passes every call on to another file system: a base for one that changes
// or watches a few of them.
class ForwardingFileSystem : public HostFileSystem {
 public:
  explicit ForwardingFileSystem(HostFileSystem& files) : files_(files) {}
  // Not copied: a copy would pass the calls on past the one it was made of.
  ForwardingFileSystem(const ForwardingFileSystem&) = delete;
  ForwardingFileSystem& operator=(const ForwardingFileSystem&) = delete;

  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, Access access) override {
    return files_.open(path, access);
  }
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override { return files_.create(path); }
  HostResult<bool> remove(const std::string& path) override { return files_.remove(path); }
  PathStatus status(const std::string& path) override { return files_.status(path); }
  HostResult<std::vector<std::string>> list_directory(const std::string& path) override {
    return files_.list_directory(path);
  }
  HostResult<DirectoryStatus> directory_status(const std::string& path) override {
    return files_.directory_status(path);
  }
  HostResult<std::size_t> first_held(const std::string& path, std::span<const std::string> names) override {
    return files_.first_held(path, names);
  }
  HostResult<std::string> real_path(const std::string& path) override { return files_.real_path(path); }

 private:
  HostFileSystem& files_;
};

// One key as DOS function 08h delivers it: a character code, or 0 followed
// by a scan code for an extended key. Ctrl-C is the character 3. Ctrl-Break
// (and the end of the input, and a closed window) is its own event.
struct KeyEvent {
  enum class Kind : uint8_t { character, extended, ctrl_break };
  Kind kind = Kind::ctrl_break;
  uint8_t code = 0;  // the character, or the scan code of an extended key

  static KeyEvent character(uint8_t c) { return {Kind::character, c}; }
  static KeyEvent extended(uint8_t scan) { return {Kind::extended, scan}; }
  static KeyEvent ctrl_break() { return {Kind::ctrl_break, 0}; }
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Blocks until a key arrives.
  virtual KeyEvent read_key() = 0;
};

// A 640x400 graphics screen in plain row order: 80 bytes a row, top row
// first, most significant bit leftmost, set bit lit.
using GraphicsFrame = std::array<uint8_t, screen_row_bytes * screen_height>;

// What the display adapter shows: the mode and, in graphics mode, the screen
// as rows, its four banks of display memory unfolded once by the machine.
// In text mode there are no rows (the text goes to standard output).
struct Screen {
  VideoMode mode;
  std::span<const uint8_t> rows;  // a GraphicsFrame's bytes, or empty
};

class Display {
 public:
  virtual ~Display() = default;
  // Called each time the program asks for a new keystroke and when it ends.
  virtual void present(const Screen& screen) = 0;
};

}  // namespace pc
