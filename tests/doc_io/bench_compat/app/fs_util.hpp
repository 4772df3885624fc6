#pragma once
// bench/doc_io_bench.cpp still names the file helpers by their old place in
// app/, and expects the live watcher's state helpers to come with the
// watcher's header. This forwards both, for that benchmark only, until its
// includes name base/fs_util.hpp and app/commands/live_watch.hpp.
#include "app/commands/live_watch.hpp"
#include "base/fs_util.hpp"
