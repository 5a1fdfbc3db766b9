// INT 21h handle functions over host files. The handle table is the
// program's: 20 entries, the lowest free one taken first, 0 to 4 on the
// devices from the start.
#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pc/dos/names.h"
#include "pc/dos/services.h"

namespace pc::dos {

namespace {

// The NUL-terminated name at segment:offset (the offset wraps in its segment).
std::string read_name(const Memory& memory, uint16_t segment, uint16_t offset) {
  std::string name;
  for (uint8_t c; (c = memory.read8(segment, offset)) != 0 && name.size() < 0xFFFF; ++offset) {
    name.push_back(static_cast<char>(c));
  }
  return name;
}

ResolvedName resolve_name_at(Machine& machine, uint16_t segment, uint16_t offset) {
  return resolve_dos_name(machine.devices.files, machine.dos.listings, machine.dos.drives, machine.dos.typed_words,
                          read_name(machine.memory, segment, offset));
}

DosHandle* handle_in_use(Machine& machine, uint16_t handle) {
  if (handle >= DosState::handle_count) return nullptr;
  DosHandle& entry = machine.dos.handles[handle];
  return entry.file == nullptr ? nullptr : &entry;
}

int lowest_free_handle(const Machine& machine) {
  for (int handle = 0; handle < DosState::handle_count; ++handle) {
    if (machine.dos.handles[handle].file == nullptr) return handle;
  }
  return -1;
}

// The name at DS:DX resolved to a host file that exists and is no directory.
struct ExistingFile {
  std::string host_path;
  DosError error = DosError::none;
};

ExistingFile existing_file(Machine& machine, const ResolvedName& name) {
  if (name.error != DosError::none) return {"", name.error};
  if (!name.exists) return {"", DosError::file_not_found};
  if (machine.devices.files.kind(name.host_path) == EntryKind::directory) return {"", DosError::access_denied};
  return {name.host_path};
}

ExistingFile find_existing_file(Machine& machine, const Registers& regs) {
  return existing_file(machine, resolve_name_at(machine, regs.ds, regs.dx));
}

// The buffer of a read or write: the emulated memory itself, so that the
// host's bytes go straight between it and the file; only a buffer that wraps
// at 1 MiB goes through a copy, so that the host still gets one buffer.
// Byte is const for a write, which takes memory's bytes without counting
// them as written.
template <class Byte>
class TransferBuffer {
  static constexpr bool read_into = !std::is_const_v<Byte>;
  using MemoryOf = std::conditional_t<read_into, Memory, const Memory>;

 public:
  TransferBuffer(MemoryOf& memory, uint16_t segment, uint16_t offset, uint16_t count)
      : memory_(memory), at_(linear_address(segment, offset)) {
    if (at_ + count <= address_space_bytes) {
      bytes_ = memory.bytes(at_, count);
    } else {
      copy_.resize(count);
      if constexpr (!read_into) memory_.copy_out(at_, copy_);
      bytes_ = copy_;
    }
  }
  std::span<Byte> bytes() const { return bytes_; }
  // After a read of count bytes: the copy's into memory.
  void copy_in(std::size_t count) const requires read_into {
    if (!copy_.empty()) memory_.copy_in(at_, bytes_.first(count));
  }

 private:
  MemoryOf& memory_;
  uint32_t at_;
  std::vector<uint8_t> copy_;
  std::span<Byte> bytes_;
};

// Puts a newly opened host file in the lowest free handle; AX the handle.
// created_as: the host path of a file made by 3Ch, else empty.
void install(Machine& machine, Registers& regs, int handle, HostResult<std::unique_ptr<HostFile>> opened, Access access,
             const std::string& created_as = {}) {
  if (!opened.ok()) {
    fail(regs, dos_error_from_errno(opened.error));
    return;
  }
  DosHandle& entry = machine.dos.handles[handle];
  entry.owned = std::move(opened.value);
  entry.file = entry.owned.get();
  entry.access = access;
  entry.created = !created_as.empty();
  entry.host_path = created_as;
  succeed(regs, static_cast<uint16_t>(handle));
}

}  // namespace

// 3Ch: DS:DX the name, CX the attribute (not kept). Creates the file or cuts
// an existing one (whatever the case of its name) to length 0, open for
// reading and writing. A name with nothing before the dot of its last part
// (".PIC", "SUB\.PIC", "..") names no file: path not found.
void create_file(Machine& machine, Registers& regs) {
  const int handle = lowest_free_handle(machine);
  if (handle < 0) return fail(regs, DosError::too_many_open_files);
  const ResolvedName name = resolve_name_at(machine, regs.ds, regs.dx);
  if (name.error != DosError::none) return fail(regs, name.error);
  const std::string_view last_part = std::string_view(name.host_path).substr(name.host_path.rfind('/') + 1);
  if (last_part.empty() || last_part.front() == '.') return fail(regs, DosError::path_not_found);
  if (name.exists && machine.devices.files.kind(name.host_path) == EntryKind::directory) {
    return fail(regs, DosError::access_denied);
  }
  machine.dos.listings.forget();
  std::erase(machine.dos.unplaced, name.host_path);
  install(machine, regs, handle, machine.devices.files.create(name.host_path), Access::read_write, name.host_path);
}

// 3Dh: DS:DX the name, AL the access in its low three bits (0 read, 1 write,
// 2 both); the sharing and inheritance bits above them are accepted and not
// enforced.
void open_file(Machine& machine, Registers& regs) {
  const uint8_t access_code = regs.al() & 0x07;
  if (access_code > static_cast<uint8_t>(Access::read_write)) return fail(regs, DosError::invalid_access);
  const int handle = lowest_free_handle(machine);
  if (handle < 0) return fail(regs, DosError::too_many_open_files);
  const ExistingFile file = find_existing_file(machine, regs);
  if (file.error != DosError::none) return fail(regs, file.error);
  const auto access = static_cast<Access>(access_code);
  install(machine, regs, handle, machine.devices.files.open(file.host_path, access), access);
}

// 3Eh: BX the handle. The handle is free afterwards even when the host
// reports a failure closing it. A device handle only lets go of the device.
void close_file(Machine& machine, Registers& regs) {
  DosHandle* entry = handle_in_use(machine, regs.bx);
  if (entry == nullptr) return fail(regs, DosError::invalid_handle);
  const int error = close_handle(machine, *entry);
  *entry = DosHandle{};
  if (error != 0) return fail(regs, dos_error_from_errno(error));
  succeed(regs, regs.ax);
}

int close_handle(Machine& machine, DosHandle& entry) {
  if (!entry.owned) return 0;
  const bool takes_name_at_close = entry.owned->takes_name_at_close();
  int error = entry.failure;
  if (error != 0) {
    entry.owned.reset();  // not whole: never takes its name
  } else {
    error = entry.owned->close();
  }
  if (entry.created) {
    machine.dos.listings.forget();  // the file takes its name now
    if (error != 0 && takes_name_at_close) machine.dos.unplaced.push_back(entry.host_path);
  }
  return error;
}

// 3Fh: BX the handle, CX the count, DS:DX the buffer. AX the bytes read:
// fewer at the end of the file, 0 beyond it. A device gives what it has at
// once (one host read); a file is read until the count or its end.
void read_file(Machine& machine, Registers& regs) {
  DosHandle* entry = handle_in_use(machine, regs.bx);
  if (entry == nullptr) return fail(regs, DosError::invalid_handle);
  if (entry->access == Access::write) return fail(regs, DosError::access_denied);
  TransferBuffer<uint8_t> buffer(machine.memory, regs.ds, regs.dx, regs.cx);
  std::size_t done = 0;
  int error = 0;
  while (done < regs.cx) {
    const auto read = entry->file->read(buffer.bytes().subspan(done));
    done += read.value;
    error = read.error;
    if (!read.ok() || read.value == 0 || !entry->owned) break;
  }
  buffer.copy_in(done);
  if (error != 0) return fail(regs, dos_error_from_errno(error));
  succeed(regs, static_cast<uint16_t>(done));
}

// 40h: BX the handle, CX the count, DS:DX the data. AX the bytes written; a
// full disk (or a spent quota) writes what fits and reports the short count
// without an error. A count of 0 writes nothing.
void write_file(Machine& machine, Registers& regs) {
  DosHandle* entry = handle_in_use(machine, regs.bx);
  if (entry == nullptr) return fail(regs, DosError::invalid_handle);
  if (entry->access == Access::read) return fail(regs, DosError::access_denied);
  if (regs.cx == 0) return succeed(regs, 0);
  const TransferBuffer<const uint8_t> data(std::as_const(machine.memory), regs.ds, regs.dx, regs.cx);
  const auto written = entry->file->write(data.bytes());
  if (entry->created && entry->failure == 0 && (!written.ok() || written.value < regs.cx)) {
    entry->failure = written.ok() ? ENOSPC : written.error;
  }
  if (!written.ok() && written.error != ENOSPC && written.error != EDQUOT)
    return fail(regs, dos_error_from_errno(written.error));
  succeed(regs, static_cast<uint16_t>(written.value));
}

// 41h: DS:DX the name. A name whose file made by 3Ch never took it (a
// write, seek or close of it failed) has that file gone already: nothing is
// removed, and the old file of the name stays.
void delete_file(Machine& machine, Registers& regs) {
  const ResolvedName name = resolve_name_at(machine, regs.ds, regs.dx);
  if (name.error == DosError::none && std::erase(machine.dos.unplaced, name.host_path) != 0) {
    return succeed(regs, regs.ax);
  }
  const ExistingFile file = existing_file(machine, name);
  if (file.error != DosError::none) return fail(regs, file.error);
  machine.dos.listings.forget();
  const auto removed = machine.devices.files.remove(file.host_path);
  if (!removed.ok()) return fail(regs, dos_error_from_errno(removed.error));
  succeed(regs, regs.ax);
}

// 42h: BX the handle, AL the origin (0 start, 1 current, 2 end), CX:DX the
// offset: unsigned from the start, signed from the other two. DX:AX the new
// position from the start.
void seek_file(Machine& machine, Registers& regs) {
  DosHandle* entry = handle_in_use(machine, regs.bx);
  if (entry == nullptr) return fail(regs, DosError::invalid_handle);
  if (regs.al() > static_cast<uint8_t>(SeekOrigin::end)) return fail(regs, DosError::invalid_function);
  const auto origin = static_cast<SeekOrigin>(regs.al());
  const uint32_t raw = uint32_t{regs.cx} << 16 | regs.dx;
  const int64_t offset = origin == SeekOrigin::start ? int64_t{raw} : int64_t{static_cast<int32_t>(raw)};
  const auto position = entry->file->seek(offset, origin);
  // A position asked for wrongly (EINVAL) harms no file; any other failure
  // is the host's, and a created file is not whole after it.
  if (!position.ok() && entry->created && entry->failure == 0 && position.error != EINVAL) {
    entry->failure = position.error;
  }
  if (!position.ok()) return fail(regs, dos_error_from_errno(position.error));
  regs.dx = static_cast<uint16_t>(position.value >> 16);
  succeed(regs, static_cast<uint16_t>(position.value));
}

namespace {

// The full name of a resolved name, "X:\NAME": X the drive of the real
// folder of the file it stands for (links followed), given when it has none,
// NAME its short name there. An existing file keeps the first full name it
// was given, however it is spelled after (on a folder blind to case, every
// spelling reaches the file itself).
struct FullNameAnswer {
  std::string text;
  DosError error = DosError::none;
};

FullNameAnswer full_name_of(Machine& machine, const ResolvedName& name) {
  HostFileSystem& files = machine.devices.files;
  std::vector<FullName>& known = machine.dos.full_names;
  const auto identity = name.exists ? files.identity(name.host_path) : HostResult<FileIdentity>{{}, ENOENT};
  if (identity.ok()) {
    const auto same =
        std::find_if(known.begin(), known.end(), [&](const FullName& full) { return full.file == identity.value; });
    if (same != known.end()) return {same->text};
  }
  const auto real = files.real_path(name.host_path);
  if (!real.ok()) return {"", dos_error_from_errno(real.error)};
  const std::size_t slash = real.value.rfind('/');
  Drive* drive = machine.dos.drives.drive_for_real_folder(files, slash == 0 ? "/" : real.value.substr(0, slash));
  if (drive == nullptr) return {"", DosError::invalid_drive};
  std::string text = std::string{drive->letter, ':', '\\'} + short_name(*drive, real.value.substr(slash + 1));
  if (identity.ok()) known.push_back({identity.value, text});
  return {std::move(text)};
}

}  // namespace

// 60h: DS:SI a name, ES:DI a buffer of 128 bytes: the name's full form. So
// every spelling of one file gives the same text, and distinct files (names
// that differ only in case included) give distinct ones. The file need not
// exist; its folder must. With no drive letter left: invalid drive.
void canonical_name(Machine& machine, Registers& regs) {
  const ResolvedName name = resolve_name_at(machine, regs.ds, regs.si);
  if (name.error != DosError::none) return fail(regs, name.error);
  FullNameAnswer full = full_name_of(machine, name);
  if (full.error != DosError::none) return fail(regs, full.error);
  full.text.push_back('\0');
  machine.memory.copy_in(linear_address(regs.es, regs.di),
                         {reinterpret_cast<const uint8_t*>(full.text.data()), full.text.size()});
  succeed(regs, regs.ax);
}

}  // namespace pc::dos
