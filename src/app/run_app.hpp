#pragma once

namespace quelnor {

// Entry of both modes: the stdio MCP server when any argument after the
// program path is exactly "--mcp", else the desktop application.
int program_main(int argc, char** argv);
// True when some argument after the first is byte for byte "--mcp".
bool wants_mcp(int argc, const char* const* argv);
// Builds and runs the desktop application; returns the loop's exit status.
int run_app(int argc, char** argv);
int run_mcp_server();

}  // namespace quelnor
