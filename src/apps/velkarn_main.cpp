// The game. The window and both scenes are wired in here as they land.
#include <CLI/CLI.hpp>
#include <cstdio>

int main(int argc, char** argv) {
    CLI::App app{"Velkarn: manage a professional five-player arena team"};
    std::string server;
    app.add_option("--server", server, "game server base URL (default: an embedded server on loopback)");
    CLI11_PARSE(app, argc, argv);
    std::puts("Velkarn: the game window arrives in a later build; the engine is ready.");
    return 0;
}
