/*
 * Hands out the arguments one at a time from one shared cursor, so TakeValue consumes the argument
 * that Next would have returned. Once a "--" is seen it is skipped, and every later argument comes
 * out positional.
 */
#include "cli/argument_walk.h"

namespace ranq::cli {

bool ArgumentWalk::Next(Argument& argument) {
    while (next_ < args_.size()) {
        const std::string& arg = args_[next_++];
        if (!onlyPositional_ && arg == "--") {
            onlyPositional_ = true;
            continue;
        }
        argument.text = arg;
        argument.positional = onlyPositional_ || arg.empty() || arg[0] != '-' || arg == "-";
        argument.name = arg;
        argument.value.reset();
        // Only "--long=value" is split; "-n=3" keeps "-n=3" whole as its name.
        if (const std::size_t eq = arg.find('=');
            !argument.positional && arg.starts_with("--") && eq != std::string::npos) {
            argument.name = arg.substr(0, eq);
            argument.value = arg.substr(eq + 1);
        }
        return true;
    }
    return false;
}

std::optional<std::string> ArgumentWalk::TakeValue(const Argument& option) {
    if (option.value) {
        return option.value;
    }
    if (next_ < args_.size()) {
        return args_[next_++];
    }
    return std::nullopt;
}

} // namespace ranq::cli
