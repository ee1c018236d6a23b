// vesk: find, message, stop and diagnose the agents on this machine.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "vesk/cli/cli.hpp"
#include "vesk/cli/version.hpp"

int main(int argc, char** argv) {
  using namespace vesk::cli;
  Context context;
  CLI::App app{"vesk: find, message, stop and diagnose the agents on this machine", "vesk"};
  app.set_version_flag("--version", full_version_line(), "Print the version, the commit and the build type");
  app.add_flag_callback("-V", [] { throw CLI::CallForVersion(version_line(), 0); }, "Print the version");
  app.add_flag("--text", context.text, "Print a readable rendering instead of JSON");
  app.require_subcommand(0, 1);
  // Lets a subcommand hand the options it does not know (--text) to the app,
  // so they may also follow the subcommand. Set before the subcommands are
  // added: they inherit it.
  app.fallthrough();
  add_send_command(app, context);
  add_list_command(app, context);
  add_stop_command(app, context);
  add_doctor_command(app, context);
  add_perch_command(app, context);
  add_inbox_command(app, context);

  try {
    std::vector<std::string> arguments = vesk::command_line_arguments(argc, argv);
    std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them from the back
    app.parse(arguments);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Every usage error exits 2, whatever CLI11's own code for it is.
    app.exit(e);
    return 2;
  }
  if (app.get_subcommands().empty()) {
    print_out(app.help());
    return 0;
  }
  return context.exit_code;
}
