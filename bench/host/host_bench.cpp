// What a redraw after a key costs the host: unfolding the banks, drawing
// the frame for the display and handing it over. Two different screens are
// shown in turn, as scrolling does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "host/files/posix_files.h"
#include "host/terminal/terminal_painter.h"
#include "host/window/window_display.h"

namespace {

// Display memory in mode 40h: a busy pattern, shifted for the second screen.
std::vector<uint8_t> screen_memory(int shift) {
  std::vector<uint8_t> memory(pc::display_memory_bytes);
  for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>((i * 37 + shift) ^ (i >> 7));
  return memory;
}

void terminal_redraw(benchmark::State& state, host::TerminalGraphics graphics) {
  const std::vector<std::vector<uint8_t>> screens{screen_memory(0), screen_memory(1)};
  host::TerminalPainter painter({graphics, false});
  host::FdFile terminal(::open("/dev/null", O_WRONLY | O_CLOEXEC), host::FdFile::Ownership::owned);
  const host::TerminalGeometry geometry{200, 60, 10, 20};
  pc::GraphicsFrame frame{};
  std::size_t bytes = 0;
  std::size_t shown = 0;
  for (auto _ : state) {
    pc::unfold_banks(screens[shown++ % 2], frame);
    const std::string& drawn = painter.paint(frame, geometry);
    terminal.write(std::span(reinterpret_cast<const uint8_t*>(drawn.data()), drawn.size()));
    bytes = drawn.size();
  }
  state.counters["bytes_to_terminal"] = static_cast<double>(bytes);
}

void BM_TerminalRedraw200x60Symbols(benchmark::State& state) {
  terminal_redraw(state, host::TerminalGraphics::symbols);
}
void BM_TerminalRedraw200x60Sixels(benchmark::State& state) { terminal_redraw(state, host::TerminalGraphics::sixels); }
BENCHMARK(BM_TerminalRedraw200x60Symbols)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerminalRedraw200x60Sixels)->Unit(benchmark::kMillisecond);

void BM_WindowRedraw(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const std::vector<std::vector<uint8_t>> screens{screen_memory(0), screen_memory(1)};
  host::WindowDisplay window({"vistel", "", ""});
  pc::GraphicsFrame frame{};
  std::size_t shown = 0;
  for (auto _ : state) {
    pc::unfold_banks(screens[shown++ % 2], frame);
    window.present({pc::VideoMode::graphics_640x400, frame});
  }
  state.SetLabel(std::getenv("SDL_VIDEODRIVER"));
}
BENCHMARK(BM_WindowRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
