#include "doorkit/frame/settings.h"

namespace kit {

DoorSettings door;

std::string_view door_arg(std::size_t n) {
    if (n == 0 || n > door.args.size()) return {};
    return door.args[n - 1];
}

void init_file_names(int argc, const char* const* argv) {
    std::vector<std::string> a;
    for (int i = 1; i < argc; ++i) a.emplace_back(argv[i]);
    init_file_names(a);
}

void init_file_names(const std::vector<std::string>& args) {
    door = DoorSettings{};
    door.args = args;
}

}  // namespace kit
