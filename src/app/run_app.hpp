#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace quelnor {

// Entry of both modes: the stdio MCP server when any argument after the
// program path is exactly "--mcp", else the desktop application.
int program_main(int argc, char** argv);
// True when some argument after the first is byte for byte "--mcp".
bool wants_mcp(int argc, const char* const* argv);
// Builds and runs the desktop application; returns the loop's exit status.
int run_app(int argc, char** argv);
int run_mcp_server();

// What a launch of the application does about an instance already running on
// the same profile.
struct InstanceClaim {
    enum class Outcome {
        Alone,       // no data folder or no usable lock: runs without coordinating
        Primary,     // holds the profile's lock: runs, serving later launches
        HandedOver,  // the running instance took the files: exit
        Refused,     // the running instance holds the lock but does not answer: exit, never a second window
    } outcome = Outcome::Alone;
    int listen_fd = -1;  // Primary: the hand-over socket, -1 when it could not be set up
    std::string reason;  // Refused: why
};
InstanceClaim claim_single_instance(const std::vector<std::string>& files,
                                    std::chrono::milliseconds patience = std::chrono::seconds(5));

}  // namespace quelnor
