// The commands that look at and change the key bindings, run commands by name, and show help.
#pragma once

namespace pelmo {

int describe_key(int f, int n);
int bind_to_key(int f, int n);
int unbind_key(int f, int n);
int describe_bindings(int f, int n);
int execute_named_command(int f, int n);
int help(int f, int n);

}  // namespace pelmo
