#pragma once
// bench/doc_io_bench.cpp still names the file helpers by their old place in
// app/. This forwards it, for that benchmark only, until its includes follow
// the helpers to base/.
#include "base/fs_util.hpp"
