// The emulated PC: memory, the interrupt door, the I/O ports, and the state
// that DOS and the BIOS keep about the running program. There is no global
// machine; every service takes the machine it runs on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bios/crtc.h"
#include "pc/devices.h"
#include "pc/door/door.h"
#include "pc/door/registers.h"
#include "pc/dos/drives.h"
#include "pc/dos/names.h"

namespace pc {

struct MachineConfig {
  uint16_t memory_kb = 640;  // conventional memory
  uint8_t dos_major = 3;     // what INT 21h function 30h reports
  uint8_t dos_minor = 30;
};

inline constexpr uint16_t min_memory_kb = 40;
inline constexpr uint16_t max_memory_kb = 640;

// Reads PC_MEMORY_KB's text: a whole number of KiB from 40 to 640. On
// failure returns nothing and sets message to a sentence for the user.
std::optional<uint16_t> parse_memory_kb(std::string_view text, std::string& message);

struct Devices {
  HostFileSystem& files;
  HostFile& standard_input;
  HostFile& standard_output;
  HostFile& standard_error;
  Display& display;
  Keyboard& keyboard;
};

// One entry of the program's handle table. Handles 0 to 4 start out on the
// devices (standard input, output, error, auxiliary, printer).
struct DosHandle {
  HostFile* file = nullptr;  // null: the handle is free
  std::unique_ptr<HostFile> owned;
  Access access = Access::read_write;
  bool created = false;     // made by 3Ch: its name changes the folder when it is closed
  std::string host_path{};  // a created file's: the name it takes
  // The first failure of a write or seek of a created file (a short write
  // is ENOSPC): the file is not whole and never takes its name.
  int failure = 0;
};

// A full name 60h gave an existing file: the same again for every spelling
// of that file.
struct FullName {
  FileIdentity file;
  std::string text;
};

struct DosState {
  static constexpr int handle_count = 20;
  std::array<DosHandle, handle_count> handles{};
  uint16_t current_psp = 0;
  uint16_t first_mcb = 0;
  std::optional<uint8_t> pending_scan;  // second byte of an extended key
  Drives drives;                        // C:, and those given to the run's host paths
  FolderListings listings;              // the folders listed since DOS last made a change
  // Host paths whose new file made by 3Ch never took its name: a delete of
  // one removes nothing, so the old file there stays.
  std::vector<std::string> unplaced;
  std::vector<TypedWord> typed_words;  // the command line's words, as typed
  std::vector<FullName> full_names;    // 60h's answers for existing files
};

// One use of the door or a port, as a trace keeps it.
struct BusEvent {
  enum class Kind : uint8_t { interrupt, port_in, port_out };
  Kind kind;
  uint16_t number;  // the interrupt number, or the port
  uint16_t value;   // AX as the program set it, or the byte read or written

  bool operator==(const BusEvent&) const = default;
};

// The machine behind the door: the services, the devices and the state DOS
// and the BIOS keep. Programs see only the Door.
class Machine final : public Door {
 public:
  Machine(const MachineConfig& config, const Devices& devices);

  void interrupt(uint8_t number, Registers& regs) override;
  uint8_t port_in(uint16_t port) override;
  void port_out(uint16_t port, uint8_t value) override;
  // Shows the current screen on the display.
  void present();

  const MachineConfig config;
  Devices devices;
  DosState dos;
  VideoMode video_mode = VideoMode::text_80x25;
  Crtc crtc;
  // The AUX and PRN devices: writes vanish, reads find the end.
  std::unique_ptr<HostFile> null_device;
  // When set, every interrupt and port access is appended, in order.
  std::vector<BusEvent>* trace = nullptr;

 private:
  // The graphics screen as last presented, in row order, made at the first
  // graphics screen and written whole before each use. Not a member of its
  // own: a machine on the stack would hold 32 KB there that a run without a
  // graphics screen never touches, between the pages it does.
  std::unique_ptr<GraphicsFrame> presented_;
};

}  // namespace pc
