/*
 * Captures stderr around the log calls and compares it byte for byte, for tagged, formatted and
 * untagged lines and for several threads writing at once.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quelnor {
namespace {

TEST(Log, TaggedLineEndsWithOneNewline) {
    testing::internal::CaptureStderr();
    log_line("fs", "removed a/b");
    log_printf("open-files", "忽略：%s (%d)", "x.pdf", 3);
    log_untagged("跳过清理：/tmp/q 不是文件夹或是符号链接");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[fs] removed a/b\n[open-files] 忽略：x.pdf (3)\n跳过清理：/tmp/q 不是文件夹或是符号链接\n");
}

TEST(Log, EmptyFormatStillWritesTheTag) {
    testing::internal::CaptureStderr();
    log_printf("ipc", "%s", "");
    // The space after the tag stays even when the message formats to nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ipc] \n");
}

// Each line is one write, so lines of threads logging at once stay whole.
TEST(Log, LinesOfThreadsDoNotInterleave) {
    const std::string body(2000, 'x');
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) log_line("t", body);
        });
    // Joining first means every line is written before the capture is read.
    for (auto& th : threads) th.join();
    const std::string out = testing::internal::GetCapturedStderr();
    const std::string line = "[t] " + body + "\n";
    // 4 threads times 50 lines of 2005 bytes (4 for the tag and space, 2000, newline) make 401000.
    // The lines are identical, so thread order doesn't matter.
    ASSERT_EQ(out.size(), 200 * line.size());
    for (std::size_t off = 0; off < out.size(); off += line.size()) ASSERT_EQ(out.compare(off, line.size(), line), 0);
}

}  // namespace
}  // namespace quelnor
