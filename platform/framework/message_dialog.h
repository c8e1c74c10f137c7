// The message box's window: a modal dialog with a caption, a text and an
// OK button, shown on the graphical display when there is one.
#pragma once

#include <string>

// Shows the dialog and returns when OK is pressed (or the window closed):
// true. Returns false at once, showing nothing, when neither DISPLAY nor
// WAYLAND_DISPLAY is set, when GTK 3 (loaded on first use) is missing or
// when the display cannot be opened. Caption and text are UTF-8. icon is
// the MB_ICON* part of the box's type.
//
// For tests: when TARNWICK_DIALOG_TRACE names a file, the dialog appends
// its window title, the text of its label and "icon: " with the name of
// its icon (information, warning, question, error or none), each on a
// line of its own, once its window is on the screen.
bool ShowMessageDialog(const std::string& caption, const std::string& text, unsigned icon);
