/*
 * Runs one program in stretches between key presses. Starting it or pressing a key lets it go on
 * until it ends or waits in the keyboard for another key; settle then records an ending. Failures
 * become a message and an exit code.
 */
#include "web/session.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace web {

namespace {

constexpr int pc_failure_exit_code = 125;  // as the host's commands end when the PC cannot run the program

}  // namespace

pc::KeyEvent PageKeyboard::read_key() {
  while (keys_.empty()) pc::pause_program();
  const pc::KeyEvent key = keys_.front();
  keys_.pop_front();
  return key;
}

void CanvasDisplay::present(const pc::Screen& screen) {
  // Other modes leave the last graphics frame in place, so it outlasts a return to text mode.
  if (screen.mode != pc::VideoMode::graphics_640x400) return;
  std::copy(screen.rows.begin(), screen.rows.end(), frame_.begin());
  ++frames_;
}

Session::Session(const pc::Program& program, std::string command)
    : program_(program),
      command_(std::move(command)),
      machine_({}, pc::Devices{files, input_, output_, error_, display_, keyboard_}) {}

void Session::start(const std::vector<std::string>& words) {
  if (run_ || ended_) return;  // one run a session
  std::string message;
  try {
    run_ = pc::start_program(machine_, program_, words, pc::ProgramStack::Pauses::may, message);
  } catch (const std::exception& failure) {
    message = failure.what();
  }
  if (!run_) {
    failure_ = command_ + ": " + message + "\n";
    ended_ = true;
    exit_code_ = pc_failure_exit_code;
    return;
  }
  settle();
}

void Session::press(pc::KeyEvent key) {
  if (!run_ || ended_) return;  // nothing runs: the key goes nowhere
  keyboard_.press(key);
  run_->resume();
  settle();
}

// Needs a run, so both callers check for one first.
void Session::settle() {
  if (!run_->ended()) return;
  ended_ = true;
  try {
    exit_code_ = run_->exit_code();
    machine_.present();
  } catch (const std::exception& failure) {
    failure_ = command_ + ": " + failure.what() + "\n";
    exit_code_ = pc_failure_exit_code;
  }
}

}  // namespace web
