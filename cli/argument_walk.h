// Walks a command line's arguments in order, the way every ranq-cli command reads them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ranq::cli {

// An option is "--name value" or "--name=value" (short ones: "-n value"). Whatever does not start with '-',
// a lone "-" and everything after "--" are positional.
class ArgumentWalk {
public:
    struct Argument {
        std::string text;                 // the argument as given
        bool positional = false;          // not an option
        std::string name;                 // an option's name, without any "=value"
        std::optional<std::string> value; // the value given after '=', if any
    };

    explicit ArgumentWalk(const std::vector<std::string>& args) : args_(args) {}

    // The next argument; false after the last one.
    [[nodiscard]] bool Next(Argument& argument);
    // The value of `option`: the one given after '=', else the next argument (which it takes), else none.
    [[nodiscard]] std::optional<std::string> TakeValue(const Argument& option);

private:
    const std::vector<std::string>& args_;
    std::size_t next_ = 0;
    bool onlyPositional_ = false;
};

} // namespace ranq::cli
