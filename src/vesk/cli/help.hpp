#pragma once
// The help texts: the program's (`vesk --help`, `vesk help`) and each
// command's (`vesk <command> --help`, `vesk help <command>`). The man page is
// made from them.

#include <string>

#include "vesk/cli/command.hpp"

namespace vesk::cli {

std::string program_help();
std::string command_help(const Command& command);

}  // namespace vesk::cli
