#include "command/main_loop.hpp"

int main(int argc, char** argv) { pelmo::editor_main(argc, argv); }
