/*
 * Paints graphics screens on standard output and turns the terminal's input bytes into keys, both
 * on one thread of calls. present() stores the frame and either draws it or leaves it marked
 * unpainted, while read_key() decodes pending bytes and, between keys, does the remaining screen
 * work: late frames, expired notes, resizes and new graphics limits. The two halves share the
 * mode, the stored frame and the pending bytes. The painter comes into being with the first
 * graphics screen, so each redraw depends on a graphics present() having run before it.
 */
#include "host/terminal/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "host/files/png_writer.h"
#include "host/files/posix_files.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_probe.h"

namespace host {

namespace {

// How long an unfinished escape sequence may stay silent before its bytes are decoded as they
// stand. This is what tells the Esc key from the start of an arrow key, as both begin with 1Bh.
constexpr int escape_wait_ms = 50;
// Long enough for a terminal under load; the DA1 answer ends the wait.
constexpr int probe_wait_ms = 1000;

void write_text(std::string_view text) {
  FdFile out(STDOUT_FILENO, FdFile::Ownership::borrowed);
  out.write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

const char* environment_variable(const char* name) { return std::getenv(name); }

// A failed open leaves a negative descriptor, which the constructor turns into ended input.
// O_NOCTTY keeps the device from becoming the process's controlling terminal.
FdFile open_keyboard(const std::string& keyboard) {
  if (keyboard.empty()) return FdFile(STDIN_FILENO, FdFile::Ownership::borrowed);
  return FdFile(::open(keyboard.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC), FdFile::Ownership::owned);
}

}  // namespace

TerminalDisplay::TerminalDisplay(std::string screenshot_prefix, const std::string& keyboard)
    : screenshot_prefix_(std::move(screenshot_prefix)),
      keyboard_(open_keyboard(keyboard)),
      session_(keyboard_.fd(), STDOUT_FILENO),
      input_ended_(keyboard_.fd() < 0) {}

TerminalDisplay::~TerminalDisplay() = default;

void TerminalDisplay::start_painter() {
  if (painter_) return;
  session_.enter_raw_mode();  // the probe's answers must not be echoed
  TerminalFeatures features;
  // The Linux console has no graphics and might show the queries as text.
  const char* term = std::getenv("TERM");
  const bool linux_console = term != nullptr && std::string_view(term).starts_with("linux");
  if (::isatty(keyboard_.fd()) && ::isatty(STDOUT_FILENO) && !linux_console) {
    const bool multiplexer = inside_multiplexer(environment_variable);
    wheel_ = !multiplexer;  // the multiplexer's own wheel stays its own
    write_text(terminal_query(multiplexer));
    std::vector<uint8_t> replies;
    // A fixed deadline: replies that trickle in do not extend the wait. When it passes without a
    // full answer, the painter is built with the default features.
    const auto ends = std::chrono::steady_clock::now() + std::chrono::milliseconds(probe_wait_ms);
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(ends - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd input{keyboard_.fd(), POLLIN, 0};
      const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      uint8_t buffer[256];
      const ssize_t count = ::read(keyboard_.fd(), buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      // An answer may be split over several reads, so the whole collection is parsed again after
      // each one.
      replies.insert(replies.end(), buffer, buffer + count);
      if (const auto answers = parse_terminal_replies(replies, multiplexer)) {
        features = answers->features;
        graphics_limit_ = answers->graphics_limit;
        asks_graphics_limit_ = graphics_limit_.width > 0;
        break;
      }
    }
  }
  painter_ = std::make_unique<TerminalPainter>(features);
}

// Asked afresh for each use, so a resize needs no stored size. Where the terminal gives no size
// the defaults stay, and where it reports no pixels the cell size is 0. Cell sizes round down:
// 1000 pixels over 80 columns give 12.
TerminalGeometry TerminalDisplay::geometry() const {
  TerminalGeometry geometry;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    geometry.columns = size.ws_col;
    geometry.rows = size.ws_row;
    geometry.cell_width_pixels = size.ws_xpixel / size.ws_col;
    geometry.cell_height_pixels = size.ws_ypixel / size.ws_row;
  }
  geometry.graphics_limit = graphics_limit_;
  return geometry;
}

void TerminalDisplay::redraw() {
  unpainted_ = false;
  const bool noted = !note_.empty() && std::chrono::steady_clock::now() < note_ends_;
  write_text(painter_->paint(frame_, geometry(), noted ? note_ : std::string_view()));
}

void TerminalDisplay::save_screen() {
  // Outside graphics mode the screenshot gets a blank frame, not the last graphics picture still
  // held in frame_.
  note_ = screenshot_note(screenshot_prefix_, mode_ == pc::VideoMode::graphics_640x400 ? frame_ : pc::GraphicsFrame{});
  if (mode_ != pc::VideoMode::graphics_640x400) return;  // the text screen is the terminal's own
  note_ends_ = std::chrono::steady_clock::now() + note_duration;
  redraw();
}

void TerminalDisplay::take_graphics_limit(PixelSize limit) {
  // Must be taken before the new limit is stored, since geometry() includes the limit and the two
  // fits would otherwise be equal.
  const TerminalGeometry before = geometry();
  graphics_limit_ = limit;
  const TerminalGraphics graphics = painter_ ? painter_->features().graphics : TerminalGraphics::symbols;
  if (mode_ == pc::VideoMode::graphics_640x400 && !(fit_picture(before, graphics) == fit_picture(geometry(), graphics)))
    redraw();
}

// The shorter of the two waits counts. With a sequence pending and 1200 ms left for the note it is
// 50, with the note alone 1200, and with an expired note 0. Rounding up keeps poll from waking
// just before the note's end.
int TerminalDisplay::wait_ms() const {
  int wait = pending_.empty() ? -1 : escape_wait_ms;
  if (!note_.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(note_ends_ - std::chrono::steady_clock::now());
    const int note_wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    wait = wait < 0 ? note_wait : std::min(wait, note_wait);
  }
  return wait;
}

void TerminalDisplay::present(const pc::Screen& screen) {
  mode_ = screen.mode;
  if (mode_ != pc::VideoMode::graphics_640x400) {
    session_.use_alternate_screen(false);
    return;
  }
  start_painter();
  // Copied because read_key() may redraw the picture long after this call, for a resize or an
  // ended note.
  std::copy(screen.rows.begin(), screen.rows.end(), frame_.begin());
  session_.use_alternate_screen(true, wheel_);
  if (key_waiting())
    unpainted_ = true;
  else
    redraw();
}

bool TerminalDisplay::key_waiting() const {
  // Looks at the first pending sequence alone; an unfinished one does not count as a key. Nothing
  // is consumed here.
  return repeats_left_ > 0 ||
         (!pending_.empty() && decode_terminal_key(pending_, !input_ended_).kind == DecodedKey::Kind::key);
}

pc::KeyEvent TerminalDisplay::read_key() {
  session_.enter_raw_mode();
  if (repeats_left_ > 0) {
    --repeats_left_;
    return repeated_key_;
  }
  for (;;) {
    while (!pending_.empty()) {
      // Once the input has ended no sequence is reported incomplete, so this loop empties the
      // pending bytes before Ctrl-Break is returned.
      const DecodedKey decoded = decode_terminal_key(pending_, !input_ended_);
      if (decoded.kind == DecodedKey::Kind::incomplete) break;
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
      if (decoded.kind == DecodedKey::Kind::key) {
        repeated_key_ = decoded.key;
        // A wheel notch decodes to ten arrows: this call returns the first and leaves 9 for the
        // next calls, which return before any decoding.
        repeats_left_ = decoded.repeat - 1;
        return decoded.key;
      }
      if (decoded.kind == DecodedKey::Kind::screenshot) save_screen();
      if (decoded.kind == DecodedKey::Kind::graphics_limit) take_graphics_limit(decoded.graphics_limit);
    }
    if (input_ended_) return pc::KeyEvent::ctrl_break();
    // The program is about to wait, so a frame put off by present() has to be shown now.
    if (unpainted_ && mode_ == pc::VideoMode::graphics_640x400) redraw();

    std::array<pollfd, 2> watched{pollfd{keyboard_.fd(), POLLIN, 0}, pollfd{session_.wake_fd(), POLLIN, 0}};
    const int ready = ::poll(watched.data(), watched.size(), wait_ms());
    if (ready < 0) continue;  // a signal: look again
    const bool note_ended = !note_.empty() && std::chrono::steady_clock::now() >= note_ends_;
    if (note_ended) {
      note_.clear();  // its time is up: the picture whole again
      if (mode_ == pc::VideoMode::graphics_640x400) redraw();
    }
    if (ready == 0) {
      if (pending_.empty() || note_ended) continue;  // the wait was the note's, not the sequence's
      // The rest of a sequence did not come: decode what there is as it stands.
      const DecodedKey decoded = decode_terminal_key(pending_, false);
      // Takes off just what was decoded. ESC [ with nothing after it gives the Esc key and
      // consumes one byte, and the [ follows as an ordinary character.
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
      if (decoded.kind == DecodedKey::Kind::key) return decoded.key;
      continue;
    }
    if ((watched[1].revents & POLLIN) && session_.take_redraw_request()) {
      // Drawn at once inside the limit it had: the terminal's own pixels
      // bound it, so a smaller terminal's is no larger; a larger one's may
      // be, and its answer comes with the next keys.
      if (asks_graphics_limit_) write_text(graphics_limit_query);
      if (mode_ == pc::VideoMode::graphics_640x400) redraw();
    }
    // A hangup or error is read too: the read then returns 0 or fails, which ends the input
    // instead of leaving poll to return at once forever.
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      uint8_t buffer[256];
      const ssize_t count = ::read(keyboard_.fd(), buffer, sizeof buffer);
      if (count > 0)
        pending_.insert(pending_.end(), buffer, buffer + count);
      else if (count == 0 || errno != EINTR)
        input_ended_ = true;
    }
  }
}

}  // namespace host
