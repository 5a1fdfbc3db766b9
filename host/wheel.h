// The mouse wheel, in the window and in the terminal: the host's, never
// seen as such by the program. A notch towards the user is ten Down Arrows,
// one away ten Up Arrows: twenty pixel rows, a twentieth of the screen.
#pragma once

namespace host {

inline constexpr int arrows_per_wheel_notch = 10;

}  // namespace host
