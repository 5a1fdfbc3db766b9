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

void terminal_redraw(benchmark::State& state, host::TerminalGraphics graphics, const host::TerminalGeometry& geometry) {
  const std::vector<std::vector<uint8_t>> screens{screen_memory(0), screen_memory(1)};
  host::TerminalPainter painter({graphics, false});
  host::FdFile terminal(::open("/dev/null", O_WRONLY | O_CLOEXEC), host::FdFile::Ownership::owned);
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
  terminal_redraw(state, host::TerminalGraphics::symbols, {200, 60, 10, 20});
}
// The exact two-colour sixels: xterm at 100x30 in 8x17 cells (1:1), a
// 200x60 terminal of 10x20 cells that draws 2000x2000 (2x); and xterm at
// 80x24, where the picture is scaled through libchafa.
void BM_TerminalRedrawSixelsOnce(benchmark::State& state) {
  terminal_redraw(state, host::TerminalGraphics::sixels, {100, 30, 8, 17, {800, 510}});
}
void BM_TerminalRedrawSixelsTwice(benchmark::State& state) {
  terminal_redraw(state, host::TerminalGraphics::sixels, {200, 60, 10, 20, {2000, 2000}});
}
void BM_TerminalRedrawSixelsScaled(benchmark::State& state) {
  terminal_redraw(state, host::TerminalGraphics::sixels, {80, 24, 8, 17, {640, 408}});
}
BENCHMARK(BM_TerminalRedraw200x60Symbols)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerminalRedrawSixelsOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerminalRedrawSixelsTwice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerminalRedrawSixelsScaled)->Unit(benchmark::kMillisecond);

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
