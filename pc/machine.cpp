/*
 * Carries the program's interrupts and port accesses to the emulated hardware and shows its
 * screen. Interrupts go by number to the video or DOS service, which works on the machine itself
 * and the caller's registers; port accesses reach only the CRTC's index and data ports. When a
 * trace is set, each of these accesses is appended to it, handled or not.
 */
#include "pc/machine.h"

#include <charconv>
#include <utility>

#include "pc/bios/video.h"
#include "pc/dos/int21.h"

namespace pc {

namespace {

// What a port with nothing behind it reads.
constexpr uint8_t floating_bus = 0xFF;

class NullDevice final : public HostFile {
 public:
  HostResult<std::size_t> read(std::span<uint8_t>) override { return {0, 0}; }
  // Claims the full count, since a short write would count as a full disk.
  HostResult<std::size_t> write(std::span<const uint8_t> data) override { return {data.size(), 0}; }
  HostResult<uint64_t> seek(int64_t, SeekOrigin) override { return {0, 0}; }
  int close() override { return 0; }
};

}  // namespace

std::optional<uint16_t> parse_memory_kb(std::string_view text, std::string& message) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "64K" parses as 64 but stops at the K. Empty text, a
  // sign, a leading space or an overflow also fails, so the cast below always fits.
  if (error != std::errc{} || end != text.data() + text.size() || value < min_memory_kb || value > max_memory_kb) {
    message = "PC_MEMORY_KB must be a whole number of KiB from " + std::to_string(min_memory_kb) + " to " +
              std::to_string(max_memory_kb) + ", not \"" + std::string(text) + "\"";
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

Machine::Machine(const MachineConfig& machine_config, const Devices& machine_devices)
    : config(machine_config), devices(machine_devices), null_device(std::make_unique<NullDevice>()) {
  // These entries own nothing: owned stays null, so the devices must outlive their use through the
  // handles.
  dos.handles[standard_input_handle] = {&devices.standard_input, nullptr, Access::read};
  dos.handles[standard_output_handle] = {&devices.standard_output, nullptr, Access::write};
  dos.handles[standard_error_handle] = {&devices.standard_error, nullptr, Access::write};
  dos.handles[auxiliary_handle] = {null_device.get(), nullptr, Access::read_write};
  dos.handles[printer_handle] = {null_device.get(), nullptr, Access::write};
}

void Machine::interrupt(uint8_t number, Registers& regs) {
  // Recorded before dispatch, because a service may overwrite AX with its result.
  if (trace) trace->push_back({BusEvent::Kind::interrupt, number, regs.ax});
  switch (number) {
    case video_bios_interrupt:
      video_interrupt(*this, regs);
      break;
    case dos_interrupt_number:
      dos_interrupt(*this, regs);
      break;
    default:
      break;  // no handler: the vector points at an IRET
  }
}

uint8_t Machine::port_in(uint16_t port) {
  uint8_t value = floating_bus;
  switch (port) {
    case crtc_index_port:
      value = crtc.read_index();
      break;
    case crtc_data_port:
      value = crtc.read_data();
      break;
    default:
      break;
  }
  // Recorded after the read, as the value is known only now; an unhandled port records 0xFF.
  if (trace) trace->push_back({BusEvent::Kind::port_in, port, value});
  return value;
}

void Machine::port_out(uint16_t port, uint8_t value) {
  if (trace) trace->push_back({BusEvent::Kind::port_out, port, value});
  switch (port) {
    case crtc_index_port:
      crtc.write_index(value);
      break;
    case crtc_data_port:
      crtc.write_data(value);
      break;
    default:
      break;
  }
}

void Machine::present() {
  // Other modes send no pixels, only the mode.
  if (video_mode != VideoMode::graphics_640x400) {
    devices.display.present({video_mode, {}});
    return;
  }
  // Not zeroed first: unfold_banks writes every byte of it.
  if (!presented_) presented_.reset(new GraphicsFrame);
  unfold_banks(std::as_const(memory).bytes(display_segment, 0, display_memory_bytes), *presented_);
  devices.display.present({video_mode, *presented_});
}

}  // namespace pc
