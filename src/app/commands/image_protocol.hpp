#pragma once
// The "qelimg" scheme's handler and the image commands of exports
// (check_images, export_image_data, image_root) around image_protocol/.
#include <functional>
#include <memory>

#include "framework/app.hpp"
#include "image_protocol/image_protocol.hpp"

namespace quelnor {

class CommandRegistry;

void register_image_protocol_commands(CommandRegistry& registry);

// Runs a job on the blocking pool (the runtime's in the program).
using BlockingRunner = std::function<void(std::function<void()>)>;

// The framework's form of a scheme answer.
framework::SchemeResponse to_scheme_response(ImageResponse response);

// Answers one "qelimg" request: a "web-article-" web view gets 403 at once,
// without the disk being looked at; for every other view the file work runs
// through `run_blocking` and the answer is given from there.
void serve_image_request(const std::shared_ptr<framework::SchemeRequest>& request, const BlockingRunner& run_blocking);

// Registers the "qelimg" scheme on the builder, its file work on the runtime's blocking pool.
void register_image_scheme(framework::Builder& builder);

}  // namespace quelnor
