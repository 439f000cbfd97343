/*
 * Copies the command line and walks it one argument at a time, splitting each into word and
 * parameter as it becomes current.
 */
#include "app/command_args.h"

#include "runtime/exception.h"

CommandArgs::CommandArgs(int argc, char** argv) {
    args.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    // A null entry becomes an empty string, because a std::string cannot be built from null.
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
}

void CommandArgs::next() {
    if (!has_next()) throw_expected_more_parameters();
    ++index;
    split_argument(args[index], command, parameter);
}

void split_argument(const std::string& argument, std::string& word, std::string& parameter) {
    const size_t colon = argument.find(':');
    // "T" and "T:" both end with an empty parameter.
    if (colon == std::string::npos) {
        word = argument;
        parameter.clear();
        return;
    }
    word = argument.substr(0, colon);
    parameter = argument.substr(colon + 1);
}

void throw_expected_more_parameters() {
    throw nmp::CommandLine::CommandLineException("Expected more parameters.");
}
