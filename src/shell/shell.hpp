// Leaving the editor for a shell or one shell command, and coming back to a redrawn screen.
#pragma once

namespace pelmo {

int sub_shell(int f, int n);
int shell_command(int f, int n);

}  // namespace pelmo
